#pragma once
// The one message sink of the tests: it records each box instead of showing it.
#include "io/messages.h"

#include <QStringList>

class RecordingSink : public MessageSink {
public:
    void show(const QString &text, const QString &title) override { record(text, title); }
    bool askYesNo(const QString &text, const QString &title) override {
        record(text, title);
        return answer;
    }
    QStringList shown; // "title|text" per box
    QStringList texts; // the text alone per box
    bool answer = true;

private:
    void record(const QString &text, const QString &title) {
        shown << title + QLatin1Char('|') + text;
        texts << text;
    }
};
