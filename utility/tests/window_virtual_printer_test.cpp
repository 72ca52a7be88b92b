// The window against the virtual printer program, end to end: the printer runs as its own
// process (headless, free loopback ports, its pseudo-terminal as COM5), the window is the real
// one with the real printer library. ASB ON on COM5 keeps the port listening; the printer's
// simulated drawer and cover, changed through its control connection, must show in the drawer
// label and the status history; a job on the held port reaches the printer; ASB OFF ends it.
#include "io/port_controller.h"
#include "io_test_support.h"
#include "window/qzbmp.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QColor kCyan(192, 255, 255), kPink(255, 192, 255); // "CLOSE" and "OPEN " backgrounds

// One qz-virtual-printer process; its pseudo-terminal path and control port as it prints them.
class PrinterProcess {
public:
    bool start(const QString &folder) {
        m_out = folder + QStringLiteral("/paper");
        m_process.setProgram(QStringLiteral(QZVP_PROGRAM));
        m_process.setArguments({QStringLiteral("--headless"), QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1:0"), QStringLiteral("--control"),
                                QStringLiteral("127.0.0.1:0"), QStringLiteral("--state-dir"),
                                folder + QStringLiteral("/state"), QStringLiteral("-o"), m_out});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression pty(QStringLiteral("^serial port: (\\S+)"),
                                            QRegularExpression::MultilineOption);
        static const QRegularExpression control(QStringLiteral("^control: \\S+ \\(port (\\d+)\\)"),
                                                QRegularExpression::MultilineOption);
        QString said;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            said += QString::fromLocal8Bit(m_process.readAllStandardOutput());
            const auto p = pty.match(said), c = control.match(said);
            if (p.hasMatch() && c.hasMatch()) {
                m_ptyPath = p.captured(1).toLocal8Bit();
                m_controlPort = c.captured(1).toUShort();
                return true;
            }
        }
        qWarning("the printer said: %s%s", qPrintable(said), m_process.readAllStandardError().constData());
        return false;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // SIGTERM to this process alone: the printer ends its job and stops
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // One control command; the printer's answer line.
    QString control(const QByteArray &command) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_controlPort);
        if (!socket.waitForConnected(5000))
            return QStringLiteral("no control connection: ") + socket.errorString();
        socket.write(command + '\n');
        QByteArray answer;
        while (!answer.contains('\n') && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return QString::fromUtf8(answer).trimmed();
    }
    QByteArray events() const {
        QFile file(m_out + QStringLiteral("/events.jsonl"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    const QByteArray &ptyPath() const { return m_ptyPath; }

private:
    QProcess m_process;
    QString m_out;
    QByteArray m_ptyPath;
    quint16 m_controlPort = 0;
};
} // namespace

class WindowVirtualPrinterTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    PrinterProcess m_printer;
    RecordingSink m_sink;
    std::unique_ptr<ScopedEnv> m_com5;
    std::unique_ptr<QzBmp> m_bmp;
    Form1 *m_form = nullptr;

    QString history() const { return m_form->txtCRstatus->toPlainText(); }
    QColor labelColour() const { return m_form->lblCRstatus->palette().color(QPalette::Window); }

    // COM5 picked from the port list, as a user does, then ASB ON.
    void asbOnCom5() {
        const int com5 = m_form->Combo1->findText(QStringLiteral("COM5"));
        QVERIFY(com5 >= 0);
        m_form->Combo1->setCurrentIndex(com5);
        emit m_form->Combo1->activated(com5);
        m_form->cmdASBON->click();
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_sink = RecordingSink();
        QVERIFY2(m_printer.start(m_dir.path()), "the virtual printer did not start");
        m_com5 = std::make_unique<ScopedEnv>("QZ_COM5", m_printer.ptyPath());
        m_bmp = std::make_unique<QzBmp>(&m_sink, QStringLiteral(QZ_LIBRARY_DIR));
        m_form = &m_bmp->form();
    }
    void cleanup() {
        m_bmp.reset();
        m_com5.reset();
        m_printer.stop();
    }

    // The printer answers ASB ON with its state at once, then sends it at every change: each
    // block is one history line, and the drawer label follows the drawer alone.
    void drawerAndCoverFollowThePrinter() {
        asbOnCom5();
        QString lines = QStringLiteral("14h 0h 0h Fh \n");
        QTRY_COMPARE_WITH_TIMEOUT(history(), lines, 10000);
        QCOMPARE(m_form->lblCRstatus->text(), QStringLiteral("CLOSE"));
        QCOMPARE(labelColour(), kCyan);

        struct Step {
            const char *command, *line, *label;
            QColor colour;
        };
        const Step steps[] = {
            {"drawer open", "10h 0h 0h Fh \n", "OPEN ", kPink},
            {"drawer closed", "14h 0h 0h Fh \n", "CLOSE", kCyan},
            {"drawer open", "10h 0h 0h Fh \n", "OPEN ", kPink},
            {"cover open", "38h 40h 0h Fh \n", "OPEN ", kPink}, // off line, cover open, drawer open
            // The window reads "CLOSE" from a first byte of 14h alone, so a closed drawer
            // behind an open cover still shows "OPEN ".
            {"drawer closed", "3Ch 40h 0h Fh \n", "OPEN ", kPink},
            {"cover closed", "14h 0h 0h Fh \n", "CLOSE", kCyan},
        };
        for (const Step &step : steps) {
            const QString answer = m_printer.control(step.command);
            QVERIFY2(answer.startsWith(QLatin1String("ok ")) && answer.endsWith(QLatin1String("asb=on")),
                     qPrintable(step.command + QStringLiteral(": ") + answer));
            lines += QLatin1String(step.line);
            QTRY_COMPARE_WITH_TIMEOUT(history(), lines, 10000);
            QCOMPARE(m_form->lblCRstatus->text(), QLatin1String(step.label));
            QCOMPARE(labelColour(), step.colour);
        }
        QVERIFY2(m_sink.shown.isEmpty(), qPrintable(m_sink.shown.join(QLatin1Char('\n'))));
    }

    // A drawer kick on the port ASB holds reaches the printer; ASB OFF switches the printer's
    // status back off and closes the port.
    void heldPortCarriesJobsUntilAsbOff() {
        asbOnCom5();
        QTRY_COMPARE_WITH_TIMEOUT(history(), QStringLiteral("14h 0h 0h Fh \n"), 10000);
        m_form->CmdCR1->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_printer.events().contains(R"("drawer_kick","pin":2,"on_ms":200,"off_ms":200)"), 10000);
        QVERIFY(m_bmp->MSComm1().portOpen());

        m_form->cmdASBOFF->click();
        QVERIFY(!m_bmp->MSComm1().portOpen());
        QVERIFY(!m_bmp->ports().holds(QStringLiteral("COM5")));
        QTRY_VERIFY_WITH_TIMEOUT(m_printer.control("status").endsWith(QLatin1String("asb=off")), 10000);
        QVERIFY2(m_sink.shown.isEmpty(), qPrintable(m_sink.shown.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(WindowVirtualPrinterTest)
#include "window_virtual_printer_test.moc"
