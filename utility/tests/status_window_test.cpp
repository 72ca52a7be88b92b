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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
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

    // A status block in one chunk and in two: one history line per chunk, one decoding from
    // the block's first byte once nothing more is waiting.
    void statusBytesOverPty_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("history");
        QTest::newRow("one chunk") << QList<QByteArray>{QByteArray::fromHex("1400000f")} << "14h 0h 0h Fh \n";
        QTest::newRow("two chunks") << QList<QByteArray>{QByteArray::fromHex("1400"),
                                                         QByteArray::fromHex("000f")}
                                    << "14h 0h \n0h Fh \n";
    }
    void statusBytesOverPty() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, history);
        PtyPair pty;
        QVERIFY(pty.ok());
        qputenv("QZ_COM1", pty.slavePath());
        // A second descriptor on the line, opened before the component takes the port for
        // itself, only to see when written bytes have reached the line's input queue.
        const int line = ::open(pty.slavePath().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(line >= 0);
        const auto closeLine = qScopeGuard([line] { ::close(line); });
        QVERIFY(m_bmp->ports().connectPort(QStringLiteral("COM1"), true));
        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);

        // The second chunk is put on the line while the first is being listed, so it is
        // waiting when the first receive event lets events run.
        int next = 1;
        const QMetaObject::Connection hook =
            connect(m_form->txtCRstatus, &QPlainTextEdit::textChanged, this, [&] {
                if (next >= chunks.size())
                    return;
                pty.write(chunks[next++]);
                pollfd waiting{line, POLLIN, 0};
                ::poll(&waiting, 1, 10000);
            });
        const auto unhook = qScopeGuard([hook] { disconnect(hook); });
        pty.write(chunks[0]);
        QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 1, 10000);
        QTest::qWait(100); // a second decoding would show up here
        QCOMPARE(decoded.count(), 1);
        QCOMPARE(historyLines(*m_form), history);
        QCOMPARE(m_form->lblCRstatus->text(), QStringLiteral("CLOSE"));
        QCOMPARE(m_form->lblCRstatus->palette().color(QPalette::Window), QColor(192, 255, 255));
        QVERIFY(m_bmp->session().rxBuffer.isEmpty());
        m_bmp->ports().connectPort(QStringLiteral("COM1"), false);
    }

    // Chunks that arrive while an earlier one is being handled are kept in order, so the
    // block is decoded once, from its own first byte (16: the drawer is open).
    void nestedReceiveEventsDecodeOnceInOrder() {
        ChunkedSerialPort &port = useFakePort<ChunkedSerialPort>();
        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);
        port.chunks = {QByteArray::fromHex("10"), QByteArray::fromHex("1400"), QByteArray::fromHex("0f")};
        port.raise(2);
        QTRY_VERIFY(port.chunks.empty());
        QCOMPARE(historyLines(*m_form), QStringLiteral("10h \n14h 0h \nFh \n"));
        QCOMPARE(decoded.count(), 1);
        QCOMPARE(decoded.first().first().toString(), QStringLiteral("OPEN "));
        QCOMPARE(m_form->lblCRstatus->palette().color(QPalette::Window), QColor(255, 192, 255));
    }

    // A receive event without bytes lists an empty line and leaves the drawer state shown.
    void receiveWithoutBytesKeepsDrawerState() {
        FakeSerialPort &port = useFakePort<FakeSerialPort>();
        QSignalSpy decoded(&m_bmp->statusBack(), &StatusController::drawerStateShown);
        m_form->lblCRstatus->setText(QStringLiteral("CLOSE"));
        port.raise(2);
        QCOMPARE(decoded.count(), 0);
        QCOMPARE(m_form->lblCRstatus->text(), QStringLiteral("CLOSE"));
        QCOMPARE(historyLines(*m_form), QStringLiteral("\n"));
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
        port.received = QByteArray::fromHex("14");
        port.raise(2);
        QCOMPARE(historyLines(*m_form), old.mid(dropped) + QStringLiteral("14h \n"));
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
