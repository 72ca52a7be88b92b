#include "window/form1.h"

#include "window/message_box_sink.h"
#include "window/wrapping_button.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <utility>

namespace {

// Positions and sizes are kept in twips, the unit the layout was drawn in: 15 twips per pixel.
QRect twips(int left, int top, int width, int height) {
    auto px = [](int t) { return qRound(t / 15.0); };
    return {px(left), px(top), px(width), px(height)};
}

// The drawing fonts mapped to metric-compatible free faces.
QFont face(const char *family, qreal points) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
QFont calibri(qreal points) {
    return face("Carlito", points);
}
QFont arial(qreal points) {
    return face("Liberation Sans", points);
}
QFont courierNew(qreal points) {
    QFont font = face("Liberation Mono", points);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

const QColor kBlue(0, 0, 255);
const QColor kStatusGrey(224, 224, 224);
const QColor kDrawerCyan(192, 255, 255);

void setTextColour(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(role, colour);
    w->setPalette(p);
}

void setBackground(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

template <typename W> W *place(W *w, const char *name, const QRect &geometry, const QFont &font) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    w->setFont(font);
    return w;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QRect &geometry,
                    const QFont &font) {
    return place<QPushButton>(new WrappingButton(caption, parent), name, geometry, font);
}

// A text box gets its font before its text: a box made with its text lays the text out in the
// parent's font at once, and again in its own, loading a font the window never shows.
QLineEdit *lineEdit(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                    const QFont &font) {
    auto *box = place(new QLineEdit(parent), name, geometry, font);
    box->setText(text);
    return box;
}

// A caption box: a borderless text box on the button face, used as a caption. It still takes
// typed text when clicked, but the Tab key passes it by.
QLineEdit *captionBox(QWidget *parent, const char *name, const QString &caption, const QRect &geometry,
                      const QFont &font, Qt::Alignment align = Qt::AlignLeft) {
    auto *box = lineEdit(parent, name, caption, geometry, font);
    box->setFrame(false);
    box->setTextMargins(0, 0, 0, 0);
    box->setAlignment(align | Qt::AlignVCenter);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    p.setColor(QPalette::Text, Qt::black);
    box->setPalette(p);
    box->setFocusPolicy(Qt::ClickFocus);
    box->setCursorPosition(0);
    return box;
}

QLineEdit *textBox(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                   const QFont &font) {
    auto *box = lineEdit(parent, name, text, geometry, font);
    box->setCursorPosition(0);
    return box;
}

// An editable drop-down list that, like the layout it follows, never adds typed text to its
// entries and never completes what is typed.
QComboBox *comboBox(QWidget *parent, const char *name, const QStringList &entries, const QString &text,
                    const QRect &geometry) {
    auto *combo = place(new QComboBox(parent), name, geometry, calibri(10.2));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->addItems(entries);
    // The list's selection matches the text shown, so opening the list and pressing Enter keeps it.
    const int shown = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (shown >= 0)
        combo->setCurrentIndex(shown);
    else
        combo->setEditText(text);
    setTextColour(combo, kBlue);
    return combo;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption, const QRect &geometry,
              const QFont &font, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto *l = place(new QLabel(caption, parent), name, geometry, font);
    l->setAlignment(align);
    return l;
}

// Option buttons keep the small gap between circle and caption that their narrow places were
// measured with ("576" needs all of its 41 pixels).
class OptionButtonStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        if (metric == PM_RadioButtonLabelSpacing)
            return 4;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QRadioButton *option(QWidget *parent, const char *name, const QString &caption, const QRect &geometry,
                     bool selected, QStyle *style) {
    auto *o = place(new QRadioButton(caption, parent), name, geometry, calibri(10.2));
    o->setStyle(style);
    o->setChecked(selected);
    return o;
}

QFrame *optionGroup(QWidget *parent, const char *name, const QRect &geometry) {
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(geometry);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

QWidget *tabPage(QTabWidget *tabs, const QString &caption) {
    auto *page = new QWidget(tabs); // made inside the tab control, so its controls start in its font
    page->setObjectName(QStringLiteral("SSTab1Page%1").arg(tabs->count()));
    tabs->addTab(page, caption);
    return page;
}

// The dump file's path as the label shows it: the whole path where it fits in the room the
// baud rate list leaves (the label lies under that list and must not peek out beside it), else
// the path with the home folder written "~". The tooltip always holds the whole path.
void showDumpPath(QLabel *label, int room) {
    const QString path = QDir::toNativeSeparators(QDir::home().filePath(QStringLiteral("QZ_Dump.Txt")));
    label->setToolTip(path);
    const bool fits = label->fontMetrics().horizontalAdvance(path) <= room;
    label->setText(fits ? path : QStringLiteral("~/QZ_Dump.Txt"));
}

// The window's own pictures are PNG files built into the program. They are read as PNG and
// nothing else: a reader left to find the format itself first loads and asks every image
// format plugin installed (GIF, ICO, JPEG, ...), which cost the start-up more than the
// pictures themselves.
QPixmap builtInPicture(const QString &path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace

Form1::Form1(QWidget *parent)
    : QWidget(parent), m_defaultMessages(std::make_unique<MessageBoxSink>(this)),
      m_messages(m_defaultMessages.get()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Bitmora V3.0.0.0"));
    setWindowIcon(QIcon(builtInPicture(QStringLiteral(":/pictures/icon.png"))));
    setFont(arial(9.6));
    setFixedSize(696, 540);
    buildLayout();
}

Form1::~Form1() = default;

void Form1::setStatusLine(const QString &text) {
    Label2->setText(text);
}

JobTarget Form1::jobTarget() const {
    return {Combo1->currentText(), comboCodePage->currentText(), comboInterChars->currentText()};
}

TcpEndpoint Form1::tcpEndpoint() const {
    return {txtIP->text(), txtListenPort->text()};
}

void Form1::setMessageSink(MessageSink *sink) {
    m_messages = sink ? sink : m_defaultMessages.get();
}

void Form1::buildLayout() {
    const QFont c102 = calibri(10.2), c96 = calibri(9.6), c9 = calibri(9);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    // ---- The window: banner, port strip, TCP/IP group, HELP and EXIT, tab control, status ----
    Image1 = place(new QLabel(this), "Image1", QRect(0, 0, 265, 136), font());
    Image1->setPixmap(builtInPicture(QStringLiteral(":/pictures/banner.png")));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lblFileDir = label(this, "lblFileDir", QString(), twips(7440, 120, 1575, 255), font());

    Label2 = label(this, "Label2", QString(), twips(120, 7800, 10215, 300), arial(7.8),
                   Qt::AlignLeft | Qt::AlignVCenter);
    Label2->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label2->setLineWidth(1);
    setBackground(Label2, kStatusGrey);

    Frame1 = place(new QGroupBox(QStringLiteral("TCP/IP Settings"), this), "Frame1",
                   twips(4320, 480, 4575, 1335), c102);
    Frame1->hide();
    cmdConnect = button(Frame1, "cmdConnect", QStringLiteral("CONNECT"), twips(2280, 840, 1215, 375), c96);
    txtSTATUS = textBox(Frame1, "txtSTATUS", QString(), twips(3000, 360, 1275, 330), c9);
    setBackground(txtSTATUS, kStatusGrey);
    txtIP = textBox(Frame1, "txtIP", QStringLiteral("192.168.0.100"), twips(1320, 360, 1695, 360), c96);
    setTextColour(txtIP, kBlue);
    txtListenPort = textBox(Frame1, "txtListenPort", QStringLiteral("9100"), twips(1320, 840, 975, 360), c96);
    setTextColour(txtListenPort, kBlue);
    Label3 = label(Frame1, "Label3", QStringLiteral("Listen Port:"), twips(240, 840, 1095, 255), c96);
    Label1 = label(Frame1, "Label1", QStringLiteral("IP Address:"), twips(240, 360, 1215, 255), c102);

    Command3 = button(this, "Command3", QStringLiteral("HELP"), twips(9000, 720, 1335, 615), c102);
    Combo2 = comboBox(this, "Combo2", {"115200", "38400", "19200", "9600", "4800"}, QStringLiteral("115200"),
                      twips(7440, 120, 1455, 348));
    showDumpPath(lblFileDir, Combo2->width());
    Combo1 = comboBox(this, "Combo1", {"TCP/IP", "LPT1",  "LPT2",  "LPT3",  "FILE",  "USB",  "COM1", "COM2",
                                       "COM3",   "COM4",  "COM5",  "COM6",  "COM7",  "COM8", "COM9", "COM10",
                                       "COM11",  "COM12", "COM13", "COM14", "COM15", "COM16"},
                      QStringLiteral("COM1"), twips(6000, 120, 1335, 348));
    Text3 = captionBox(this, "Text3", QStringLiteral("Port Settings:"), twips(4560, 120, 1335, 360), c102);
    Command2 = button(this, "Command2", QStringLiteral("EXIT"), twips(9000, 120, 1335, 615), c102);

    SSTab1 = place(new QTabWidget(this), "SSTab1", twips(120, 1920, 10185, 5805), c102);
    SSTab1->setAutoFillBackground(true); // the tab strip covers the banner's lowest rows
    buildOpenFilePage(tabPage(SSTab1, QStringLiteral("Open File")));
    buildDefinePage(tabPage(SSTab1, QStringLiteral("Define NV-Image")));
    buildPrintTestPage(tabPage(SSTab1, QStringLiteral("Print Test")));
    buildBarCodePage(tabPage(SSTab1, QStringLiteral("Bar Code")));
    buildStatusPage(tabPage(SSTab1, QStringLiteral("CR / Status Back")));
    SSTab1->setCurrentIndex(0);

    // Labels lie below every windowed control they overlap (lblFileDir under Combo2).
    for (QLabel *l : findChildren<QLabel *>())
        l->lower();

    chainTabOrder();
    Command2->setFocus();
}

// Controls on the tab pages are placed relative to the page area below the tab strip.
void Form1::buildOpenFilePage(QWidget *page) {
    const QFont c102 = calibri(10.2), c96 = calibri(9.6), c9 = calibri(9);
    OpenFile = button(page, "OpenFile", QStringLiteral("Open File"), twips(8640, 195, 1335, 615), c102);
    Text2 = captionBox(page, "Text2", QStringLiteral("BMP File:"), twips(240, 315, 975, 360), c96);
    List1 = place(new QListWidget(page), "List1", twips(1200, 195, 7335, 480), c9);
    setTextColour(List1, kBlue);
    Drive1 = place(new QComboBox(page), "Drive1", twips(1200, 4275, 3375, 312), c9);
    Dir1 = place(new QTreeView(page), "Dir1", twips(1200, 1035, 3375, 2952), c9);
    File1 = place(new QListView(page), "File1", twips(4680, 1035, 3855, 3528), c9);
    for (QWidget *browser :
         {static_cast<QWidget *>(Drive1), static_cast<QWidget *>(Dir1), static_cast<QWidget *>(File1)})
        browser->hide();
}

void Form1::buildDefinePage(QWidget *page) {
    const QFont c102 = calibri(10.2);
    CmdDefBitmap =
        button(page, "CmdDefBitmap", QStringLiteral("Define NV-Image"), twips(3480, 315, 1695, 615), c102);
    CmdPrnBitmap =
        button(page, "CmdPrnBitmap", QStringLiteral(" Print  NV-Image"), twips(3480, 1275, 1695, 615), c102);
    CmdClsBitmap = button(page, "CmdClsBitmap", QStringLiteral("Clear defined NV-Image"),
                          twips(3480, 2280, 1695, 615), c102);
    // The page's empty lower part, below the buttons and as wide as the page: a line of 576
    // dots fits at one screen pixel per dot.
    picPreview = place(new QScrollArea(page), "picPreview", twips(240, 3060, 9660, 2280), calibri(9));
    picPreview->setWidgetResizable(true);
    picPreview->setFocusPolicy(Qt::NoFocus); // no new stop in the page's Tab order
}

void Form1::buildPrintTestPage(QWidget *page) {
    const QFont c102 = calibri(10.2);
    auto *optionStyle = new OptionButtonStyle;
    optionStyle->setParent(this);
    Frame2 = place(new QGroupBox(page), "Frame2", twips(240, 120, 7935, 1455), font());
    Text6 = captionBox(Frame2, "Text6", QStringLiteral("Printer:"), twips(1320, 240, 855, 360), c102);
    Combo3 = comboBox(Frame2, "Combo3",
                      {"QZ4100", "QZ3350", "QZ3240", "QZ3170", "QZ2460", "QZ2530", "QZ1720", "QZ1650",
                       "QZ1310", "KW/RB 3\" Printer", "KW/RB 2\" Printer"},
                      QStringLiteral("QZ4100"), twips(2040, 240, 2775, 348));
    Text4 = captionBox(Frame2, "Text4", QStringLiteral("Code Page :"), twips(720, 600, 1215, 360), c102,
                       Qt::AlignRight);
    comboCodePage = comboBox(Frame2, "comboCodePage", {}, QString(), twips(2040, 600, 2775, 348));
    Text7 = captionBox(Frame2, "Text7", QStringLiteral("International chars :"), twips(120, 1080, 1815, 240),
                       c102, Qt::AlignRight);
    comboInterChars = comboBox(Frame2, "comboInterChars", {}, QString(), twips(2040, 960, 2775, 348));

    frmDPL = optionGroup(Frame2, "frmDPL", twips(4920, 240, 2895, 495));
    Label4 = label(frmDPL, "Label4", QStringLiteral("DPL :"), twips(0, 120, 855, 255), c102, Qt::AlignRight);
    opt512 = option(frmDPL, "opt512", QStringLiteral("512"), twips(960, 120, 735, 255), true, optionStyle);
    opt576 = option(frmDPL, "opt576", QStringLiteral("576"), twips(2040, 120, 615, 255), false, optionStyle);

    frmFonts = optionGroup(Frame2, "frmFonts", twips(4920, 840, 2895, 495));
    Label5 =
        label(frmFonts, "Label5", QStringLiteral("Fonts :"), twips(0, 120, 855, 255), c102, Qt::AlignRight);
    opt12x24 =
        option(frmFonts, "opt12x24", QStringLiteral("12x24"), twips(960, 120, 975, 255), true, optionStyle);
    opt8x16 =
        option(frmFonts, "opt8x16", QStringLiteral("8x16"), twips(2040, 120, 735, 255), false, optionStyle);

    Text1 = place(new QPlainTextEdit(page), "Text1", twips(240, 1635, 7935, 3615), courierNew(9));
    PrintReceipt =
        button(page, "PrintReceipt", QStringLiteral("Print Receipt"), twips(8400, 435, 1455, 615), c102);
    PrintRecepit1 = button(page, "PrintRecepit1", QStringLiteral("Print Receipt with PreLogo"),
                           twips(8400, 1275, 1455, 615), c102);
    CmdPageMode[0] = button(page, "CmdPageMode(0)", QStringLiteral("Page Print L90degree"),
                            twips(8400, 2115, 1455, 615), c102);
    CmdPageMode[1] = button(page, "CmdPageMode(1)", QStringLiteral("Page Print 180degree"),
                            twips(8400, 2955, 1455, 615), c102);
}

void Form1::buildBarCodePage(QWidget *page) {
    const QFont c102 = calibri(10.2);
    CmdBar1 = button(page, "CmdBar1", QStringLiteral("BarCode Cod39"), twips(3720, 315, 1575, 615), c102);
    CmdBar2 = button(page, "CmdBar2", QStringLiteral("BarCode Cod128"), twips(3720, 1275, 1575, 615), c102);
    CmdBar3 = button(page, "CmdBar3", QStringLiteral("BarCode Code93"), twips(3720, 2235, 1575, 615), c102);
    CmdBar4 = button(page, "CmdBar4", QStringLiteral("BarCode EAN13"), twips(3720, 3195, 1575, 615), c102);
    cmdBAR_QR =
        button(page, "cmdBAR_QR", QStringLiteral("2D BarCode \nQR code"), twips(5880, 315, 1575, 615), c102);
    cmdBAR_PDF417 = button(page, "cmdBAR_PDF417", QStringLiteral("2D BarCode PDF417"),
                           twips(5880, 1275, 1575, 615), c102);
}

void Form1::buildStatusPage(QWidget *page) {
    const QFont c96 = calibri(9.6);
    CmdCR1 = button(page, "CmdCR1", QStringLiteral("CR1 Open"), twips(1440, 360, 1575, 615), c96);
    CmdCR2 = button(page, "CmdCR2", QStringLiteral("CR2 Open"), twips(1440, 1320, 1575, 615), c96);
    Label6 = label(page, "Label6", QStringLiteral("CR Status :"), twips(1440, 2280, 1335, 255), c96);
    lblCRstatus =
        label(page, "lblCRstatus", QString(), twips(1440, 2640, 1575, 375), calibri(11.4), Qt::AlignCenter);
    setBackground(lblCRstatus, kDrawerCyan);
    cmdASBON = button(page, "cmdASBON", QStringLiteral("ASB ON"), twips(3840, 360, 1575, 615), c96);
    cmdASBOFF = button(page, "cmdASBOFF", QStringLiteral("ASB OFF"), twips(6120, 360, 1575, 615), c96);
    Label7 =
        label(page, "Label7", QStringLiteral("Printer Status Hisory:"), twips(3720, 1200, 1815, 255), c96);
    txtCRstatus = place(new QPlainTextEdit(page), "txtCRstatus", twips(3600, 1440, 5055, 3855), c96);
    txtCRstatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// The Tab key visits the controls in the layout's focus order; EXIT comes first and holds the
// focus when the window opens. Caption boxes, labels and frames are left out. The tab control
// takes part through its tab strip: naming the tab control itself would carry every control on
// its pages along with it.
void Form1::chainTabOrder() {
    const std::pair<int, QWidget *> order[] = {
        {0, Command2},       {1, File1},           {2, SSTab1->tabBar()}, {3, Dir1},
        {4, CmdDefBitmap},   {5, OpenFile},        {6, Drive1},           {8, Combo1},
        {9, Combo2},         {10, CmdPrnBitmap},   {11, PrintReceipt},    {12, PrintRecepit1},
        {14, List1},         {15, CmdPageMode[1]}, {16, CmdPageMode[0]},  {17, CmdBar1},
        {22, CmdClsBitmap},  {23, Command3},       {25, txtListenPort},   {26, txtIP},
        {28, txtSTATUS},     {29, cmdConnect},     {30, CmdBar2},         {31, CmdBar3},
        {34, comboCodePage}, {36, Combo3},         {39, CmdBar4},         {41, comboInterChars},
        {43, cmdBAR_QR},     {44, Text1},          {47, opt512},          {48, opt576},
        {50, opt8x16},       {51, opt12x24},       {53, cmdBAR_PDF417},   {55, CmdCR2},
        {56, CmdCR1},        {57, txtCRstatus},    {61, cmdASBON},        {62, cmdASBOFF},
    };
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
}
