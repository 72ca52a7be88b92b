#pragma once
// Form1: the utility's one window. It owns the controls (each with its name as objectName)
// and the utility state record; the behaviour behind the controls lives in controllers of
// the io/, window/, jobs/ and nvimage/ folders, which attach to the window's controls.
#include <QByteArray>
#include <QString>
#include <QVariant>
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
class QTabWidget;
class QTimer;
class QTreeView;
class MessageSink;

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    // ---- Utility state record (variables that outlive one event) ----
    QString portName;    // the current port name
    QVariant nowState;   // empty, or the TCP socket state last shown (7 = connected)
    QByteArray rxBuffer; // status bytes received since the last decoding
    qint16 Pi = 0;       // receipt counter
    qint16 CPL = 0;      // characters per printed line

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
    QListWidget *List1 = nullptr; // chosen BMP files
    QComboBox *Drive1 = nullptr;  // mounted volumes
    QTreeView *Dir1 = nullptr;    // directory tree
    QListView *File1 = nullptr;   // *.BMP files of Dir1

    // ---- Tab 1 "Define NV-Image" ----
    QPushButton *CmdDefBitmap = nullptr;
    QPushButton *CmdPrnBitmap = nullptr;
    QPushButton *CmdClsBitmap = nullptr;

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

    // ---- Services shared by the controllers ----
    MessageSink &messages() const { return *m_messages; }
    void setMessageSink(MessageSink *sink); // tests install a recording sink; nullptr restores the real one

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
