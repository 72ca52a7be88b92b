// QZ-BMP: the test utility for ESC/POS receipt printers. One window; everything behind it is
// put together by QzBmp.
#include "window/qzbmp.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {
// QZ_BMP_QUIT_AFTER_SHOW lets a script time the whole process from start to the window up.
// Any value ends the program at the first turn of its event loop after the window was shown:
// the point a bare Qt window's start is timed to (show(), then one turn of the loop), so the
// two compare like with like. The value "paint" waits for the window's first paint as well.
enum class QuitAfter { Never, Shown, FirstPaint };

QuitAfter quitAfterFromEnvironment() {
    if (!qEnvironmentVariableIsSet("QZ_BMP_QUIT_AFTER_SHOW"))
        return QuitAfter::Never;
    return qgetenv("QZ_BMP_QUIT_AFTER_SHOW") == "paint" ? QuitAfter::FirstPaint : QuitAfter::Shown;
}

class QuitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
};
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Accessibility starts before the window is built rather than at its first widget event. On
    // X11 that connects the session bus, and with no bus address set libdbus first forks to try
    // to start a bus: the fork and its copy-on-write cost less while the process is still small.
    QAccessible::isActive();
    QzBmp utility;
    const QuitAfter quitAfter = quitAfterFromEnvironment();
    if (quitAfter == QuitAfter::FirstPaint)
        utility.form().installEventFilter(new QuitAfterFirstPaint(&app));
    utility.form().show();
    if (quitAfter == QuitAfter::Shown)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
