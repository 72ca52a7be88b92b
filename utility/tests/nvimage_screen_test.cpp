// The NV image preview on a real X server (a private Xvfb display), read back with ImageMagick's
// `import -window root`, against the FS q blocks that "Define NV-Image" writes into a plain file
// used as the port, with the real printer library:
// - the program itself (build/bin/QZ-BMP), driven with xdotool: Open File, a BMP and a PNG
//   chosen with double-clicks, the Define NV-Image page; the screen must show each block's
//   dots exactly;
// - the same window in this process, for what needs a hand inside: the dots per line 576 and a
//   darkness threshold set in the library.
// Skipped (exit code 77) only where Xvfb, import or xdotool is missing.
#include "nvimage/nv_file_browser.h"
#include "nvimage/nv_image_controller.h"
#include "nvimage/nv_preview.h"
#include "nvimage/nv_preview_controller.h"
#include "recording_sink.h"
#include "window/qzbmp.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QFileSystemModel>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <dlfcn.h>

namespace {

// The FS q message DefBitmap wrote: 1C 71 n, then n blocks.
QList<QByteArray> blocksOf(const QByteArray &message) {
    QList<QByteArray> blocks;
    if (message.size() < 3 || message[0] != 0x1c || message[1] != 0x71)
        return blocks;
    qsizetype at = 3;
    for (int i = 0; i < quint8(message[2]); ++i) {
        if (at + 4 > message.size())
            return {};
        const auto *b = reinterpret_cast<const uchar *>(message.constData() + at);
        const qsizetype length = 4 + qsizetype(8) * (b[0] | b[1] << 8) * (b[2] | b[3] << 8);
        blocks << message.mid(at, length);
        at += length;
    }
    return at == message.size() ? blocks : QList<QByteArray>{};
}

// A classic 24-bit BMP: a frame, a disc, text, and two grey fields either side of the default
// darkness threshold 143 (120 prints, 170 prints only at a higher threshold).
void writeBmp(const QString &path) {
    QImage image(150, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 149, 29);
    p.setBrush(Qt::black);
    p.drawEllipse(4, 4, 22, 22);
    p.fillRect(34, 4, 40, 10, QColor(120, 120, 120));
    p.fillRect(34, 16, 40, 10, QColor(170, 170, 170));
    p.setFont(QFont(QStringLiteral("Liberation Sans"), 12, QFont::Bold));
    p.drawText(QRect(80, 2, 66, 26), Qt::AlignCenter, QStringLiteral("QZ"));
    p.end();
    QVERIFY(image.save(path, "BMP"));
}

// A colour PNG wider than a line: gradients, a red field and black text.
void writePng(const QString &path) {
    QImage image(700, 50, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient across(0, 0, 700, 0);
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor(20, 40, 160));
    p.fillRect(image.rect(), across);
    p.fillRect(40, 6, 120, 38, QColor(200, 20, 20));
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("Liberation Sans"), 22, QFont::Bold));
    p.drawText(QRect(180, 0, 500, 50), Qt::AlignCenter, QStringLiteral("ACME 42"));
    p.end();
    QVERIFY(image.save(path, "PNG"));
}


// One xdotool command on the test's display; its output.
QByteArray xdo(const QStringList &args) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    xdotool.waitForFinished(10000);
    return xdotool.readAllStandardOutput();
}

void clickAt(QPoint p, int clicks = 1) {
    xdo({"mousemove", QString::number(p.x()), QString::number(p.y())});
    QTest::qWait(100);
    xdo({"click", "--repeat", QString::number(clicks), "--delay", "120", "1"});
    QTest::qWait(300);
}

// Row bands of dark pixels inside box, top to bottom: the text lines of a list.
QList<int> inkRowCentres(const QImage &screen, const QRect &box) {
    QList<int> centres;
    int start = -1;
    for (int y = box.top(); y <= box.bottom() + 1; ++y) {
        bool ink = false;
        for (int x = box.left(); y <= box.bottom() && x <= box.right() && !ink; ++x)
            ink = qGray(screen.pixel(x, y)) < 110;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            centres << (start + y - 1) / 2;
            start = -1;
        }
    }
    return centres;
}

// Where in box the screen shows exactly the dots (black dots dark, the others light); the
// places found, top to bottom.
QList<QPoint> placesShowing(const QImage &screen, const QImage &dots, const QRect &box) {
    QList<QPoint> found;
    for (int y = box.top(); y + dots.height() - 1 <= box.bottom(); ++y)
        for (int x = box.left(); x + dots.width() - 1 <= box.right(); ++x) {
            bool same = true;
            for (int dy = 0; same && dy < dots.height(); ++dy)
                for (int dx = 0; same && dx < dots.width(); ++dx)
                    same = (qGray(screen.pixel(x + dx, y + dy)) < 128) == (dots.pixel(dx, dy) == qRgb(0, 0, 0));
            if (same)
                found << QPoint(x, y);
        }
    return found;
}
} // namespace

class NvImageScreenTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_shots = QDir::currentPath(); // where the screenshots stay
    RecordingSink m_sink;
    std::unique_ptr<QzBmp> m_bmp;
    Form1 *m_form = nullptr;

    NvPreviewPanel &panel() { return m_bmp->nvImages().preview().panel(); }

    QImage screenshot(const QString &name) {
        const QString file = QDir(m_shots).filePath(QStringLiteral("nvimage_screen_test-%1.png").arg(name));
        QProcess import;
        import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        if (!import.waitForFinished(30000) || import.exitCode() != 0)
            return {};
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    // Chooses a file the way a technician does, with the X server's mouse: Open File, then a
    // double-click in File1.
    void choose(const QString &name) {
        clickAt(m_form->OpenFile->mapToGlobal(m_form->OpenFile->rect().center()));
        auto *files = static_cast<QFileSystemModel *>(m_form->File1->model());
        QTRY_COMPARE(files->rowCount(m_form->File1->rootIndex()), 2);
        const QModelIndex index = files->index(m_dir.filePath(name));
        QVERIFY(index.isValid());
        QTRY_VERIFY(m_form->File1->visualRect(index).isValid()); // laid out
        const QPoint where = m_form->File1->visualRect(index).center();
        clickAt(m_form->File1->viewport()->mapToGlobal(where), 2);
        QTRY_VERIFY(!m_form->File1->isVisible());
    }

    void showTab(int index) {
        QTabBar *tabs = m_form->SSTab1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        QCOMPARE(m_form->SSTab1->currentIndex(), index);
    }

    // Defines the list into a plain file used as the port; the blocks it holds.
    QList<QByteArray> defineIntoFile() {
        const QString port = m_dir.filePath(QStringLiteral("port.bin"));
        QFile(port).open(QIODevice::WriteOnly);
        m_form->Combo1->setCurrentText(port);
        m_sink = RecordingSink();
        QTest::mouseClick(m_form->CmdDefBitmap, Qt::LeftButton);
        if (m_sink.texts.size() != 1 || !m_sink.texts.first().startsWith(QLatin1String("Define --> 2 ")))
            qWarning() << "definition said" << m_sink.texts;
        QFile written(port);
        written.open(QIODevice::ReadOnly);
        return blocksOf(written.readAll());
    }

    // Every dot of the block is on the screen where the panel drew its picture: black dots
    // dark, others light. Returns the number of screen pixels that differ.
    int differences(const QImage &screen, const QImage &dots, QPoint at) {
        int wrong = 0;
        for (int y = 0; y < dots.height(); ++y)
            for (int x = 0; x < dots.width(); ++x) {
                const QPoint p = at + QPoint(x, y);
                const bool dark = screen.rect().contains(p) && qGray(screen.pixel(p)) < 128;
                wrong += dark != (dots.pixel(x, y) == qRgb(0, 0, 0));
            }
        return wrong;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        writeBmp(m_dir.filePath(QStringLiteral("logo.bmp")));
        writePng(m_dir.filePath(QStringLiteral("logo.png")));
        QVERIFY(QDir::setCurrent(m_dir.path())); // Open File starts in the current directory
        m_bmp = std::make_unique<QzBmp>(&m_sink, QStringLiteral(QZ_LIBRARY_DIR));
        m_form = &m_bmp->form();
        m_form->move(0, 0);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form));
        if (!m_bmp->library().hasImageExports())
            QFAIL("the printer library in " QZ_LIBRARY_DIR " has no image exports");
    }
    void cleanupTestCase() { m_bmp.reset(); }

    // The program as a technician starts it, driven through the X server alone.
    void programShowsWhatItSends() {
        m_form->hide();
        const QString port = m_dir.filePath(QStringLiteral("program-port.bin"));
        QFile(port).open(QIODevice::WriteOnly);
        QProcess program;
        program.setWorkingDirectory(m_dir.path()); // Open File starts in the current directory
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QZ_LIBRARY_DIR "/QZ-BMP"));
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&] {
            program.terminate();
            if (!program.waitForFinished(5000))
                program.kill();
            program.waitForFinished(5000);
        });

        // Its window, and where the controls of this process's twin window lie in it.
        QPoint origin(-1, -1);
        for (int tries = 0; tries < 100 && origin.x() < 0; ++tries) {
            const QList<QByteArray> ids =
                xdo({"search", "--onlyvisible", "--pid", QString::number(program.processId())}).split('\n');
            for (const QByteArray &id : ids) {
                const QByteArray shell = xdo({"getwindowgeometry", "--shell", QString::fromLatin1(id.trimmed())});
                QMap<QString, int> g;
                for (const QString &line : QString::fromLatin1(shell).split('\n'))
                    if (line.contains('='))
                        g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
                if (g.value(QStringLiteral("WIDTH")) == m_form->width() &&
                    g.value(QStringLiteral("HEIGHT")) == m_form->height())
                    origin = QPoint(g.value(QStringLiteral("X")), g.value(QStringLiteral("Y")));
            }
            if (origin.x() < 0)
                QTest::qWait(100);
        }
        QVERIFY2(origin.x() >= 0, "the program's window did not appear");
        QTest::qWait(500);
        const auto place = [&](QWidget *w) { return QRect(origin + w->mapTo(m_form, QPoint(0, 0)), w->size()); };

        // Open File; the rows of File1 are the two pictures (port files and others are hidden).
        clickAt(place(m_form->OpenFile).center());
        const QRect files = place(m_form->File1).adjusted(2, 2, -18, -2);
        QList<int> rows;
        for (int tries = 0; tries < 50 && rows.size() < 2; ++tries) {
            QTest::qWait(200);
            rows = inkRowCentres(screenshot(QStringLiteral("program-files")), files);
        }
        QCOMPARE(rows.size(), 2); // logo.bmp, logo.png
        clickAt({files.left() + 30, rows[0]}, 2);
        clickAt(place(m_form->OpenFile).center());
        QTest::qWait(700);
        clickAt({files.left() + 30, rows[1]}, 2);

        // The Define NV-Image page, then the definition into the plain file.
        QTabBar *tabs = m_form->SSTab1->tabBar();
        clickAt(place(tabs).topLeft() + tabs->tabRect(1).center());
        clickAt(place(m_form->Combo1->lineEdit()).center());
        xdo({"key", "ctrl+a"});
        xdo({"type", "--delay", "5", port});
        clickAt(place(m_form->CmdDefBitmap).center());
        QList<QByteArray> sent;
        for (int tries = 0; tries < 100 && sent.size() != 2; ++tries) {
            QTest::qWait(100);
            QFile written(port);
            if (written.open(QIODevice::ReadOnly))
                sent = blocksOf(written.readAll());
        }
        QCOMPARE(sent.size(), 2);
        const QImage bmpDots = nvimage::blockImage(sent[0]), pngDots = nvimage::blockImage(sent[1]);
        QCOMPARE(pngDots.width(), 512); // the PNG scaled down to the line

        // The screen shows both, one pixel per dot, the BMP above the PNG, in the preview (the
        // definition's message box stands above the preview, not over it).
        const QRect preview = place(m_form->picPreview);
        QList<QPoint> bmpAt, pngAt;
        for (int tries = 0; tries < 20 && (bmpAt.size() != 1 || pngAt.size() != 1); ++tries) {
            QTest::qWait(tries ? 500 : 0);
            const QImage screen = screenshot(QStringLiteral("program-define"));
            bmpAt = placesShowing(screen, bmpDots, preview);
            pngAt = placesShowing(screen, pngDots, preview);
        }
        QVERIFY2(bmpAt.size() == 1 && pngAt.size() == 1,
                 qPrintable(QStringLiteral("the screen shows the BMP's block %1 times and the PNG's %2 times")
                                .arg(bmpAt.size())
                                .arg(pngAt.size())));
        QVERIFY(bmpAt.first().y() + bmpDots.height() < pngAt.first().y());
        xdo({"key", "Return"}); // the definition's message box
    }

    void previewOnScreenIsWhatDefBitmapSends_data() {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("threshold"); // set through the library's setColor; -1: left alone
        QTest::newRow("512 dots, threshold 143") << false << -1;
        QTest::newRow("576 dots, threshold 200") << true << 200;
    }
    void previewOnScreenIsWhatDefBitmapSends() {
        QFETCH(bool, wide);
        QFETCH(int, threshold);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form));
        if (m_form->List1->count() == 0) {
            choose(QStringLiteral("logo.bmp"));
            choose(QStringLiteral("logo.png"));
        }
        QCOMPARE(m_form->List1->count(), 2);
        showTab(2);
        QTest::mouseClick(wide ? m_form->opt576 : m_form->opt512, Qt::LeftButton);
        if (threshold >= 0) {
            const QByteArray path = QFileInfo(m_bmp->library().libraryPath()).absoluteFilePath().toLocal8Bit();
            void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
            QVERIFY(handle);
            auto setColor = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle, "setColor"));
            QVERIFY(setColor);
            setColor(threshold);
            dlclose(handle);
        }
        showTab(1);

        const QList<QByteArray> sent = defineIntoFile();
        QCOMPARE(sent.size(), 2);
        const QImage bmpDots = nvimage::blockImage(sent[0]), pngDots = nvimage::blockImage(sent[1]);
        QCOMPARE(bmpDots.size(), QSize(152, 32));
        QCOMPARE(pngDots.width(), wide ? 576 : 512); // scaled down to the line
        QTRY_COMPARE(panel().entries().size(), 2);
        QTRY_COMPARE(panel().entries()[0].picture, bmpDots);
        QTRY_COMPARE(panel().entries()[1].picture, pngDots);

        for (int i = 0; i < 2; ++i) {
            const QRect where = panel().pictureRect(i);
            m_form->picPreview->ensureVisible(where.center().x(), where.center().y(), where.width() / 2 + 2,
                                              where.height() / 2 + 2);
            QTest::qWait(300); // drawn and on the X server
            const QImage screen = screenshot(QStringLiteral("%1-%2").arg(QTest::currentDataTag()).arg(i));
            QVERIFY2(!screen.isNull(), "import could not read the screen");
            const QImage &dots = i == 0 ? bmpDots : pngDots;
            const QPoint at = panel().mapToGlobal(where.topLeft());
            const int wrong = differences(screen, dots, at);
            QVERIFY2(wrong == 0, qPrintable(QStringLiteral("picture %1 at %2,%3: %4 of %5 screen pixels differ")
                                                .arg(i + 1)
                                                .arg(at.x())
                                                .arg(at.y())
                                                .arg(wrong)
                                                .arg(dots.width() * dots.height())));
        }
    }
};

// Starts a private Xvfb display for the window, or skips when there is none to start.
int main(int argc, char *argv[]) {
    for (const char *tool : {"Xvfb", "import", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("SKIP: %s is not installed\n", tool);
            return 77;
        }
    QProcess xvfb;
    // -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                       QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                       QStringLiteral("tcp")});
    QByteArray display;
    while (!display.contains('\n') && xvfb.waitForReadyRead(20000))
        display += xvfb.readAllStandardOutput();
    if (display.trimmed().isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", xvfb.readAllStandardError().constData());
        return 1;
    }
    qputenv("DISPLAY", ":" + display.trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        NvImageScreenTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    if (!xvfb.waitForFinished(5000))
        xvfb.kill();
    return result;
}

#include "nvimage_screen_test.moc"
