/*
 * Offers the code page lists and lookups to Qt code. Lists are converted to QStringList on the
 * first call and kept, while lookups turn their text back and leave the decision to
 * jobs::CodePages.
 */
#pragma once
// The code page and character set lists (jobs/code_pages.h) with the window's Qt types.
#include "jobs/code_pages.h"
#include "jobs_qt/qt_bytes.h"

namespace CodePages {

using jobs::CodePages::CodePagePrefixWidth;
using jobs::CodePages::InterCharsPrefixWidth;
using jobs::CodePages::JapanInterCharsIndex;
using jobs::CodePages::Katakana;

inline const QStringList &interCharSets() {
    // Static because the function returns a reference, which a local list would not outlive.
    static const QStringList list = jobs::toQt(jobs::CodePages::interCharSets());
    return list;
}
inline const QStringList &fullList() {
    static const QStringList list = jobs::toQt(jobs::CodePages::fullList());
    return list;
}
inline const QStringList &shortList() {
    static const QStringList list = jobs::toQt(jobs::CodePages::shortList());
    return list;
}
inline bool usesShortList(const QString &model) {
    return jobs::CodePages::usesShortList(jobs::fromQt(model));
}
inline const QStringList &listForModel(const QString &model) {
    // Chooses between the converted lists, as the result must refer to a QStringList; which models
    // get the short one is still decided in jobs::CodePages.
    return usesShortList(model) ? shortList() : fullList();
}
inline int codePageNumber(const QString &text) {
    return jobs::CodePages::codePageNumber(jobs::fromQt(text));
}
inline int interCharsNumber(const QString &text) {
    return jobs::CodePages::interCharsNumber(jobs::fromQt(text));
}

} // namespace CodePages
