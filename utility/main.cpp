// QZ-BMP: the test utility for ESC/POS receipt printers. One window; everything behind it is
// put together by QzBmp.
#include "window/qzbmp.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {
// With QZ_BMP_QUIT_AFTER_SHOW set, the program ends right after the window's first paint, so
// a script can time the whole process from start to the window shown.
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
    QzBmp utility;
    if (qEnvironmentVariableIsSet("QZ_BMP_QUIT_AFTER_SHOW"))
        utility.form().installEventFilter(new QuitAfterFirstPaint(&app));
    utility.form().show();
    return app.exec();
}
