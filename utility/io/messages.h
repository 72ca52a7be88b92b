#pragma once
// The one seam through which the utility shows message boxes. The window uses the real
// (modal) sink; tests install a recording sink so no dialog ever blocks them.
#include <QString>

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A box with an OK button only. The default title is the application title.
    virtual void show(const QString &text, const QString &title = QStringLiteral("Bitmora")) = 0;
    // A box with Yes and No buttons; true for Yes.
    virtual bool askYesNo(const QString &text, const QString &title) = 0;
};
