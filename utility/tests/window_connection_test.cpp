// The window's side of the port connections: CONNECT / Disconnect, Timer1, the connection
// status display and the unload handler, driven through the real window.
#include "fake_serial_port.h"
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
#include <QTimer>

namespace {

// The constructor of Utility gives the window this title, so a test can tell after a failed job
// whether the caption was left as it stood.
const QString kCaption = QStringLiteral("Bitmora V3.0.0.0");

// A file that cannot be opened reads as "(absent)", which keeps a log that was never written apart
// from one that is empty.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

// One window with its services; the serial component is the real one unless a fake is given.
struct Utility {
    // The pointer in serial is taken before std::move empties fake. That depends on serial being
    // declared ahead of app, because members are initialised in declaration order. Without a fake,
    // serial is null and must not be used.
    explicit Utility(std::unique_ptr<FakeSerialPort> fake = nullptr)
        : serial(fake.get()), app(&sink, QStringLiteral(QZ_FAKE_LIBRARY_DIR), std::move(fake)) {
        form().setWindowTitle(kCaption);
    }
    Form1 &form() { return app.form(); }
    // Sets the port both in the combo box and in the session, because setEditText does not emit
    // the activated signal a user's choice would. The two have to agree before CONNECT is clicked
    // or a job is sent.
    void select(const QString &port) {
        form().Combo1->setEditText(port);
        app.session().portName = port;
    }
    // TCP/IP to a listener on this machine.
    void selectTcp(quint16 port) {
        select(QStringLiteral("TCP/IP"));
        form().txtIP->setText(QStringLiteral("127.0.0.1"));
        form().txtListenPort->setText(QString::number(port));
    }
    // The job goes in by non-const reference, so callers need a named QByteArray and cannot pass a
    // temporary.
    bool send(QByteArray &job) { return app.dispatcher().send(job, form().jobTarget(), 1); }

    // Declared before app, which holds its address, and therefore destroyed after it.
    RecordingSink sink;
    FakeSerialPort *serial;
    QzBmp app;
};

} // namespace

// Qt Test runs the slots in the order declared here and uses one object for them, so the folder
// and log path are shared, while each test builds its own Utility.
class WindowConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void tcpConnectSendDisconnect();
    void tcpRefusedConnectionShowsUnknown();
    void tcpSendOnConnectionClosedByPrinter();
    void tcpConnectWithoutModuleSaysWhy();
    void connectButtonOnSerialPort_data();
    void connectButtonOnSerialPort();
    void connectOnUsbOnlyFlipsCaption();
    void statusDisplayWithoutConnectionChangesNothing();
    void unloadClosesSerialPort();

private:
    QTemporaryDir m_tmp;
    QString m_log;
};

void WindowConnectionTest::initTestCase() {
    QVERIFY(m_tmp.isValid());
    // Set before the first window exists, so that whatever looks up the home folder lands in the
    // temporary one.
    qputenv("HOME", m_tmp.path().toLocal8Bit());
    // Only the path is fixed here; the file is not created. The USB test later expects it to be
    // absent, so a test placed before that one must not cause anything to be logged.
    m_log = m_tmp.filePath(QStringLiteral("library.log"));
    qputenv("QZ_FAKE_LOG", m_log.toLocal8Bit());
}

void WindowConnectionTest::tcpConnectSendDisconnect() {
    QTcpServer printer;
    QVERIFY(printer.listen(QHostAddress::LocalHost));
    Utility utility;
    Form1 &form = utility.form();
    utility.selectTcp(printer.serverPort());
    // The spy is attached before the click because "Connecting..." is soon replaced; reading the
    // field later could miss it.
    QSignalSpy shown(form.txtSTATUS, &QLineEdit::textChanged);

    form.cmdConnect->click();
    QCOMPARE(form.cmdConnect->text(), QStringLiteral("Disconnect"));
    QVERIFY(form.Timer1->isActive());
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first().first().toString(), QStringLiteral("Connecting..."));
    QTRY_COMPARE_WITH_TIMEOUT(form.txtSTATUS->text(), QStringLiteral("Connected"), 10000);
    QCOMPARE(form.txtSTATUS->palette().color(QPalette::Text), QColor(0, 0, 192));
    QCOMPARE(utility.app.session().nowState.toInt(), 7);

    QTRY_VERIFY_WITH_TIMEOUT(printer.hasPendingConnections(), 10000);
    QTcpSocket *peer = printer.nextPendingConnection();
    // The length is given because the job contains a zero byte, at which the plain constructor
    // would stop. Escape, @, the five letters, 00, ff, CR and LF make 11.
    QByteArray job("\x1b@Hello\x00\xff\r\n", 11);
    QVERIFY(utility.send(job));
    QCOMPARE(form.Label2->text(), QStringLiteral("Printing...1"));
    QByteArray arrived;
    // TCP may deliver the job in pieces. The condition is evaluated again and again, and readAll
    // empties the socket, so each pass appends only new bytes. The total is 17: 6 bytes put in
    // front (1b7400 1b5200) plus the 11 of the job.
    QTRY_VERIFY_WITH_TIMEOUT((arrived += peer->readAll()).size() >= 17, 10000);
    QCOMPARE(arrived.toHex(), QByteArray("1b74001b5200"
                                         "1b4048656c6c6f00ff0d0a"));
    QCOMPARE(utility.sink.shown, QStringList());

    form.cmdConnect->click();
    QCOMPARE(form.cmdConnect->text(), QStringLiteral("CONNECT"));
    QCOMPARE(form.txtSTATUS->text(), QStringLiteral("Disconnect"));
    QCOMPARE(form.txtSTATUS->palette().color(QPalette::Text), QColor(255, 0, 0));
    QVERIFY(!form.Timer1->isActive());
    // The printer's end learns of the disconnect through the event loop, so it is waited for,
    // unlike the caption and status text, which change within the click.
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, 10000);
}

void WindowConnectionTest::tcpRefusedConnectionShowsUnknown() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // The system picks a port that is free, and closing the listener leaves nobody there, so the
    // connection is refused.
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
    // The list is compared as a whole, so this also shows that the refused connection itself
    // raised no message; only the attempt to send did.
    QCOMPARE(utility.sink.shown, QStringList{QStringLiteral("Bitmora|Please connect before printing!!")});
}

void WindowConnectionTest::tcpSendOnConnectionClosedByPrinter() {
    QTcpServer printer;
    QVERIFY(printer.listen(QHostAddress::LocalHost));
    Utility utility;
    Form1 &form = utility.form();
    utility.selectTcp(printer.serverPort());
    form.cmdConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(utility.app.session().nowState.toInt(), 7, 10000);
    form.Timer1->stop(); // the display still says connected when the job starts
    QTRY_VERIFY_WITH_TIMEOUT(printer.hasPendingConnections(), 10000);
    // Deleting the socket closes the printer's end of the connection.
    delete printer.nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(utility.app.Winsock1().state(), int(TcpClient::Closing), 10000);
    QByteArray job("A");
    QVERIFY(!utility.send(job));
    // The error comes from the connection itself, not from the "Please connect" check that stops a
    // job after a refused connection.
    QCOMPARE(utility.sink.shown, QStringList{QStringLiteral("Error|Error #  3201 was generated by TcpClient\r"
                                                            "The connection is not open")});
    QCOMPARE(form.windowTitle(), kCaption);
}

// A TCP/IP module that cannot be loaded (a broken installation) is told at CONNECT, and the
// status reads unknown as for a refused connection; with the module back the next CONNECT works.
void WindowConnectionTest::tcpConnectWithoutModuleSaysWhy() {
    QTcpServer printer;
    QVERIFY(printer.listen(QHostAddress::LocalHost));
    QTemporaryDir folder;
    Utility utility;
    Form1 &form = utility.form();
    // The folder is empty at this point, so the module is missing from the first place searched.
    utility.app.Winsock1().setModuleFolder(folder.path());
    utility.selectTcp(printer.serverPort());
    form.cmdConnect->click();
    QCOMPARE(utility.sink.shown.size(), 1);
    // Only the start is compared, since the second location searched, named after "nor at",
    // depends on the installation.
    QVERIFY2(utility.sink.shown.first().startsWith(
                 QStringLiteral("Error|Error #  3204 was generated by TcpClient\r"
                                "The TCP/IP module could not be loaded: qzbmp_tcp.so: it is neither at ") +
                 folder.path() + QStringLiteral("/qzbmp_tcp.so nor at ")),
             qPrintable(utility.sink.shown.first()));
    QCOMPARE(form.txtSTATUS->text(), QStringLiteral("unknown"));
    QCOMPARE(utility.app.session().nowState.toInt(), 9);
    QByteArray job("A");
    QVERIFY(!utility.send(job));
    QCOMPARE(utility.sink.shown.last(), QStringLiteral("Bitmora|Please connect before printing!!"));

    // Puts the module where the lookup failed before. The same window must then find it, so an
    // earlier failure may not be remembered.
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/qzbmp_tcp.so"),
                        folder.filePath(QStringLiteral("qzbmp_tcp.so"))));
    form.cmdConnect->click(); // Disconnect
    form.cmdConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.txtSTATUS->text(), QStringLiteral("Connected"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(printer.hasPendingConnections(), 10000);
    // Still the two earlier messages: neither the disconnect nor the successful connect added one.
    QCOMPARE(utility.sink.shown.size(), 2);
}

// Each row stands for two clicks. If opening is refused, the caption stays CONNECT, so the second
// click tries to open again and the message appears twice. If closing is refused, the first click
// succeeds and only the second complains, leaving Disconnect.
void WindowConnectionTest::connectButtonOnSerialPort_data() {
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
void WindowConnectionTest::connectButtonOnSerialPort() {
    QFETCH(bool, refuseOpen);
    QFETCH(bool, refuseClose);
    auto fake = std::make_unique<FakeSerialPort>();
    fake->refuseOpen = refuseOpen;
    fake->refuseClose = refuseClose;
    Utility utility(std::move(fake));
    utility.select(QStringLiteral("COM5"));
    utility.form().cmdConnect->click();
    QTEST(utility.form().cmdConnect->text(), "captionAfterConnect");
    // Holds for the refused row too: COM5 has become port number 5 even when the port did not
    // open.
    QCOMPARE(utility.serial->commPort(), 5);
    utility.form().cmdConnect->click();
    QTEST(utility.form().cmdConnect->text(), "captionAfterDisconnect");
    QTEST(utility.sink.shown, "messages");
}

void WindowConnectionTest::connectOnUsbOnlyFlipsCaption() {
    Utility utility;
    utility.select(QStringLiteral("USB"));
    utility.form().cmdConnect->click();
    QCOMPARE(utility.form().cmdConnect->text(), QStringLiteral("Disconnect"));
    QVERIFY(!utility.form().Timer1->isActive());
    // No log file means that CONNECT on USB caused nothing to be logged there.
    QCOMPARE(readFile(m_log), QByteArray("(absent)"));
    utility.form().cmdConnect->click();
    QCOMPARE(utility.form().cmdConnect->text(), QStringLiteral("CONNECT"));
    QCOMPARE(utility.sink.shown, QStringList());
}

void WindowConnectionTest::statusDisplayWithoutConnectionChangesNothing() {
    Utility utility;
    // The state is remembered rather than written as a literal, so the test checks that it is
    // unchanged, whatever its starting value.
    const QVariant before = utility.app.session().nowState;
    utility.app.ports().refreshStatus();
    QCOMPARE(utility.form().txtSTATUS->text(), QString());
    QCOMPARE(utility.app.session().nowState, before);
}

void WindowConnectionTest::unloadClosesSerialPort() {
    // The number has to match the COM2 selected below.
    PtyComPort pty(2);
    QVERIFY(pty.ok());
    Utility utility;
    utility.select(QStringLiteral("COM2"));
    utility.form().cmdConnect->click();
    QVERIFY(utility.app.MSComm1().portOpen());
    utility.form().show();
    utility.form().close();
    // Checked while utility is still alive, so the port was closed by the window's close and not
    // by a destructor.
    QVERIFY(!utility.app.MSComm1().portOpen());
}

QTEST_MAIN(WindowConnectionTest)
#include "window_connection_test.moc"
