#pragma once
// A push button whose caption wraps onto several lines when it is wider than the button, as
// the window's narrow buttons ("Print Receipt with PreLogo") need. text() stays the caption.
#include <QPushButton>

class QFontMetrics;

// Breaks a caption into lines no wider than `width`, at spaces only (never inside a word such
// as "NV-Image"); line breaks already in the caption are kept. A word wider than `width` gets a
// line of its own.
QString wrapCaption(const QString &caption, const QFontMetrics &metrics, int width);

class WrappingButton : public QPushButton {
    Q_OBJECT
public:
    WrappingButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};
