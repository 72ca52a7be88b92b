// The output dispatcher, the connect routine, CONNECT, the connection status display and the
// unload handler, driven through the real window with a recording message sink.
#include "fake_serial_port.h"
#include "io/io_services.h"
#include "io_test_support.h"
#include "window/form1.h"
#include "window/qzbmp.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCaption = QStringLiteral("Bitmora V3.0.0.0");
const QString kProgress = QStringLiteral("RURAridodi Printing ...1");
// Job "X" on a serial port with the default code page: frame start, prefix, X, frame end (hex).
const QByteArray kSerialFrameX("1b3d01"
                               "1b74001b5200"
                               "58"
                               "1b3d02");

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

// One window with its services; the serial component is the real one unless a fake is given.
struct Utility {
    explicit Utility(const QString &libraryFolder = QStringLiteral(QZ_FAKE_LIBRARY_DIR),
                     std::unique_ptr<FakeSerialPort> fake = nullptr)
        : serial(fake.get()), app(&sink, libraryFolder, std::move(fake)) {
        form().setWindowTitle(kCaption);
    }
    Form1 &form() { return app.form(); }
    void select(const QString &port, const QString &codePage = QStringLiteral("0 - PC437 (U.S.A.)"),
                const QString &charSet = QStringLiteral("0 - U.S.A.")) {
        form().Combo1->setEditText(port);
        form().portName = port;
        form().comboCodePage->setEditText(codePage);
        form().comboInterChars->setEditText(charSet);
    }
    // TCP/IP to a listener on this machine.
    void selectTcp(quint16 port) {
        select(QStringLiteral("TCP/IP"));
        form().txtIP->setText(QStringLiteral("127.0.0.1"));
        form().txtListenPort->setText(QString::number(port));
    }
    bool send(QByteArray &job) { return app.dispatcher().send(job, 1); }

    RecordingSink sink;
    FakeSerialPort *serial;
    QzBmp app;
};

} // namespace

class IoDispatcherTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void dispatcherEdgeCases_data();
    void dispatcherEdgeCases();
    void twoFileJobsLeaveOnlyTheSecond();
    void parallelDeviceReceivesJob();
    void dumpJobNeverReachesParallelDeviceLeftOpen();
    void slowParallelDeviceGetsWholeJob();
    void stalledParallelDeviceIsGivenUp();

    void serialFrameOnPseudoTerminal();
    void serialOpenFailureMessage();
    void serialNameWithoutNumberOpensNothing();
    void serialWithFakeComponent_data();
    void serialWithFakeComponent();

    void nestedSerialJobIsRefused();
    void usbJobRefusedWhileLibraryBusy();

    void tcpConnectSendDisconnect();
    void tcpRefusedConnectionShowsUnknown();
    void tcpSendOnConnectionClosedByPrinter();
    void connectButtonOnSerialPort_data();
    void connectButtonOnSerialPort();
    void connectOnUsbOnlyFlipsCaption();
    void statusDisplayWithoutConnectionChangesNothing();
    void unloadClosesSerialPort();

private:
    QTemporaryDir m_tmp;
    QString m_log;
};

void IoDispatcherTest::initTestCase() {
    QVERIFY(m_tmp.isValid());
    // The dump file lives in the home folder.
    qputenv("HOME", m_tmp.path().toLocal8Bit());
    m_log = m_tmp.filePath(QStringLiteral("library.log"));
    qputenv("QZ_FAKE_LOG", m_log.toLocal8Bit());
    qputenv("QZ_LPT3", m_tmp.filePath(QStringLiteral("no-lp3")).toLocal8Bit());
}

void IoDispatcherTest::init() {
    QFile::remove(m_tmp.filePath(QStringLiteral("QZ_Dump.Txt")));
    QFile::remove(m_log);
    qunsetenv("QZ_FAKE_SENDX_RESULT");
}

void IoDispatcherTest::dispatcherEdgeCases_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("charSet");
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QString>("libraryFolder");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QByteArray>("jobAfter"); // hex
    QTest::addColumn<QByteArray>("dumpFile"); // hex, or "(absent)"
    QTest::addColumn<QByteArray>("libraryLog");
    QTest::addColumn<QString>("caption");

    const QString fake = QStringLiteral(QZ_FAKE_LIBRARY_DIR);
    const QString none = m_tmp.filePath(QStringLiteral("no-library"));
    const QString noSendx = QStringLiteral(QZ_FAKE_LIBRARY_NOSENDX_DIR);
    const QByteArray absent("(absent)");
    const QStringList quiet;
    const QString cp0 = QStringLiteral("0 - PC437 (U.S.A.)"), ic0 = QStringLiteral("0 - U.S.A.");

    QTest::newRow("dump file holds prefix and ABC")
        << "FILE" << cp0 << ic0 << QByteArray("ABC") << fake << true << quiet
        << QByteArray("1b74001b5200414243") << QByteArray("1b74001b5200414243") << QByteArray() << kCaption;
    QTest::newRow("code page 1 turns $ into backslash")
        << "FILE"
        << "1 - Katakana"
        << "3 - U.K." << QByteArray("$5") << fake << true << quiet << QByteArray("1b74011b52035c35")
        << QByteArray("1b74011b52035c35") << QByteArray() << kCaption;
    QTest::newRow("other code pages keep $")
        << "FILE"
        << "17 - 866 Cyrillic" << ic0 << QByteArray("$5") << fake << true << quiet
        << QByteArray("1b74111b52002435") << QByteArray("1b74111b52002435") << QByteArray() << kCaption;
    QTest::newRow("NUL, CR LF and high bytes pass unchanged")
        << "FILE" << cp0 << ic0 << QByteArray("\x00\x0d\x0a\xff", 4) << fake << true << quiet
        << QByteArray("1b74001b5200000d0aff") << QByteArray("1b74001b5200000d0aff") << QByteArray()
        << kCaption;
    QTest::newRow("code page above one byte is refused")
        << "FILE"
        << "256 - typed" << ic0 << QByteArray("A") << fake << false
        << QStringList{QStringLiteral(
               "Bitmora|The code page \"256 - typed\" cannot be sent: its number must lie "
               "between 0 and 255. Nothing was printed.")}
        << QByteArray("41") << absent << QByteArray() << kCaption;
    QTest::newRow("negative character set is refused")
        << "FILE" << cp0 << "-1" << QByteArray("A") << fake << false
        << QStringList{QStringLiteral(
               "Bitmora|The international character set \"-1\" cannot be sent: its number "
               "must lie between 0 and 255. Nothing was printed.")}
        << QByteArray("41") << absent << QByteArray() << kCaption;
    QTest::newRow("missing parallel device reports success quietly")
        << "LPT3" << cp0 << ic0 << QByteArray("A") << fake << true << quiet << QByteArray("1b74001b520041")
        << absent << QByteArray() << kCaption;
    QTest::newRow("TCP/IP before CONNECT")
        << "TCP/IP" << cp0 << ic0 << QByteArray("A") << fake << false
        << QStringList{QStringLiteral("Bitmora|Please connect before printing!!")}
        << QByteArray("1b74001b520041") << absent << QByteArray() << kProgress;
    QTest::newRow("unknown port name") << "PRN" << cp0 << ic0 << QByteArray("A") << fake << false << quiet
                                       << QByteArray("1b74001b520041") << absent << QByteArray() << kCaption;
    QTest::newRow("USB through the library")
        << "USB" << cp0 << ic0 << QByteArray("AB") << fake << true << quiet << QByteArray("1b74001b52004142")
        << absent
        << QByteArray("sendx data=1b74001b52004142 port=usb baud=9600 hdv=0 len=8 wait=0 size=0 reply=null\n")
        << kCaption;
    QTest::newRow("USB without the library")
        << "USB" << cp0 << ic0 << QByteArray("A") << none << false
        << QStringList{QStringLiteral("Bitmora|Printing error !!")} << QByteArray("1b74001b520041") << absent
        << QByteArray() << kCaption;
    QTest::newRow("USB library without sendx")
        << "USB" << cp0 << ic0 << QByteArray("A") << noSendx << false
        << QStringList{QStringLiteral("Bitmora|Printing error !!")} << QByteArray("1b74001b520041") << absent
        << QByteArray() << kCaption;
}

void IoDispatcherTest::dispatcherEdgeCases() {
    QFETCH(QString, port);
    QFETCH(QString, codePage);
    QFETCH(QString, charSet);
    QFETCH(QByteArray, job);
    QFETCH(QString, libraryFolder);
    QFETCH(QByteArray, dumpFile);

    // The library reports a failure code; the dispatcher does not look at it.
    qputenv("QZ_FAKE_SENDX_RESULT", "2");
    Utility utility(libraryFolder);
    utility.select(port, codePage, charSet);
    QTEST(utility.send(job), "result");
    QTEST(utility.sink.shown, "messages");
    QTEST(job.toHex(), "jobAfter");
    const QByteArray dump = readFile(m_tmp.filePath(QStringLiteral("QZ_Dump.Txt")));
    QCOMPARE(dump == "(absent)" ? dump : dump.toHex(), dumpFile);
    QTEST(readFile(m_log).replace("(absent)", ""), "libraryLog");
    QTEST(utility.form().windowTitle(), "caption");
    QCOMPARE(utility.form().portName, port);
    // A parallel device that does not exist is never created as a file.
    QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("no-lp3"))));
}

void IoDispatcherTest::twoFileJobsLeaveOnlyTheSecond() {
    Utility utility;
    utility.select(QStringLiteral("FILE"));
    QByteArray first("first job, longer than the second");
    QByteArray second("2nd");
    QVERIFY(utility.send(first));
    QVERIFY(utility.send(second));
    QCOMPARE(readFile(m_tmp.filePath(QStringLiteral("QZ_Dump.Txt"))).toHex(),
             QByteArray("1b74001b5200326e64"));
    QCOMPARE(utility.form().Label2->text(), QString());
}

void IoDispatcherTest::parallelDeviceReceivesJob() {
    const QString device = m_tmp.filePath(QStringLiteral("lp0"));
    QFile stand(device);
    QVERIFY(stand.open(QIODevice::WriteOnly));
    stand.close();
    ScopedEnv standIn("QZ_LPT1", device.toLocal8Bit());
    Utility utility;
    utility.select(QStringLiteral("LPT1"));
    QSignalSpy captions(&utility.form(), &QWidget::windowTitleChanged);
    QByteArray job("\x1d\x56\x01", 3);
    QVERIFY(utility.send(job));
    QCOMPARE(readFile(device).toHex(), QByteArray("1b74001b52001d5601"));
    QCOMPARE(captions.first().first().toString(), QStringLiteral("RURAridodi Printing LPT1...1"));
    QCOMPARE(utility.form().windowTitle(), kCaption);
}

void IoDispatcherTest::dumpJobNeverReachesParallelDeviceLeftOpen() {
    const QString device = m_tmp.filePath(QStringLiteral("lp1"));
    QFile stand(device);
    QVERIFY(stand.open(QIODevice::WriteOnly));
    stand.close();
    ScopedEnv standIn("QZ_LPT2", device.toLocal8Bit());
    Utility utility;
    utility.select(QStringLiteral("LPT2"));
    utility.form().cmdConnect->click(); // leaves the parallel device open
    QCOMPARE(utility.form().cmdConnect->text(), QStringLiteral("Disconnect"));
    utility.select(QStringLiteral("FILE"));
    QByteArray job("D");
    QVERIFY(utility.send(job));
    QCOMPARE(readFile(device), QByteArray());
    QCOMPARE(readFile(m_tmp.filePath(QStringLiteral("QZ_Dump.Txt"))).toHex(), QByteArray("1b74001b520044"));
}

// A FIFO stands in for a parallel device that takes bytes only as fast as its reader.
struct FifoDevice {
    explicit FifoDevice(const QString &path) : path(path) {
        if (::mkfifo(path.toLocal8Bit().constData(), 0600) == 0)
            reader = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~FifoDevice() {
        if (reader >= 0)
            ::close(reader);
        QFile::remove(path);
    }
    void drain(qsizetype most = 1 << 30) {
        char buffer[16384];
        while (most > 0) {
            const ssize_t n = ::read(reader, buffer, size_t(qMin<qsizetype>(most, sizeof buffer)));
            if (n <= 0)
                break;
            arrived.append(buffer, n);
            most -= n;
        }
    }
    QString path;
    int reader = -1;
    QByteArray arrived;
};

QByteArray bigJob() {
    QByteArray job;
    for (int i = 0; i < 300000; ++i)
        job.append(char(i * 7));
    return job;
}

void IoDispatcherTest::slowParallelDeviceGetsWholeJob() {
    FifoDevice device(m_tmp.filePath(QStringLiteral("slow-lp")));
    QVERIFY(device.reader >= 0);
    ScopedEnv standIn("QZ_LPT1", device.path.toLocal8Bit());
    Utility utility;
    utility.select(QStringLiteral("LPT1"));
    QTimer reader;
    connect(&reader, &QTimer::timeout, this, [&] { device.drain(16384); });
    reader.start(5);
    const QByteArray original = bigJob();
    QByteArray job = original;
    QVERIFY(utility.send(job));
    reader.stop();
    device.drain();
    QCOMPARE(device.arrived.size(), original.size() + 6);
    QVERIFY(device.arrived == QByteArray::fromHex("1b74001b5200") + original);
}

void IoDispatcherTest::stalledParallelDeviceIsGivenUp() {
    FifoDevice device(m_tmp.filePath(QStringLiteral("stalled-lp")));
    QVERIFY(device.reader >= 0);
    ScopedEnv standIn("QZ_LPT1", device.path.toLocal8Bit());
    Utility utility;
    utility.app.ports().setStallLimit(std::chrono::milliseconds(300));
    utility.select(QStringLiteral("LPT1"));
    QByteArray job = bigJob();
    // Nobody reads: the job is given up instead of freezing the window, and (like a device
    // that does not open) it goes unreported.
    QVERIFY(utility.send(job));
    QCOMPARE(utility.sink.shown, QStringList());
    QCOMPARE(utility.form().windowTitle(), kCaption);
    device.drain();
    QVERIFY(device.arrived.size() < job.size());
}

void IoDispatcherTest::serialFrameOnPseudoTerminal() {
    PtyComPort pty(2);
    QVERIFY(pty.ok());
    Utility utility;
    utility.select(QStringLiteral("COM2"), QStringLiteral("16 - WPC1252"), QStringLiteral("2 - Germany"));
    QSignalSpy captions(&utility.form(), &QWidget::windowTitleChanged);
    QByteArray job("X");
    QVERIFY(utility.send(job));
    QCOMPARE(pty.read().toHex(), QByteArray("1b3d01"
                                            "1b74101b5202"
                                            "58"
                                            "1b3d02"));
    QVERIFY(!utility.app.MSComm1().portOpen());
    QCOMPARE(utility.app.MSComm1().commPort(), 2);
    QCOMPARE(utility.form().Label2->text(), QStringLiteral("Printing...1"));
    QCOMPARE(captions.first().first().toString(), kProgress);
    QCOMPARE(utility.form().windowTitle(), kCaption);
    QCOMPARE(utility.sink.shown, QStringList());
}

void IoDispatcherTest::serialOpenFailureMessage() {
    ScopedEnv standIn("QZ_COM3", m_tmp.filePath(QStringLiteral("no-tty")).toLocal8Bit());
    Utility utility;
    utility.select(QStringLiteral("COM3"));
    QByteArray job("X");
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown, QStringList{QStringLiteral(
                                     "Bitmora|The COM3 can not OPEN !!\r\rPlease check that whether <printer "
                                     "driver> or <other application> occupy it !")});
    QCOMPARE(utility.form().windowTitle(), kCaption);
}

void IoDispatcherTest::serialNameWithoutNumberOpensNothing() {
    PtyComPort pty(1);
    QVERIFY(pty.ok());
    Utility utility;
    utility.select(QStringLiteral("COM1"));
    utility.form().cmdConnect->click();
    QVERIFY(utility.app.MSComm1().portOpen());
    utility.form().cmdConnect->click();
    QVERIFY(!utility.app.MSComm1().portOpen());

    // "COMX" has no port number: COM1, selected before, must stay closed.
    utility.select(QStringLiteral("COMX"));
    QByteArray job("X");
    QVERIFY(!utility.send(job));
    QVERIFY(!utility.app.MSComm1().portOpen());
    QCOMPARE(utility.sink.shown.size(), 1);
    QVERIFY(utility.sink.shown.first().startsWith(QStringLiteral("Bitmora|The COM0 can not OPEN !!")));
    QCOMPARE(pty.read(200), QByteArray());
}

void IoDispatcherTest::serialWithFakeComponent_data() {
    QTest::addColumn<bool>("dsr");
    QTest::addColumn<bool>("refuseOpen");
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<int>("stuckOutput");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("written"); // hex
    QTest::addColumn<bool>("leftOpen");
    QTest::addColumn<QString>("message"); // prefix of the one message, or empty
    QTest::addColumn<QString>("caption");

    const QByteArray frame = kSerialFrameX;
    QTest::newRow("printer ready") << true << false << false << 0 << true << frame << false << QString()
                                   << kCaption;
    QTest::newRow("DSR low is BUSY, port left open")
        << false << false << false << 0 << false << QByteArray() << true
        << QStringLiteral("Bitmora|COM2 is BUSY, datas write error !!") << kProgress;
    QTest::newRow("port stays closed") << true << true << false << 0 << false << QByteArray() << false
                                       << QStringLiteral("Bitmora|The COM2 can not OPEN !!\r\r") << kCaption;
    QTest::newRow("refused write shows the failure message")
        << true << false << true << 0 << false << QByteArray() << false
        << QStringLiteral("Error|Error #  3105 was generated by CommPort\rWriting to the port failed")
        << kCaption;
    QTest::newRow("printer never takes the bytes")
        << true << false << false << 13 << false << frame << false
        << QStringLiteral("Bitmora|COM2 did not take the job within 1 seconds") << kCaption;
}

void IoDispatcherTest::serialWithFakeComponent() {
    QFETCH(bool, dsr);
    QFETCH(bool, refuseOpen);
    QFETCH(bool, writeFails);
    QFETCH(int, stuckOutput);
    QFETCH(QString, message);

    auto fake = std::make_unique<FakeSerialPort>();
    fake->dsr = dsr;
    fake->refuseOpen = refuseOpen;
    fake->stuckOutput = stuckOutput;
    Utility utility(QStringLiteral(QZ_FAKE_LIBRARY_DIR), std::move(fake));
    if (writeFails)
        utility.serial->failOutputInto = &utility.app.io().failureTrap();
    utility.app.dispatcher().setDrainSlack(std::chrono::milliseconds(300));
    utility.select(QStringLiteral("COM2"));
    QByteArray job("X");
    QTEST(utility.send(job), "result");
    QTEST(utility.serial->written.toHex(), "written");
    QTEST(utility.serial->portOpen(), "leftOpen");
    QTEST(utility.form().windowTitle(), "caption");
    if (message.isEmpty()) {
        QCOMPARE(utility.sink.shown, QStringList());
    } else {
        QCOMPARE(utility.sink.shown.size(), 1);
        QVERIFY2(utility.sink.shown.first().startsWith(message), qPrintable(utility.sink.shown.first()));
    }
}

void IoDispatcherTest::nestedSerialJobIsRefused() {
    auto fake = std::make_unique<FakeSerialPort>();
    fake->stuckOutput = 1; // the first job drains until the nested job has been tried
    Utility utility(QStringLiteral(QZ_FAKE_LIBRARY_DIR), std::move(fake));
    utility.select(QStringLiteral("COM2"));
    std::optional<bool> nested;
    QTimer::singleShot(50, [&] {
        QByteArray second("Y");
        nested = utility.send(second);
        utility.serial->stuckOutput = 0;
    });
    QByteArray first("X");
    QVERIFY(utility.send(first));
    QCOMPARE(nested, std::optional<bool>(false));
    QCOMPARE(utility.sink.shown,
             QStringList{QStringLiteral("Bitmora|COM2 is still sending the previous job. Please "
                                        "print again when it has finished.")});
    QCOMPARE(utility.serial->written.toHex(), kSerialFrameX);
    QCOMPARE(utility.serial->opens, 1);
    QVERIFY(!utility.serial->portOpen());
}

void IoDispatcherTest::usbJobRefusedWhileLibraryBusy() {
    qputenv("QZ_FAKE_DELAY_MS", "1500");
    Utility utility;
    utility.select(QStringLiteral("USB"));
    PrinterLibrary &library = utility.app.library();
    QThread *worker = QThread::create([&] { library.defBitmap("", "usb", 9600, 0); });
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(library.busy(), 10000);
    QByteArray job("A");
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown,
             QStringList{QStringLiteral("Bitmora|The printer library is busy defining NV bit "
                                        "images. Please print again when it has finished.")});
    QVERIFY(worker->wait(30000));
    delete worker;
    qunsetenv("QZ_FAKE_DELAY_MS");
    QCOMPARE(readFile(m_log), QByteArray("DefBitmap fnp= port=usb baud=9600 hdv=0\n"));
    QCOMPARE(utility.form().windowTitle(), kCaption);
}

void IoDispatcherTest::tcpConnectSendDisconnect() {
    QTcpServer printer;
    QVERIFY(printer.listen(QHostAddress::LocalHost));
    Utility utility;
    Form1 &form = utility.form();
    utility.selectTcp(printer.serverPort());
    QSignalSpy shown(form.txtSTATUS, &QLineEdit::textChanged);

    form.cmdConnect->click();
    QCOMPARE(form.cmdConnect->text(), QStringLiteral("Disconnect"));
    QVERIFY(form.Timer1->isActive());
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first().first().toString(), QStringLiteral("Connecting..."));
    QTRY_COMPARE_WITH_TIMEOUT(form.txtSTATUS->text(), QStringLiteral("Connected"), 10000);
    QCOMPARE(form.txtSTATUS->palette().color(QPalette::Text), QColor(0, 0, 192));
    QCOMPARE(form.nowState.toInt(), 7);

    QTRY_VERIFY_WITH_TIMEOUT(printer.hasPendingConnections(), 10000);
    QTcpSocket *peer = printer.nextPendingConnection();
    QByteArray job("\x1b@Hello\x00\xff\r\n", 11);
    QVERIFY(utility.send(job));
    QCOMPARE(form.Label2->text(), QStringLiteral("Printing...1"));
    QByteArray arrived;
    QTRY_VERIFY_WITH_TIMEOUT((arrived += peer->readAll()).size() >= 17, 10000);
    QCOMPARE(arrived.toHex(), QByteArray("1b74001b5200"
                                         "1b4048656c6c6f00ff0d0a"));
    QCOMPARE(utility.sink.shown, QStringList());

    form.cmdConnect->click();
    QCOMPARE(form.cmdConnect->text(), QStringLiteral("CONNECT"));
    QCOMPARE(form.txtSTATUS->text(), QStringLiteral("Disconnect"));
    QCOMPARE(form.txtSTATUS->palette().color(QPalette::Text), QColor(255, 0, 0));
    QVERIFY(!form.Timer1->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, 10000);
}

void IoDispatcherTest::tcpRefusedConnectionShowsUnknown() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 freePort = probe.serverPort();
    probe.close();
    Utility utility;
    Form1 &form = utility.form();
    utility.selectTcp(freePort);
    form.cmdConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.txtSTATUS->text(), QStringLiteral("unknown"), 10000);
    QCOMPARE(form.txtSTATUS->palette().color(QPalette::Text), QColor(0, 0, 0));
    QByteArray job("A");
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown, QStringList{QStringLiteral("Bitmora|Please connect before printing!!")});
}

void IoDispatcherTest::tcpSendOnConnectionClosedByPrinter() {
    QTcpServer printer;
    QVERIFY(printer.listen(QHostAddress::LocalHost));
    Utility utility;
    Form1 &form = utility.form();
    utility.selectTcp(printer.serverPort());
    form.cmdConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.nowState.toInt(), 7, 10000);
    form.Timer1->stop(); // the display still says connected when the job starts
    QTRY_VERIFY_WITH_TIMEOUT(printer.hasPendingConnections(), 10000);
    delete printer.nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(utility.app.Winsock1().state(), int(TcpClient::Closing), 10000);
    QByteArray job("A");
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown, QStringList{QStringLiteral("Error|Error #  3201 was generated by TcpClient\r"
                                                            "The connection is not open")});
    QCOMPARE(form.windowTitle(), kCaption);
}

void IoDispatcherTest::connectButtonOnSerialPort_data() {
    QTest::addColumn<bool>("refuseOpen");
    QTest::addColumn<bool>("refuseClose");
    QTest::addColumn<QString>("captionAfterConnect");
    QTest::addColumn<QString>("captionAfterDisconnect");
    QTest::addColumn<QStringList>("messages");
    const QString advice =
        QStringLiteral(" !!\r\rPlease check that whether <printer driver> or <other application> "
                       "occupy it !");
    QTest::newRow("opens and closes") << false << false << "Disconnect"
                                      << "CONNECT" << QStringList();
    QTest::newRow("does not open (twice)")
        << true << false << "CONNECT"
        << "CONNECT"
        << QStringList{QStringLiteral("Bitmora|The COM5 can not OPEN") + advice,
                       QStringLiteral("Bitmora|The COM5 can not OPEN") + advice};
    QTest::newRow("does not close") << false << true << "Disconnect"
                                    << "Disconnect"
                                    << QStringList{QStringLiteral("Bitmora|The COM5 can not CLOSE") + advice};
}

// CONNECT flips its caption only when the port reached the wanted state; the second click
// works on whatever caption the first one left.
void IoDispatcherTest::connectButtonOnSerialPort() {
    QFETCH(bool, refuseOpen);
    QFETCH(bool, refuseClose);
    auto fake = std::make_unique<FakeSerialPort>();
    fake->refuseOpen = refuseOpen;
    fake->refuseClose = refuseClose;
    Utility utility(QStringLiteral(QZ_FAKE_LIBRARY_DIR), std::move(fake));
    utility.select(QStringLiteral("COM5"));
    utility.form().cmdConnect->click();
    QTEST(utility.form().cmdConnect->text(), "captionAfterConnect");
    QCOMPARE(utility.serial->commPort(), 5);
    utility.form().cmdConnect->click();
    QTEST(utility.form().cmdConnect->text(), "captionAfterDisconnect");
    QTEST(utility.sink.shown, "messages");
}

void IoDispatcherTest::connectOnUsbOnlyFlipsCaption() {
    Utility utility;
    utility.select(QStringLiteral("USB"));
    utility.form().cmdConnect->click();
    QCOMPARE(utility.form().cmdConnect->text(), QStringLiteral("Disconnect"));
    QVERIFY(!utility.form().Timer1->isActive());
    QCOMPARE(readFile(m_log), QByteArray("(absent)"));
    utility.form().cmdConnect->click();
    QCOMPARE(utility.form().cmdConnect->text(), QStringLiteral("CONNECT"));
    QCOMPARE(utility.sink.shown, QStringList());
}

void IoDispatcherTest::statusDisplayWithoutConnectionChangesNothing() {
    Utility utility;
    const QVariant before = utility.form().nowState;
    utility.app.ports().refreshStatus();
    QCOMPARE(utility.form().txtSTATUS->text(), QString());
    QCOMPARE(utility.form().nowState, before);
}

void IoDispatcherTest::unloadClosesSerialPort() {
    PtyComPort pty(2);
    QVERIFY(pty.ok());
    Utility utility;
    utility.select(QStringLiteral("COM2"));
    utility.form().cmdConnect->click();
    QVERIFY(utility.app.MSComm1().portOpen());
    utility.form().show();
    utility.form().close();
    QVERIFY(!utility.app.MSComm1().portOpen());
}

QTEST_MAIN(IoDispatcherTest)
#include "io_dispatcher_test.moc"
