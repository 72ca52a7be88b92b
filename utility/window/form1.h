#pragma once
// Form1: the utility's one window. It owns the controls (each with its name as objectName);
// the behaviour behind the controls lives in the controllers of window/ and nvimage/, which
// attach to the window's controls. It is the I/O layer's view: caption, status line, boxes.
#include "io/io_view.h"
#include "io/job_target.h"

#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QTreeView;

class Form1 : public QWidget, public IoView {
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    // ---- Controls placed directly on the window ----
    QTimer *Timer1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QPushButton *Command3 = nullptr; // HELP
    QComboBox *Combo2 = nullptr;     // baud rate
    QComboBox *Combo1 = nullptr;     // port
    QLineEdit *Text3 = nullptr;      // caption box "Port Settings:"
    QPushButton *Command2 = nullptr; // EXIT
    QTabWidget *SSTab1 = nullptr;
    QLabel *lblFileDir = nullptr; // dump file path
    QLabel *Image1 = nullptr;     // product banner
    QLabel *Label2 = nullptr;     // status line

    // ---- Inside Frame1 "TCP/IP Settings" ----
    QPushButton *cmdConnect = nullptr;
    QLineEdit *txtSTATUS = nullptr;
    QLineEdit *txtIP = nullptr;
    QLineEdit *txtListenPort = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label1 = nullptr;

    // ---- Tab 0 "Open File" ----
    QPushButton *OpenFile = nullptr;
    QLineEdit *Text2 = nullptr;   // caption box "BMP File:"
    QListWidget *List1 = nullptr; // chosen BMP, PNG and JPEG files
    QComboBox *Drive1 = nullptr;  // mounted volumes
    QTreeView *Dir1 = nullptr;    // directory tree
    QListView *File1 = nullptr;   // BMP, PNG and JPEG files of Dir1

    // ---- Tab 1 "Define NV-Image" ----
    QPushButton *CmdDefBitmap = nullptr;
    QPushButton *CmdPrnBitmap = nullptr;
    QPushButton *CmdClsBitmap = nullptr;
    QScrollArea *picPreview = nullptr; // the listed files as they will print (NvPreviewController)

    // ---- Tab 2 "Print Test" ----
    QGroupBox *Frame2 = nullptr;
    QPlainTextEdit *Text1 = nullptr; // receipt preview
    QPushButton *PrintReceipt = nullptr;
    QPushButton *PrintRecepit1 = nullptr;
    std::array<QPushButton *, 2> CmdPageMode{}; // objectNames "CmdPageMode(0)", "CmdPageMode(1)"
    QLineEdit *Text6 = nullptr;
    QComboBox *Combo3 = nullptr; // printer model
    QLineEdit *Text4 = nullptr;
    QComboBox *comboCodePage = nullptr;
    QLineEdit *Text7 = nullptr;
    QComboBox *comboInterChars = nullptr;
    QFrame *frmDPL = nullptr;
    QFrame *frmFonts = nullptr;
    QLabel *Label4 = nullptr;
    QRadioButton *opt512 = nullptr;
    QRadioButton *opt576 = nullptr;
    QLabel *Label5 = nullptr;
    QRadioButton *opt12x24 = nullptr;
    QRadioButton *opt8x16 = nullptr;

    // ---- Tab 3 "Bar Code" ----
    QPushButton *CmdBar1 = nullptr;
    QPushButton *CmdBar2 = nullptr;
    QPushButton *CmdBar3 = nullptr;
    QPushButton *CmdBar4 = nullptr;
    QPushButton *cmdBAR_QR = nullptr;
    QPushButton *cmdBAR_PDF417 = nullptr;

    // ---- Tab 4 "CR / Status Back" ----
    QPushButton *CmdCR1 = nullptr;
    QPushButton *CmdCR2 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *lblCRstatus = nullptr;
    QPushButton *cmdASBON = nullptr;
    QPushButton *cmdASBOFF = nullptr;
    QLabel *Label7 = nullptr;
    QPlainTextEdit *txtCRstatus = nullptr;

    // ---- What the I/O layer shows ----
    QString caption() const override { return windowTitle(); }
    void setCaption(const QString &caption) override { setWindowTitle(caption); }
    void setStatusLine(const QString &text) override;
    MessageSink &messages() const override { return *m_messages; }
    void setMessageSink(MessageSink *sink); // tests install a recording sink; nullptr restores the real one

    // ---- Values read from the controls for the I/O layer ----
    // The port, code page and character set lists as they read now.
    JobTarget jobTarget() const;
    // txtIP and txtListenPort.
    TcpEndpoint tcpEndpoint() const;

private:
    void buildLayout();
    void buildOpenFilePage(QWidget *page);
    void buildDefinePage(QWidget *page);
    void buildPrintTestPage(QWidget *page);
    void buildBarCodePage(QWidget *page);
    void buildStatusPage(QWidget *page);
    void chainTabOrder();
    std::unique_ptr<MessageSink> m_defaultMessages;
    MessageSink *m_messages = nullptr;
};
