// Barcode pages, 2D symbols, page-mode samples and drawer kicks, compared whole as hex.
#include "byte_list.h"
#include "jobs_qt/barcode_jobs.h"
#include "jobs_qt/drawer_jobs.h"
#include "jobs_qt/page_mode_jobs.h"

#include <QtTest>
#include <vector>

namespace {

// A page written as its steps; a mismatch names the first step that differs.
struct Step {
    // Only the pointer is kept, so a name must outlive its page; the string literals used here do.
    const char *name;
    QByteArray bytes;
};
using Page = std::vector<Step>;

const QByteArray CRLF("\r\n");
// Shared by the four barcode pages. The caption texts are part of the job and get printed, so a
// changed caption breaks the comparison just as a changed command does.
const QByteArray Opening = bytes({29, 102, 1, "*GS f select HRI font = Font B 9 x 7", 13, 10, 29, 72, 50,
                                  "*GS H select HRI char= below", 13, 10});

Page code39Page() {
    // Expected twice, in steps 10 and 12, with only the width command between them. This form of
    // GS k (29, 107, 4) has no length byte; the 0 after the data ends it.
    const QByteArray code39Pair = bytes(
        {" CODE39 :", 13, 10, 29, 107, 4, "*M123456B*", 0, 13, 10, 29, 107, 4, "VPR2100145A", 0, 13, 10});
    // Unlike the CODE39 symbols, the CODE128 ones (29, 107, 73) carry a length byte that counts
    // the two-character code set prefix: "{A" and 12 digits give 14, "{B" and the 11 characters of
    // VPR2100145A give 13.
    return {
        {"O1", bytes({27, 97, 0})},
        {"O2-O5", Opening},
        {"1", bytes({"*GS k select barcode : 2/3/4", 13, 10})},
        {"2", bytes({29, 104, 81, "*GS h select barcode height= 81", 13, 10})},
        {"3", bytes({29, 119, 3, "*GS w select barcode width= Default", 13, 10})},
        {"4 EAN13", bytes({" EAN13 :", 13, 10, 32, 29, 107, 2, "4710416273665", 0, 13, 10})},
        {"5 EAN8", bytes({" EAN8 :", 13, 10, 32, 29, 107, 3, "1234567", 0, 13, 10})},
        {"6", bytes({29, 102, 0, "*GS f select HRI font = Font A 12 x 24", 13, 10})},
        {"7", bytes({29, 119, 1, "*GS w select barcode width= 1", 13, 10})},
        {"8 CODE39", bytes({" CODE39 :", 13, 10, 29, 107, 4, "*10104OL008950042121*", 0, 13, 10})},
        {"9", bytes({29, 119, 2, "*GS w select barcode width= 2", 13, 10})},
        {"10 CODE39 pair", code39Pair},
        {"11", bytes({29, 119, 3, "*GS w select barcode width= 3", 13, 10})},
        {"12 CODE39 pair", code39Pair},
        {"13 CODE128 A",
         bytes({" CODE128 :", 13, 10, 29, 107, 73, 14, "{A", "123456789012", 13, 10, 13, 10})},
        {"14", bytes({29, 119, 2, "*GS w select barcode width= 2", 13, 10})},
        {"15 CODE128 B", bytes({" CODE128 :", "{B", "VPR2100145A", 13, 10, 29, 107, 73, 13, "{B",
                                "VPR2100145A", 13, 10, 13, 10})},
        {"16", bytes({29, 119, 3, "*GS w select barcode width= 3", 13, 10})},
        {"17 CODE128 A", bytes({" CODE128 :", "{A", "VPR2100145A", 13, 10, 29, 107, 73, 13, "{A",
                                "VPR2100145A", 13, 10, 13, 10})},
        {"closing", bytes({13, 10, 13, 10, 13, 10, 27, 97, 0, 29, 86, 49})},
    };
}

Page code128Page() {
    Page page{
        {"O1", bytes({27, 97, 0})},
        {"O2-O5", Opening},
        {"1", bytes({"*GS k select barcode : I = Code 128", 13, 10})},
        {"2", bytes({29, 104, 81, "*GS h select barcode height= 81", 13, 10})},
        {"3", bytes({29, 119, 2, "*GS w select barcode width= 2", 13, 10})},
        {"20 digits", bytes({" CODE128 :", "93011004006208800012", 13, 10, 29, 107, 73, 20,
                             "93011004006208800012", 13, 10, 13, 10})},
        {"18 digits", bytes({" CODE128 :", "930110040062088000", 13, 10, 29, 107, 73, 18,
                             "930110040062088000", 13, 10, 13, 10})},
    };
    // The prefix is counted in the length byte, so 18 digits and two prefix characters give 20,
    // the same length as the 20 digits sent without a prefix above. "{{" is sent as it stands and
    // counts as two as well. The prefix also serves as the step name.
    for (const char *prefix : {"{A", "{B", "{C", "{S", "{1", "{2", "{3", "{4", "{{"})
        page.push_back({prefix, bytes({" CODE128 :", prefix, "930110040062088000", 13, 10, 29, 107, 73, 20,
                                       prefix, "930110040062088000", 13, 10, 13, 10})});
    // The other three barcode pages reset the alignment (27, 97, 0) before the cut; this one goes
    // straight from the blank lines to 29, 86, 49.
    page.push_back({"closing without ESC a 0", bytes({13, 10, 13, 10, 13, 10, 29, 86, 49})});
    return page;
}

Page code93Page() {
    // n is the length byte that follows 29, 107, 72 and is written by hand rather than taken from
    // data, so the table states both independently. data is a list so that a raw control byte can
    // stand between texts: "CODE", 13, "93" makes 4 + 1 + 2 = 7 bytes.
    auto symbol = [](const char *caption, ByteItem n, std::initializer_list<ByteItem> data) {
        QByteArray b = bytes({caption, 13, 10, 32, 29, 107, 72, n});
        return b + bytes(data) + CRLF;
    };
    return {
        {"O2-O5, no O1", Opening},
        {"1", bytes({"*GS k select barcode : H (Code93)", 13, 10})},
        {"2", bytes({29, 104, 81, "*GS h select barcode height= 81", 13, 10})},
        {"3", bytes({29, 119, 2, "*GS w select barcode width= Default", 13, 10})},
        {"13", symbol(" CODE93 : Length=13", 13, {"SLF01S0003200"})},
        {"14", symbol(" CODE93 : Length=14", 14, {"SLF01S00032007"})},
        {"15", symbol(" CODE93 : Length=15", 15, {"SLF01S000320071"})},
        {"16", symbol(" CODE93 : Length=16", 16, {"SLF01S0003200712"})},
        {"19", symbol(" CODE93 : Length=19", 19, {"SLF01S0003200712260"})},
        {"21", symbol(" CODE93 : Length=21", 21, {"SLF01S000320071226000"})},
        {"23", symbol(" CODE93 : Length=23", 23, {"SLF01S00032007122600000"})},
        {"24", symbol(" CODE93 : Length=24", 24, {"SLF01S003200071226000000"})},
        {"25", symbol(" CODE93 : Length=25", 25, {"SLF01S0032000712260000001"})},
        {"full ASCII with CR", symbol(" CODE93 :", 7, {"CODE", 13, "93"})},
        {"closing", bytes({13, 10, 13, 10, 13, 10, 27, 97, 0, 29, 86, 49})},
    };
}

Page ean13Page() {
    // The same symbol is expected under width 2 and again under width 3. It uses the counted form
    // of the command (67, then length 12) with 12 digits, where the Code 39 page sends 13 digits
    // in the form ended by 0.
    const QByteArray symbol =
        bytes({" EAN13 : 912000010601", 13, 10, 32, 29, 107, 67, 12, "912000010601", 13, 10});
    return {
        {"O1 centred", bytes({27, 97, 1, "*** Centering ***", 13, 10})},
        {"O2-O5", Opening},
        {"1", bytes({29, 104, 80, "*GS h select barcode height= 80", 13, 10, 13, 10})},
        {"2", bytes({29, 119, 2, "*GS w select barcode width= 2,Default", 13, 10})},
        {"3", symbol},
        {"4", bytes({29, 119, 3, "*GS w select barcode width= 3", 13, 10})},
        {"5", symbol},
        {"closing", bytes({13, 10, 13, 10, 13, 10, 27, 97, 0, 29, 86, 49})},
    };
}

// 30 characters long, which the store step of qrJob depends on: its length byte 33 is these 30
// plus the three bytes 49, 80, 48. A different text needs a new length there.
const QByteArray QrData = "Dravonix Vesk Series 2D-QRcode";

Page qrJob() {
    // In the 29, 40, 107 commands the next two bytes give the number of parameter bytes, low byte
    // first. Step 5 counts 4 (49, 65, 49, 0); step 6 counts 3 (49, 69, 48), so its last 0 lies
    // outside the counted bytes but still belongs to the expected job.
    return {
        {"1 title", bytes({"*** QZ4100 QR-Code ***", 13, 10, 13, 10})},
        {"2 centre", bytes({27, 97, 49})},
        {"3 caption", bytes({"*GS ( k QR code - Mode=", 32, "1", " Level=", 32, "0", 13, 10})},
        {"4 data text", bytes({13, 10, QrData, 13, 10, 13, 10})},
        {"5 model", bytes({29, 40, 107, 4, 0, 49, 65, 49, 0})},
        {"6 level + NUL", bytes({29, 40, 107, 3, 0, 49, 69, 48, 0})},
        {"7 cell size", bytes({29, 40, 107, 3, 0, 49, 67, 5})},
        {"8 store", bytes({29, 40, 107, 33, 0, 49, 80, 48, QrData})},
        {"9 print", bytes({29, 40, 107, 3, 0, 49, 81, 48})},
        {"10-11", bytes({13, 10, 13, 10, 13, 10, 13, 10, 29, 86, 48})},
    };
}

Page pdf417Job() {
    // Built from the same command family as the QR job, but with 48 instead of 49 as the first
    // parameter, which selects PDF417. The store length 13 is the 10 data characters plus the
    // three bytes 48, 80, 48.
    return {
        {"1 title", bytes({"*** QZ4100 PDF417: ", "5769V6957K", 13, 10, 13, 10})},
        {"2 centre", bytes({27, 97, 49})},
        {"3 level", bytes({29, 40, 107, 4, 0, 48, 69, 48, 52})},
        {"4 options", bytes({29, 40, 107, 3, 0, 48, 70, 1})},
        {"5 module width", bytes({29, 40, 107, 3, 0, 48, 67, 1})},
        {"6 row height", bytes({29, 40, 107, 3, 0, 48, 68, 1})},
        {"7 store", bytes({29, 40, 107, 13, 0, 48, 80, 48, "5769V6957K"})},
        {"8 print", bytes({29, 40, 107, 3, 0, 48, 81, 48})},
        {"9-10", bytes({13, 10, 13, 10, 13, 10, 13, 10, 29, 86, 48})},
    };
}

QByteArray join(const Page &page) {
    QByteArray all;
    for (const Step &s : page)
        all += s.bytes;
    return all;
}

// The name of the first step whose bytes the built page does not carry where expected.
QByteArray firstDifference(const Page &page, const QByteArray &actual) {
    // Walks the job step by step, with at as the offset where the next step must begin. On the
    // Code 39 page O1 takes 3 bytes, so a wrong Opening is reported at offset 3. When the job ends
    // early, mid() returns fewer bytes or none, so the first incomplete step is the one named.
    qsizetype at = 0;
    for (const Step &s : page) {
        if (actual.mid(at, s.bytes.size()) != s.bytes)
            return QByteArray("step ") + s.name + " at offset " + QByteArray::number(at);
        at += s.bytes.size();
    }
    // An empty result means a full match. Since each step matched by now, a size other than at can
    // only mean extra bytes after the last step.
    return actual.size() == at ? QByteArray()
                               : QByteArray("trailing bytes at offset ") + QByteArray::number(at);
}

} // namespace

// Lets QtTest store a Page in a data column and fetch it again. It has to stand outside the
// unnamed namespace and ahead of the first addColumn or QFETCH that uses Page.
Q_DECLARE_METATYPE(Page)

class DeviceJobs : public QObject {
    Q_OBJECT
    const QDateTime clock{QDate(2026, 12, 31), QTime(23, 59, 1)};

private slots:
    // QtTest runs a slot ending in _data first and then calls the slot of the same name once per
    // row, so the two names must stay in step, as must the column names and the QFETCH variables.
    void pages_data();
    void pages();
    void storeHeader_data();
    void storeHeader();
    void pageMode_data();
    void pageMode();
    void pageModeOtherIndexes();
    void drawerKicks();
};

void DeviceJobs::pages_data() {
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<Page>("page");
    // Each row pairs the job built by the Barcode function with the expected steps of the local
    // function of the same name; the Barcode:: qualifier is what tells the two apart.
    QTest::newRow("CmdBar1 Code 39 page") << Barcode::code39Page() << code39Page();
    QTest::newRow("CmdBar2 Code 128 page") << Barcode::code128Page() << code128Page();
    QTest::newRow("CmdBar3 Code 93 page") << Barcode::code93Page() << code93Page();
    QTest::newRow("CmdBar4 EAN-13 page") << Barcode::ean13Page() << ean13Page();
    QTest::newRow("cmdBAR_QR") << Barcode::qrJob() << qrJob();
    QTest::newRow("cmdBAR_PDF417") << Barcode::pdf417Job() << pdf417Job();
}

void DeviceJobs::pages() {
    QFETCH(QByteArray, actual);
    QFETCH(Page, page);
    // The step check comes first because it gives a readable failure; QVERIFY2 leaves the slot at
    // once, so the full hex comparison runs only after the steps have matched. The local keeps the
    // message alive while constData() points into it.
    const QByteArray where = firstDifference(page, actual);
    QVERIFY2(where.isEmpty(), where.constData());
    QCOMPARE(hex(actual), hex(join(page)));
}

void DeviceJobs::storeHeader_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("qr");
    QTest::addColumn<QByteArray>("pdf");
    // The two bytes after 29, 40, 107 hold the data length plus 3, low byte first: 30 gives 33, 0;
    // 253 gives 256, written 0, 1; 509 gives 512, written 0, 2.
    QTest::newRow("30") << 30 << bytes({29, 40, 107, 33, 0, 49, 80, 48})
                        << bytes({29, 40, 107, 33, 0, 48, 80, 48});
    QTest::newRow("10") << 10 << bytes({29, 40, 107, 13, 0, 49, 80, 48})
                        << bytes({29, 40, 107, 13, 0, 48, 80, 48});
    QTest::newRow("253") << 253 << bytes({29, 40, 107, 0, 1, 49, 80, 48})
                         << bytes({29, 40, 107, 0, 1, 48, 80, 48});
    QTest::newRow("509") << 509 << bytes({29, 40, 107, 0, 2, 49, 80, 48})
                         << bytes({29, 40, 107, 0, 2, 48, 80, 48});
    // 65532 + 3 = 65535 is the largest value two bytes can hold. One more byte of data would need
    // 65536, so the next row expects no header, written as an empty array.
    QTest::newRow("65532 largest") << 65532 << bytes({29, 40, 107, 255, 255, 49, 80, 48})
                                   << bytes({29, 40, 107, 255, 255, 48, 80, 48});
    QTest::newRow("65533 refused") << 65533 << QByteArray() << QByteArray();
}

void DeviceJobs::storeHeader() {
    QFETCH(int, length);
    QFETCH(QByteArray, qr);
    QFETCH(QByteArray, pdf);
    const QByteArray data(length, 'x');
    QCOMPARE(hex(Barcode::QRStoreHeader(data).value_or(QByteArray())), hex(qr));
    QCOMPARE(hex(Barcode::PDF417StoreHeader(data).value_or(QByteArray())), hex(pdf));
    // value_or turns a missing header into an empty array, so the hex comparison alone can't tell
    // a refusal from an empty header. This check does so for the QR function.
    QCOMPARE(Barcode::QRStoreHeader(data).has_value(), !qr.isEmpty());
}

void DeviceJobs::pageMode_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("cpl");
    QTest::addColumn<QByteArray>("text1");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray header = bytes({"< DRAVONIX QZ3350 NV-BMP DEMO > --1", 13, 10, 27, 97, 0});
    // Form feed (12) prints the page and leaves page mode; then stored NV image 1 is printed
    // centred (28, 112, 1, 0), the alignment is set back and the paper is cut.
    const QByteArray ending = bytes({12, 13, 10, 27, 97, 1, 28, 112, 1, 0, 27, 97, 0, 13, 10, 29, 86, 49});
    // ESC L enters page mode, ESC T 2 turns the text by 180 degrees and ESC W sets the print area,
    // low bytes first: origin 0, 0, width 0 + 2 * 256 = 512, height 96 + 5 * 256 = 1376.
    const QByteArray start180 = bytes({27, 76, 27, 84, 2, 27, 87, 0, 0, 0, 0, 0, 2, 96, 5}) + header;
    // Date line CPL wide (gap CPL - 28), an empty line, Text1 as it stands, then CR LF.
    auto body = [](int gap, const QByteArray &text1) {
        // The date text is 15 characters and the time text 13, together 28, so 42 characters per
        // line leave a gap of 14 and 64 leave 36.
        return bytes(
            {"DATE:12-31-2026", QByteArray(gap, ' '), "TIME:23:59:01", 13, 10, 13, 10, text1, 13, 10});
    };
    QTest::newRow("180 at 42, empty Text1") << 1 << 42 << QByteArray() << start180 + body(14, {}) + ending;
    QTest::newRow("180 at 64, empty Text1") << 1 << 64 << QByteArray() << start180 + body(36, {}) + ending;
    // Text1 holds a line break and "$1" to prove that neither is altered or expanded on the way
    // into the job.
    QTest::newRow("180 at 42, Text1 as it stands")
        << 1 << 42 << QByteArray("12\r\n$1") << start180 + body(14, "12\r\n$1") + ending;
    const char *items[] = {"1. SODA POP             @1        $3.25        $3.25",
                           "2. PAPAYA JUICE         @2        $5.00        $2.50",
                           "3. MILK SHAKE           @3        $5.25        $1.75",
                           "4. COCA COLA            @4       $10.00        $2.50",
                           "5. CREAM SODA           @5       $26.25        $5.25",
                           "6. GUAVA JUICE          @6        $3.00        $0.50",
                           "7. ALMOND SYRUP         @7       $10.50        $1.50",
                           "====================================================",
                           "TOTAL :                @28                    $63.25"};
    // The 90 degree sample sets no print area, and its date line has a fixed gap: 16 + 22 + 14 =
    // 52 characters, as wide as the item lines below it.
    QByteArray ninety = bytes({27, 76, 27, 84, 1}) + header +
                        bytes({"DATE: 12-31-2026", QByteArray(22, ' '), "TIME: 23:59:01", 13, 10});
    for (const char *item : items)
        ninety += bytes({item, 13, 10});
    ninety += bytes({12, 13, 10, 13, 10, 13, 10, 13, 10, 29, 86, 49});
    // Both widths expect the identical job, and the text "ignored" must not show up in it.
    for (int cpl : {42, 64})
        QTest::addRow("90 at %d ignores Text1 and CPL", cpl) << 0 << cpl << QByteArray("ignored") << ninety;
}

void DeviceJobs::pageMode() {
    QFETCH(int, index);
    QFETCH(int, cpl);
    QFETCH(QByteArray, text1);
    QFETCH(QByteArray, expected);
    // The fixed clock makes the date and time in the expected bytes repeatable.
    const PageMode::Input in{"QZ3350", 0, cpl, text1, clock};
    const auto job = PageMode::job(index, in);
    // Must stay ahead of the comparison: QVERIFY leaves the slot when there is no job, so the
    // empty optional is not dereferenced.
    QVERIFY(job.has_value());
    QCOMPARE(hex(*job), hex(expected));
}

void DeviceJobs::pageModeOtherIndexes() {
    // Only 0 and 1 are used as page indexes above; the values just outside that range must give no
    // job rather than fall back to one of the samples.
    const PageMode::Input in{"QZ4100", 0, 42, {}, clock};
    for (int index : {-1, 2, 3})
        QVERIFY(!PageMode::job(index, in).has_value());
}

void DeviceJobs::drawerKicks() {
    // Drawers are numbered from 1 in the call but from 0 in the command: drawer 1 sends 0 and
    // drawer 2 sends 1, both with 100 for the two pulse times.
    QCOMPARE(hex(Drawer::kickJob(1)), hex(bytes({27, 112, 0, 100, 100})));
    QCOMPARE(hex(Drawer::kickJob(2)), hex(bytes({27, 112, 1, 100, 100})));
}

QTEST_APPLESS_MAIN(DeviceJobs)
#include "device_jobs_test.moc"
