#pragma once
// What the NV image page shows of the files it will define: each file's FS q image block drawn
// dot for dot (one screen pixel per printer dot, black dots black), with its image number and
// name, or what keeps it from being defined.
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

namespace nvimage {

// The dots of one FS q image block (xL xH yL yH, then 8*X*Y bytes in columns of Y bytes, the
// top dot in the high bit) as an 8*X by 8*Y picture: index 1 (black) where the printer prints
// a dot, index 0 (white) elsewhere. A block whose length does not match its X and Y, or that
// holds no dots at all (X or Y 0), gives a null image.
QImage blockImage(const QByteArray &block);

} // namespace nvimage

class NvPreviewPanel : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString caption; // "1  logo.bmp  208 x 64 dots"
        QImage picture;  // null when the file gives no picture
        QString note;    // what is wrong, or worth knowing (wider than the paper)
    };

    explicit NvPreviewPanel(QWidget *parent = nullptr);

    void setEntries(const QList<Entry> &entries);
    const QList<Entry> &entries() const { return m_entries; }
    // Where entry i's picture is drawn, in the panel's coordinates (empty without a picture).
    QRect pictureRect(int i) const { return m_pictureRects.value(i); }

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void layOut();

    QList<Entry> m_entries;
    QList<QRect> m_captionRects;
    QList<QRect> m_noteRects;
    QList<QRect> m_pictureRects;
    QSize m_size;
};
