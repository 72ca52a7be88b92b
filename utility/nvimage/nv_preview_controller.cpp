/*
 * Keeps the preview panel in step with List1 and the chosen line width. Changes to either start a
 * zero-length timer through scheduleRefresh, and its timeout runs refresh, which rebuilds the
 * entries from the list and hands them to the panel together. While the page is hidden changes are
 * not followed up; the Show event caught by eventFilter starts the same timer. A busy library puts
 * the refresh off until a later timeout.
 */
#include "nvimage/nv_preview_controller.h"

#include "io/printer_library.h"
#include "jobs_qt/nv_jobs.h"
#include "nvimage/nv_preview.h"
#include "nvimage/nv_rules.h"
#include "window/form1.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollArea>

using namespace nvimage;

namespace {
// How long to wait before asking a busy library again (a definition is running).
constexpr int kBusyRetryMs = 200;

QString noConversionNote() {
    return QStringLiteral("No picture: this printer library cannot convert files for showing.");
}
} // namespace

NvPreviewController::NvPreviewController(Form1 &form, PrinterLibrary &library, QObject *parent)
    : QObject(parent), m_form(form), m_library(library), m_panel(new NvPreviewPanel) {
    // The scroll area takes ownership of the panel, which was made without a parent.
    m_form.picPreview->setWidget(m_panel);
    m_form.picPreview->installEventFilter(this);
    // Starting a running timer restarts it, so several changes made in one go, such as a number of
    // added rows, lead to a single refresh.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NvPreviewController::refresh);

    const QAbstractItemModel *list = m_form.List1->model();
    connect(list, &QAbstractItemModel::rowsInserted, this, &NvPreviewController::scheduleRefresh);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &NvPreviewController::scheduleRefresh);
    connect(list, &QAbstractItemModel::dataChanged, this, &NvPreviewController::scheduleRefresh);
    connect(list, &QAbstractItemModel::modelReset, this, &NvPreviewController::scheduleRefresh);
    connect(m_form.opt576, &QRadioButton::toggled, this, &NvPreviewController::scheduleRefresh);
}

// A hidden page is drawn when it is shown: nothing is converted for a preview nobody sees.
void NvPreviewController::scheduleRefresh() {
    if (m_form.picPreview->isVisible())
        m_timer.start(0);
}

bool NvPreviewController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_form.picPreview && event->type() == QEvent::Show)
        m_timer.start(0);
    // The event is only observed; the base class answers false, so the scroll area still handles
    // it.
    return QObject::eventFilter(watched, event);
}

int NvPreviewController::dotsPerLine() const {
    return m_form.opt576->isChecked() ? wideDotsPerLine : narrowDotsPerLine;
}

void NvPreviewController::refresh() {
    if (m_library.busy()) {
        m_timer.start(kBusyRetryMs);
        return;
    }
    const int dots = dotsPerLine();
    QList<NvPreviewPanel::Entry> entries;
    // Cleared at the first Unavailable answer, so the remaining rows get the same note without
    // asking the library again.
    bool convertible = true;
    for (int row = 0; row < m_form.List1->count(); ++row) {
        const QString path = m_form.List1->item(row)->text();
        NvPreviewPanel::Entry entry;
        entry.caption = QStringLiteral("%1  %2").arg(row + 1).arg(QFileInfo(path).fileName());
        // Rows count from 0, so row maxImages is the first one too many. It is listed with a note
        // but not converted.
        if (row >= maxImages) {
            entry.note = QStringLiteral("More than the %1 images a definition holds.").arg(maxImages);
        } else if (!convertible) {
            entry.note = noConversionNote();
        } else {
            // Uses the same conversionFor rules as registerImage, so that a PNG or JPEG file looks
            // here as it will be defined.
            const ImageBlock image = m_library.imageBlock(QFile::encodeName(path), conversionFor(path, dots));
            if (image.call == ImageBlock::Call::Busy) {
                // The entries built so far are dropped and the panel keeps its old ones; the next
                // timeout starts again from the first row.
                m_timer.start(kBusyRetryMs);
                return;
            }
            if (image.call == ImageBlock::Call::Unavailable) {
                convertible = false;
                entry.note = noConversionNote();
            } else if (image.result != 0) {
                entry.note = QStringLiteral("Cannot be defined: %1.").arg(imageProblem(image.result));
            } else {
                entry.picture = blockImage(image.block);
                if (entry.picture.isNull()) {
                    entry.note = QStringLiteral("No picture: the library gave no dots for it.");
                } else {
                    entry.caption += QStringLiteral("  %1 x %2 dots")
                                         .arg(entry.picture.width())
                                         .arg(entry.picture.height());
                    // Too wide a picture is still shown in full: with dots at 400, one of 416 gets
                    // the note and one of exactly 400 does not.
                    if (entry.picture.width() > dots)
                        entry.note = QStringLiteral("Wider than the %1 dots of a line.").arg(dots);
                }
            }
        }
        entries << entry;
    }
    m_panel->setEntries(entries);
}
