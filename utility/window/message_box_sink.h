#pragma once
// The real MessageSink: modal message boxes over the window.
#include "io/messages.h"

class QWidget;

class MessageBoxSink : public MessageSink {
public:
    explicit MessageBoxSink(QWidget *owner) : m_owner(owner) {}
    void show(const QString &text, const QString &title) override;
    bool askYesNo(const QString &text, const QString &title) override;

private:
    QWidget *m_owner;
};
