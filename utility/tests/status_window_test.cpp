// Automatic status back and serial events on the real window (offscreen): the ASB jobs on the
// wire, received status bytes listed and decoded, the history limit, and the status line
// texts of line events. Serial bytes travel through a pseudo-terminal; line events that a
// pseudo-terminal cannot produce come from a fake serial-port component.
#include "fake_serial_port.h"
#include "io/port_controller.h"
#include "io/status_back.h"
#include "io_test_support.h"
#include "window/qzbmp.h"
#include "window/status_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <deque>

namespace {
// Hands out one queued chunk per receive event; the bytes of later chunks count as waiting.
// Reading a chunk raises the next receive event through the event queue, the way a device
// does when more bytes arrive while the first ones are being handled.
class ChunkedSerialPort : public FakeSerialPort {
public:
    using FakeSerialPort::FakeSerialPort;
    std::deque<QByteArray> chunks;

    QByteArray input() override {
        if (chunks.empty())
            return {};
        QByteArray chunk = chunks.front();
        chunks.pop_front();
        if (!chunks.empty())
            QMetaObject::invokeMethod(
                this, [this] { raise(2); }, Qt::QueuedConnection);
        return chunk;
    }
    int inBufferCount() const override {
        int waiting = 0;
        for (const QByteArray &chunk : chunks)
            waiting += int(chunk.size());
        return waiting;
    }
};

QString historyLines(const Form1 &form) {
    return form.txtCRstatus->toPlainText();
}
} // namespace

class StatusWindowTest : public QObject {
    Q_OBJECT
private:
    RecordingSink m_sink;
    std::unique_ptr<QzBmp> m_bmp;
    Form1 *m_form = nullptr;

    // The window with a stand-in for MSComm1; returns the stand-in, open.
    template <typename Port> Port &useFakePort() {
        auto owned = std::make_unique<Port>();
        Port &port = *owned;
        m_bmp.reset();
        m_bmp = std::make_unique<QzBmp>(&m_sink, QStringLiteral(QZ_FAKE_LIBRARY_DIR), std::move(owned));
        m_form = &m_bmp->form();
        port.setPortOpen(true);
        return port;
    }

private slots:
    void init() {
        m_sink = RecordingSink();
        m_bmp = std::make_unique<QzBmp>(&m_sink, QStringLiteral(QZ_FAKE_LIBRARY_DIR));
        m_form = &m_bmp->form();
    }
    void cleanup() {
        m_bmp.reset();
        qunsetenv("QZ_COM1");
    }

    // ASB ON and OFF travel inside the serial frame; status bytes that the printer sends back
    // while the port is open are listed and decoded.
    void asbJobsOnSerialLine_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("job");
        QTest::newRow("ASB ON") << "cmdASBON" << QByteArray::fromHex("1d61ff");
        QTest::newRow("ASB OFF") << "cmdASBOFF" << QByteArray::fromHex("1d6100");
    }
    void asbJobsOnSerialLine() {
        QFETCH(QString, button);
        QFETCH(QByteArray, job);
        PtyPair pty;
        QVERIFY(pty.ok());
        qputenv("QZ_COM1", pty.slavePath());
        m_form->Combo1->setCurrentText(QStringLiteral("COM1"));
        m_form->findChild<QPushButton *>(button)->click();
        const QByteArray wire = pty.read();
        QVERIFY2(wire.startsWith(QByteArray::fromHex("1b3d01")), wire.toHex(' ').constData());
        QVERIFY2(wire.endsWith(job + QByteArray::fromHex("1b3d02")), wire.toHex(' ').constData());
        QCOMPARE(m_bmp->session().portName, QStringLiteral("COM1"));
    }

    // A status block in one chunk and in two: one history line and one decoding per block.
    void statusBytesOverPty_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("history");
        QTest::newRow("one chunk") << QList<QByteArray>{QByteArray::fromHex("1400000f")} << "14h 0h 0h Fh \n";
        QTest::newRow("two chunks") << QList<QByteArray>{QByteArray::fromHex("1400"),
                                                         QByteArray::fromHex("000f")}
                                    << "14h 0h 0h Fh \n";
    }
    void statusBytesOverPty() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, history);
        PtyPair pty;
        QVERIFY(pty.ok());
        qputenv("QZ_COM1", pty.slavePath());
        QVERIFY(m_bmp->ports().connectPort(QStringLiteral("COM1"), true));
        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);
        // The pieces arrive with a pause between them, each handled on its own.
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            if (i > 0)
                QTest::qWait(300);
            pty.write(chunks[i]);
        }
        QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 1, 10000);
        QTest::qWait(100); // a second decoding would show up here
        QCOMPARE(decoded.count(), 1);
        QCOMPARE(historyLines(*m_form), history);
        QCOMPARE(m_form->lblCRstatus->text(), QStringLiteral("CLOSE"));
        QCOMPARE(m_form->lblCRstatus->palette().color(QPalette::Window), QColor(192, 255, 255));
        QVERIFY(m_bmp->session().rxBuffer.isEmpty());
        m_bmp->ports().connectPort(QStringLiteral("COM1"), false);
    }

    // Chunks that arrive while an earlier one is being handled are kept in order: a block cut
    // short by the start of another is listed on its own at once, a block still incomplete is
    // listed on its own after its wait, and neither is decoded.
    void nestedReceiveEventsKeepOrder() {
        ChunkedSerialPort &port = useFakePort<ChunkedSerialPort>();
        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);
        port.chunks = {QByteArray::fromHex("10"), QByteArray::fromHex("1400"), QByteArray::fromHex("0f"),
                       QByteArray::fromHex("1000000f")};
        port.raise(2);
        QTRY_VERIFY(port.chunks.empty());
        QCOMPARE(historyLines(*m_form), QStringLiteral("10h \n14h 0h Fh \n10h 0h 0h Fh \n"));
        QCOMPARE(decoded.count(), 1);
        QCOMPARE(decoded.first().first().toString(), QStringLiteral("OPEN "));
    }

    void partialBlockIsListedAfterItsWait() {
        FakeSerialPort &port = useFakePort<FakeSerialPort>();
        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);
        port.received = QByteArray::fromHex("1400");
        port.raise(2);
        QCOMPARE(historyLines(*m_form), QString());
        QTest::qWait(1500); // still waiting for the rest
        QCOMPARE(historyLines(*m_form), QString());
        QTRY_COMPARE_WITH_TIMEOUT(historyLines(*m_form), QStringLiteral("14h 0h \n"), 3000);
        QVERIFY(m_bmp->session().rxBuffer.isEmpty());
        QCOMPARE(decoded.count(), 0);
    }

    // A receive event without bytes lists nothing and leaves the drawer state shown.
    void receiveWithoutBytesKeepsDrawerState() {
        FakeSerialPort &port = useFakePort<FakeSerialPort>();
        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);
        m_form->lblCRstatus->setText(QStringLiteral("CLOSE"));
        port.raise(2);
        QCOMPARE(decoded.count(), 0);
        QCOMPARE(m_form->lblCRstatus->text(), QStringLiteral("CLOSE"));
        QCOMPARE(historyLines(*m_form), QString());
    }

    // ASB ON keeps COM1 open and listening: status blocks sent a second later, whole or split,
    // are listed once and decoded; a drawer kick goes out byte-exact on the open port; ASB OFF
    // closes it.
    void asbKeepsSerialPortOpen() {
        PtyPair pty;
        QVERIFY(pty.ok());
        qputenv("QZ_COM1", pty.slavePath());
        m_form->Combo1->setCurrentText(QStringLiteral("COM1"));
        const QByteArray prefix = QByteArray::fromHex("1b3d01 1b7400 1b5200");
        const QByteArray frameEnd = QByteArray::fromHex("1b3d02");
        m_form->cmdASBON->click();
        QCOMPARE(pty.read().toHex(' '), (prefix + QByteArray::fromHex("1d61ff") + frameEnd).toHex(' '));
        QTest::qWait(1000);
        QVERIFY(m_bmp->MSComm1().portOpen());

        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);
        pty.write(QByteArray::fromHex("1400"));
        QTest::qWait(300);
        pty.write(QByteArray::fromHex("000f"));
        QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 1, 5000);
        QCOMPARE(m_form->lblCRstatus->text(), QStringLiteral("CLOSE"));
        pty.write(QByteArray::fromHex("1000000f"));
        QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 2, 5000);
        QCOMPARE(m_form->lblCRstatus->text(), QStringLiteral("OPEN "));
        QCOMPARE(m_form->lblCRstatus->palette().color(QPalette::Window), QColor(255, 192, 255));
        QCOMPARE(historyLines(*m_form), QStringLiteral("14h 0h 0h Fh \n10h 0h 0h Fh \n"));

        m_form->CmdCR1->click();
        QCOMPARE(pty.read().toHex(' '), (prefix + QByteArray::fromHex("1b700064 64") + frameEnd).toHex(' '));
        QVERIFY(m_bmp->MSComm1().portOpen());
        m_form->cmdASBOFF->click();
        QCOMPARE(pty.read().toHex(' '), (prefix + QByteArray::fromHex("1d6100") + frameEnd).toHex(' '));
        QVERIFY(!m_bmp->MSComm1().portOpen());
        QVERIFY(m_sink.shown.isEmpty());
    }

    // While ASB holds a port: jobs reuse it without opening it again, an NV image definition
    // on it closes it around the library's call and opens it again, picking another port
    // closes it; a failed ASB ON holds nothing.
    void heldPortOpensAndClosesOnlyWhenItMust() {
        FakeSerialPort &port = useFakePort<FakeSerialPort>();
        port.setPortOpen(false);
        port.opens = port.closes = 0;
        m_form->Combo1->setCurrentText(QStringLiteral("COM2"));
        m_form->cmdASBON->click();
        m_form->CmdCR2->click();
        QCOMPARE(std::pair(port.opens, port.closes), std::pair(1, 0));
        QVERIFY(port.portOpen());

        m_form->List1->addItem(QStringLiteral("/logos/logo1.bmp"));
        m_form->Combo2->setCurrentText(QStringLiteral("9600"));
        m_form->CmdDefBitmap->click();
        QCOMPARE(std::pair(port.opens, port.closes), std::pair(2, 1));
        QVERIFY(port.portOpen());

        const int usb = m_form->Combo1->findText(QStringLiteral("USB"));
        m_form->Combo1->setCurrentIndex(usb);
        emit m_form->Combo1->activated(usb);
        QVERIFY(!port.portOpen());
        QVERIFY(!m_bmp->ports().holds(QStringLiteral("COM2")));

        port.refuseOpen = true;
        m_form->Combo1->setCurrentText(QStringLiteral("COM2"));
        m_form->cmdASBON->click();
        QVERIFY(!m_bmp->ports().holds(QStringLiteral("COM2")));
    }

    // On TCP/IP the connection's incoming bytes reach the same decoder.
    void asbStatusOverTcp() {
        QTcpServer printer;
        QVERIFY(printer.listen(QHostAddress::LocalHost));
        m_form->Combo1->setCurrentText(QStringLiteral("TCP/IP"));
        m_bmp->session().portName = QStringLiteral("TCP/IP");
        m_form->txtIP->setText(QStringLiteral("127.0.0.1"));
        m_form->txtListenPort->setText(QString::number(printer.serverPort()));
        m_form->cmdConnect->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_bmp->session().nowState.toInt(), 7, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(printer.hasPendingConnections(), 10000);
        QTcpSocket *peer = printer.nextPendingConnection();
        m_form->cmdASBON->click();
        QByteArray arrived;
        QTRY_VERIFY_WITH_TIMEOUT((arrived += peer->readAll()).size() >= 9, 10000);
        QCOMPARE(arrived.toHex(' '), QByteArray("1b 74 00 1b 52 00 1d 61 ff"));

        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);
        peer->write(QByteArray::fromHex("14"));
        peer->flush();
        QTest::qWait(300);
        peer->write(QByteArray::fromHex("00000f"));
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 1, 5000);
        QCOMPARE(m_form->lblCRstatus->text(), QStringLiteral("CLOSE"));
        QCOMPARE(historyLines(*m_form), QStringLiteral("14h 0h 0h Fh \n"));
    }

    void historyDropsOldestAtLimit_data() {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("dropped");
        QTest::newRow("below the limit") << 8191 << 0;
        QTest::newRow("at the limit") << 8192 << 4096;
    }
    void historyDropsOldestAtLimit() {
        QFETCH(int, held);
        QFETCH(int, dropped);
        FakeSerialPort &port = useFakePort<FakeSerialPort>();
        QString old;
        for (int i = 0; i < held; ++i)
            old += QChar(u'a' + i % 26);
        m_form->txtCRstatus->setPlainText(old);
        port.received = QByteArray::fromHex("1400000f");
        port.raise(2);
        QCOMPARE(historyLines(*m_form), old.mid(dropped) + QStringLiteral("14h 0h 0h Fh \n"));
    }

    // Line events reach the status line; CTS and DSR report the line as it stands.
    void lineEventsInStatusLine_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("dsr");
        QTest::addColumn<QString>("text");
        QTest::newRow("CTS high") << 3 << true << false << "Change in CTS Detected.TRUE";
        QTest::newRow("CTS low") << 3 << false << true << "Change in CTS Detected.FALSE";
        QTest::newRow("DSR high") << 4 << false << true << "Change in DSR Detected...TRUE";
        QTest::newRow("DSR low") << 4 << true << false << "Change in DSR Detected...FALSE";
        QTest::newRow("break") << 1001 << true << true << "Break Received";
        QTest::newRow("overrun") << 1005 << true << true << "Overrun Error";
    }
    void lineEventsInStatusLine() {
        QFETCH(int, code);
        QFETCH(bool, cts);
        QFETCH(bool, dsr);
        QFETCH(QString, text);
        FakeSerialPort &port = useFakePort<FakeSerialPort>();
        port.cts = cts;
        port.dsr = dsr;
        m_form->Label2->setText(QStringLiteral("Printing...1"));
        port.raise(code);
        QCOMPARE(m_form->Label2->text(), text);
    }

    void sentBytesLeaveStatusLineAlone() {
        FakeSerialPort &port = useFakePort<FakeSerialPort>();
        m_form->Label2->setText(QStringLiteral("Printing...1"));
        port.raise(1);
        QCOMPARE(m_form->Label2->text(), QStringLiteral("Printing...1"));
        QVERIFY(m_sink.shown.isEmpty());
    }
};

QTEST_MAIN(StatusWindowTest)
#include "status_window_test.moc"
