// The NV image preview without the window: an FS q image block turned into its dots (exact
// pixels, malformed blocks refused), and the panel drawing each picture dot for dot.
#include "nvimage/nv_preview.h"

#include <QPixmap>
#include <QtTest>

using nvimage::blockImage;

namespace {
// An FS q image block of x by y units of 8 dots whose data bytes are all 0 but those given
// (data index -> byte).
QByteArray block(int x, int y, const QList<QPair<int, quint8>> &bytes) {
    QByteArray out(4 + 8 * x * y, '\0');
    out[0] = char(x & 0xff);
    out[1] = char(x >> 8);
    out[2] = char(y & 0xff);
    out[3] = char(y >> 8);
    for (const auto &[index, value] : bytes)
        out[4 + index] = char(value);
    return out;
}

QList<QPoint> blackDots(const QImage &image) {
    QList<QPoint> dots;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(0, 0, 0))
                dots << QPoint(x, y);
            else if (image.pixel(x, y) != qRgb(255, 255, 255))
                dots << QPoint(-1, -1); // neither black nor white: never expected
    return dots;
}
} // namespace

class NvImagePreviewTest : public QObject {
    Q_OBJECT
private slots:
    void blockDots_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QPoint>>("black"); // every black dot, row by row
        // A 10 x 3 picture sits at the bottom of its 16 x 8 area: its top-left pixel is bit 0x04
        // of byte 0, its pixel (9, 2) bit 0x01 of byte 9.
        QTest::newRow("10x3 picture at the bottom")
            << block(2, 1, {{0, 0x04}, {9, 0x01}}) << QSize(16, 8) << QList<QPoint>{{0, 5}, {9, 7}};
        QTest::newRow("a column of two bytes, top dot in the high bit")
            << block(1, 2, {{0, 0x80}, {1, 0x01}, {15, 0x80}}) << QSize(8, 16)
            << QList<QPoint>{{0, 0}, {7, 8}, {0, 15}};
        QTest::newRow("every dot of one byte")
            << block(1, 1, {{3, 0xff}}) << QSize(8, 8)
            << QList<QPoint>{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}};
        QTest::newRow("X above 255 takes xH") << block(256, 1, {{2047, 0x01}}) << QSize(2048, 8)
                                              << QList<QPoint>{{2047, 7}};
        QTest::newRow("Y above 255 takes yH") << block(1, 256, {{255, 0x01}, {256, 0x80}}) << QSize(8, 2048)
                                              << QList<QPoint>{{1, 0}, {0, 2047}};
    }
    void blockDots() {
        QFETCH(QByteArray, block);
        QFETCH(QSize, size);
        QFETCH(QList<QPoint>, black);
        const QImage image = blockImage(block);
        QCOMPARE(image.size(), size);
        QCOMPARE(blackDots(image), black);
    }

    void malformedBlocksGiveNoPicture_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::newRow("shorter than its header") << QByteArray::fromHex("010001");
        QTest::newRow("one data byte short") << block(2, 1, {}).chopped(1);
        QTest::newRow("one data byte too many") << block(2, 1, {}) + '\0';
        QTest::newRow("no dots: 0 x 0") << QByteArray::fromHex("00000000");
        QTest::newRow("X 0 with data") << QByteArray::fromHex("0000010000000000000000");
    }
    void malformedBlocksGiveNoPicture() {
        QFETCH(QByteArray, block);
        QVERIFY(blockImage(block).isNull());
    }

    // The panel draws every picture at one screen pixel per dot, below its caption and note,
    // and a picture after an entry without one lands where the panel says.
    void panelDrawsDotForDot() {
        const QImage first = blockImage(block(3, 2, {{0, 0xaa}, {1, 0x55}, {23, 0xff}, {47, 0x81}}));
        const QImage second = blockImage(block(1, 1, {{0, 0xff}, {7, 0xf0}}));
        NvPreviewPanel panel;
        panel.setEntries({{"1  a.bmp", first, {}},
                          {"2  broken.png", {}, "Cannot be defined: missing, unreadable or not a regular file."},
                          {"3  b.png", second, "Wider than the 512 dots of a line."}});
        panel.resize(panel.sizeHint());
        const QImage shown = panel.grab().toImage();
        QCOMPARE(panel.pictureRect(1), QRect());
        for (int i : {0, 2}) {
            const QImage &picture = panel.entries()[i].picture;
            const QRect where = panel.pictureRect(i);
            QCOMPARE(where.size(), picture.size());
            QVERIFY(QRect(QPoint(0, 0), shown.size()).contains(where));
            QCOMPARE(shown.copy(where).convertToFormat(QImage::Format_RGB32),
                     picture.convertToFormat(QImage::Format_RGB32));
        }
        QVERIFY(panel.pictureRect(2).top() > panel.pictureRect(0).bottom());
    }
};

QTEST_MAIN(NvImagePreviewTest)
#include "nvimage_preview_test.moc"
