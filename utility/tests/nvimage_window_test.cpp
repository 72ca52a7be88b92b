// The NV image page on the real window (offscreen) with a fake printer library that records
// every call: defining (registration of BMP, PNG and JPEG files, definition, every way out),
// the TCP/IP connection around a definition, the window staying usable while the library
// works, printing, clearing, the registration number check, browsing for files, and the
// preview of what will be defined.
#include "io/port_controller.h"
#include "io/printer_library.h"
#include "io/tcp_client.h"
#include "io_test_support.h"
#include "jobs_qt/nv_jobs.h"
#include "nvimage/nv_file_browser.h"
#include "nvimage/nv_image_controller.h"
#include "nvimage/nv_preview.h"
#include "nvimage/nv_preview_controller.h"
#include "window/qzbmp.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {
const char *const fakeVariables[] = {"QZ_FAKE_REGBITMAP_RESULT", "QZ_FAKE_DEFBITMAP_RESULT",
                                     "QZ_FAKE_DELAY_MS", "QZ_FAKE_REGIMAGE_RESULT",
                                     "QZ_FAKE_IMAGEBLOCK_RESULT"};

// An FS q image block of x by y units of 8 dots, its data bytes counting up from seed.
QByteArray sampleBlock(int x, int y, int seed) {
    QByteArray block(4 + 8 * x * y, '\0');
    block[0] = char(x & 0xff);
    block[1] = char(x >> 8);
    block[2] = char(y & 0xff);
    block[3] = char(y >> 8);
    for (int i = 4; i < block.size(); ++i)
        block[i] = char(seed + i * 7);
    return block;
}

// Every named control of the window and where it sits on the window.
QMap<QString, QRect> controlPlaces(QWidget *window) {
    QMap<QString, QRect> places;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            places[w->objectName()] = QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    return places;
}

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
    // A file whose content the fake library hands back as its FS q block.
    QString blockFile(const QString &name, const QByteArray &block) {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size())
            return {};
        return file.fileName();
    }
    NvPreviewPanel &panel() { return m_bmp->nvImages().preview().panel(); }
    void showDefinePage() {
        m_form->show();
        m_form->SSTab1->setCurrentIndex(1);
        QVERIFY(m_form->picPreview->isVisible());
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

    // File1 lists BMP, PNG and JPEG files in any letter case, and nothing else.
    void browserFilter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("bmp") << "logo1.bmp" << true;
        QTest::newRow("BMP") << "B.BMP" << true;
        QTest::newRow("png") << "logo2.png" << true;
        QTest::newRow("PNG") << "LOGO3.PNG" << true;
        QTest::newRow("jpg") << "photo.jpg" << true;
        QTest::newRow("JPEG") << "Photo.JPEG" << true;
        QTest::newRow("Jpeg") << "scan.Jpeg" << true;
        QTest::newRow("text") << "notes.txt" << false;
        QTest::newRow("png with another ending") << "logo.png.txt" << false;
        QTest::newRow("packed bmp") << "archive.bmp.gz" << false;
        QTest::newRow("gif") << "picture.gif" << false;
        QTest::newRow("jpe") << "x.jpe" << false;
        QTest::newRow("png without a dot") << "logopng" << false;
    }
    void browserFilter() {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        static QTemporaryDir folder;
        static bool filled = false;
        if (!filled) {
            for (const char *file : {"logo1.bmp", "B.BMP", "logo2.png", "LOGO3.PNG", "photo.jpg", "Photo.JPEG",
                                     "scan.Jpeg", "notes.txt", "logo.png.txt", "archive.bmp.gz", "picture.gif",
                                     "x.jpe", "logopng"})
                QVERIFY(QFile(folder.filePath(file)).open(QIODevice::WriteOnly));
            filled = true;
        }
        m_form->OpenFile->click();
        m_bmp->nvImages().browser().setDirectory(folder.path());
        QAbstractItemModel *files = m_form->File1->model();
        QTRY_COMPARE(files->rowCount(m_form->File1->rootIndex()), 7);
        QStringList shown;
        for (int row = 0; row < 7; ++row)
            shown << files->index(row, 0, m_form->File1->rootIndex()).data().toString();
        QCOMPARE(shown.contains(name), listed);
    }

    // The browsing lists show the theme's one folder icon and one file icon, not an icon by each
    // file's type: finding the type's icon searched the icon theme once per entry on the
    // window's thread, and again for every entry whenever a watched folder changed, so a busy
    // folder kept the window from answering a double click for a second at a time. A theme
    // with an icon for each type in its own colour shows which icon an entry got.
    void browsingListsShowOneIconPerKind_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("inFileList");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("bmp file") << "logo.bmp" << true << qRgb(255, 0, 0);
        QTest::newRow("png file") << "photo.png" << true << qRgb(255, 0, 0);
        QTest::newRow("folder") << "sub" << false << qRgb(0, 0, 255);
    }
    void browsingListsShowOneIconPerKind() {
        QFETCH(QString, entry);
        QFETCH(bool, inFileList);
        QFETCH(QRgb, colour);
        QTemporaryDir themes, folder;
        QVERIFY(QDir(themes.path()).mkpath(QStringLiteral("probe/16x16")));
        QFile index(themes.filePath(QStringLiteral("probe/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=probe\nDirectories=16x16\n\n[16x16]\nSize=16\nType=Fixed\n");
        index.close();
        const QList<std::pair<const char *, QRgb>> icons = {{"folder", qRgb(0, 0, 255)},
                                                            {"text-x-generic", qRgb(255, 0, 0)},
                                                            {"image-bmp", qRgb(0, 255, 0)},
                                                            {"image-png", qRgb(0, 255, 0)},
                                                            {"image-x-generic", qRgb(0, 255, 0)}};
        for (const auto &[name, fill] : icons) {
            QImage square(16, 16, QImage::Format_RGB32);
            square.fill(fill);
            QVERIFY(square.save(themes.filePath(QStringLiteral("probe/16x16/%1.png").arg(name))));
        }
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeSearchPaths(searchPaths);
            QIcon::setThemeName(themeName);
        });
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("probe"));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        for (const char *name : {"logo.bmp", "photo.png"})
            QVERIFY(QFile(folder.filePath(name)).open(QIODevice::WriteOnly));

        m_form->show();
        m_form->OpenFile->click();
        m_bmp->nvImages().browser().setDirectory(folder.path());
        auto *files = static_cast<QFileSystemModel *>(m_form->File1->model());
        auto *dirs = static_cast<QFileSystemModel *>(m_form->Dir1->model());
        QTRY_COMPARE(files->rowCount(m_form->File1->rootIndex()), 2);
        m_form->Dir1->expand(dirs->index(folder.path()));
        QTRY_COMPARE(dirs->rowCount(dirs->index(folder.path())), 1);
        const QModelIndex shown = (inFileList ? files : dirs)->index(folder.filePath(entry));
        QVERIFY(shown.isValid());
        const QIcon icon = shown.data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!icon.isNull());
        QCOMPARE(QString::number(icon.pixmap(16, 16).toImage().pixel(8, 8), 16), QString::number(colour, 16));
    }

    // Listed files are defined in list order: BMP files registered by path, PNG and JPEG files
    // converted by Floyd-Steinberg to the dots per line chosen on the Print Test page.
    void defineMixedList_data() {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("maxWidth");
        QTest::newRow("512 dots") << false << 512;
        QTest::newRow("576 dots") << true << 576;
    }
    void defineMixedList() {
        QFETCH(bool, wide);
        QFETCH(int, maxWidth);
        (wide ? m_form->opt576 : m_form->opt512)->click();
        for (const char *name : {"/logos/a.bmp", "/logos/b.PNG", "/logos/c.jpeg", "/logos/d.BMP"})
            m_form->List1->addItem(QString::fromLatin1(name));
        choosePort(QStringLiteral("USB"));
        define();
        const QString image = QStringLiteral("qzRegImage path=%1 dither=0 maxWidth=%2 threshold=-1");
        QCOMPARE(calls(), QStringList({"RegBitmap path=", "RegBitmap path=/logos/a.bmp",
                                       image.arg("/logos/b.PNG").arg(maxWidth),
                                       image.arg("/logos/c.jpeg").arg(maxWidth), "RegBitmap path=/logos/d.BMP",
                                       "DefBitmap fnp= port=USB baud=9600 hdv=0"}));
        QCOMPARE(m_sink.shown, QStringList{successText(4)});
    }

    // A PNG or JPEG file that cannot be registered stops the definition before anything is sent.
    void imageRegistrationFailures_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<int>("bmpFiles"); // listed before the image file
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged picture")
            << QStringLiteral(QZ_FAKE_LIBRARY_DIR) << QByteArray("8") << 1
            << "QZ4100.DLL Registration error !!8\r\n\r\n/logos/photo.jpg: the picture is damaged or cut "
               "short: it could not be read to its end.";
        QTest::newRow("library without image exports")
            << QStringLiteral(QZ_FAKE_LIBRARY_NOIMAGES_DIR) << QByteArray() << 1
            << "QZ4100.DLL Registration error !!1\r\n\r\nThis printer library cannot convert PNG or JPEG "
               "files.";
        QTest::newRow("256th file") << QStringLiteral(QZ_FAKE_LIBRARY_DIR) << QByteArray() << 255
                                    << "QZ4100.DLL Registration error !!257";
    }
    void imageRegistrationFailures() {
        QFETCH(QString, library);
        QFETCH(QByteArray, forced);
        QFETCH(int, bmpFiles);
        QFETCH(QString, message);
        if (!forced.isEmpty())
            qputenv("QZ_FAKE_REGIMAGE_RESULT", forced);
        m_bmp = std::make_unique<QzBmp>(&m_sink, library);
        m_form = &m_bmp->form();
        listFiles(bmpFiles);
        m_form->List1->addItem(QStringLiteral("/logos/photo.jpg"));
        choosePort(QStringLiteral("USB"));
        define();
        QVERIFY(callsNamed("DefBitmap").isEmpty());
        QCOMPARE(m_sink.shown, QStringList{"Bitmora|" + message});
    }

    // The Define NV-Image page shows each listed file's block dot for dot, converted as the
    // definition converts it, and follows the list and the dots per line.
    void previewShowsWhatWillBeDefined() {
        const QByteArray bmpBlock = sampleBlock(3, 2, 1), pngBlock = sampleBlock(2, 1, 50);
        const QString bmp = blockFile("a.bmp", bmpBlock), png = blockFile("b.png", pngBlock);
        m_form->List1->addItem(bmp);
        m_form->List1->addItem(png);
        QVERIFY(calls().isEmpty()); // nothing converted for a page nobody sees
        showDefinePage();
        QTRY_COMPARE(panel().entries().size(), 2);
        QCOMPARE(panel().entries()[0].picture, nvimage::blockImage(bmpBlock));
        QCOMPARE(panel().entries()[1].picture, nvimage::blockImage(pngBlock));
        QCOMPARE(panel().entries()[0].caption, QStringLiteral("1  a.bmp  24 x 16 dots"));
        QCOMPARE(panel().entries()[1].caption, QStringLiteral("2  b.png  16 x 8 dots"));
        const QString block = QStringLiteral("qzImageBlock path=%1 dither=%2 maxWidth=%3 threshold=-1");
        QCOMPARE(calls(), QStringList({block.arg(bmp).arg(4).arg(0), block.arg(png).arg(0).arg(512)}));

        // The dots per line change on the Print Test page; the page shows the new conversion.
        QFile::remove(logPath());
        m_form->SSTab1->setCurrentIndex(2);
        m_form->opt576->click();
        m_form->SSTab1->setCurrentIndex(1);
        QTRY_VERIFY(calls().contains(block.arg(png).arg(0).arg(576)));

        // A file added while the page is shown appears; a changed file is read again.
        const QByteArray third = sampleBlock(1, 3, 9);
        m_form->List1->addItem(blockFile("c.jpg", third));
        QTRY_COMPARE(panel().entries().size(), 3);
        QCOMPARE(panel().entries()[2].picture, nvimage::blockImage(third));
        blockFile("a.bmp", third);
        m_form->SSTab1->setCurrentIndex(0);
        m_form->SSTab1->setCurrentIndex(1);
        QTRY_COMPARE(panel().entries()[0].picture, nvimage::blockImage(third));
    }

    // What keeps a file from showing is said in its place.
    void previewNotes_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: no such file
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("note");
        const QString fake = QStringLiteral(QZ_FAKE_LIBRARY_DIR);
        QTest::newRow("missing file") << fake << "gone.bmp" << QByteArray() << QByteArray() << false
                                      << "Cannot be defined: missing, unreadable or not a regular file.";
        QTest::newRow("damaged picture") << fake << "bad.png" << QByteArray("x") << QByteArray("8") << false
                                         << "Cannot be defined: the picture is damaged or cut short: it could "
                                            "not be read to its end.";
        QTest::newRow("block that does not match its size")
            << fake << "odd.png" << sampleBlock(2, 1, 0).chopped(1) << QByteArray() << false
            << "No picture: the library gave no dots for it.";
        QTest::newRow("BMP wider than a line") << fake << "wide.bmp" << sampleBlock(65, 1, 0) << QByteArray()
                                               << true << "Wider than the 512 dots of a line.";
        QTest::newRow("block larger than the first buffer")
            << fake << "big.png" << sampleBlock(64, 130, 3) << QByteArray() << true << "";
        QTest::newRow("library without image exports")
            << QStringLiteral(QZ_FAKE_LIBRARY_NOIMAGES_DIR) << "logo.bmp" << sampleBlock(1, 1, 0) << QByteArray()
            << false << "No picture: this printer library cannot convert files for showing.";
    }
    void previewNotes() {
        QFETCH(QString, library);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, forced);
        QFETCH(bool, picture);
        QFETCH(QString, note);
        if (!forced.isEmpty())
            qputenv("QZ_FAKE_IMAGEBLOCK_RESULT", forced);
        m_bmp = std::make_unique<QzBmp>(&m_sink, library);
        m_form = &m_bmp->form();
        const QString path = content.isEmpty() ? m_dir.filePath(name) : blockFile(name, content);
        m_form->List1->addItem(path);
        showDefinePage();
        QTRY_COMPARE(panel().entries().size(), 1);
        const NvPreviewPanel::Entry entry = panel().entries().first();
        QCOMPARE(entry.picture.isNull(), !picture);
        if (picture)
            QCOMPARE(entry.picture, nvimage::blockImage(content));
        QCOMPARE(entry.note, note);
        QVERIFY(m_sink.shown.isEmpty()); // the preview shows no message boxes
    }

    // While a definition holds the library, the preview waits and then shows the files.
    void previewWaitsForADefinition() {
        qputenv("QZ_FAKE_DELAY_MS", "300");
        const QByteArray logo = sampleBlock(1, 1, 5);
        m_form->List1->addItem(blockFile("a.bmp", logo));
        choosePort(QStringLiteral("USB"));
        showDefinePage();
        define(); // the page's first drawing is due while the library defines
        QTRY_COMPARE_WITH_TIMEOUT(panel().entries().size(), 1, 10000);
        QCOMPARE(panel().entries()[0].picture, nvimage::blockImage(logo));
        QCOMPARE(m_sink.shown, QStringList{successText(1)}); // no "busy" failure from the preview
    }

    // The preview lies in the page's empty part: filling it moves no control, and it overlaps
    // none of the page's buttons.
    void previewMovesNoControl() {
        m_form->show();
        for (int page = m_form->SSTab1->count() - 1; page >= 0; --page)
            m_form->SSTab1->setCurrentIndex(page); // every page laid out once, the list still empty
        const QMap<QString, QRect> before = controlPlaces(m_form);
        for (int i = 0; i < 3; ++i)
            m_form->List1->addItem(blockFile(QStringLiteral("logo%1.png").arg(i), sampleBlock(72, 40, i)));
        showDefinePage();
        QTRY_COMPARE(panel().entries().size(), 3);
        QCoreApplication::processEvents();
        QMap<QString, QRect> after = controlPlaces(m_form);
        after.remove(QStringLiteral("NvPreviewPanel")); // the preview's own contents grow
        QMap<QString, QRect> earlier = before;
        earlier.remove(QStringLiteral("NvPreviewPanel"));
        QStringList moved;
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
            if (after.value(it.key()) != it.value())
                moved << it.key();
        QVERIFY2(moved.isEmpty(), qPrintable("moved: " + moved.join(", ")));
        QCOMPARE(after.keys(), earlier.keys());
        const QRect preview = m_form->picPreview->geometry();
        QVERIFY(m_form->picPreview->parentWidget()->rect().contains(preview));
        for (QWidget *control : {static_cast<QWidget *>(m_form->CmdDefBitmap),
                                 static_cast<QWidget *>(m_form->CmdPrnBitmap),
                                 static_cast<QWidget *>(m_form->CmdClsBitmap)})
            QVERIFY2(!control->geometry().intersects(preview), qPrintable(control->objectName()));
        QVERIFY(m_form->picPreview->viewport()->width() >= 576); // a whole line at one pixel per dot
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
