#pragma once
// Keeps the NV image page's preview (picPreview) showing the files of List1 as the printer will
// print them: each file's FS q block comes from the printer library with the same rules the
// definition uses (BMP files by the classic rules and the library's darkness threshold, PNG
// and JPEG files dithered and scaled to the dots per line of the Print Test page). It is drawn
// again when the list or the dots per line change while the page is shown, and every time the
// page is shown (the files or the library's threshold may have changed meanwhile).
#include <QObject>
#include <QTimer>

class Form1;
class NvPreviewPanel;
class PrinterLibrary;

class NvPreviewController : public QObject {
    Q_OBJECT
public:
    NvPreviewController(Form1 &form, PrinterLibrary &library, QObject *parent = nullptr);

    NvPreviewPanel &panel() const { return *m_panel; }
    // Converts every listed file now (when the library is busy, tries again shortly).
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRefresh();
    int dotsPerLine() const;

    Form1 &m_form;
    PrinterLibrary &m_library;
    NvPreviewPanel *m_panel;
    QTimer m_timer;
};
