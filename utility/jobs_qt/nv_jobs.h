#pragma once
// The NV image page's job builders (jobs/nv_jobs.h) with the window's Qt types.
#include "jobs/nv_jobs.h"
#include "jobs_qt/qt_bytes.h"

namespace nvimage {

using jobs::nvimage::maxImages;

inline QByteArray printJob(int listed) {
    return jobs::toQt(jobs::nvimage::printJob(listed));
}
inline QByteArray clearJob() {
    return jobs::toQt(jobs::nvimage::clearJob());
}

} // namespace nvimage
