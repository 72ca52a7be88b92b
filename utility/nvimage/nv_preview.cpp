/*
 * Turns image blocks into one-bit pictures and shows them in a panel, one entry under the other.
 * setEntries stores the entries and has layOut work out their rectangles and the panel's size;
 * paintEvent then only draws at those places. The rectangle lists run parallel to m_entries and
 * are read by the same index, so the entries must not change without a new layOut.
 */
#include "nvimage/nv_preview.h"

#include "qzcommon/fsq_block.h"

#include <QPainter>

namespace nvimage {

QImage blockImage(const QByteArray &block) {
    qz::common::DotPicture dots;
    if (!qz::common::dotsOfBlock(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                 std::size_t(block.size()), dots) ||
        dots.width == 0 || dots.height == 0)
        return {};
    QImage image(int(dots.width), int(dots.height), QImage::Format_Mono);
    if (image.isNull())
        return {};
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // A new QImage holds uninitialised memory and the loop below only sets bits, so every dot has
    // to start as white.
    image.fill(0);
    // A row's bits run from the left, the leftmost dot in the high bit.
    for (std::uint32_t y = 0; y < dots.height; ++y) {
        // Taken anew for each row because QImage pads its rows to whole 32-bit words.
        uchar *line = image.scanLine(int(y));
        // The source holds one byte per dot, row after row, while the picture packs eight dots
        // into a byte: x = 10 goes to byte 10 >> 3 = 1 with the bit 0x80 >> 2 = 0x20.
        const std::uint8_t *row = dots.dots.data() + std::size_t(y) * dots.width;
        for (std::uint32_t x = 0; x < dots.width; ++x)
            if (row[x])
                line[x >> 3] |= uchar(0x80 >> (x & 7));
    }
    return image;
}

} // namespace nvimage

namespace {
constexpr int kMargin = 6;
constexpr int kGap = 10; // between entries
const QColor kFrame(128, 128, 128);
const QColor kNote(160, 0, 0);
} // namespace

NvPreviewPanel::NvPreviewPanel(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NvPreviewPanel"));
    layOut();
}

void NvPreviewPanel::setEntries(const QList<Entry> &entries) {
    m_entries = entries;
    // Has to come before updateGeometry, which leads to sizeHint being asked again, and that
    // returns the m_size set here.
    layOut();
    updateGeometry();
    update();
}

// Entries run down the panel like images down the paper: caption, note, then the picture in a
// one-pixel frame that lies outside its dots.
void NvPreviewPanel::layOut() {
    m_captionRects.clear();
    m_noteRects.clear();
    m_pictureRects.clear();
    const int line = fontMetrics().height();
    int top = kMargin;
    int width = 0;
    for (const Entry &entry : m_entries) {
        const int textWidth = qMax(fontMetrics().horizontalAdvance(entry.caption),
                                   fontMetrics().horizontalAdvance(entry.note));
        m_captionRects << QRect(kMargin, top, textWidth, line);
        top += line;
        // An entry without a note still adds an empty rectangle, as one without a picture does
        // below, to keep the indexes in step.
        m_noteRects << (entry.note.isEmpty() ? QRect() : QRect(kMargin, top, textWidth, line));
        top += entry.note.isEmpty() ? 0 : line;
        QRect picture;
        if (!entry.picture.isNull()) {
            // Leaves one blank row and one row for the frame. With top = 21 a picture 64 dots high
            // covers rows 23 to 86, its frame lies on rows 22 and 87, and top moves on to 88.
            picture = QRect(QPoint(kMargin + 1, top + 2), entry.picture.size());
            top = picture.bottom() + 2;
        }
        m_pictureRects << picture;
        width = qMax(width, qMax(textWidth, picture.width() + 2));
        top += kGap;
    }
    m_size = QSize(width + 2 * kMargin, top);
}

void NvPreviewPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (m_entries.isEmpty()) {
        painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), Qt::AlignLeft | Qt::TextWordWrap,
                         tr("The listed files appear here dot for dot, as the printer will print them."));
        return;
    }
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(m_captionRects[i], Qt::AlignLeft | Qt::AlignVCenter, entry.caption);
        if (!entry.note.isEmpty()) {
            painter.setPen(kNote);
            painter.drawText(m_noteRects[i], Qt::AlignLeft | Qt::AlignVCenter, entry.note);
        }
        if (entry.picture.isNull())
            continue;
        const QRect picture = m_pictureRects[i];
        painter.setPen(kFrame);
        painter.drawRect(picture.adjusted(-1, -1, 0, 0)); // the pen's line lies just outside the dots
        painter.drawImage(picture.topLeft(), entry.picture);
    }
}
