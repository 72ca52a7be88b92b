// The output dispatcher and the connect routine, driven without a window: a job target, a
// recording view and stand-in channels (pseudo-terminals, FIFOs, files, a fake serial-port
// component, a fake printer library).
#include "fake_serial_port.h"
#include "io/io_services.h"
#include "io_test_support.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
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

// Every Utility starts with this caption. Most checks compare the caption after a job with it,
// because the progress text shown while a job runs must be gone once send() returns, on failure as
// well as on success.
const QString kCaption = QStringLiteral("Bitmora V3.0.0.0");
const QString kProgress = QStringLiteral("RURAridodi Printing ...1");
// Job "X" on a serial port with the default code page: frame start, prefix, X, frame end (hex).
const QByteArray kSerialFrameX("1b3d01"
                               "1b74001b5200"
                               "58"
                               "1b3d02");

// A file that cannot be opened reads as "(absent)", so a missing dump file differs from an empty
// one. Callers that compare hex must test for the marker before converting.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

// The I/O services with a recording view; the serial component is the real one unless a fake
// is given.
struct Utility {
    // The raw pointer is taken from fake before the unique_ptr moves into io. This relies on
    // serial being declared before io, since members are built in declaration order; with the two
    // swapped, serial would be null. view and session also stand before io, which is handed them.
    explicit Utility(const QString &libraryFolder = QStringLiteral(QZ_FAKE_LIBRARY_DIR),
                     std::unique_ptr<FakeSerialPort> fake = nullptr)
        : serial(fake.get()), io(view, session, libraryFolder, std::move(fake)) {
        // Setting the caption records it, so the record is emptied straight afterwards.
        // captions.first() is then the first caption set by the code under test.
        view.setCaption(kCaption);
        view.captions.clear();
    }
    // Sets the port in both places that name it: the target passed to the dispatcher and the
    // session. A test that switches ports must go through here to keep the two in step.
    void select(const QString &port, const QString &codePage = QStringLiteral("0 - PC437 (U.S.A.)"),
                const QString &charSet = QStringLiteral("0 - U.S.A.")) {
        target = {port, codePage, charSet};
        session.portName = port;
    }
    // The job is changed in place: the code page and character set prefix is put in front of the
    // caller's bytes. Keep a copy if the original is needed afterwards, as
    // slowParallelDeviceGetsWholeJob() does.
    bool send(QByteArray &job) { return io.dispatcher().send(job, target, 1); }

    RecordingView view;
    RecordingSink &sink = view.sink;
    SessionState session;
    // Borrowed from the fake that was moved into io, and null when none was given, so only tests
    // that pass a fake may use it.
    FakeSerialPort *serial;
    IoServices io;
    JobTarget target;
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
    void dumpFileThatIsAFolderIsReported();

    void serialFrameOnPseudoTerminal();
    void serialOpenFailureMessage();
    void serialNameWithoutNumberOpensNothing();
    void serialWithFakeComponent_data();
    void serialWithFakeComponent();

    void nestedSerialJobIsRefused();
    void usbJobRefusedWhileLibraryBusy();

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
    // LPT3 points at a path that no test creates, which makes it the absent device of the
    // edge-case table.
    qputenv("QZ_LPT3", m_tmp.filePath(QStringLiteral("no-lp3")).toLocal8Bit());
}

// Runs before every data row too, so a dump or log line from one row cannot satisfy the next.
// Removing a file that does not exist merely returns false. The result variable is cleared because
// dispatcherEdgeCases() leaves it set.
void IoDispatcherTest::init() {
    QFile::remove(m_tmp.filePath(QStringLiteral("QZ_Dump.Txt")));
    QFile::remove(m_log);
    qunsetenv("QZ_FAKE_SENDX_RESULT");
}

// Each row gives the inputs and the full outcome. The expected prefix is 1b 74, the code page
// number, 1b 52, the character set number, where both numbers come from the front of the list
// text: "17 - 866 Cyrillic" gives 11 in hex.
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
    // "$5" is 24 35 in hex and arrives as 5c 35. The job buffer itself is altered, not just the
    // bytes written, so jobAfter and dumpFile agree.
    QTest::newRow("code page 1 turns $ into backslash")
        << "FILE"
        << "1 - Katakana"
        << "3 - U.K." << QByteArray("$5") << fake << true << quiet << QByteArray("1b74011b52035c35")
        << QByteArray("1b74011b52035c35") << QByteArray() << kCaption;
    QTest::newRow("other code pages keep $")
        << "FILE"
        << "17 - 866 Cyrillic" << ic0 << QByteArray("$5") << fake << true << quiet
        << QByteArray("1b74111b52002435") << QByteArray("1b74111b52002435") << QByteArray() << kCaption;
    // The length 4 must be given: the data begins with a NUL, so a QByteArray built from the
    // pointer alone would be empty.
    QTest::newRow("NUL, CR LF and high bytes pass unchanged")
        << "FILE" << cp0 << ic0 << QByteArray("\x00\x0d\x0a\xff", 4) << fake << true << quiet
        << QByteArray("1b74001b5200000d0aff") << QByteArray("1b74001b5200000d0aff") << QByteArray()
        << kCaption;
    // 256 does not fit the one byte the prefix has for it. The refusal comes before the prefix is
    // added, so the job is still 41 and no dump file appears.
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
    // Here the numbers were accepted, so the prefix is already in the job when opening the device
    // fails. Compare the refused code page above, where the job stays untouched.
    QTest::newRow("missing parallel device is reported with the system's reason")
        << "LPT3" << cp0 << ic0 << QByteArray("A") << fake << false
        << QStringList{QStringLiteral("Bitmora|LPT3 did not take the job: The file or device could not be "
                                      "opened: %1: No such file or directory")
                           .arg(m_tmp.filePath(QStringLiteral("no-lp3")))}
        << QByteArray("1b74001b520041") << absent << QByteArray() << kCaption;
    QTest::newRow("TCP/IP before CONNECT, caption restored")
        << "TCP/IP" << cp0 << ic0 << QByteArray("A") << fake << false
        << QStringList{QStringLiteral("Bitmora|Please connect before printing!!")}
        << QByteArray("1b74001b520041") << absent << QByteArray() << kCaption;
    // A name of no known kind fails without a message, yet the job has already received its
    // prefix.
    QTest::newRow("unknown port name") << "PRN" << cp0 << ic0 << QByteArray("A") << fake << false << quiet
                                       << QByteArray("1b74001b520041") << absent << QByteArray() << kCaption;
    // len=8 counts the six prefix bytes plus "AB". The expected result is true even though the
    // test makes the library report 2.
    QTest::newRow("USB through the library")
        << "USB" << cp0 << ic0 << QByteArray("AB") << fake << true << quiet << QByteArray("1b74001b52004142")
        << absent
        << QByteArray("sendx data=1b74001b52004142 port=usb baud=9600 hdv=0 len=8 wait=0 size=0 reply=null\n")
        << kCaption;
    QTest::newRow("USB without the library")
        << "USB" << cp0 << ic0 << QByteArray("A") << none << false
        << QStringList{QStringLiteral("Bitmora|Printing error !!")} << QByteArray("1b74001b520041") << absent
        << QByteArray() << kCaption;
    // A library that loads but lacks the function gives the same message as no library at all.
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
    // Fetched into a variable, unlike the other expected values, because the comparison below
    // needs a converted value rather than a plain QTEST.
    QFETCH(QByteArray, dumpFile);

    // The library reports a failure code; the dispatcher does not look at it.
    qputenv("QZ_FAKE_SENDX_RESULT", "2");
    Utility utility(libraryFolder);
    utility.select(port, codePage, charSet);
    QTEST(utility.send(job), "result");
    QTEST(utility.sink.shown, "messages");
    QTEST(job.toHex(), "jobAfter");
    const QByteArray dump = readFile(m_tmp.filePath(QStringLiteral("QZ_Dump.Txt")));
    // The marker is compared as it is. Turned into hex it could not equal the row's "(absent)".
    QCOMPARE(dump == "(absent)" ? dump : dump.toHex(), dumpFile);
    // A log that was not created counts as an empty one: both mean that the library recorded no
    // call.
    QTEST(readFile(m_log).replace("(absent)", ""), "libraryLog");
    QTEST(utility.view.caption(), "caption");
    QCOMPARE(utility.session.portName, port);
    // A parallel device that does not exist is never created as a file.
    QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("no-lp3"))));
}

// The first dump is 39 bytes and the second 9, so appending, or overwriting without truncating,
// would leave text of the first job behind "2nd".
void IoDispatcherTest::twoFileJobsLeaveOnlyTheSecond() {
    Utility utility;
    utility.select(QStringLiteral("FILE"));
    QByteArray first("first job, longer than the second");
    QByteArray second("2nd");
    QVERIFY(utility.send(first));
    QVERIFY(utility.send(second));
    QCOMPARE(readFile(m_tmp.filePath(QStringLiteral("QZ_Dump.Txt"))).toHex(),
             QByteArray("1b74001b5200326e64"));
    // A file job leaves the status line alone; serialFrameOnPseudoTerminal() shows that a serial
    // job writes to it.
    QCOMPARE(utility.view.statusLine, QString());
}

void IoDispatcherTest::parallelDeviceReceivesJob() {
    const QString device = m_tmp.filePath(QStringLiteral("lp0"));
    QFile stand(device);
    QVERIFY(stand.open(QIODevice::WriteOnly));
    stand.close();
    ScopedEnv standIn("QZ_LPT1", device.toLocal8Bit());
    Utility utility;
    utility.select(QStringLiteral("LPT1"));
    QByteArray job("\x1d\x56\x01", 3);
    QVERIFY(utility.send(job));
    QCOMPARE(readFile(device).toHex(), QByteArray("1b74001b52001d5601"));
    // A parallel or file job names its port in the progress caption, while the serial one in
    // kProgress does not.
    QCOMPARE(utility.view.captions.first(), QStringLiteral("RURAridodi Printing LPT1...1"));
    QCOMPARE(utility.view.caption(), kCaption);
}

// The device is opened first and the port switched afterwards. If the dispatcher wrote to
// whichever file happened to be open, "D" would end up in lp1.
void IoDispatcherTest::dumpJobNeverReachesParallelDeviceLeftOpen() {
    const QString device = m_tmp.filePath(QStringLiteral("lp1"));
    QFile stand(device);
    QVERIFY(stand.open(QIODevice::WriteOnly));
    stand.close();
    ScopedEnv standIn("QZ_LPT2", device.toLocal8Bit());
    Utility utility;
    utility.select(QStringLiteral("LPT2"));
    QVERIFY(utility.io.ports().connectPort(QStringLiteral("LPT2"), true)); // as CONNECT leaves it
    // Confirms the starting state. With the device closed at this point, the checks below would
    // hold without testing anything.
    QVERIFY(utility.io.ports().fileOpen());
    utility.select(QStringLiteral("FILE"));
    QByteArray job("D");
    QVERIFY(utility.send(job));
    // An empty result also shows that the device file still exists, since a missing one would read
    // as "(absent)".
    QCOMPARE(readFile(device), QByteArray());
    QCOMPARE(readFile(m_tmp.filePath(QStringLiteral("QZ_Dump.Txt"))).toHex(), QByteArray("1b74001b520044"));
}

// A FIFO stands in for a parallel device that takes bytes only as fast as its reader.
struct FifoDevice {
    // The reading end is opened first and without blocking: a blocking open would wait for a
    // writer that does not exist yet, and a non-blocking writer cannot open a FIFO that has no
    // reader. If mkfifo() fails, reader stays -1 and the tests check for that.
    explicit FifoDevice(const QString &path) : path(path) {
        if (::mkfifo(path.toLocal8Bit().constData(), 0600) == 0)
            reader = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~FifoDevice() {
        if (reader >= 0)
            ::close(reader);
        QFile::remove(path);
    }
    // Takes at most the given number of bytes and stops early when read() returns 0 or less,
    // meaning that no writer is left or that the pipe is empty for now. With 16384 as the limit,
    // one full read ends the loop, while a shorter one is followed by another attempt.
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

// 300000 bytes exceed the default 65536-byte capacity of a Linux pipe, so the job cannot go out
// while nobody reads. The byte pattern repeats after 256 bytes, so a lost block of that length
// shows in the size and not in the pattern.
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
    // The timer fires only while an event loop runs, so the device is emptied during send() only
    // if the dispatcher handles events as it waits. At 16384 bytes a tick, the job needs many
    // rounds.
    QTimer reader;
    connect(&reader, &QTimer::timeout, this, [&] { device.drain(16384); });
    reader.start(5);
    const QByteArray original = bigJob();
    QByteArray job = original;
    QVERIFY(utility.send(job));
    reader.stop();
    // send() can return while the last bytes are still in the pipe, so they are collected before
    // the comparison.
    device.drain();
    // The extra 6 bytes are the prefix. Size is checked first because it gives a readable failure,
    // where the byte comparison yields just true or false.
    QCOMPARE(device.arrived.size(), original.size() + 6);
    QVERIFY(device.arrived == QByteArray::fromHex("1b74001b5200") + original);
}

void IoDispatcherTest::stalledParallelDeviceIsGivenUp() {
    FifoDevice device(m_tmp.filePath(QStringLiteral("stalled-lp")));
    QVERIFY(device.reader >= 0);
    ScopedEnv standIn("QZ_LPT1", device.path.toLocal8Bit());
    Utility utility;
    // Shortens the wait so that the test ends quickly. The message prints this limit in seconds:
    // 300 ms becomes 0.3.
    utility.io.ports().setStallLimit(std::chrono::milliseconds(300));
    utility.select(QStringLiteral("LPT1"));
    QByteArray job = bigJob();
    // Nobody reads: the job is given up instead of freezing the window, and reported.
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown,
             QStringList{QStringLiteral("Bitmora|LPT1 did not take the job: Writing to the file or device "
                                        "failed: it took nothing for 0.3 seconds")});
    QCOMPARE(utility.view.caption(), kCaption);
    device.drain();
    // The pipe accepted what it could hold before the stall, so some bytes may have arrived, but
    // fewer than the prefixed job has.
    QVERIFY(device.arrived.size() < job.size());
}

void IoDispatcherTest::dumpFileThatIsAFolderIsReported() {
    const QString dump = m_tmp.filePath(QStringLiteral("QZ_Dump.Txt"));
    QVERIFY(QDir().mkdir(dump));
    // The guard removes the folder even when a check returns early. init() could not do it,
    // because QFile::remove() does not delete folders, and later tests would find the dump path
    // blocked.
    const auto removeFolder = qScopeGuard([&] { QDir().rmdir(dump); });
    Utility utility;
    utility.select(QStringLiteral("FILE"));
    QByteArray job("A");
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown, QStringList{QStringLiteral("Bitmora|FILE did not take the job: The file or "
                                                            "device could not be opened: %1: Is a directory")
                                                 .arg(dump)});
    QCOMPARE(utility.view.caption(), kCaption);
    QCOMPARE(utility.view.captions.first(), QStringLiteral("RURAridodi Printing FILE...1"));
    QVERIFY(!utility.io.ports().fileOpen());
}

// Code page 16 is 10 in hex and character set 2 is 02. On a serial port the prefixed job is
// wrapped in 1b3d01 and 1b3d02, which the file and parallel jobs do not have.
void IoDispatcherTest::serialFrameOnPseudoTerminal() {
    PtyComPort pty(2);
    QVERIFY(pty.ok());
    Utility utility;
    utility.select(QStringLiteral("COM2"), QStringLiteral("16 - WPC1252"), QStringLiteral("2 - Germany"));
    QByteArray job("X");
    QVERIFY(utility.send(job));
    QCOMPARE(pty.read().toHex(), QByteArray("1b3d01"
                                            "1b74101b5202"
                                            "58"
                                            "1b3d02"));
    // The port is closed again after the job but keeps its number, which was taken from the name
    // "COM2".
    QVERIFY(!utility.io.MSComm1().portOpen());
    QCOMPARE(utility.io.MSComm1().commPort(), 2);
    QCOMPARE(utility.view.statusLine, QStringLiteral("Printing...1"));
    QCOMPARE(utility.view.captions.first(), kProgress);
    QCOMPARE(utility.view.caption(), kCaption);
    QCOMPARE(utility.sink.shown, QStringList());
}

// COM3 is pointed at a path that does not exist, so the real serial component fails to open it and
// the user gets the occupied-port message.
void IoDispatcherTest::serialOpenFailureMessage() {
    ScopedEnv standIn("QZ_COM3", m_tmp.filePath(QStringLiteral("no-tty")).toLocal8Bit());
    Utility utility;
    utility.select(QStringLiteral("COM3"));
    QByteArray job("X");
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown, QStringList{QStringLiteral(
                                     "Bitmora|The COM3 can not OPEN !!\r\rPlease check that whether <printer "
                                     "driver> or <other application> occupy it !")});
    QCOMPARE(utility.view.caption(), kCaption);
}

// COM1 is opened and closed first so that the component remembers a port that would really open.
// Its pseudo-terminal stays alive, so a job that wrongly went to COM1 would be seen there.
void IoDispatcherTest::serialNameWithoutNumberOpensNothing() {
    PtyComPort pty(1);
    QVERIFY(pty.ok());
    Utility utility;
    utility.select(QStringLiteral("COM1"));
    QVERIFY(utility.io.ports().connectPort(QStringLiteral("COM1"), true));
    QVERIFY(utility.io.MSComm1().portOpen());
    QVERIFY(utility.io.ports().connectPort(QStringLiteral("COM1"), false));
    QVERIFY(!utility.io.MSComm1().portOpen());

    // "COMX" has no port number: COM1, selected before, must stay closed.
    utility.select(QStringLiteral("COMX"));
    QByteArray job("X");
    QVERIFY(!utility.send(job));
    QVERIFY(!utility.io.MSComm1().portOpen());
    QCOMPARE(utility.sink.shown.size(), 1);
    // The number found in "COMX" is 0, and that is the number the message shows.
    QVERIFY(utility.sink.shown.first().startsWith(QStringLiteral("Bitmora|The COM0 can not OPEN !!")));
    QCOMPARE(pty.read(200), QByteArray());
}

// The rows follow a serial job through its stages: opening the port, checking DSR, writing the
// frame and waiting for the output to leave.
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
    // A busy printer is noticed after the port is open and before anything is written. This is the
    // one row that leaves the port open.
    QTest::newRow("DSR low is BUSY, port left open, caption restored")
        << false << false << false << 0 << false << QByteArray() << true
        << QStringLiteral("Bitmora|COM2 is BUSY, datas write error !!") << kCaption;
    QTest::newRow("port stays closed") << true << true << false << 0 << false << QByteArray() << false
                                       << QStringLiteral("Bitmora|The COM2 can not OPEN !!\r\r") << kCaption;
    QTest::newRow("refused write shows the failure message")
        << true << false << true << 0 << false << QByteArray() << false
        << QStringLiteral("Error|Error #  3105 was generated by CommPort\rWriting to the port failed")
        << kCaption;
    // 13 is the length of the whole frame: 3 start bytes, 6 prefix bytes, "X" and 3 end bytes. The
    // frame is handed over completely, yet the job fails because the output never empties.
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
    // The failure trap belongs to io, so it can be connected only once Utility exists. By then
    // fake has been moved from, hence the access through utility.serial.
    if (writeFails)
        utility.serial->failOutputInto = &utility.io.failureTrap();
    // Keeps the row with stuck output from waiting long before it gives up.
    utility.io.dispatcher().setDrainSlack(std::chrono::milliseconds(300));
    utility.select(QStringLiteral("COM2"));
    QByteArray job("X");
    QTEST(utility.send(job), "result");
    QTEST(utility.serial->written.toHex(), "written");
    QTEST(utility.serial->portOpen(), "leftOpen");
    QTEST(utility.view.caption(), "caption");
    if (message.isEmpty()) {
        QCOMPARE(utility.sink.shown, QStringList());
    } else {
        QCOMPARE(utility.sink.shown.size(), 1);
        QVERIFY2(utility.sink.shown.first().startsWith(message), qPrintable(utility.sink.shown.first()));
    }
}

// While the first job waits for its output to drain, the event loop runs and the timer starts a
// second job inside the first send(). The second must be refused without disturbing the frame or
// the open port.
void IoDispatcherTest::nestedSerialJobIsRefused() {
    auto fake = std::make_unique<FakeSerialPort>();
    fake->stuckOutput = 1; // the first job drains until the nested job has been tried
    Utility utility(QStringLiteral(QZ_FAKE_LIBRARY_DIR), std::move(fake));
    utility.select(QStringLiteral("COM2"));
    // Stays empty if the timer never fires during the first send(), which the comparison below
    // tells apart from a refusal.
    std::optional<bool> nested;
    QTimer::singleShot(50, [&] {
        QByteArray second("Y");
        nested = utility.send(second);
        // Lets the first job finish. It has to follow the nested attempt, otherwise there would be
        // no job in progress to collide with.
        utility.serial->stuckOutput = 0;
    });
    QByteArray first("X");
    QVERIFY(utility.send(first));
    QCOMPARE(nested, std::optional<bool>(false));
    QCOMPARE(utility.sink.shown,
             QStringList{QStringLiteral("Bitmora|COM2 is still sending the previous job. Please "
                                        "print again when it has finished.")});
    QCOMPARE(utility.serial->written.toHex(), kSerialFrameX);
    // A single open shows that the refused job did not reopen the port under the running one.
    QCOMPARE(utility.serial->opens, 1);
    QVERIFY(!utility.serial->portOpen());
}

// A second thread occupies the library with a slowed call while the main thread tries to print.
// The job must be refused at once and not queue behind that call.
void IoDispatcherTest::usbJobRefusedWhileLibraryBusy() {
    qputenv("QZ_FAKE_DELAY_MS", "1500");
    Utility utility;
    utility.select(QStringLiteral("USB"));
    PrinterLibrary &library = utility.io.library();
    QThread *worker = QThread::create([&] { library.defBitmap("", "usb", 9600, 0); });
    worker->start();
    // The thread needs time to enter the library. Sending before busy() is true would let the job
    // through.
    QTRY_VERIFY_WITH_TIMEOUT(library.busy(), 10000);
    QByteArray job("A");
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown,
             QStringList{QStringLiteral("Bitmora|The printer library is busy defining NV bit "
                                        "images. Please print again when it has finished.")});
    // The thread holds a reference to the library inside utility, so it must end before utility is
    // destroyed. The log is complete only after this as well.
    QVERIFY(worker->wait(30000));
    delete worker;
    qunsetenv("QZ_FAKE_DELAY_MS");
    // The log holds the bitmap call and no sendx line, so the refused job did not reach the
    // library.
    QCOMPARE(readFile(m_log), QByteArray("DefBitmap fnp= port=usb baud=9600 hdv=0\n"));
    QCOMPARE(utility.view.caption(), kCaption);
}

QTEST_MAIN(IoDispatcherTest)
#include "io_dispatcher_test.moc"
