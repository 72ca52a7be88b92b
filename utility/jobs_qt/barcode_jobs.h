/*
 * Gives Qt code the barcode jobs as QByteArray. The bytes come from jobs::Barcode and are
 * converted on the way out with toQt, while data going in passes through fromQt first; no command
 * is put together here. The page functions convert on each call, the command constants once.
 */
#pragma once
// The barcode test page builders (jobs/barcode_jobs.h) with the window's Qt types.
#include "jobs/barcode_jobs.h"
#include "jobs_qt/qt_bytes.h"

#include <optional>

namespace Barcode {

inline QByteArray code39Page() { return jobs::toQt(jobs::Barcode::code39Page()); }
inline QByteArray code128Page() { return jobs::toQt(jobs::Barcode::code128Page()); }
inline QByteArray code93Page() { return jobs::toQt(jobs::Barcode::code93Page()); }
inline QByteArray ean13Page() { return jobs::toQt(jobs::Barcode::ean13Page()); }
inline QByteArray qrJob() { return jobs::toQt(jobs::Barcode::qrJob()); }
inline QByteArray pdf417Job() { return jobs::toQt(jobs::Barcode::pdf417Job()); }

// Being inline, these are one object for the whole program, however many source files include the
// header.
inline const QByteArray QR_Model = jobs::toQt(jobs::Barcode::QR_Model);
inline const QByteArray QR_CellSize = jobs::toQt(jobs::Barcode::QR_CellSize);
inline const QByteArray QR_Level = jobs::toQt(jobs::Barcode::QR_Level);
inline const QByteArray QR_Print = jobs::toQt(jobs::Barcode::QR_Print);
inline const QByteArray PDF_ModuleWidth = jobs::toQt(jobs::Barcode::PDF_ModuleWidth);
inline const QByteArray PDF_RowHeight = jobs::toQt(jobs::Barcode::PDF_RowHeight);
inline const QByteArray PDF_Level = jobs::toQt(jobs::Barcode::PDF_Level);
inline const QByteArray PDF_Options = jobs::toQt(jobs::Barcode::PDF_Options);
inline const QByteArray PDF_Print = jobs::toQt(jobs::Barcode::PDF_Print);

inline std::optional<QByteArray> QRStoreHeader(const QByteArray &data) {
    const auto header = jobs::Barcode::QRStoreHeader(jobs::fromQt(data));
    // An absent header stays absent instead of turning into an empty array, so the caller must
    // test the result before using it. The explicit optional type gives both branches a common
    // type.
    return header ? std::optional<QByteArray>(jobs::toQt(*header)) : std::nullopt;
}
inline std::optional<QByteArray> PDF417StoreHeader(const QByteArray &data) {
    const auto header = jobs::Barcode::PDF417StoreHeader(jobs::fromQt(data));
    return header ? std::optional<QByteArray>(jobs::toQt(*header)) : std::nullopt;
}

} // namespace Barcode
