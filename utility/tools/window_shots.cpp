// Takes screenshots of the utility's window as the screen shows it: one per tab page, then the
// window after picking the ports "TCP/IP" and "FILE" and after pressing "Open File".
// Run it on a real display (scripts/screenshot.sh starts Xvfb for it).
// Usage: qzbmp_window_shots OUTPUT_FOLDER
#include "window/qzbmp.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

namespace {
bool shoot(QWidget &window, const QString &file) {
    QTest::qWait(300); // let the window manager and the paint settle
    const QPixmap shot =
        window.screen()->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
                                    window.frameGeometry().width(), window.frameGeometry().height());
    const bool saved = shot.save(file);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
    return saved;
}
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QzBmp utility;
    Form1 &form = utility.form();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;

    bool ok = true;
    for (int tab = 0; tab < form.SSTab1->count(); ++tab) {
        form.SSTab1->setCurrentIndex(tab);
        ok &= shoot(form, out.filePath(QStringLiteral("window-tab%1.png").arg(tab)));
    }
    // What picking the ports "TCP/IP" and "FILE" and pressing "Open File" bring up, through the
    // window's own handlers.
    form.SSTab1->setCurrentIndex(0);
    for (const char *port : {"TCP/IP", "FILE"}) {
        const int index = form.Combo1->findText(QString::fromLatin1(port));
        form.Combo1->setCurrentIndex(index);
        emit form.Combo1->activated(index);
        const QString name = QString::fromLatin1(port).toLower().remove(QLatin1Char('/'));
        ok &= shoot(form, out.filePath(QStringLiteral("window-port-%1.png").arg(name)));
    }
    form.OpenFile->click();
    ok &= shoot(form, out.filePath(QStringLiteral("window-open-file.png")));
    return ok ? 0 : 1;
}
