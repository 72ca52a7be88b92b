#pragma once
// Cash drawer kicks (jobs/drawer_jobs.h) with the window's Qt types.
#include "jobs/drawer_jobs.h"
#include "jobs_qt/qt_bytes.h"

namespace Drawer {

inline QByteArray kickJob(int drawer) {
    return jobs::toQt(jobs::Drawer::kickJob(drawer));
}

} // namespace Drawer
