// The NV image page's builders and rules without the window: the print and clear jobs as
// exact bytes, list items, the registration number check, the baud rate and the texts.
#include "jobs_qt/nv_jobs.h"
#include "nvimage/nv_rules.h"

#include <QtTest>

using namespace nvimage;

namespace {
// One sample block of the print job, image number n.
QByteArray block(int n) {
    // Centre (ESC a 1), print NV image n with mode 0 (FS p n 0), then back to left alignment
    // before the sample text. The number is a single byte, so n must stay within 1 to 255: 255
    // gives ff, while 256 would wrap to 00.
    return QByteArray::fromHex("1b6101 1c70") + char(n) + QByteArray::fromHex("00 1b6100") +
           "*Lefting_AAAAAAAAAA*\r\n\r\n" + QByteArray::fromHex("1b6101") +
           "*Centering_BBBBBBBBB_Lefting + CRLF*" + QByteArray::fromHex("1b6100") + "\r\n" +
           "Centering_CCCCCCCCCC\r\nCentering_DDDDDDDDDD\r\n" + QByteArray::fromHex("1b6101") +
           "*Centering_XXXXXXXXXX+CRLF _Lefting*\r\n\r\n" + QByteArray::fromHex("1b6100") +
           "*Lefting_YYYYYYYYYY\r\n\r\n";
}
} // namespace

class NvImageRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Pins the first block as literal hex, independent of block(), which printJob() below uses to
    // build its expected bytes. A change to the job's text or commands has to be made both here
    // and in block().
    void firstPrintBlockExactBytes() {
        const QByteArray expected = QByteArray::fromHex(
            "1b61011c7001001b61002a4c656674696e675f414141414141414141412a0d0a0d0a1b61012a43656e74657269"
            "6e675f4242424242424242425f4c656674696e67202b2043524c462a1b61000d0a43656e746572696e675f4343"
            "43434343434343430d0a43656e746572696e675f444444444444444444440d0a1b61012a43656e746572696e67"
            "5f585858585858585858582b43524c46205f4c656674696e672a0d0a0d0a1b61002a4c656674696e675f595959"
            "595959595959590d0a0d0a");
        // Compared as hex so that a mismatch shows up as readable digits instead of control bytes.
        QCOMPARE(nvimage::printJob(1).toHex(), expected.toHex());
    }

    void printJob_data() {
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("blocks");
        // The job is never empty: zero listed files still give one block, for image 1.
        QTest::newRow("empty list prints image 1") << 0 << 1;
        QTest::newRow("two files") << 2 << 2;
        QTest::newRow("255 files") << 255 << 255;
        // The image number has one byte in the command, so the job stops after image 255 instead
        // of wrapping round.
        QTest::newRow("more than the printer numbers") << 300 << 255;
    }
    void printJob() {
        QFETCH(int, listed);
        QFETCH(int, blocks);
        QByteArray expected;
        // Blocks follow each other in ascending image order, starting at 1, with nothing between
        // them.
        for (int n = 1; n <= blocks; ++n)
            expected += block(n);
        QCOMPARE(nvimage::printJob(listed).toHex(), expected.toHex());
    }

    // An FS q message with n = 1 whose only image has X = 0 and Y = 0, so no data bytes follow the
    // four size bytes.
    void clearJob() { QCOMPARE(nvimage::clearJob().toHex(' '), QByteArray("1c 71 01 00 00 00 00")); }

    void listItemPath_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("directory") << "/home/tech/logos"
                                   << "Logo.BMP"
                                   << "/home/tech/logos/Logo.BMP";
        // The root already ends in a slash, so joining must not give "//a.bmp".
        QTest::newRow("root") << "/"
                              << "a.bmp"
                              << "/a.bmp";
    }
    void listItemPath() {
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(nvimage::listItemPath(dir, name), path);
    }

    // Paths differing only in case count as different files, as on a case-sensitive file system.
    void listedComparesExactly() {
        const QStringList items{"/tmp/a.bmp"};
        QVERIFY(isListed(items, "/tmp/a.bmp"));
        QVERIFY(!isListed(items, "/tmp/A.bmp"));
    }

    // Only text that reads as a whole number outside 0 to 255 is out of range; text that is no
    // number is not, so "300x" must not be read as 300.
    void registrationNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("outOfRange");
        QTest::newRow("300") << "300" << true;
        QTest::newRow("256") << "256" << true;
        QTest::newRow("-1") << "-1" << true;
        QTest::newRow("255") << "255" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("blanks around") << " 12 " << false;
        QTest::newRow("caption text") << "BMP File:" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("digits then letters") << "300x" << false;
    }
    void registrationNumber() {
        QFETCH(QString, text);
        QFETCH(bool, outOfRange);
        QCOMPARE(registrationNumberOutOfRange(text), outOfRange);
    }

    void baud_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("baud"); // -1: not a number
        QTest::newRow("9600") << "9600" << 9600;
        QTest::newRow("blanks") << " 115200 " << 115200;
        QTest::newRow("letters") << "fast" << -1;
        QTest::newRow("empty") << "" << -1;
        // 4294967296 is 2^32, which would become 0 if cut to 32 bits; it has to give no value
        // instead.
        QTest::newRow("beyond 32 bits") << "4294967296" << -1;
    }
    void baud() {
        QFETCH(QString, text);
        QFETCH(int, baud);
        const auto read = baudFromText(text);
        // An empty result becomes -1 here, matching the rows that expect no number.
        QCOMPARE(read.value_or(-1), baud);
    }

    void texts() {
        QCOMPARE(definedMessage(3),
                 QString("Define --> 3 BMP files OK.\r\n\r\nPlease wait until QZ-1590 BEEP and ALARM..."));
        // The code follows the exclamation marks directly, in plain decimal, and may exceed one
        // byte.
        QCOMPARE(registrationErrorMessage(257), QString("QZ4100.DLL Registration error !!257"));
        QCOMPARE(defineErrorMessage(4), QString("QZ4100.DLL Define Error !!4"));
    }
};

// No application object is created, so tests added here cannot use widgets or rely on an event
// loop.
QTEST_APPLESS_MAIN(NvImageRulesTest)
#include "nvimage_rules_test.moc"
