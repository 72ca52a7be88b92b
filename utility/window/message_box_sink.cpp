/*
 * Shows each message in a modal box over the owner window and returns once the user has answered.
 */
#include "window/message_box_sink.h"

#include <QMessageBox>

void MessageBoxSink::show(const QString &text, const QString &title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, m_owner);
    box.exec();
}

bool MessageBoxSink::askYesNo(const QString &text, const QString &title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    box.setDefaultButton(QMessageBox::Yes);
    // Enter picks Yes; Escape counts as No, giving false.
    return box.exec() == QMessageBox::Yes;
}
