#pragma once
// The page-mode samples of the "Print Test" page: index 0 turned by 90 degrees with a fixed
// item list, index 1 turned by 180 degrees with the receipt preview and NV image 1.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace PageMode {

struct Input {
    QString model;    // text of the model list
    qint16 pi = 0;    // receipt counter (shown as Pi + 1)
    int cpl = 42;     // characters per line (index 1 date line)
    QByteArray text1; // the preview as the box holds it, CR LF line ends
    QDateTime now;
};

// The job of button `index`; only 0 and 1 have one.
std::optional<QByteArray> job(int index, const Input &in);

} // namespace PageMode
