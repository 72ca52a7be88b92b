// The window as laid out: every control's container, geometry, caption, visibility, font and
// text colour, checked on the real window shown offscreen; then what the table cannot say:
// lists, tab pages, stacking, focus order, pictures, and that every caption fits its control.
#include "window/qzbmp.h"

#include "recording_sink.h"
#include "window/wrapping_button.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// Twips are 1/1440 inch, so 15 make one pixel at 96 dpi. Each of the four numbers is rounded by
// itself: Frame1's (4320, 480, 4575, 1335) becomes (288, 32, 305, 89), and a height of 348 gives
// 23.2, so 23.
QRect fromTwips(int l, int t, int w, int h) {
    auto px = [](int v) { return qRound(v / 15.0); };
    return {px(l), px(t), px(w), px(h)};
}

// The casts pick the text accessor by widget class. A widget of none of these classes, such as the
// tab widget SSTab1, gives a null string, which QCOMPARE counts as equal to the "" in the table.
QString captionOf(const QWidget *w) {
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    if (auto *t = qobject_cast<const QPlainTextEdit *>(w))
        return t->toPlainText();
    return {};
}

// The palette role that holds the text colour depends on the class: labels and group boxes use
// WindowText, buttons ButtonText, and the rest, such as line edits, combo boxes and lists, Text.
// Reading the wrong role would return the default colour and hide a control's own blue.
QColor textColourOf(const QWidget *w) {
    if (qobject_cast<const QLabel *>(w) || qobject_cast<const QGroupBox *>(w))
        return w->palette().color(QPalette::WindowText);
    if (qobject_cast<const QAbstractButton *>(w))
        return w->palette().color(QPalette::ButtonText);
    return w->palette().color(QPalette::Text);
}

// Marks a row whose caption controls() skips. For lblFileDir the text depends on the HOME
// directory, and dumpFileLabel() checks it instead.
const QString kNotChecked = QStringLiteral("<not checked here>");
// The family names are compared with what QFontInfo resolves, so the table passes just where these
// three fonts can really be loaded.
const QString kCarlito = QStringLiteral("Carlito");
const QString kSans = QStringLiteral("Liberation Sans");
const QString kMono = QStringLiteral("Liberation Mono");

} // namespace

// All tests but dumpFileLabel() share one window, and Qt Test runs the slots in the order of their
// declaration. A test that clicks or types must therefore put the window back as it found it for
// the tests after it.
class WindowLayoutTest : public QObject {
    Q_OBJECT
    RecordingSink m_messages;
    // Gets the address of m_messages, so it has to stay declared after the sink: members are
    // destroyed in reverse order and the sink must live longer.
    std::unique_ptr<QzBmp> m_utility;
    // Borrowed from m_utility, which owns the window. It is valid from initTestCase() until
    // cleanupTestCase().
    Form1 *m_form = nullptr;

    // Searches by object name through all levels, so controls inside frames and tab pages are
    // found too. An unknown name gives nullptr.
    QWidget *control(const QString &name) { return m_form->findChild<QWidget *>(name); }

private slots:
    void initTestCase() {
        m_utility = std::make_unique<QzBmp>(&m_messages);
        m_form = &m_utility->form();
        m_form->show();
        // The window must really be on show before the tests run, since isVisible() and the sizes
        // of laid-out parts such as the tab page depend on it.
        QVERIFY(QTest::qWaitForWindowExposed(m_form));
    }
    void cleanupTestCase() { m_utility.reset(); }

    // Each row's tag is the control's object name, because controls() looks the widget up by the
    // current tag. A renamed control needs its tag changed here, and the values must be streamed
    // in the order of the columns.
    void controls_data() {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("blue");

        auto row = [](const char *name, const char *container, QRect geometry, const QString &caption,
                      bool hidden, const QString &family, double points, bool blue = false) {
            QTest::newRow(name) << QString::fromLatin1(container) << geometry << caption << hidden << family
                                << points << blue;
        };
        // On the window.
        row("Frame1", "Form1", fromTwips(4320, 480, 4575, 1335), "TCP/IP Settings", true, kCarlito, 10.2);
        row("Command3", "Form1", fromTwips(9000, 720, 1335, 615), "HELP", false, kCarlito, 10.2);
        row("Combo2", "Form1", fromTwips(7440, 120, 1455, 348), "115200", false, kCarlito, 10.2, true);
        row("Combo1", "Form1", fromTwips(6000, 120, 1335, 348), "COM1", false, kCarlito, 10.2, true);
        row("Text3", "Form1", fromTwips(4560, 120, 1335, 360), "Port Settings:", false, kCarlito, 10.2);
        row("Command2", "Form1", fromTwips(9000, 120, 1335, 615), "EXIT", false, kCarlito, 10.2);
        row("SSTab1", "Form1", fromTwips(120, 1920, 10185, 5805), "", false, kCarlito, 10.2);
        // Starts at the same point as Combo2, (496, 8), and is covered by it.
        // labelsLieBelowWindowedControls() relies on this overlap.
        row("lblFileDir", "Form1", fromTwips(7440, 120, 1575, 255), kNotChecked, false, kSans, 9.6);
        // Given in pixels because it must match the picture's size, which window() checks. Its
        // last row is y = 135 and SSTab1 starts at y = 128, so the two overlap by 8 pixels.
        row("Image1", "Form1", QRect(0, 0, 265, 136), "", false, kSans, 9.6);
        // Ends exactly at the window's lower edge: 7800 / 15 = 520, plus 300 / 15 = 20, is 540.
        // One pixel more in height would fail the container check.
        row("Label2", "Form1", fromTwips(120, 7800, 10215, 300), "", false, kSans, 7.8);
        // In "TCP/IP Settings".
        row("cmdConnect", "Frame1", fromTwips(2280, 840, 1215, 375), "CONNECT", false, kCarlito, 9.6);
        row("txtSTATUS", "Frame1", fromTwips(3000, 360, 1275, 330), "", false, kCarlito, 9);
        // Spans x = 88 to 200, and txtSTATUS begins at 200, so they share one pixel column. That
        // is enough to make their stacking order matter in overlapsFollowTheRowOrder().
        row("txtIP", "Frame1", fromTwips(1320, 360, 1695, 360), "192.168.0.100", false, kCarlito, 9.6, true);
        row("txtListenPort", "Frame1", fromTwips(1320, 840, 975, 360), "9100", false, kCarlito, 9.6, true);
        row("Label3", "Frame1", fromTwips(240, 840, 1095, 255), "Listen Port:", false, kCarlito, 9.6);
        row("Label1", "Frame1", fromTwips(240, 360, 1215, 255), "IP Address:", false, kCarlito, 10.2);
        // Page "Open File".
        row("OpenFile", "SSTab1Page0", fromTwips(8640, 195, 1335, 615), "Open File", false, kCarlito, 10.2);
        row("Text2", "SSTab1Page0", fromTwips(240, 315, 975, 360), "BMP File:", false, kCarlito, 9.6);
        row("List1", "SSTab1Page0", fromTwips(1200, 195, 7335, 480), "", false, kCarlito, 9, true);
        row("Drive1", "SSTab1Page0", fromTwips(1200, 4275, 3375, 312), "", true, kCarlito, 9);
        row("Dir1", "SSTab1Page0", fromTwips(1200, 1035, 3375, 2952), "", true, kCarlito, 9);
        row("File1", "SSTab1Page0", fromTwips(4680, 1035, 3855, 3528), "", true, kCarlito, 9);
        // Page "Define NV-Image".
        row("CmdDefBitmap", "SSTab1Page1", fromTwips(3480, 315, 1695, 615), "Define NV-Image", false,
            kCarlito, 10.2);
        // The leading space and the double space belong to the caption and are compared exactly.
        row("CmdPrnBitmap", "SSTab1Page1", fromTwips(3480, 1275, 1695, 615), " Print  NV-Image", false,
            kCarlito, 10.2);
        row("CmdClsBitmap", "SSTab1Page1", fromTwips(3480, 2280, 1695, 615), "Clear defined NV-Image", false,
            kCarlito, 10.2);
        // Reaches lowest of the controls on the tab pages, to 204 + 152 = 356 pixels, so a page
        // less high than that fails the container check.
        row("picPreview", "SSTab1Page1", fromTwips(240, 3060, 9660, 2280), "", false, kCarlito, 9);
        // Page "Print Test".
        row("Frame2", "SSTab1Page2", fromTwips(240, 120, 7935, 1455), "", false, kSans, 9.6);
        row("Text1", "SSTab1Page2", fromTwips(240, 1635, 7935, 3615), kNotChecked, false, kMono, 9);
        row("PrintReceipt", "SSTab1Page2", fromTwips(8400, 435, 1455, 615), "Print Receipt", false, kCarlito,
            10.2);
        row("PrintRecepit1", "SSTab1Page2", fromTwips(8400, 1275, 1455, 615), "Print Receipt with PreLogo",
            false, kCarlito, 10.2);
        // The object name includes the parentheses and the index. The form holds these two buttons
        // as the array CmdPageMode, with the same indices.
        row("CmdPageMode(0)", "SSTab1Page2", fromTwips(8400, 2115, 1455, 615), "Page Print L90degree", false,
            kCarlito, 10.2);
        row("CmdPageMode(1)", "SSTab1Page2", fromTwips(8400, 2955, 1455, 615), "Page Print 180degree", false,
            kCarlito, 10.2);
        row("Text6", "Frame2", fromTwips(1320, 240, 855, 360), "Printer:", false, kCarlito, 10.2);
        row("Combo3", "Frame2", fromTwips(2040, 240, 2775, 348), "QZ4100", false, kCarlito, 10.2, true);
        row("Text4", "Frame2", fromTwips(720, 600, 1215, 360), "Code Page :", false, kCarlito, 10.2);
        row("comboCodePage", "Frame2", fromTwips(2040, 600, 2775, 348), kNotChecked, false, kCarlito, 10.2,
            true);
        row("Text7", "Frame2", fromTwips(120, 1080, 1815, 240), "International chars :", false, kCarlito,
            10.2);
        row("comboInterChars", "Frame2", fromTwips(2040, 960, 2775, 348), kNotChecked, false, kCarlito, 10.2,
            true);
        row("frmDPL", "Frame2", fromTwips(4920, 240, 2895, 495), "", false, kSans, 9.6);
        row("frmFonts", "Frame2", fromTwips(4920, 840, 2895, 495), "", false, kSans, 9.6);
        row("Label4", "frmDPL", fromTwips(0, 120, 855, 255), "DPL :", false, kCarlito, 10.2);
        row("opt512", "frmDPL", fromTwips(960, 120, 735, 255), "512", false, kCarlito, 10.2);
        row("opt576", "frmDPL", fromTwips(2040, 120, 615, 255), "576", false, kCarlito, 10.2);
        row("Label5", "frmFonts", fromTwips(0, 120, 855, 255), "Fonts :", false, kCarlito, 10.2);
        row("opt12x24", "frmFonts", fromTwips(960, 120, 975, 255), "12x24", false, kCarlito, 10.2);
        row("opt8x16", "frmFonts", fromTwips(2040, 120, 735, 255), "8x16", false, kCarlito, 10.2);
        // Page "Bar Code".
        row("CmdBar1", "SSTab1Page3", fromTwips(3720, 315, 1575, 615), "BarCode Cod39", false, kCarlito,
            10.2);
        row("CmdBar2", "SSTab1Page3", fromTwips(3720, 1275, 1575, 615), "BarCode Cod128", false, kCarlito,
            10.2);
        row("CmdBar3", "SSTab1Page3", fromTwips(3720, 2235, 1575, 615), "BarCode Code93", false, kCarlito,
            10.2);
        row("CmdBar4", "SSTab1Page3", fromTwips(3720, 3195, 1575, 615), "BarCode EAN13", false, kCarlito,
            10.2);
        // The space before the line break is part of the caption. wrapCaption_data() has a row
        // that keeps both.
        row("cmdBAR_QR", "SSTab1Page3", fromTwips(5880, 315, 1575, 615), "2D BarCode \nQR code", false,
            kCarlito, 10.2);
        row("cmdBAR_PDF417", "SSTab1Page3", fromTwips(5880, 1275, 1575, 615), "2D BarCode PDF417", false,
            kCarlito, 10.2);
        // Page "CR / Status Back".
        row("CmdCR1", "SSTab1Page4", fromTwips(1440, 360, 1575, 615), "CR1 Open", false, kCarlito, 9.6);
        row("CmdCR2", "SSTab1Page4", fromTwips(1440, 1320, 1575, 615), "CR2 Open", false, kCarlito, 9.6);
        row("Label6", "SSTab1Page4", fromTwips(1440, 2280, 1335, 255), "CR Status :", false, kCarlito, 9.6);
        row("lblCRstatus", "SSTab1Page4", fromTwips(1440, 2640, 1575, 375), "", false, kCarlito, 11.4);
        row("cmdASBON", "SSTab1Page4", fromTwips(3840, 360, 1575, 615), "ASB ON", false, kCarlito, 9.6);
        row("cmdASBOFF", "SSTab1Page4", fromTwips(6120, 360, 1575, 615), "ASB OFF", false, kCarlito, 9.6);
        row("Label7", "SSTab1Page4", fromTwips(3720, 1200, 1815, 255), "Printer Status Hisory:", false,
            kCarlito, 9.6);
        row("txtCRstatus", "SSTab1Page4", fromTwips(3600, 1440, 5055, 3855), "", false, kCarlito, 9.6);
    }

    void controls() {
        QFETCH(QString, container);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(bool, hidden);
        QFETCH(QString, family);
        QFETCH(double, points);
        QFETCH(bool, blue);

        // The tag doubles as the object name, so a missing or renamed control stops its row here,
        // before the pointer is used.
        QWidget *w = control(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), container);
        QCOMPARE(w->geometry(), geometry);
        if (caption != kNotChecked)
            QCOMPARE(captionOf(w), caption);
        // isHidden() reads the control's own flag. isVisible() would also be false for every
        // control on a page that is not in front.
        QCOMPARE(w->isHidden(), hidden);
        // QFontInfo tells which family is really used, so a silent fallback to another font fails
        // here. The size on the next line is the one requested, not the one resolved.
        QCOMPARE(QFontInfo(w->font()).family(), family);
        QCOMPARE(w->font().pointSizeF(), points);
        // Compares two booleans: a row without the blue flag accepts any colour except pure blue,
        // not just black.
        QCOMPARE(textColourOf(w) == QColor(0, 0, 255), blue);
        // Nothing reaches beyond its container (every page has the shown page's size).
        QWidget *parent = w->parentWidget();
        // A page that has not been in front yet may still have its size from before the layout, so
        // the current page's rectangle is used for all of them.
        const QRect room =
            container.startsWith("SSTab1Page") ? m_form->SSTab1->currentWidget()->rect() : parent->rect();
        // QRect::contains() accepts a control that touches the edge, as Label2 does at the bottom
        // of the window, but not one that is a single pixel over.
        QVERIFY2(room.contains(w->geometry()),
                 qPrintable(QStringLiteral("outside its container %1").arg(container)));
    }

    // Equal minimum, maximum and current sizes are what keep the user from resizing the window.
    // The fixed geometries in controls_data() depend on that.
    void window() {
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Bitmora V3.0.0.0"));
        QCOMPARE(m_form->size(), QSize(696, 540));
        QCOMPARE(m_form->minimumSize(), QSize(696, 540));
        QCOMPARE(m_form->maximumSize(), QSize(696, 540));
        QVERIFY(m_form->windowIcon().availableSizes().contains(QSize(32, 32)));
        // The picture is exactly as large as its label in controls_data(), so it needs no scaling
        // and is not cut off.
        QCOMPARE(m_form->Image1->pixmap().size(), QSize(265, 136));
        QVERIFY(!m_form->Image1->hasScaledContents());
        QCOMPARE(m_form->Timer1->interval(), 1000);
        // The interval is set, but the timer must not be running in a window that has just been
        // opened.
        QVERIFY(!m_form->Timer1->isActive());
    }

    // Checks the pages in order, since the index ties the caption to the object name: page 2 is
    // "Print Test" and is called SSTab1Page2, the container name used in controls_data().
    void tabPages() {
        const QStringList captions{"Open File", "Define NV-Image", "Print Test", "Bar Code",
                                   "CR / Status Back"};
        QCOMPARE(m_form->SSTab1->count(), captions.size());
        for (int i = 0; i < captions.size(); ++i) {
            QCOMPARE(m_form->SSTab1->tabText(i), captions[i]);
            QCOMPARE(m_form->SSTab1->widget(i)->objectName(), QStringLiteral("SSTab1Page%1").arg(i));
        }
        QCOMPARE(m_form->SSTab1->currentIndex(), 0);
        // The size hint is the width the strip wants for all captions in full. If that were wider
        // than the tab widget, Qt would add scroll arrows.
        QVERIFY(m_form->SSTab1->tabBar()->sizeHint().width() <=
                m_form->SSTab1->width()); // one row, no arrows
        // One control from the first page and one from the second show that just the page in front
        // is visible. isVisible() takes the parents into account, which isHidden() does not.
        QVERIFY(m_form->OpenFile->isVisible());
        QVERIFY(!m_form->CmdDefBitmap->isVisible());
    }

    // The tags describe the lists here, so the object name needs a column of its own. Order counts
    // as well as content: COM1, shown at the start, is the seventh entry of Combo1 and so has
    // index 6.
    void comboLists_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("Combo1 ports")
            << "Combo1" << QStringList{"TCP/IP", "LPT1",  "LPT2",  "LPT3",  "FILE",  "USB",  "COM1", "COM2",
                                       "COM3",   "COM4",  "COM5",  "COM6",  "COM7",  "COM8", "COM9", "COM10",
                                       "COM11",  "COM12", "COM13", "COM14", "COM15", "COM16"};
        QTest::newRow("Combo2 baud rates")
            << "Combo2" << QStringList{"115200", "38400", "19200", "9600", "4800"};
        QTest::newRow("Combo3 models")
            << "Combo3" << QStringList{"QZ4100",           "QZ3350", "QZ3240", "QZ3170", "QZ2460",
                                       "QZ2530",           "QZ1720", "QZ1650", "QZ1310", "KW/RB 3\" Printer",
                                       "KW/RB 2\" Printer"};
    }
    void comboLists() {
        QFETCH(QString, name);
        QFETCH(QStringList, entries);
        auto *combo = m_form->findChild<QComboBox *>(name);
        QVERIFY(combo);
        QStringList actual;
        // Collects the items in index order, so that one comparison catches a missing, extra,
        // renamed or moved entry.
        for (int i = 0; i < combo->count(); ++i)
            actual << combo->itemText(i);
        QCOMPARE(actual, entries);
    }

    // Every combo box takes typed text but never adds it to its list nor completes it.
    void combosKeepTypedTextOutOfTheirLists() {
        const QList<QComboBox *> combos{m_form->Combo1, m_form->Combo2, m_form->Combo3, m_form->comboCodePage,
                                        m_form->comboInterChars};
        for (QComboBox *combo : combos) {
            QVERIFY(combo->isEditable());
            // Qt gives an editable combo box a completer by default, so its absence means that the
            // form has removed it.
            QVERIFY(!combo->completer());
        }
        // The count before typing is compared with the one after Return, the key on which an
        // editable combo box inserts its text if its insert policy allows that.
        const int before = m_form->Combo1->count();
        m_form->Combo1->setFocus();
        m_form->Combo1->lineEdit()->selectAll();
        // "LPT" is the start of LPT1, LPT2 and LPT3 but no entry itself. A completer could extend
        // it to "LPT1", and an inserting combo box would add it as a new item, so the checks below
        // catch both.
        QTest::keyClicks(m_form->Combo1->lineEdit(), "LPT");
        QTest::keyClick(m_form->Combo1->lineEdit(), Qt::Key_Return);
        QCOMPARE(m_form->Combo1->currentText(), QStringLiteral("LPT"));
        QCOMPARE(m_form->Combo1->count(), before);
        // Puts back the port the window starts with, because later tests use the same window.
        m_form->Combo1->setEditText(QStringLiteral("COM1"));
        // Focus goes back to the exit button because tabOrderStartsAtExitAndFollowsTheLayout()
        // expects to find it there.
        m_form->Command2->setFocus();
    }

    // Qt makes radio buttons with the same parent exclude each other. The two pairs stay
    // independent because they sit in different frames, frmDPL and frmFonts; in one common frame,
    // choosing 576 would also clear 12x24.
    void optionGroupsAreSeparate() {
        QVERIFY(m_form->opt512->isChecked());
        QVERIFY(m_form->opt12x24->isChecked());
        QVERIFY(!m_form->opt576->isChecked());
        QVERIFY(!m_form->opt8x16->isChecked());
        m_form->opt576->click();
        QVERIFY(!m_form->opt512->isChecked());
        QVERIFY(m_form->opt12x24->isChecked());
        // Selects 512 again, the state in which the shared window started.
        m_form->opt512->click();
        QVERIFY(m_form->opt512->isChecked());
    }

    // The label shows the whole path where it fits under the baud rate list, else "~/QZ_Dump.Txt".
    void dumpFileLabel_data() {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short home") << QByteArray("/") << "/QZ_Dump.Txt";
        // Here the full path is too wide for the room, so the label falls back to the short form
        // with "~". With "/" as home the full path is already short and is shown as it is.
        QTest::newRow("long home") << QByteArray("/home/a-technician-with-a-long-name") << "~/QZ_Dump.Txt";
    }
    void dumpFileLabel() {
        QFETCH(QByteArray, home);
        QFETCH(QString, shown);
        const QByteArray savedHome = qgetenv("HOME");
        // HOME must be changed before the form is built, because the label gets its text during
        // construction. It is restored straight afterwards, ahead of the first QCOMPARE, since a
        // failing check leaves the function at once and would pass the changed value on to later
        // tests.
        qputenv("HOME", home);
        Form1 form;
        qputenv("HOME", savedHome);
        QCOMPARE(form.lblFileDir->text(), shown);
        // The tooltip holds the full path in both cases, so nothing is lost when the label
        // shortens it.
        QCOMPARE(form.lblFileDir->toolTip(), QDir(QString::fromLocal8Bit(home)).filePath("QZ_Dump.Txt"));
        // The limit is the width of Combo2, 1455 / 15 = 97 pixels, and not the label's own 105.
        QVERIFY(form.lblFileDir->fontMetrics().horizontalAdvance(shown) <= form.Combo2->width());
    }

    void colours() {
        QCOMPARE(m_form->Label2->palette().color(QPalette::Window), QColor(224, 224, 224));
        // A child widget does not paint its Window colour unless autoFillBackground is on, so the
        // colour checked above would have no effect without it.
        QVERIFY(m_form->Label2->autoFillBackground());
        QCOMPARE(m_form->Label2->frameShape(), QFrame::Box);
        // A line edit paints its field in the Base colour, so this box is checked on another role
        // than the labels.
        QCOMPARE(m_form->txtSTATUS->palette().color(QPalette::Base), QColor(224, 224, 224));
        QCOMPARE(m_form->lblCRstatus->palette().color(QPalette::Window), QColor(192, 255, 255));
        QVERIFY(m_form->lblCRstatus->autoFillBackground());
        // The mask leaves just the horizontal bit, so the vertical alignment may be anything.
        QCOMPARE(m_form->lblCRstatus->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(m_form->txtCRstatus->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // Caption boxes: borderless, on the button face, black text, typeable, passed by the Tab key.
    void captionBoxes_data() {
        // The values are wrapped in Qt::Alignment because a column's type must match exactly, and
        // a bare Qt::AlignLeft has the type of the enum, not of the flags.
        QTest::addColumn<Qt::Alignment>("align");
        QTest::newRow("Text2") << Qt::Alignment(Qt::AlignLeft);
        QTest::newRow("Text3") << Qt::Alignment(Qt::AlignLeft);
        QTest::newRow("Text4") << Qt::Alignment(Qt::AlignRight);
        QTest::newRow("Text6") << Qt::Alignment(Qt::AlignLeft);
        QTest::newRow("Text7") << Qt::Alignment(Qt::AlignRight);
    }
    void captionBoxes() {
        QFETCH(Qt::Alignment, align);
        // Asking for a QLineEdit also checks the class: a control of this name but another type
        // gives nullptr.
        auto *box = m_form->findChild<QLineEdit *>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(box);
        QVERIFY(!box->hasFrame());
        QVERIFY(!box->isReadOnly());
        // A click still puts the cursor in the box, but Tab skips it. That is why these five boxes
        // are missing from the expected tab order further down.
        QCOMPARE(box->focusPolicy(), Qt::ClickFocus);
        // With the same colour for the field and the button face, and no frame, the box looks like
        // a plain label.
        QCOMPARE(box->palette().color(QPalette::Base), box->palette().color(QPalette::Button));
        QCOMPARE(box->palette().color(QPalette::Text), QColor(Qt::black));
        QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask, align);
    }

    // Labels lie below the windowed controls they overlap; lblFileDir is covered by Combo2.
    void labelsLieBelowWindowedControls() {
        // Qt paints siblings in the order of the parent's child list, later ones on top, so an
        // index in that list serves as the stacking height.
        for (QLabel *label : m_form->findChildren<QLabel *>()) {
            const QObjectList siblings = label->parentWidget()->children();
            const qsizetype labelIndex = siblings.indexOf(label);
            for (QObject *o : siblings) {
                auto *other = qobject_cast<QWidget *>(o);
                // Skips objects that are not widgets, pairs of labels and controls that do not
                // touch the label, since their order cannot be seen or is not fixed by this rule.
                if (!other || qobject_cast<QLabel *>(other) ||
                    !other->geometry().intersects(label->geometry()))
                    continue;
                QVERIFY2(siblings.indexOf(other) > labelIndex,
                         qPrintable(label->objectName() + " lies above " + other->objectName()));
            }
        }
        // The label covers x 496 to 600 and y 8 to 24, so its centre is (548, 16), well inside
        // Combo2.
        const QPoint centre = m_form->lblFileDir->geometry().center();
        QWidget *top = m_form->childAt(centre);
        // childAt() returns the innermost widget, which for an editable combo box can be the line
        // edit inside it, so a descendant of Combo2 counts too.
        QVERIFY(top == m_form->Combo2 || m_form->Combo2->isAncestorOf(top));
    }

    // Where windowed controls overlap, the later row of the layout lies above the earlier one.
    void overlapsFollowTheRowOrder_data() {
        // Some of these overlaps are tiny: Text6 ends at x = 144 and Combo3 starts at 136, but
        // txtListenPort and cmdConnect share just the column x = 152. Moving one of them by a
        // pixel can make its row fail.
        QTest::addColumn<QString>("below");
        QTest::addColumn<QString>("above");
        QTest::newRow("Combo3 over Text6") << "Text6"
                                           << "Combo3";
        QTest::newRow("txtIP over txtSTATUS") << "txtSTATUS"
                                              << "txtIP";
        QTest::newRow("txtListenPort over cmdConnect") << "cmdConnect"
                                                       << "txtListenPort";
        QTest::newRow("SSTab1 over Image1") << "Image1"
                                            << "SSTab1";
    }
    void overlapsFollowTheRowOrder() {
        QFETCH(QString, below);
        QFETCH(QString, above);
        QWidget *lower = control(below), *upper = control(above);
        // Proves that the pair really overlaps. Without an overlap the order below would mean
        // nothing.
        QVERIFY(lower->geometry().intersects(upper->geometry()));
        const QObjectList siblings = lower->parentWidget()->children();
        // Both must have the same parent: a control from another container gets index -1 here and
        // fails the check.
        QVERIFY(siblings.indexOf(lower) < siblings.indexOf(upper));
    }

    void tabOrderStartsAtExitAndFollowsTheLayout() {
        // The order is not that of the positions on the screen: CmdPageMode[1] comes before [0],
        // opt8x16 before opt12x24 and CmdCR2 before CmdCR1. Hidden controls such as File1 keep
        // their places, so do not sort or shorten the list.
        const QList<QWidget *> expected{
            m_form->Command2,      m_form->File1,          m_form->SSTab1,         m_form->Dir1,
            m_form->CmdDefBitmap,  m_form->OpenFile,       m_form->Drive1,         m_form->Combo1,
            m_form->Combo2,        m_form->CmdPrnBitmap,   m_form->PrintReceipt,   m_form->PrintRecepit1,
            m_form->List1,         m_form->CmdPageMode[1], m_form->CmdPageMode[0], m_form->CmdBar1,
            m_form->CmdClsBitmap,  m_form->Command3,       m_form->txtListenPort,  m_form->txtIP,
            m_form->txtSTATUS,     m_form->cmdConnect,     m_form->CmdBar2,        m_form->CmdBar3,
            m_form->comboCodePage, m_form->Combo3,         m_form->CmdBar4,        m_form->comboInterChars,
            m_form->cmdBAR_QR,     m_form->Text1,          m_form->opt512,         m_form->opt576,
            m_form->opt8x16,       m_form->opt12x24,       m_form->cmdBAR_PDF417,  m_form->CmdCR2,
            m_form->CmdCR1,        m_form->txtCRstatus,    m_form->cmdASBON,       m_form->cmdASBOFF};
        // Walk the focus chain once round (hidden controls included), naming each stop by the control it
        // belongs to.
        QList<QWidget *> visited;
        // The focus chain is a ring that also holds containers and inner widgets. The walk may
        // start anywhere on it, and it ends on coming back to the exit button.
        QWidget *w = m_form->Command2;
        do {
            // Climbs to the nearest listed control, so the line edit inside a combo box counts as
            // the combo box. A control on a tab page that is not in the list climbs to SSTab1; if
            // it takes the Tab key, it adds an unexpected stop and fails the comparison.
            QWidget *owner = w;
            while (owner && !expected.contains(owner))
                owner = owner->parentWidget();
            // A control's own hidden parts (the tab strip's scroll arrows) are no stops.
            const bool tabStop =
                (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !(w != owner && w->isHidden());
            // Neighbouring parts of one control count as a single stop. If another control came
            // between them, the owner would appear twice and the lists would differ.
            if (owner && tabStop && (visited.isEmpty() || visited.last() != owner))
                visited << owner;
            w = w->nextInFocusChain();
        } while (w != m_form->Command2);
        QCOMPARE(visited, expected);
        QCOMPARE(m_form->focusWidget(), m_form->Command2);
    }

    // Button captions break at spaces only, never after the hyphen of "NV-Image".
    void wrapCaption_data() {
        // The room is given as a text and measured in the button's font, so the rows hold no pixel
        // widths that would depend on the font.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("widthOf"); // the room is this text's width
        QTest::addColumn<QString>("wrapped");
        QTest::newRow("fits whole, spaces kept") << " Print  NV-Image"
                                                 << " Print  NV-Image"
                                                 << " Print  NV-Image";
        // The room is just wide enough for a break after the hyphen, which a plain word wrap could
        // take. The expected result moves "NV-Image" to the next line whole, and the space at the
        // break becomes the line break.
        QTest::newRow("breaks before the hyphenated word") << "Clear defined NV-Image"
                                                           << "Clear defined NV-"
                                                           << "Clear defined\nNV-Image";
        QTest::newRow("several lines") << "Print Receipt with PreLogo"
                                       << "Print Receipt with"
                                       << "Print Receipt with\nPreLogo";
        QTest::newRow("given line break kept") << "2D BarCode \nQR code"
                                               << "2D BarCode "
                                               << "2D BarCode \nQR code";
        // No word is cut, even when it is wider than the room: "BarCode" stays whole in a space
        // measured for "Bar" and sticks out.
        QTest::newRow("word wider than the room") << "BarCode Cod128"
                                                  << "Bar"
                                                  << "BarCode\nCod128";
    }
    void wrapCaption() {
        QFETCH(QString, caption);
        QFETCH(QString, widthOf);
        QFETCH(QString, wrapped);
        const QFontMetrics metrics(m_form->CmdClsBitmap->font());
        // The leading :: is needed because the test slot has the same name and would hide the
        // function under test.
        QCOMPARE(::wrapCaption(caption, metrics, metrics.horizontalAdvance(widthOf)), wrapped);
    }

    // Every caption can be read whole in the control that shows it.
    void captionsFit_data() {
        // The rows come from the live window, so a new named button or line edit, or a label with
        // text, is covered without a change here. This works because initTestCase() has already
        // built the window.
        QTest::addColumn<QString>("name");
        // captionsFit() looks controls up by name, so parts without a name are left out.
        for (auto *b : m_form->findChildren<QAbstractButton *>())
            if (!b->objectName().isEmpty())
                QTest::newRow(qPrintable(b->objectName())) << b->objectName();
        for (auto *l : m_form->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                QTest::newRow(qPrintable(l->objectName())) << l->objectName();
        for (auto *e : m_form->findChildren<QLineEdit *>())
            if (!e->objectName().isEmpty())
                QTest::newRow(qPrintable(e->objectName())) << e->objectName();
        // Group boxes are not collected above. This one is added by hand since the others have an
        // empty title in controls_data().
        QTest::newRow("Frame1") << QStringLiteral("Frame1");
    }
    void captionsFit() {
        QFETCH(QString, name);
        QWidget *w = control(name);
        QVERIFY(w);
        const QString text = captionOf(w);
        const QFontMetrics metrics(w->font());
        QRect room = w->contentsRect();
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            // The style decides how much of a button is left for text after its border and
            // margins, so the room is asked from the style and not taken from the whole widget.
            QStyleOptionButton option;
            option.initFrom(b);
            room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        } else if (auto *r = qobject_cast<QRadioButton *>(w)) {
            QStyleOptionButton option;
            option.initFrom(r);
            // For a radio button this rectangle leaves out the round indicator, whose width the
            // caption cannot use.
            room = r->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, r);
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            // The title lies outside the contents rectangle, so its room is worked out here: one
            // line high and 16 pixels narrower than the box, which is 305 - 16 = 289 for Frame1.
            room = QRect(0, 0, g->width() - 16, metrics.height());
        }
        // Wrapped lines must fit whole; a single line needs its glyphs, not its line box, in the room.
        const bool wraps = qobject_cast<QPushButton *>(w);
        // Push button captions are wrapped to the room first. No word wrap flag is passed, so the
        // measured text breaks just at the line breaks it already contains.
        QRect needed = metrics.boundingRect(room, Qt::AlignCenter,
                                            wraps ? ::wrapCaption(text, metrics, room.width()) : text);
        // A height of up to one line spacing plus a pixel means a single line. It is then measured
        // by its glyphs, because a low control, such as a label of 17 pixels, can show the text
        // whole although the line box is higher. Two lines exceed the limit and keep their full
        // height.
        if (needed.height() <= metrics.lineSpacing() + 1)
            needed.setHeight(metrics.tightBoundingRect(text).height());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("\"%1\" needs %2x%3, has %4x%5")
                                .arg(text)
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
