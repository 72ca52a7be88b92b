#pragma once
// Reading the number a list or port text begins with (jobs/leading_number.h), for Qt text.
#include "jobs/leading_number.h"
#include "jobs_qt/qt_bytes.h"

inline double leadingNumber(const QString &text) {
    return jobs::leadingNumber(jobs::fromQt(text));
}
