// The NV image preview on a real X server: the window runs on a private Xvfb display with the
// real printer library, a BMP and a PNG file are chosen through Open File, and the screen,
// read back with ImageMagick's `import -window root`, must show exactly the dots of the blocks
// that DefBitmap then writes into a plain file used as the port: for the dots per line 512 and
// 576 and after the library's darkness threshold changed. Skipped (exit code 77) only where
// Xvfb or import is missing.
#include "nvimage/nv_file_browser.h"
#include "nvimage/nv_image_controller.h"
#include "nvimage/nv_preview.h"
#include "nvimage/nv_preview_controller.h"
#include "recording_sink.h"
#include "window/qzbmp.h"

#include <QApplication>
#include <QComboBox>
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
    QImage image(150, 45, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 149, 44);
    p.setBrush(Qt::black);
    p.drawEllipse(5, 5, 34, 34);
    p.fillRect(46, 6, 30, 14, QColor(120, 120, 120));
    p.fillRect(46, 24, 30, 14, QColor(170, 170, 170));
    p.setFont(QFont(QStringLiteral("Liberation Sans"), 14, QFont::Bold));
    p.drawText(QRect(82, 5, 64, 34), Qt::AlignCenter, QStringLiteral("QZ"));
    p.end();
    QVERIFY(image.save(path, "BMP"));
}

// A colour PNG wider than a line: gradients, a red field and black text.
void writePng(const QString &path) {
    QImage image(700, 90, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient across(0, 0, 700, 0);
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor(20, 40, 160));
    p.fillRect(image.rect(), across);
    p.fillRect(40, 10, 120, 70, QColor(200, 20, 20));
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("Liberation Sans"), 30, QFont::Bold));
    p.drawText(QRect(180, 0, 500, 90), Qt::AlignCenter, QStringLiteral("ACME 42"));
    p.end();
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

class NvImageScreenTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    RecordingSink m_sink;
    std::unique_ptr<QzBmp> m_bmp;
    Form1 *m_form = nullptr;

    NvPreviewPanel &panel() { return m_bmp->nvImages().preview().panel(); }

    QImage screenshot(const QString &name) {
        const QString file = QDir::current().filePath(QStringLiteral("nvimage_screen_test-%1.png").arg(name));
        QProcess import;
        import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        if (!import.waitForFinished(30000) || import.exitCode() != 0)
            return {};
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    // Chooses a file the way a technician does: Open File, then a double-click in File1.
    void choose(const QString &name) {
        QTest::mouseClick(m_form->OpenFile, Qt::LeftButton);
        auto *files = static_cast<QFileSystemModel *>(m_form->File1->model());
        QTRY_COMPARE(files->rowCount(m_form->File1->rootIndex()), 2);
        const QModelIndex index = files->index(m_dir.filePath(name));
        QVERIFY(index.isValid());
        const QPoint where = m_form->File1->visualRect(index).center();
        QTest::mouseDClick(m_form->File1->viewport(), Qt::LeftButton, {}, where);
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

    void previewOnScreenIsWhatDefBitmapSends_data() {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("threshold"); // set through the library's setColor; -1: left alone
        QTest::newRow("512 dots, threshold 143") << false << -1;
        QTest::newRow("576 dots, threshold 200") << true << 200;
    }
    void previewOnScreenIsWhatDefBitmapSends() {
        QFETCH(bool, wide);
        QFETCH(int, threshold);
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
        QCOMPARE(bmpDots.size(), QSize(152, 48));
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
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
        std::puts("SKIP: Xvfb or ImageMagick's import is not installed");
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
