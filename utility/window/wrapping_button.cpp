/*
 * Paints a push button in the widget's own style but lays out the caption itself: the paint
 * handler asks the style for the contents area, wraps the caption to that width and draws the
 * result, so the line breaks follow the button's current size and font.
 */
#include "window/wrapping_button.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

QString wrapCaption(const QString &caption, const QFontMetrics &metrics, int width) {
    QStringList lines;
    for (const QString &paragraph : caption.split(QLatin1Char('\n'))) {
        if (metrics.horizontalAdvance(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        QString line;
        for (const QString &word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // The first word is taken unmeasured, so an over-wide word fills its own line with no
            // blank line before it. At width 100, words of 60 and 50 exceed the limit together, so
            // the second starts a new line.
            if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
                line = longer;
            } else {
                lines << line;
                line = word;
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

void WrappingButton::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Draws only the frame and background; the full button control would also paint the unwrapped
    // caption.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QRect textArea = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // The pressed shift moves the area without resizing it, so the line breaks stay put during a
    // click.
    if (isDown())
        textArea.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    painter.drawItemText(textArea, Qt::AlignCenter | Qt::TextShowMnemonic, option.palette, isEnabled(),
                         wrapCaption(text(), fontMetrics(), textArea.width()), QPalette::ButtonText);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
