#pragma once
// A push button whose caption wraps onto several lines when it is wider than the button, as
// the window's narrow buttons ("Print Receipt with PreLogo") need. text() stays the caption.
#include <QPushButton>

class WrappingButton : public QPushButton {
    Q_OBJECT
public:
    WrappingButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};
