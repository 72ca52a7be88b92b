#include "window/list_picks.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

ListPicks::ListPicks(QComboBox *combo) : QObject(combo) {
    combo->installEventFilter(this);
    connect(combo, &QComboBox::activated, this, [this](int index) {
        if (!m_typedTextEnds)
            emit picked(index);
    });
}

bool ListPicks::eventFilter(QObject *, QEvent *event) {
    bool endsTyping = false;
    if (event->type() == QEvent::FocusOut)
        endsTyping = static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason;
    else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        endsTyping = key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    if (endsTyping) {
        // Qt matches the typed text while this event is delivered; the flag outlives it only
        // until the event loop runs again.
        m_typedTextEnds = true;
        QTimer::singleShot(0, this, [this] { m_typedTextEnds = false; });
    }
    return false;
}
