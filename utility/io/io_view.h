#pragma once
// What the I/O layer shows the user, implemented by the window: the caption (progress texts),
// the status line and message boxes. The I/O layer never sees a widget.
#include "io/messages.h"

#include <QString>

class IoView {
public:
    virtual ~IoView() = default;
    virtual QString caption() const = 0;
    virtual void setCaption(const QString &caption) = 0;
    virtual void setStatusLine(const QString &text) = 0;
    virtual MessageSink &messages() const = 0;
};
