// Start-up, the settings controls, the receipt prints and every device test button, driven
// through the real window. Jobs go to the FILE port (the dump file in a temporary home folder),
// a loopback TCP listener or a pseudo-terminal standing in for a serial port.
#include "byte_list.h"
#include "io/comm_port.h"
#include "io/port_controller.h"
#include "jobs_qt/barcode_jobs.h"
#include "jobs_qt/code_pages.h"
#include "jobs_qt/drawer_jobs.h"
#include "jobs_qt/page_mode_jobs.h"
#include "jobs_qt/receipt_jobs.h"
#include "io_test_support.h"
#include "window/form1.h"
#include "window/qzbmp.h"
#include "window/receipt_controller.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Month, day and the time parts are single digits, so the expected "07-04-2026" and "09:08:07"
// also check zero padding. Month and day differ, which would reveal a swap.
const QDateTime FixedClock(QDate(2026, 7, 4), QTime(9, 8, 7));

// What the dispatcher puts in front of a job for code page cp and character set ic.
QByteArray prefix(int cp = 0, int ic = 0) {
    // Six bytes, with cp third and ic last. dollarBecomesBackslashWithCodePage1() relies on this
    // length when it cuts the prefix off.
    return bytes({27, 116, cp, 27, 82, ic});
}

// The marker text stands for a dump that cannot be opened, so a job that was not written differs
// from an empty one.
QByteArray readDump() {
    QFile file(dumpFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no dump file>");
}

// Picks a list entry the way a user does: the entry becomes current, then "activated".
void pick(QComboBox *combo, const QString &text) {
    // The match is exact, including the padding in entries such as "0  - 437 Standard".
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A failed check in a helper returns from the helper alone. The test is marked as failed but
    // carries on with the old selection.
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // Changing the index from code does not emit activated(), so it is emitted by hand. The
    // window's reactions to a pick hang on this signal.
    emit combo->activated(index);
}

// Looks buttons up by object name, so that data rows can name them as text; members of a group
// have names like "CmdPageMode(0)". An unknown name aborts the run, because returning null would
// crash at the click.
QPushButton *button(Form1 &form, const char *name) {
    auto *b = form.findChild<QPushButton *>(QString::fromLatin1(name));
    if (!b)
        qFatal("no button %s", name);
    return b;
}

} // namespace

// init() builds a fresh program object with its window for each test and data row. The test
// operates the controls, the window's code builds the job, and the result is read from the dump
// file, socket or pseudo-terminal, with message texts collected in m_sink. m_sink is declared
// before m_qz and so outlives the window that was given its address.
class JobsWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    RecordingSink m_sink;
    std::unique_ptr<QzBmp> m_qz;

    Form1 &form() { return m_qz->form(); }

private slots:
    // HOME has to be redirected before init() first calls dumpFilePath(), or the real home folder
    // would be used.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toLocal8Bit());
    }
    void init() {
        QFile::remove(dumpFilePath());
        // Cleared before the window is built, so messages shown during start-up remain in the list
        // for startUpValues() to check.
        m_sink.texts.clear();
        m_qz = std::make_unique<QzBmp>(&m_sink);
        // Replaces the receipt clock once the window exists, so that date and time lines are the
        // same on every run.
        m_qz->receipts().setClock([] { return FixedClock; });
    }
    void cleanup() { m_qz.reset(); }

    void startUpValues();
    void portListVisibility_data();
    void portListVisibility();
    void baudLostFocus_data();
    void baudLostFocus();
    void modelValidate();
    void typedTextIsNotAPick();
    void modelChangeKeepsEdits();
    void modelChangeRebuilds();
    void fontAndDotsOptions();
    void katakanaCoupling();
    void receiptToFileMatchesLayout();
    void preLogoToFile();
    void previewTextInSelectedCodePage();
    void receiptToTcpListener();
    void failedReceiptsLowerPi();
    void dollarBecomesBackslashWithCodePage1();
    void buttonsToFile_data();
    void buttonsToFile();
    void outputErrorOnFailingPort_data();
    void outputErrorOnFailingPort();
    void pageModeCopiesPortName();
    void drawerKickOnPty();
    void exitClosesWindow();
};

// These values are the baseline for the rest: later tests compare with 42 columns, 22 code pages
// and port COM1 to show that something did or did not change.
void JobsWindow::startUpValues() {
    QCOMPARE(m_qz->session().Pi, qint16(0));
    QCOMPARE(m_qz->session().CPL, qint16(42));
    QCOMPARE(m_qz->session().portName, "COM1");
    // The port list's selection is the entry it shows: Enter in the opened list keeps COM1.
    QCOMPARE(form().Combo1->currentIndex(), form().Combo1->findText("COM1"));
    QCOMPARE(form().comboInterChars->count(), 15);
    QCOMPARE(form().comboInterChars->currentText(), "0 - U.S.A.");
    QCOMPARE(form().comboCodePage->count(), 22);
    QCOMPARE(form().comboCodePage->currentText(), "0  - 437 Standard");
    QCOMPARE(m_qz->receipts().previewJobText(), Receipt::previewText(42));
    QVERIFY(m_qz->session().nowState.isNull()); // the status display saw nothing to change
    QVERIFY(m_sink.texts.isEmpty());
}

// LPT1 differs from the other parallel ports: picking LPT2 or LPT3 shows the baud list just as a
// serial port does.
void JobsWindow::portListVisibility_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("fileLabel");
    QTest::addColumn<bool>("tcpFrame");
    QTest::addColumn<bool>("baudList");
    QTest::newRow("FILE") << "FILE" << true << false << false;
    QTest::newRow("LPT1") << "LPT1" << false << false << false;
    QTest::newRow("USB") << "USB" << false << false << false;
    QTest::newRow("TCP/IP") << "TCP/IP" << false << true << false;
    QTest::newRow("LPT2") << "LPT2" << false << false << true;
    QTest::newRow("LPT3") << "LPT3" << false << false << true;
    QTest::newRow("COM1") << "COM1" << false << false << true;
    QTest::newRow("COM16") << "COM16" << false << false << true;
}

void JobsWindow::portListVisibility() {
    QFETCH(QString, port);
    QFETCH(bool, fileLabel);
    QFETCH(bool, tcpFrame);
    QFETCH(bool, baudList);
    // The two fixed picks show and then hide the TCP/IP frame and end with the file label visible.
    // The row's own pick therefore has something to undo, unless the row is FILE itself.
    pick(form().Combo1, "TCP/IP"); // start from another state than the row's
    pick(form().Combo1, "FILE");
    pick(form().Combo1, port);
    QCOMPARE(m_qz->session().portName, port);
    // The window is not shown in this test, so isVisible() would be false for every control.
    // isHidden() reports the control's own state.
    QCOMPARE(!form().lblFileDir->isHidden(), fileLabel);
    QCOMPARE(!form().Frame1->isHidden(), tcpFrame);
    QCOMPARE(!form().Combo2->isHidden(), baudList);
}

void JobsWindow::baudLostFocus_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("boxAfter");
    QTest::addColumn<int>("messages");
    // settings is what the port should have after the focus leaves, and box is the text left in
    // the list. For a refused entry both go back to 19200.
    auto row = [](const char *name, const QString &typed, const QString &settings, const QString &box,
                  int n) { QTest::newRow(name) << typed << settings << box << n; };
    row("9600", "9600", "9600,n,8,1", "9600", 0);
    // Blanks are dropped for the setting, while the box keeps the text as it was typed.
    row("blanks trimmed", "  4800 ", "4800,n,8,1", "  4800 ", 0);
    row("letters refused", "fast", "19200,n,8,1", "19200", 1);
    row("empty refused", "", "19200,n,8,1", "19200", 1);
    row("negative refused", "-9600", "19200,n,8,1", "19200", 1);
    // A plain number is not enough; it must also be a rate that is accepted.
    row("unknown rate refused", "12345", "19200,n,8,1", "19200", 1);
    // The typed text becomes the first part of the settings string, so an entry with a comma of
    // its own is refused.
    row("settings text refused", "9600,e", "19200,n,8,1", "19200", 1);
}

// The setting takes effect when the focus moves from the baud list to another control.
void JobsWindow::baudLostFocus() {
    QFETCH(QString, typed);
    QFETCH(QString, settings);
    QFETCH(QString, boxAfter);
    QFETCH(int, messages);
    // Focus changes are delivered only to an active window, so it is shown and waited for before
    // any control gets the focus.
    form().show();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    form().Combo2->setFocus();
    QTRY_VERIFY(form().Combo2->hasFocus());
    // Sets 19200 as the earlier value through the same route. Without it, a row expecting 9600
    // could pass on a setting that had been there all along.
    form().Combo2->setEditText("19200");
    form().Combo1->setFocus();
    QTRY_VERIFY(form().Combo1->hasFocus());
    QCOMPARE(m_qz->MSComm1().settings(), "19200,n,8,1");

    form().Combo2->setFocus();
    QTRY_VERIFY(form().Combo2->hasFocus());
    form().Combo2->setEditText(typed);
    QCOMPARE(m_qz->MSComm1().settings(), "19200,n,8,1"); // typing alone changes nothing
    form().Combo1->setFocus();
    QTRY_VERIFY(form().Combo1->hasFocus());
    QCOMPARE(m_qz->MSComm1().settings(), settings);
    QCOMPARE(form().Combo2->currentText(), boxAfter);
    QCOMPARE(m_sink.texts.size(), messages);
    // The message has to name the settings that stay in force, not the refused text.
    if (messages)
        QVERIFY2(m_sink.texts[0].contains("19200,n,8,1"), qPrintable(m_sink.texts[0]));
}

void JobsWindow::modelValidate() {
    form().show();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    for (const char *model : {"QZ1310", "KW-6600 Printer", "qz4100"}) {
        // One window serves all three names, so messages from the previous round must go before
        // the next.
        m_sink.texts.clear();
        form().Combo3->setFocus();
        QTRY_VERIFY(form().Combo3->hasFocus());
        form().Combo3->setEditText(model);
        form().Combo1->setFocus();
        QTRY_VERIFY(form().Combo1->hasFocus());
        const QStringList expected =
            QString(model) == "QZ1310" ? QStringList() : QStringList{"Error Printer Type!!"};
        // An unknown name is reported but not corrected, unlike the baud list, where refused text
        // is replaced.
        QCOMPARE(m_sink.texts, expected);
        QCOMPARE(form().Combo3->currentText(), model); // the typed text stays
    }
    QCOMPARE(form().comboCodePage->count(), 22); // nothing recomposed for typed texts
    QCOMPARE(m_qz->session().CPL, qint16(42));
}

// Text typed into a list that equals one of its entries is not a pick, on Enter or on leaving.
void JobsWindow::typedTextIsNotAPick() {
    form().show();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    form().Combo1->setFocus();
    QTRY_VERIFY(form().Combo1->hasFocus());
    // "FILE" is a real entry, so accepting it would change the port and hide the baud list. The
    // checks below expect COM1 and a visible list.
    form().Combo1->setEditText("FILE");
    QTest::keyClick(form().Combo1, Qt::Key_Return);
    form().Combo3->setFocus();
    QTRY_VERIFY(form().Combo3->hasFocus());
    QCOMPARE(m_qz->session().portName, "COM1");
    QVERIFY(!form().Combo2->isHidden());

    // A real pick of QZ1310 would leave 11 code pages and 35 columns, as modelChangeRebuilds()
    // shows.
    form().Combo3->setEditText("QZ1310");
    QTest::keyClick(form().Combo3, Qt::Key_Return);
    form().comboCodePage->setFocus();
    QTRY_VERIFY(form().comboCodePage->hasFocus());
    QCOMPARE(form().comboCodePage->count(), 22);
    QCOMPARE(m_qz->session().CPL, qint16(42));

    // Picking this entry would move the character set to "8 - Japan"; typing it must not.
    form().comboCodePage->setEditText("1  - Katakana Japanese");
    QTest::keyClick(form().comboCodePage, Qt::Key_Return);
    form().Combo1->setFocus();
    QTRY_VERIFY(form().Combo1->hasFocus());
    QCOMPARE(form().comboInterChars->currentText(), "0 - U.S.A.");
    QVERIFY(m_sink.texts.isEmpty());
}

// QZ3350 has the same 42 columns as the start-up state, so the preview is not composed again and
// the user's text survives. In the job its line ends become CR LF.
void JobsWindow::modelChangeKeepsEdits() {
    form().Text1->setPlainText("my own receipt\n$1.00\n");
    pick(form().Combo3, "QZ3350");
    QCOMPARE(m_qz->session().CPL, qint16(42));
    QCOMPARE(form().Text1->toPlainText(), "my own receipt\n$1.00\n");
    QCOMPARE(m_qz->receipts().previewJobText(), QByteArray("my own receipt\r\n$1.00\r\n"));
}

// QZ1310 changes the width from 42 to 35 columns, so the preview is rebuilt and "edited" is lost.
// The code page list is refilled and returns to its first entry, while the character set keeps its
// selection.
void JobsWindow::modelChangeRebuilds() {
    pick(form().comboCodePage, "19 - 858 Multilingual (Latin+Euro)");
    pick(form().comboInterChars, "3 - U.K.");
    form().Text1->setPlainText("edited");
    pick(form().Combo3, "QZ1310");
    QCOMPARE(m_qz->session().CPL, qint16(35));
    QCOMPARE(m_qz->receipts().previewJobText(), Receipt::previewText(35));
    QCOMPARE(form().comboCodePage->count(), 11);
    QCOMPARE(form().comboCodePage->currentText(), "0  - 437 Standard");
    QCOMPARE(form().comboInterChars->currentText(), "3 - U.K.");
    pick(form().Combo3, "QZ2460");
    // QZ2460 brings a list of its own. Three-digit numbers are followed directly by the dash, so
    // the text to match differs in spacing from the shorter entries.
    QCOMPARE(form().comboCodePage->itemText(9), "253- 437G Greek");
    pick(form().Combo3, "KW/RB 2\" Printer");
    QCOMPARE(form().comboCodePage->count(), 22);
    QCOMPARE(m_qz->session().CPL, qint16(42));
}

// The expected widths are whole characters per line: 512 / 9 gives 56, 576 / 9 gives 64, 576 / 12
// gives 48 and 512 / 12 gives 42. The first font thus takes 9 dots a character here, although its
// control is named 8x16.
void JobsWindow::fontAndDotsOptions() {
    form().opt8x16->click();
    QCOMPARE(m_qz->session().CPL, qint16(56));
    form().opt576->click();
    QCOMPARE(m_qz->session().CPL, qint16(64));
    // The first preview line is a ruler as wide as the paper, so 64 digits show that the text was
    // rebuilt and not just the number changed.
    QVERIFY(m_qz->receipts().previewJobText().startsWith(
        "1234567890123456789012345678901234567890123456789012345678901234\r\n"));
    form().opt12x24->click();
    QCOMPARE(m_qz->session().CPL, qint16(48));
    form().opt512->click();
    QCOMPARE(m_qz->session().CPL, qint16(42));
    QCOMPARE(m_qz->receipts().previewJobText(), Receipt::previewText(42));
}

void JobsWindow::katakanaCoupling() {
    pick(form().comboCodePage, "1  - Katakana Japanese");
    QCOMPARE(form().comboInterChars->currentText(), "8 - Japan");
    pick(form().comboCodePage, "0  - 437 Standard");
    QCOMPARE(form().comboInterChars->currentText(), "8 - Japan"); // one way only
    // With another page picked, the user's character set stays. The coupling is tied to code page
    // 1.
    pick(form().comboInterChars, "2 - Germany");
    pick(form().comboCodePage, "17 - 866 Cyrillic");
    QCOMPARE(form().comboInterChars->currentText(), "2 - Germany");
}

// The printed receipt byte for byte, written out as its layout.
static QByteArray receiptLayout(const QByteArray &counter) {
    // clang-format off
    return prefix() + bytes({
        27, 97, 1, 28, 112, 1, 0, 13, 10,
        27, 97, 0, 27, 33, 0, "<DRAVONIX QZ4100 NV-BMP DEMO> --" + counter, 13, 10,
        "DATE:07-04-2026              TIME:09:08:07", 13, 10,
        13, 10,
        Receipt::previewText(42),
        28, 112, 2, 0, 28, 112, 3, 0, 28, 112, 4, 0, 28, 112, 5, 0, 13, 10,
        29, 86, 49});
    // clang-format on
}

// The banner prints Pi + 1, and Pi rises once the job has gone out: the first receipt shows 1 and
// leaves Pi at 1, the second shows 2. The dump holds just the latest job.
void JobsWindow::receiptToFileMatchesLayout() {
    pick(form().Combo1, "FILE");
    form().PrintReceipt->click();
    QCOMPARE(hex(readDump()), hex(receiptLayout("1")));
    QCOMPARE(m_qz->session().Pi, qint16(1));
    form().PrintReceipt->click();
    QCOMPARE(hex(readDump()), hex(receiptLayout("2")));
    QCOMPARE(m_qz->session().Pi, qint16(2));
    QVERIFY(m_sink.texts.isEmpty());
}

// Text1 goes out in the code page picked in comboCodePage, the rest of the receipt as before.
void JobsWindow::previewTextInSelectedCodePage() {
    pick(form().Combo1, "FILE");
    pick(form().comboCodePage, "17 - 866 Cyrillic");
    // The first letter exists in code page 866 as 86 in hex. The second does not and is sent as
    // "?".
    form().Text1->setPlainText(QString::fromUtf8("Жé\n"));
    form().PrintReceipt->click();
    // Starts from the ordinary layout and swaps the two parts that may differ, so any other change
    // to the receipt would make the comparison fail.
    const QByteArray expected = receiptLayout("1")
                                    .replace(prefix(), prefix(17))
                                    .replace(Receipt::previewText(42), QByteArray("\x86?\r\n"));
    QCOMPARE(hex(readDump()), hex(expected));
    QVERIFY(m_sink.texts.isEmpty());
}

void JobsWindow::preLogoToFile() {
    pick(form().Combo1, "FILE");
    // The date line is filled to the full width: 15 characters of date, 28 blanks and 13 of time
    // make 56. At 42 columns the gap is 14.
    form().opt8x16->click(); // the PreLogo print selects no font; CPL 56 widens the date line
    form().PrintRecepit1->click();
    // clang-format off
    const QByteArray expected = prefix() + bytes({
        27, 97, 1, 27, 69, 1, 27, 100, 1, "< DRAVONIX QZ4100 NV-BMP DEMO > --1", 13, 10,
        27, 97, 0, 27, 69, 0, 27, 100, 2, "DATE:07-04-2026", QByteArray(28, ' '), "TIME:09:08:07", 13, 10,
        13, 10,
        Receipt::previewText(56), 13, 10,
        13, 10,
        27, 97, 0, 28, 112, 1, 0,
        27, 97, 0, 29, 86, 48, 13, 10});
    // clang-format on
    QCOMPARE(hex(readDump()), hex(expected));
    QCOMPARE(m_qz->session().Pi, qint16(0)); // the PreLogo print does not count
}

void JobsWindow::receiptToTcpListener() {
    QTcpServer server;
    // No port is given, so the system picks a free one, and the form is told its number below.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    pick(form().Combo1, "TCP/IP");
    form().txtIP->setText("127.0.0.1");
    form().txtListenPort->setText(QString::number(server.serverPort()));
    form().cmdConnect->click();
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections() || server.waitForNewConnection(10), 10000);
    // The socket is a child of server. Being declared later, it is destroyed first and detaches
    // itself, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // The listener can see the connection before the window has noted it, so printing waits until
    // the session's state has caught up.
    QTRY_COMPARE_WITH_TIMEOUT(m_qz->session().nowState.toInt(), 7, 10000);

    form().PrintReceipt->click();
    const QByteArray expected = receiptLayout("1");
    QByteArray received;
    // TCP may deliver the receipt in pieces, so each try adds what has arrived until the expected
    // length is reached. Surplus bytes read along the way would show in the comparison.
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= expected.size(), 10000);
    QCOMPARE(hex(received), hex(expected));
    QCOMPARE(m_qz->session().Pi, qint16(1));
    QVERIFY(m_sink.texts.isEmpty());
}

// Two receipts refused on TCP/IP without a connection: Pi -2, the next banner counts -1.
void JobsWindow::failedReceiptsLowerPi() {
    pick(form().Combo1, "TCP/IP");
    form().PrintReceipt->click();
    form().PrintReceipt->click();
    // Each refused receipt takes one from Pi: 0, -1, -2. The next banner prints Pi + 1, and its
    // "-1" behind the fixed "--" gives "---1".
    QCOMPARE(m_qz->session().Pi, qint16(-2));
    QCOMPARE(m_sink.texts, QStringList(2, "Please connect before printing!!"));
    pick(form().Combo1, "FILE");
    form().PrintRecepit1->click();
    QVERIFY(readDump().contains("< DRAVONIX QZ4100 NV-BMP DEMO > ---1\r\n"));
    QCOMPARE(m_qz->session().Pi, qint16(-2));
}

void JobsWindow::dollarBecomesBackslashWithCodePage1() {
    pick(form().Combo1, "FILE");
    pick(form().comboCodePage, "1  - Katakana Japanese");
    form().PrintReceipt->click();
    const QByteArray dump = readDump();
    // Code page 1 pulled the character set to 8, so both numbers in the prefix change.
    QVERIFY(dump.startsWith(prefix(1, 8)));
    QVERIFY(!dump.contains('$'));
    // The prefix is cut from both sides because it differs here. What remains must equal the
    // ordinary receipt with "$" replaced.
    QByteArray expected = receiptLayout("1").mid(6);
    expected.replace('$', '\\');
    QCOMPARE(hex(dump.mid(6)), hex(expected));
    // Proves that the receipt had a "$" amount to convert; without one, the check for no "$" would
    // mean little.
    QVERIFY(dump.contains("\\3.25"));
    QVERIFY(form().Text1->toPlainText().contains("$3.25")); // the preview keeps "$"
}

void JobsWindow::buttonsToFile_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("job");
    // Holds the values a freshly started window works with: 42 columns, the start-up preview and
    // the fixed clock. The expected jobs come from the shared job functions, so this test checks
    // which button sends which job.
    const PageMode::Input page{"QZ4100", 0, 42, Receipt::previewText(42), FixedClock};
    QTest::newRow("CmdBar1") << "CmdBar1" << Barcode::code39Page();
    QTest::newRow("CmdBar2") << "CmdBar2" << Barcode::code128Page();
    QTest::newRow("CmdBar3") << "CmdBar3" << Barcode::code93Page();
    QTest::newRow("CmdBar4") << "CmdBar4" << Barcode::ean13Page();
    QTest::newRow("cmdBAR_QR") << "cmdBAR_QR" << Barcode::qrJob();
    QTest::newRow("cmdBAR_PDF417") << "cmdBAR_PDF417" << Barcode::pdf417Job();
    QTest::newRow("CmdPageMode(0)") << "CmdPageMode(0)" << *PageMode::job(0, page);
    QTest::newRow("CmdPageMode(1)") << "CmdPageMode(1)" << *PageMode::job(1, page);
    // The two drawer buttons differ in one byte, the 0 or 1 after 27, 112.
    QTest::newRow("CmdCR1") << "CmdCR1" << bytes({27, 112, 0, 100, 100});
    QTest::newRow("CmdCR2") << "CmdCR2" << bytes({27, 112, 1, 100, 100});
}

// Each button's job, as the byte tables give it, reaches the dump file behind the prefix.
void JobsWindow::buttonsToFile() {
    // The local variable made here hides the helper of the same name, which is why the click below
    // calls ::button.
    QFETCH(QString, button);
    QFETCH(QByteArray, job);
    pick(form().Combo1, "FILE");
    ::button(form(), qPrintable(button))->click();
    QCOMPARE(hex(readDump()), hex(prefix() + job));
    QVERIFY(m_sink.texts.isEmpty());
    // Device test jobs are not receipts and leave the counter alone.
    QCOMPARE(m_qz->session().Pi, qint16(0));
}

// The rows are split by what the button does after the dispatcher has refused: the first group
// adds a message of its own, the second stays silent.
void JobsWindow::outputErrorOnFailingPort_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("outputError");
    for (const char *b : {"CmdBar1", "CmdBar2", "CmdBar3", "CmdBar4", "cmdBAR_QR", "cmdBAR_PDF417"})
        QTest::newRow(b) << b << true;
    for (const char *b : {"CmdPageMode(0)", "CmdPageMode(1)", "CmdCR1", "CmdCR2"})
        QTest::newRow(b) << b << false;
}

// TCP/IP without a connection: the dispatcher refuses with its own message; only the barcode
// pages and 2D symbols add one "Output error!!".
void JobsWindow::outputErrorOnFailingPort() {
    QFETCH(QString, button);
    QFETCH(bool, outputError);
    pick(form().Combo1, "TCP/IP");
    ::button(form(), qPrintable(button))->click();
    QStringList expected{"Please connect before printing!!"};
    if (outputError)
        expected << "Output error!!";
    // Comparing the whole list fixes the order, with the dispatcher's message first, and rules out
    // a repeated one.
    QCOMPARE(m_sink.texts, expected);
}

void JobsWindow::pageModeCopiesPortName() {
    // Typing does not change the session, so the port is still COM1 until the page mode button
    // copies the box text before sending.
    form().Combo1->setEditText("NOWHERE");
    form().CmdPageMode[1]->click();
    QCOMPARE(m_qz->session().portName, "NOWHERE");
    QVERIFY(m_sink.texts.isEmpty()); // a port of no known form: no message, nothing sent
    QVERIFY(!QFile::exists(dumpFilePath()));
}

// On a serial port the kick travels inside the dispatcher's ESC = 1 / ESC = 2 frame.
void JobsWindow::drawerKickOnPty() {
    PtyComPort pty(5);
    QVERIFY(pty.ok());
    pick(form().Combo1, "COM5");
    form().CmdCR2->click();
    // 17 bytes in all: 3 to open the frame, 6 of prefix, the 5-byte kick and 3 to close it.
    const QByteArray expected = bytes({27, 61, 1, 27, 116, 0, 27, 82, 0, 27, 112, 1, 100, 100, 27, 61, 2});
    // Checked before reading, so that a refused job is reported by its message and not by an empty
    // result after the read has timed out.
    QCOMPARE(m_sink.texts, QStringList());
    QCOMPARE(hex(pty.read()), hex(expected));
    QVERIFY(!m_qz->MSComm1().portOpen()); // every serial job closes the port
}

void JobsWindow::exitClosesWindow() {
    form().show();
    // The window must really be on screen first, otherwise being invisible at the end would not
    // show that the click closed it.
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    form().Command2->click();
    QVERIFY(!form().isVisible());
}

QTEST_MAIN(JobsWindow)
#include "jobs_window_test.moc"
