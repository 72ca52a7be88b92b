// Takes screenshots of the utility's window as the screen shows it: one per tab page, one with
// the "TCP/IP Settings" group and the dump-file label shown, one with the file browsers shown.
// Run it on a real display (scripts/screenshot.sh starts Xvfb for it).
// Usage: qzbmp_window_shots OUTPUT_FOLDER
#include "window/qzbmp.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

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
    // What the port choices "TCP/IP" and "FILE" and the "Open File" button bring up.
    form.SSTab1->setCurrentIndex(0);
    form.Frame1->show();
    form.Combo2->hide();
    form.lblFileDir->show();
    form.Drive1->show();
    form.Dir1->show();
    form.File1->show();
    ok &= shoot(form, out.filePath(QStringLiteral("window-shown-on-demand.png")));
    return ok ? 0 : 1;
}
