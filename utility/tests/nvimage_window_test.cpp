// The NV image page on the real window (offscreen) with a fake printer library that records
// every call: defining (registration, definition, every way out), the TCP/IP connection
// around a definition, the window staying usable while the library works, printing,
// clearing, the registration number check and browsing for files.
#include "io/port_controller.h"
#include "io/printer_library.h"
#include "io/tcp_client.h"
#include "io_test_support.h"
#include "jobs/nv_jobs.h"
#include "nvimage/nv_file_browser.h"
#include "nvimage/nv_image_controller.h"
#include "window/qzbmp.h"

#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {
const char *const fakeVariables[] = {"QZ_FAKE_REGBITMAP_RESULT", "QZ_FAKE_DEFBITMAP_RESULT",
                                     "QZ_FAKE_DELAY_MS"};

QString successText(int files) {
    return QStringLiteral(
               "Bitmora|Define --> %1 BMP files OK.\r\n\r\nPlease wait until QZ-1590 BEEP and ALARM...")
        .arg(files);
}
} // namespace

class NvImageWindowTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    RecordingSink m_sink;
    std::unique_ptr<QzBmp> m_bmp;
    Form1 *m_form = nullptr;

    QString logPath() const { return m_dir.filePath(QStringLiteral("calls.log")); }
    QStringList calls() const {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList callsNamed(const QString &name) const {
        return calls().filter(QRegularExpression('^' + name + ' '));
    }
    void listFiles(int count) {
        for (int i = 1; i <= count; ++i)
            m_form->List1->addItem(QStringLiteral("/logos/logo%1.bmp").arg(i));
    }
    void choosePort(const QString &port) { m_form->Combo1->setCurrentText(port); }
    void define() {
        m_form->setWindowTitle(QStringLiteral("Bitmora V3.0.0.0"));
        m_form->CmdDefBitmap->click();
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Bitmora V3.0.0.0"));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("QZ_FAKE_LOG", QFile::encodeName(logPath()));
    }
    void init() {
        for (const char *variable : fakeVariables)
            qunsetenv(variable);
        QFile::remove(logPath());
        m_sink = RecordingSink();
        m_bmp = std::make_unique<QzBmp>(&m_sink, QStringLiteral(QZ_FAKE_LIBRARY_DIR));
        m_form = &m_bmp->form();
        m_form->Combo2->setCurrentText(QStringLiteral("9600"));
    }
    void cleanup() { m_bmp.reset(); }

    void defineThreeFilesOnUsb() {
        listFiles(3);
        choosePort(QStringLiteral("USB"));
        define();
        QCOMPARE(calls(), QStringList({"RegBitmap path=", "RegBitmap path=/logos/logo1.bmp",
                                       "RegBitmap path=/logos/logo2.bmp", "RegBitmap path=/logos/logo3.bmp",
                                       "DefBitmap fnp= port=USB baud=9600 hdv=0"}));
        QCOMPARE(m_sink.shown, QStringList{successText(3)});
        QCOMPARE(m_bmp->session().portName, QStringLiteral("USB"));
        QCOMPARE(m_form->List1->count(), 3); // kept for the next definition
    }

    // Every way a definition can go wrong: the message names the library's last result, the
    // caption is back (checked in define()) and nothing is defined after a failed registration.
    void defineFailures_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("registrations"); // RegBitmap calls, the emptying one included
        QTest::addColumn<bool>("defined");
        QTest::addColumn<QString>("message");
        QTest::newRow("library refuses definition")
            << 2 << "9600" << QByteArray("QZ_FAKE_DEFBITMAP_RESULT") << QByteArray("6") << 3 << true
            << "QZ4100.DLL Define Error !!6";
        QTest::newRow("baud not a number")
            << 3 << "fast" << QByteArray() << QByteArray() << 4 << false << "QZ4100.DLL Define Error !!3";
        QTest::newRow("unexpected count")
            << 2 << "9600" << QByteArray("QZ_FAKE_REGBITMAP_RESULT") << QByteArray("5") << 2 << false
            << "QZ4100.DLL Registration error !!5";
        QTest::newRow("256th file") << 256 << "9600" << QByteArray() << QByteArray() << 257 << false
                                    << "QZ4100.DLL Registration error !!257";
    }
    void defineFailures() {
        QFETCH(int, files);
        QFETCH(QString, baud);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(int, registrations);
        QFETCH(bool, defined);
        QFETCH(QString, message);
        if (!variable.isEmpty())
            qputenv(variable.constData(), value);
        listFiles(files);
        choosePort(QStringLiteral("USB"));
        m_form->Combo2->setEditable(true);
        m_form->Combo2->setEditText(baud);
        define();
        QCOMPARE(callsNamed("RegBitmap").size(), registrations);
        QCOMPARE(callsNamed("DefBitmap").size(), defined ? 1 : 0);
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|" + message});
    }

    void emptyListDefinesNothing() {
        define();
        QVERIFY(calls().isEmpty());
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|There are no files been open to Define !!"});
    }

    void missingLibraryIsARegistrationError() {
        m_bmp.reset();
        m_bmp = std::make_unique<QzBmp>(&m_sink, m_dir.path()); // no library in that folder
        m_form = &m_bmp->form();
        listFiles(1);
        choosePort(QStringLiteral("USB"));
        define();
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|QZ4100.DLL Registration error !!0"});
    }

    // While the library defines, the window handles events and shows the work; a USB job
    // started meanwhile never reaches the library.
    void windowStaysUsableWhileDefining() {
        qputenv("QZ_FAKE_DELAY_MS", "400");
        listFiles(1);
        choosePort(QStringLiteral("USB"));
        NvImageController &nv = m_bmp->nvImages();
        bool probed = false;
        bool sawWork = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            if (!nv.defining() || probed)
                return;
            probed = true;
            sawWork = m_form->windowTitle() == QStringLiteral("Define NV Bit Image ...") &&
                      !m_form->CmdDefBitmap->isEnabled() && QGuiApplication::overrideCursor() &&
                      QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
            m_form->cmdASBOFF->click(); // a USB job while the library is busy
        });
        probe.start(10);
        define();
        probe.stop();
        QVERIFY(sawWork);
        QVERIFY(callsNamed("sendx").isEmpty());
        QCOMPARE(m_sink.shown.size(), 2); // the refused job's message, then the definition's
        QVERIFY2(m_sink.shown.first().contains(QStringLiteral("busy")), qPrintable(m_sink.shown.first()));
        QCOMPARE(m_sink.shown.last(), successText(1));
        QVERIFY(m_form->CmdDefBitmap->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // TCP/IP: the utility's own connection is closed while the library talks to the printer
    // (at txtIP, port 9100) and opened again afterwards.
    void tcpConnectionClosedAroundDefinition() {
        QStringList seen; // what the printer saw, and whether the library had been called yet
        const auto defined = [this] {
            return callsNamed("DefBitmap").isEmpty() ? QString(" before") : QString(" after");
        };
        QTcpServer printer; // after what its connections report to: they go first
        QVERIFY(printer.listen(QHostAddress::LocalHost));
        connect(&printer, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *peer = printer.nextPendingConnection()) {
                seen << "open" + defined();
                connect(peer, &QTcpSocket::disconnected, this, [&] { seen << "closed" + defined(); });
            }
        });
        m_form->txtIP->setText(QStringLiteral("127.0.0.1"));
        m_form->txtListenPort->setText(QString::number(printer.serverPort()));
        choosePort(QStringLiteral("TCP/IP"));
        m_bmp->ports().connectPort(QStringLiteral("TCP/IP"), true);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList{"open before"}, 10000);

        qputenv("QZ_FAKE_DELAY_MS", "800");
        listFiles(2);
        // Another port chosen while the library works: the connection closed is the one reopened.
        QTimer portChange;
        connect(&portChange, &QTimer::timeout, this, [&] {
            if (m_bmp->nvImages().defining())
                m_bmp->session().portName = QStringLiteral("USB");
        });
        portChange.start(10);
        define();
        portChange.stop();
        QCOMPARE(m_bmp->session().portName, QStringLiteral("USB"));
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList({"open before", "closed before", "open after"}), 10000);
        QCOMPARE(callsNamed("DefBitmap"), QStringList{"DefBitmap fnp= port=127.0.0.1 baud=9100 hdv=0"});
        QCOMPARE(m_sink.shown, QStringList{successText(2)});
        m_bmp->ports().connectPort(QStringLiteral("TCP/IP"), false);
    }

    void printJob_data() {
        QTest::addColumn<int>("files");
        QTest::newRow("no files: image 1") << 0;
        QTest::newRow("two files") << 2;
    }
    void printJob() {
        QFETCH(int, files);
        listFiles(files);
        choosePort(QStringLiteral("USB"));
        m_form->CmdPrnBitmap->click();
        const QStringList sent = callsNamed("sendx");
        QCOMPARE(sent.size(), 1);
        const QString data = sent.first().section(' ', 1, 1);
        QVERIFY2(data.endsWith(QString::fromLatin1(nvimage::printJob(files).toHex())), qPrintable(data));
        QCOMPARE(m_bmp->session().portName, QStringLiteral("USB"));
        QVERIFY(callsNamed("DefBitmap").isEmpty());
    }

    void clearAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes clears") << true;
        QTest::newRow("No sends nothing") << false;
    }
    void clearAsksFirst() {
        QFETCH(bool, yes);
        m_sink.answer = yes;
        choosePort(QStringLiteral("USB"));
        m_form->CmdClsBitmap->click();
        QCOMPARE(m_sink.shown,
                 QStringList{"Clear all defined NV-Bitmap|Are you sure to clear all defined NV-Bitmap ? "});
        const QStringList sent = callsNamed("sendx");
        QCOMPARE(sent.size(), yes ? 1 : 0);
        if (yes)
            QVERIFY2(sent.first().section(' ', 1, 1).endsWith("1c71010000"
                                                              "0000"),
                     qPrintable(sent.first()));
    }

    void registrationNumberCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("complains");
        QTest::newRow("300") << "300" << true;
        QTest::newRow("-5") << "-5" << true;
        QTest::newRow("255") << "255" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("not a number") << "logo" << false;
    }
    void registrationNumberCheck() {
        QFETCH(QString, text);
        QFETCH(bool, complains);
        m_form->Text2->setText(text);
        QCOMPARE(m_sink.shown, complains ? QStringList{"Bitmora|Registration ID Num must be range of 0..255"}
                                         : QStringList());
        QCOMPARE(m_form->Text2->text(), text);
    }

    // OpenFile shows the browsing lists; File1 lists *.BMP in any letter case; a double-click
    // adds the full path once and hides the lists again.
    void browseAndAddFiles() {
        QTemporaryDir folder;
        for (const char *name : {"a.bmp", "B.BMP", "c.txt", "d.Bmp.txt"})
            QVERIFY(QFile(folder.filePath(name)).open(QIODevice::WriteOnly));
        m_form->show();
        m_form->OpenFile->click();
        QVERIFY(m_form->Drive1->isVisible() && m_form->Dir1->isVisible() && m_form->File1->isVisible());
        QVERIFY(m_form->Drive1->count() > 0);
        NvFileBrowser &browser = m_bmp->nvImages().browser();
        browser.setDirectory(folder.path());
        QCOMPARE(browser.fileDirectory(), folder.path());

        QAbstractItemModel *files = m_form->File1->model();
        const QModelIndex root = m_form->File1->rootIndex();
        QTRY_COMPARE(files->rowCount(root), 2);
        QStringList listed;
        for (int row = 0; row < 2; ++row)
            listed << files->index(row, 0, root).data().toString();
        listed.sort();
        QCOMPARE(listed, QStringList({"B.BMP", "a.bmp"}));

        for (int round = 0; round < 2; ++round) {
            m_form->OpenFile->click();
            const QModelIndex upper = static_cast<QFileSystemModel *>(files)->index(folder.filePath("B.BMP"));
            emit m_form->File1->doubleClicked(upper);
            QVERIFY(!m_form->Drive1->isVisible() && !m_form->Dir1->isVisible() &&
                    !m_form->File1->isVisible());
        }
        QCOMPARE(m_form->List1->count(), 1);
        QCOMPARE(m_form->List1->item(0)->text(), folder.path() + QStringLiteral("/B.BMP"));
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|File Duplicated !"});
    }

    // Choosing a volume in Drive1 moves Dir1 there, and File1 follows Dir1.
    void driveChoiceMovesDirectoryAndFiles() {
        m_form->OpenFile->click();
        const int root = m_form->Drive1->findText(QStringLiteral("/"));
        if (root < 0)
            QSKIP("the root file system is not among the mounted volumes listed here");
        m_form->Drive1->setCurrentIndex(-1); // so picking "/" is a change even when it is the only volume
        m_form->Drive1->setCurrentIndex(root);
        QCOMPARE(m_bmp->nvImages().browser().fileDirectory(), QStringLiteral("/"));
        auto *dirs = static_cast<QFileSystemModel *>(m_form->Dir1->model());
        QCOMPARE(dirs->filePath(m_form->Dir1->currentIndex()), QStringLiteral("/"));
    }
};

QTEST_MAIN(NvImageWindowTest)
#include "nvimage_window_test.moc"
