// Receipt preview, characters per line, code page lists and the receipt print jobs.
#include "byte_list.h"
#include "jobs_qt/code_page_text.h"
#include "jobs_qt/code_pages.h"
#include "jobs_qt/command_texts.h"
#include "jobs_qt/receipt_jobs.h"

#include <QtTest>

// Checks receipt text and print jobs byte by byte against expected values written out by hand. The
// characters-per-line figure links many of the tests: it is looked up by model, font and head
// width, then sets the width of the preview and date line, while the job tests pass it in ready
// made. The code page tests start from a list entry's text, which yields the number, the character
// set and at last the encoded bytes. The only shared state is the constant clock, which keeps the
// date lines repeatable, so the tests do not depend on each other's order.
class ReceiptBuilders : public QObject {
    Q_OBJECT
    const QDateTime clock{QDate(2026, 3, 7), QTime(14, 5, 9)};

private slots:
    // Qt Test pairs slots by name: commandTexts_data() fills a table, then commandTexts() runs
    // once per row. A _data slot must keep the exact name of its test plus the suffix, or QFETCH
    // finds no columns.
    void commandTexts_data();
    void commandTexts();
    void charsPerLine_data();
    void charsPerLine();
    void ruler_data();
    void ruler();
    void linesAt42();
    void editorTextRoundTrip_data();
    void editorTextRoundTrip();
    void codePageList_data();
    void codePageList();
    void leadingNumber_data();
    void leadingNumber();
    void interCharSets();
    void encodeText_data();
    void encodeText();
    void convertersOfTheLists();
    void receiptJob_data();
    void receiptJob();
    void preLogoJob();
    void counter_data();
    void counter();
};

void ReceiptBuilders::commandTexts_data() {
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");
    using namespace CommandText;
    QTest::newRow("Esc") << Esc << bytes({27});
    QTest::newRow("Fs") << Fs << bytes({28});
    // The third byte here is a zero, and it must survive. A command built from a plain C string
    // without a length would stop before it and lose its parameter.
    QTest::newRow("Justify_Left") << Justify_Left << bytes({27, 97, 0});
    QTest::newRow("Justify_Centering") << Justify_Centering << bytes({27, 97, 1});
    QTest::newRow("Font_12x24") << Font_12x24 << bytes({27, 33, 0});
    QTest::newRow("Font_8x16") << Font_8x16 << bytes({27, 33, 1});
    QTest::newRow("Bold_On") << Bold_On << bytes({27, 69, 1});
    QTest::newRow("Bold_Off") << Bold_Off << bytes({27, 69, 0});
    // Feed_Lines holds just the two-byte prefix, so the caller appends the line count as a raw
    // byte: char(2) gives 27, 100, 2, not the digit "2".
    QTest::newRow("Feed_Lines 2") << Feed_Lines + char(2) << bytes({27, 100, 2});
}

void ReceiptBuilders::commandTexts() {
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    // Comparing hex text rather than raw bytes keeps a mismatch readable, since most of these
    // bytes are not printable.
    QCOMPARE(hex(actual), hex(expected));
}

// For the QZ4100, QZ3350 and QZ2460 rows the widths fit a 12-dot cell in the 12x24 font and a
// 9-dot cell in the 8x16 font: 512 / 12 gives 42, 576 / 12 gives 48, 512 / 9 gives 56 and 576 / 9
// gives 64, rounded down. The KW-6600 and QZ1310 rows have figures of their own, so they cannot be
// derived this way.
void ReceiptBuilders::charsPerLine_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("font8x16");
    QTest::addColumn<bool>("dots576");
    QTest::addColumn<int>("cpl");
    QTest::addColumn<int>("s1");
    QTest::addColumn<int>("s2");
    QTest::addColumn<int>("dateGap");
    QTest::newRow("KW-6600 12x24") << "KW-6600 Printer" << false << true << 32 << 0 << 0 << 4;
    QTest::newRow("KW-6600 8x16") << "KW-6600 Printer" << true << false << 42 << 5 << 5 << 14;
    // An odd surplus shows how the padding is split: 35 is 3 over the 32 fixed columns, and the
    // extra blank goes to s1, giving 2 and 1.
    QTest::newRow("QZ1310 12x24 576") << "QZ1310" << false << true << 35 << 2 << 1 << 7;
    QTest::newRow("QZ1310 8x16 512") << "QZ1310" << true << false << 48 << 8 << 8 << 20;
    QTest::newRow("QZ4100 12x24 512") << "QZ4100" << false << false << 42 << 5 << 5 << 14;
    QTest::newRow("QZ4100 8x16 512") << "QZ4100" << true << false << 56 << 12 << 12 << 28;
    QTest::newRow("QZ3350 12x24 576") << "QZ3350" << false << true << 48 << 8 << 8 << 20;
    QTest::newRow("QZ2460 8x16 576") << "QZ2460" << true << true << 64 << 16 << 16 << 36;
    // A lower-case name does not match the special model, so it gets 42, the same as QZ4100 with
    // the same font and dots.
    QTest::newRow("case counts: qz1310") << "qz1310" << false << false << 42 << 5 << 5 << 14;
}

// Every preview line is CPL wide; S1 and S2 place "*1" and the price.
void ReceiptBuilders::charsPerLine() {
    QFETCH(QString, model);
    QFETCH(bool, font8x16);
    QFETCH(bool, dots576);
    QFETCH(int, cpl);
    QFETCH(int, s1);
    QFETCH(int, s2);
    QFETCH(int, dateGap);
    QCOMPARE(Receipt::charsPerLine(model, font8x16, dots576), cpl);

    const QByteArray preview = Receipt::previewText(cpl);
    QList<QByteArray> lines = preview.split('\n');
    // Splitting on LF leaves one empty piece after the final line end. It has to be taken off
    // before the count and the width loop, where it would fail the CR check.
    QCOMPARE(lines.takeLast(), QByteArray()); // the last line ends with CR LF too
    // One ruler, fifteen items, one dashed line and three totals make 20 lines, so the items sit
    // at indexes 1 to 15, the dashes at 16 and the totals at 17 to 19.
    QCOMPARE(lines.size(), 1 + 15 + 1 + 3);
    // The loop takes each line by reference because it strips the CR in place; the comparisons
    // after it rely on lines without one.
    for (QByteArray &l : lines) {
        QVERIFY(l.endsWith('\r'));
        l.chop(1);
        QCOMPARE(l.size(), cpl);
    }
    // The fixed parts take 11 + 10 + 2 + 4 + 5 = 32 columns, so the line is 32 + s1 + s2 wide. At
    // 48 columns that is 32 + 8 + 8.
    QCOMPARE(lines[1], "1. SODA POP" + QByteArray(10 + s1, ' ') + "*1" + QByteArray(s2 + 4, ' ') + "$3.25");
    QCOMPARE(lines[16], QByteArray(cpl, '-'));
    // The label is 8 characters and the gap covers the item's remaining columns including the 2 of
    // "*1", so the amount ends in the same column as the item prices.
    QCOMPARE(lines[19], "CHANGE :" + QByteArray(13 + s1 + 2 + s2 + 4, ' ') + "$0.50");

    const QByteArray date = Receipt::dateTimeLine(clock, cpl);
    // Date and time take 15 + 13 = 28 characters, so the gap is cpl - 28: 4 blanks at 32 columns,
    // 36 at 64. Month comes before day, and single digits are padded with a zero.
    QCOMPARE(date, "DATE:03-07-2026" + QByteArray(dateGap, ' ') + "TIME:14:05:09");
    QCOMPARE(date.size(), cpl);
}

void ReceiptBuilders::ruler_data() {
    QTest::addColumn<int>("cpl");
    QTest::addColumn<QByteArray>("ruler");
    QTest::newRow("42") << 42 << QByteArray("123456789012345678901234567890123456789012");
    QTest::newRow("64") << 64
                        << QByteArray("1234567890123456789012345678901234567890123456789012345678901234");
}

// The ruler shows the last digit of each column number, with 0 at every tenth column, so 42
// columns end in 2. Including CR LF in the prefix also proves that the ruler stops exactly at cpl.
void ReceiptBuilders::ruler() {
    QFETCH(int, cpl);
    QFETCH(QByteArray, ruler);
    QVERIFY(Receipt::previewText(cpl).startsWith(ruler + "\r\n"));
}

// Longer names and two-digit numbers must eat into the gap before "*1", not push the price along:
// "6. CREAM SODA" is two characters longer than "1. SODA POP" and gets 13 blanks instead of 15.
// The CR stays on the lines here because nothing strips it. Item numbers are not line indexes:
// index 5 holds number 6 and index 15 holds number 16.
void ReceiptBuilders::linesAt42() {
    const QList<QByteArray> lines = Receipt::previewText(42).split('\n');
    QCOMPARE(lines[1], "1. SODA POP" + QByteArray(15, ' ') + "*1" + QByteArray(9, ' ') + "$3.25\r");
    QCOMPARE(lines[5], "6. CREAM SODA" + QByteArray(13, ' ') + "*1" + QByteArray(9, ' ') + "$5.25\r");
    QCOMPARE(lines[15], "16. SODA POP" + QByteArray(14, ' ') + "*1" + QByteArray(9, ' ') + "$3.25\r");
    QCOMPARE(lines[17], "TOTAL  :" + QByteArray(28, ' ') + "$19.50\r");
    QCOMPARE(lines[18], "CASH   :" + QByteArray(28, ' ') + "$20.00\r");
}

void ReceiptBuilders::editorTextRoundTrip_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QByteArray>("job");
    QTest::newRow("preview lines") << "AB\nCD\n" << QByteArray("AB\r\nCD\r\n");
    QTest::newRow("no final line end") << "AB\nCD" << QByteArray("AB\r\nCD");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("blank lines") << "\n\n" << QByteArray("\r\n\r\n");
}

// The editor uses bare LF and the job CR LF, and both directions are checked on the same row.
// Neither conversion may add or drop a final line end, as "AB\nCD" shows.
void ReceiptBuilders::editorTextRoundTrip() {
    QFETCH(QString, editor);
    QFETCH(QByteArray, job);
    QCOMPARE(hex(Receipt::fromEditorText(editor)), hex(job));
    QCOMPARE(Receipt::toEditorText(job), editor);
}

// The short list of 11 entries needs an exact model name. Lower case "qz2460" and "QZ2460 " with a
// trailing blank both fall back to the full list of 22.
void ReceiptBuilders::codePageList_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("last");
    const QString fullLast = "37 - 857 Turkish";
    for (const char *m : {"QZ4100", "QZ3350", "QZ3240", "QZ3170", "QZ2530", "QZ1720", "QZ1650",
                          "KW/RB 3\" Printer", "KW/RB 2\" Printer", "qz2460", "QZ2460 "})
        QTest::newRow(m) << QString(m) << 22 << fullLast;
    QTest::newRow("QZ2460") << "QZ2460" << 11 << "255- Else";
    QTest::newRow("QZ1310") << "QZ1310" << 11 << "255- Else";
}

void ReceiptBuilders::codePageList() {
    QFETCH(QString, model);
    QFETCH(int, count);
    QFETCH(QString, last);
    const QStringList &list = CodePages::listForModel(model);
    QCOMPARE(list.size(), count);
    QCOMPARE(list.last(), last);
    QCOMPARE(list.first(), "0  - 437 Standard");
    // Both lists share their first nine entries, code pages 0 to 5 and 17 to 19; the short list
    // then goes on with 253 and 255.
    QCOMPARE(list.mid(0, 9), CodePages::fullList().mid(0, 9));
    QList<int> numbers;
    for (const QString &entry : list)
        numbers << CodePages::codePageNumber(entry);
    const QList<int> full{0, 1, 2, 3, 4, 5, 17, 18, 19, 21, 22, 24, 25, 26, 27, 28, 29, 31, 33, 34, 36, 37};
    const QList<int> shortNumbers{0, 1, 2, 3, 4, 5, 17, 18, 19, 253, 255};
    QCOMPARE(numbers, count == 22 ? full : shortNumbers);
}

// The two readers differ in how many leading characters they look at: three for a code page, two
// for an international set. So "1234" gives 123 and 12, and "  7xyz" gives 7 and 0, as the digit
// is the third character. Text with no number in that prefix gives 0.
void ReceiptBuilders::leadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<int>("interChars");
    QTest::newRow("17 - 866 Cyrillic") << "17 - 866 Cyrillic" << 17 << 17;
    QTest::newRow("253- 437G Greek") << "253- 437G Greek" << 253 << 25;
    QTest::newRow("15- Ex-Yugoslavia") << "15- Ex-Yugoslavia" << 15 << 15;
    QTest::newRow("blanks first") << "  7xyz" << 7 << 0;
    QTest::newRow("only the prefix") << "1234" << 123 << 12;
    QTest::newRow("no digits") << "Katakana" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
}

void ReceiptBuilders::leadingNumber() {
    QFETCH(QString, text);
    QFETCH(int, codePage);
    QFETCH(int, interChars);
    QCOMPARE(CodePages::codePageNumber(text), codePage);
    QCOMPARE(CodePages::interCharsNumber(text), interChars);
}

// Text for the printer in the selected code page's character set; ASCII always as it is.
void ReceiptBuilders::encodeText_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // hex
    QTest::newRow("437: e acute, euro lacking")
        << "0  - 437 Standard" << QString::fromUtf8("é€") << QByteArray("823f");
    QTest::newRow("866: Zhe, e acute lacking")
        << "17 - 866 Cyrillic" << QString::fromUtf8("Жé") << QByteArray("863f");
    QTest::newRow("850: n tilde") << "2  - 850 Multilingual (LatinI)" << QString::fromUtf8("ñ")
                                  << QByteArray("a4");
    QTest::newRow("858: euro") << "19 - 858 Multilingual (Latin+Euro)" << QString::fromUtf8("€")
                               << QByteArray("d5");
    QTest::newRow("1251: Zhe") << "28 - 1251 Windows Cyrillic" << QString::fromUtf8("Ж") << QByteArray("c6");
    QTest::newRow("737: alpha") << "29 - 737 Greek" << QString::fromUtf8("α") << QByteArray("98");
    // Code page 864 is commonly mapped with the Arabic percent sign at 25h, so a converter alone
    // could reject the ASCII one. The row demands that "%" still goes out as 25h.
    QTest::newRow("864 keeps ASCII percent") << "22 - 864 Arabic"
                                             << "5%" << QByteArray("3525");
    QTest::newRow("Katakana: no converter")
        << "1  - Katakana Japanese" << QString::fromUtf8("Aé$") << QByteArray("413f24");
    QTest::newRow("Thai: no converter")
        << "31 - Thai character code page 14" << QString::fromUtf8("กB") << QByteArray("3f42");
    QTest::newRow("Else: no converter") << "255- Else" << QString::fromUtf8("é") << QByteArray("3f");
    // This character takes two UTF-16 units in a QString. Replacing unit by unit would print two
    // question marks, but the pair must count as one character.
    QTest::newRow("outside the basic plane is one ?")
        << "0  - 437 Standard" << QString::fromUtf8("a😀b") << QByteArray("613f62");
    QTest::newRow("controls and line ends") << "17 - 866 Cyrillic"
                                            << "\x01\r\n\x7f" << QByteArray("010d0a7f");
}

// The local QByteArray named bytes hides the bytes() helper inside this test, so the expected
// value is given as hex text and the result is converted to match.
void ReceiptBuilders::encodeText() {
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(CodePages::encodeText(text, entry).toHex(), bytes);
}

// Which list entries the README says have a converter.
void ReceiptBuilders::convertersOfTheLists() {
    // Entries are gathered in list order, full list first, and the comparison depends on that
    // order. The contains() check is needed because Katakana stands in both lists and would
    // otherwise appear twice.
    QStringList without;
    for (const QString &entry : CodePages::fullList() + CodePages::shortList())
        if (!CodePages::hasConverter(entry) && !without.contains(entry))
            without << entry;
    QCOMPARE(without, (QStringList{"1  - Katakana Japanese", "31 - Thai character code page 14",
                                   "34 - Thai character code page 11", "253- 437G Greek", "255- Else"}));
    QCOMPARE(CodePages::charsetOf("17 - 866 Cyrillic"), QByteArray("CP866"));
}

void ReceiptBuilders::interCharSets() {
    const QStringList &sets = CodePages::interCharSets();
    QCOMPARE(sets.size(), 15);
    QList<int> numbers;
    for (const QString &s : sets)
        numbers << CodePages::interCharsNumber(s);
    // Number 14 is skipped, so the last set has number 15 at index 14. Position and number agree
    // only up to 13, and an index must not be used as the set number beyond that.
    QCOMPARE(numbers, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15}));
    QCOMPARE(sets[CodePages::JapanInterCharsIndex], "8 - Japan");
    QCOMPARE(sets[0], "0 - U.S.A.");
}

// Both rows share one tail, so only the font byte and the counter may differ between them. The
// banner shows the counter plus one after two dashes: 0 gives "--1", and -2 gives -1 and thus
// "---1", where the third dash is the minus sign.
void ReceiptBuilders::receiptJob_data() {
    QTest::addColumn<bool>("font8x16");
    QTest::addColumn<qint16>("pi");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray text = "AB\r\nC$\r\n";
    // clang-format off
    const QByteArray tail = bytes({
        "DATE:03-07-2026", QByteArray(14, ' '), "TIME:14:05:09", 13, 10,
        13, 10,
        text,
        28, 112, 2, 0, 28, 112, 3, 0, 28, 112, 4, 0, 28, 112, 5, 0, 13, 10,
        29, 86, 49});
    // clang-format on
    QTest::newRow("12x24, first receipt") << false << qint16(0)
                                          << bytes({27, 97, 1, 28, 112, 1, 0, 13, 10, 27, 97, 0, 27, 33, 0,
                                                    "<DRAVONIX QZ4100 NV-BMP DEMO> --1", 13, 10, tail});
    QTest::newRow("8x16, after two failures")
        << true << qint16(-2)
        << bytes({27, 97, 1, 28, 112, 1, 0, 13, 10, 27, 97, 0, 27, 33, 1,
                  "<DRAVONIX QZ4100 NV-BMP DEMO> ---1", 13, 10, tail});
}

void ReceiptBuilders::receiptJob() {
    QFETCH(bool, font8x16);
    QFETCH(qint16, pi);
    QFETCH(QByteArray, expected);
    // The width of 42 is passed in for both fonts, and the date gap stays 14 in both rows: the job
    // uses the given width and does not work it out from model and font.
    const Receipt::Input in{"QZ4100", font8x16, pi, 42, "AB\r\nC$\r\n", clock};
    QCOMPARE(hex(Receipt::receiptJob(in)), hex(expected));
}

// The PreLogo print never selects a font, whichever option is chosen.
void ReceiptBuilders::preLogoJob() {
    // clang-format off
    const QByteArray expected = bytes({
        27, 97, 1, 27, 69, 1, 27, 100, 1, "< DRAVONIX QZ1310 NV-BMP DEMO > --6", 13, 10,
        27, 97, 0, 27, 69, 0, 27, 100, 2, "DATE:03-07-2026", QByteArray(7, ' '), "TIME:14:05:09", 13, 10,
        13, 10,
        "X\r\n", 13, 10,
        13, 10,
        27, 97, 0, 28, 112, 1, 0,
        27, 97, 0, 29, 86, 48, 13, 10});
    // clang-format on
    for (bool font8x16 : {false, true}) {
        const Receipt::Input in{"QZ1310", font8x16, 5, 35, "X\r\n", clock};
        QCOMPARE(hex(Receipt::preLogoJob(in)), hex(expected));
    }
}

// A sent job moves the counter up by one and a failed one moves it down, but it stops at the
// qint16 limits instead of wrapping: 32767 stays 32767 after a success. The shown text is one
// higher and must be computed in a wider type, since 32768 does not fit in a qint16.
void ReceiptBuilders::counter_data() {
    QTest::addColumn<qint16>("pi");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<qint16>("next");
    QTest::addColumn<QByteArray>("banner"); // counter text shown before the print
    QTest::newRow("first") << qint16(0) << true << qint16(1) << QByteArray("1");
    QTest::newRow("failed") << qint16(-1) << false << qint16(-2) << QByteArray("0");
    QTest::newRow("top held") << qint16(32767) << true << qint16(32767) << QByteArray("32768");
    QTest::newRow("top, failed") << qint16(32767) << false << qint16(32766) << QByteArray("32768");
    QTest::newRow("bottom held") << qint16(-32768) << false << qint16(-32768) << QByteArray("-32767");
}

void ReceiptBuilders::counter() {
    QFETCH(qint16, pi);
    QFETCH(bool, sent);
    QFETCH(qint16, next);
    QFETCH(QByteArray, banner);
    QCOMPARE(Receipt::counterText(pi), banner);
    QCOMPARE(Receipt::nextCounter(pi, sent), next);
}

// No application object is created, so code tested here cannot rely on one. The moc include after
// it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(ReceiptBuilders)
#include "receipt_builders_test.moc"
