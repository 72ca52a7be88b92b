// NV image definition end to end with the real printer library: BMP and PNG files written here
// are registered and defined through the window, and what the library sends arrives on a real
// port (a TCP listener on the loopback address, a plain file), or the library's failure shows up
// as the define or registration error message; the page's preview shows the blocks sent.
#include "io/port_controller.h"
#include "io_test_support.h"
#include "nvimage/nv_preview.h"
#include "nvimage/nv_preview_controller.h"
#include "window/qzbmp.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {
// A 1-bit BMP with a black-first palette; black(x, y) with y counted from the top row.
QByteArray monochromeBmp(int width, int height, const std::function<bool(int, int)> &black) {
    const int rowBytes = ((width + 31) / 32) * 4;
    const int dataOffset = 14 + 40 + 8;
    QByteArray bmp;
    QDataStream out(&bmp, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    out << quint32(dataOffset + rowBytes * height) << quint32(0) << quint32(dataOffset);
    out << quint32(40) << qint32(width) << qint32(height) << quint16(1) << quint16(1) << quint32(0)
        << quint32(rowBytes * height) << qint32(2835) << qint32(2835) << quint32(2) << quint32(2);
    out << quint32(0x00000000) << quint32(0x00ffffff); // palette: 0 black, 1 white
    for (int row = height - 1; row >= 0; --row) {      // bottom row first
        QByteArray bits(rowBytes, '\0');
        for (int x = 0; x < width; ++x)
            if (!black(x, row))
                bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
        out.writeRawData(bits.constData(), int(bits.size()));
    }
    return bmp;
}
} // namespace

class NvImageLibraryTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    RecordingSink m_sink;
    std::unique_ptr<QzBmp> m_bmp;
    Form1 *m_form = nullptr;
    QByteArray m_expected; // the FS q message for the three files

    void addBmp(const QString &name, const QByteArray &bytes) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        m_form->List1->addItem(file.fileName());
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_sink = RecordingSink();
        m_bmp = std::make_unique<QzBmp>(&m_sink, QStringLiteral(QZ_LIBRARY_DIR));
        m_form = &m_bmp->form();
        // 8x8 all black; 16x8 with its left half black; 8x16 with its upper half black.
        addBmp("full.bmp", monochromeBmp(8, 8, [](int, int) { return true; }));
        addBmp("left.bmp", monochromeBmp(16, 8, [](int x, int) { return x < 8; }));
        addBmp("upper.bmp", monochromeBmp(8, 16, [](int, int y) { return y < 8; }));
        m_expected = QByteArray::fromHex("1c7103") +                           // FS q, 3 images
                     QByteArray::fromHex("01000100") + QByteArray(8, '\xff') + // 8 columns of 1 byte
                     QByteArray::fromHex("02000100") + QByteArray(8, '\xff') + QByteArray(8, '\0') +
                     QByteArray::fromHex("01000200") + QByteArray::fromHex("ff00").repeated(8);
    }
    void cleanup() { m_bmp.reset(); }

    // Three files reach the printer at txtIP, port 9100, as one FS q message; the utility's
    // own connection to that printer is given up for the time and taken up again.
    void threeFilesArriveAsOneMessage() {
        QTcpServer printer;
        if (!printer.listen(QHostAddress::LocalHost, 9100))
            QSKIP("127.0.0.1:9100 is taken; the library always defines NV images on port 9100");
        QList<QTcpSocket *> peers;
        connect(&printer, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *peer = printer.nextPendingConnection())
                peers << peer;
        });
        m_form->txtIP->setText(QStringLiteral("127.0.0.1"));
        m_form->txtListenPort->setText(QStringLiteral("9100"));
        m_form->Combo1->setCurrentText(QStringLiteral("TCP/IP"));
        m_bmp->ports().connectPort(QStringLiteral("TCP/IP"), true);
        QTRY_COMPARE_WITH_TIMEOUT(peers.size(), 1, 10000);

        m_form->CmdDefBitmap->click();
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|Define --> 3 BMP files OK.\r\n\r\n"
                                           "Please wait until QZ-1590 BEEP and ALARM..."});
        // The own connection, the library's, the own one again.
        QTRY_COMPARE_WITH_TIMEOUT(peers.size(), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(peers[1]->state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(peers[0]->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(peers[0]->readAll(), QByteArray());
        QCOMPARE(peers[1]->readAll().toHex(' '), m_expected.toHex(' '));
        QCOMPARE(peers[2]->state(), QAbstractSocket::ConnectedState);
        m_bmp->ports().connectPort(QStringLiteral("TCP/IP"), false);
    }

    // A PNG file between BMP files: one FS q message in list order, the PNG (black and white, so
    // dithering keeps it as it is) scaled to nothing since it is narrower than the line; the
    // page shows exactly the blocks sent.
    void pngAmongBmpFilesIntoAPlainFile() {
        QImage png(12, 8, QImage::Format_RGB32);
        png.fill(Qt::white);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 4; ++x)
                png.setPixel(x, y, qRgb(0, 0, 0));
        const QString pngPath = m_dir.filePath(QStringLiteral("left4.png"));
        QVERIFY(png.save(pngPath, "PNG"));
        m_form->List1->insertItem(2, pngPath);
        const QString port = m_dir.filePath(QStringLiteral("port.bin"));
        QVERIFY(QFile(port).open(QIODevice::WriteOnly));
        m_form->Combo1->setCurrentText(port);
        m_form->CmdDefBitmap->click();
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|Define --> 4 BMP files OK.\r\n\r\n"
                                           "Please wait until QZ-1590 BEEP and ALARM..."});
        const QByteArray pngBlock =
            QByteArray::fromHex("02000100") + QByteArray(4, '\xff') + QByteArray(12, '\0');
        QByteArray expected = m_expected;
        expected[2] = 4;
        const qsizetype upperBlock = expected.size() - (4 + 16);
        expected.insert(upperBlock, pngBlock);
        QFile sent(port);
        QVERIFY(sent.open(QIODevice::ReadOnly));
        QCOMPARE(sent.readAll().toHex(' '), expected.toHex(' '));

        m_form->show();
        m_form->SSTab1->setCurrentIndex(1);
        NvPreviewPanel &panel = m_bmp->nvImages().preview().panel();
        QTRY_COMPARE(panel.entries().size(), 4);
        QCOMPARE(panel.entries()[2].picture, nvimage::blockImage(pngBlock));
        QCOMPARE(panel.entries()[3].picture, nvimage::blockImage(expected.right(4 + 16)));
    }

    // A listed PNG file that is no picture stops the definition at its registration, naming it.
    void notAPngStopsTheRegistration() {
        const QString path = m_dir.filePath(QStringLiteral("notes.png"));
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
        text.close();
        m_form->List1->addItem(path);
        m_form->Combo1->setCurrentText(QStringLiteral("USB"));
        m_form->CmdDefBitmap->click();
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|QZ4100.DLL Registration error !!6\r\n\r\n" + path +
                                           ": not a PNG, JPEG or BMP picture, or a kind of one the decoder refuses."});
    }

    // "FILE" is a dump file of the utility, not a device the library can open.
    void fileIsNotAPrinterPort() {
        m_form->Combo1->setCurrentText(QStringLiteral("FILE"));
        m_form->CmdDefBitmap->click();
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|QZ4100.DLL Define Error !!4"});
    }

    // A file that is no BMP: the library's own result comes through unchanged.
    void notABmpIsReported() {
        QFile text(m_dir.filePath("notes.bmp"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
        text.close();
        m_form->List1->addItem(text.fileName());
        m_form->Combo1->setCurrentText(QStringLiteral("USB"));
        m_form->CmdDefBitmap->click();
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|QZ4100.DLL Define Error !!2"});
    }
};

QTEST_MAIN(NvImageLibraryTest)
#include "nvimage_library_test.moc"
