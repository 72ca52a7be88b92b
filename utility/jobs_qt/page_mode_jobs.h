#pragma once
// The page-mode sample builders (jobs/page_mode_jobs.h) with the window's Qt types.
#include "jobs/page_mode_jobs.h"
#include "jobs_qt/qt_bytes.h"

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
inline std::optional<QByteArray> job(int index, const Input &in) {
    const auto bytes = jobs::PageMode::job(
        index, {jobs::fromQt(in.model), in.pi, in.cpl, jobs::fromQt(in.text1), jobs::fromQt(in.now)});
    if (!bytes)
        return std::nullopt;
    return jobs::toQt(*bytes);
}

} // namespace PageMode
