/*
 * Shows a running printer in a window, with its pages joined into one scrolling picture beside a
 * text log. The printer runs on a second thread and hands over pages and event lines through two
 * callbacks, which copy the data and queue the widget update to the GUI thread. The callbacks are
 * set before that thread starts and cleared only after it has been joined. Either side can end the
 * other: closing the window stops the printer, and a printer that stops quits the application.
 */
#include "window.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

namespace vp {

namespace {

QImage toImage(const Dots &page) {
    QImage img(page.width, page.height, QImage::Format_Grayscale8);
    for (int y = 0; y < page.height; ++y) {
        // Each line is fetched by scanLine() because QImage pads rows to a multiple of 4 bytes.
        uchar *line = img.scanLine(y);
        const std::uint8_t *src = page.row(y);
        for (int x = 0; x < page.width; ++x)
            line[x] = src[x] ? 0 : 255;
    }
    return img;
}

// The roll: the last pages one under another, a grey gap where the paper was cut.
class PaperRoll : public QScrollArea {
public:
    explicit PaperRoll(QWidget *parent) : QScrollArea(parent), m_label(new QLabel) {
        m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_label->setText(tr("Waiting for a job..."));
        setWidget(m_label);
        setWidgetResizable(true);
        setBackgroundRole(QPalette::Dark);
    }
    // Redraws the whole roll for each page, on the GUI thread. The gap also follows the last page:
    // pages of 100 and 50 rows make a roll of 162.
    void addPage(const QImage &page) {
        m_pages.push_back(page);
        constexpr int kKeep = 12; // enough to scroll back over the last jobs, bounded memory
        while (m_pages.size() > kKeep)
            m_pages.erase(m_pages.begin());
        int w = 0, h = 0;
        for (const auto &p : m_pages) {
            w = std::max(w, p.width());
            h += p.height() + kGap;
        }
        QImage roll(w, h, QImage::Format_Grayscale8);
        roll.fill(160);
        QPainter painter(&roll);
        int y = 0;
        for (const auto &p : m_pages) {
            painter.drawImage(0, y, p);
            y += p.height() + kGap;
        }
        painter.end();
        m_label->setPixmap(QPixmap::fromImage(roll));
        // The scroll range grows only once the new pixmap has been laid out, so the jump to the
        // bottom waits for the event loop.
        QTimer::singleShot(0, this,
                           [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
    }

private:
    static constexpr int kGap = 6;
    QLabel *m_label;
    std::vector<QImage> m_pages;
};

} // namespace

int runWindow(LivePrinter &printer, int argc, char **argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("QZ virtual printer"));
    auto *split = new QSplitter(Qt::Horizontal);
    auto *roll = new PaperRoll(split);
    auto *log = new QPlainTextEdit(split);
    log->setReadOnly(true);
    log->setMaximumBlockCount(5000);
    log->setObjectName(QStringLiteral("eventLog"));
    roll->setObjectName(QStringLiteral("paperRoll"));
    split->addWidget(roll);
    split->addWidget(log);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // The whole width of the paper stays in view: the roll is never narrower than the paper
    // with its scroll bar, and the log gets the rest.
    const int rollWidth =
        printer.paperDots() + roll->verticalScrollBar()->sizeHint().width() + 2 * roll->frameWidth() + 8;
    roll->setMinimumWidth(rollWidth);
    split->setCollapsible(0, false);
    // Leaves the log at least 300 pixels.
    const int windowWidth = std::max(1000, rollWidth + 300);
    split->setSizes({rollWidth, windowWidth - rollWidth});
    window.setCentralWidget(split);
    window.resize(windowWidth, 700);

    // Runs on the serving thread, where widgets must not be touched. The page is a reference, so
    // it is converted before the call is queued.
    printer.onPage = [roll](const Dots &page, int) {
        const QImage img = toImage(page);
        QMetaObject::invokeMethod(
            roll, [roll, img] { roll->addPage(img); }, Qt::QueuedConnection);
    };
    printer.onEvent = [log](const std::string &line) {
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(
            log, [log, text] { log->appendPlainText(text); }, Qt::QueuedConnection);
    };
    std::thread serving([&printer, &app] {
        printer.run();
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    window.show();
    const int rc = app.exec();
    // Makes run() return, so the join can finish; it comes first because the thread may still be
    // serving when the window closes.
    printer.stop();
    serving.join();
    printer.onPage = nullptr;
    printer.onEvent = nullptr;
    return rc;
}

} // namespace vp
