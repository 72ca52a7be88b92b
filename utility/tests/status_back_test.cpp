// The pure rules of automatic status back: listing received bytes, the history box limit,
// decoding the drawer state and the status line text of every serial event.
#include "io/status_back.h"

#include <QtTest>

using namespace statusback;

// Follows received printer bytes through plain functions, with literal input and no serial port.
// Chunks are first framed into status blocks or loose bytes; other functions turn bytes into hex
// text, add text to a bounded history and read the drawer state from a chunk. Only the framing
// carries state from call to call, in a buffer owned by the caller, and the history function
// changes the string it is given. The other functions are checked by their return values alone.
class StatusBackTest : public QObject {
    Q_OBJECT
private slots:
    // Both jobs are the same command and differ only in the last byte: ff switches the reports on
    // and 00 switches them off. The zero byte must be part of the job.
    void asbJobs() {
        QCOMPARE(asbOnJob().toHex(' '), QByteArray("1d 61 ff"));
        QCOMPARE(asbOffJob().toHex(' '), QByteArray("1d 61 00"));
    }

    // Blocks reassembled by their framing, whatever pieces they come in: (chunks fed one after
    // the other, the pieces listed as "B:" block or "-:" on its own, what is left waiting).
    void frameStatus_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QByteArray>("waiting");
        const auto hex = [](const char *h) { return QByteArray::fromHex(h); };
        QTest::newRow("one block") << QByteArrayList{hex("1400000f")} << QStringList{"B:1400000f"}
                                   << QByteArray();
        QTest::newRow("split 2+2") << QByteArrayList{hex("1400"), hex("000f")} << QStringList{"B:1400000f"}
                                   << QByteArray();
        QTest::newRow("split 1+3") << QByteArrayList{hex("10"), hex("00000f")} << QStringList{"B:1000000f"}
                                   << QByteArray();
        QTest::newRow("split 3+1") << QByteArrayList{hex("140000"), hex("0f")} << QStringList{"B:1400000f"}
                                   << QByteArray();
        QTest::newRow("byte by byte") << QByteArrayList{hex("14"), hex("00"), hex("00"), hex("0f")}
                                      << QStringList{"B:1400000f"} << QByteArray();
        QTest::newRow("two blocks, one chunk") << QByteArrayList{hex("1400000f1000000f")}
                                               << QStringList{"B:1400000f", "B:1000000f"} << QByteArray();
        QTest::newRow("block and a half")
            << QByteArrayList{hex("1400000f1000")} << QStringList{"B:1400000f"} << hex("1000");
        // Neighbouring stray bytes come out as one loose piece ahead of the block, so nothing
        // received is lost and the order is kept.
        QTest::newRow("stray bytes before a block")
            << QByteArrayList{hex("ff0a1400000f")} << QStringList{"-:ff0a", "B:1400000f"} << QByteArray();
        // After 14 00 the next byte, 10h, can only start a new block. The two old bytes are
        // released as a loose piece and 10h opens the next block, so one lost byte does not spoil
        // the blocks that follow.
        QTest::newRow("block cut short by a new block")
            << QByteArrayList{hex("1400"), hex("1000000f")} << QStringList{"-:1400", "B:1000000f"}
            << QByteArray();
        // The broken start and the byte that broke it are two separate pieces, unlike the joined
        // stray bytes above. Nothing is left waiting, as ff cannot start a block.
        QTest::newRow("block cut short by a stray byte")
            << QByteArrayList{hex("14ff")} << QStringList{"-:14", "-:ff"} << QByteArray();
        QTest::newRow("nothing") << QByteArrayList{QByteArray()} << QStringList{} << QByteArray();
    }
    void frameStatus() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, pieces);
        QFETCH(QByteArray, waiting);
        // This buffer must live outside the loop, because it carries an unfinished block from one
        // chunk to the next. With a fresh buffer per chunk the split rows would never yield a
        // block.
        QByteArray pending;
        QStringList got;
        for (const QByteArray &chunk : chunks)
            for (const StatusPiece &piece : statusback::frameStatus(pending, chunk))
                got << QString::fromLatin1((piece.block ? "B:" : "-:") + piece.bytes.toHex());
        QCOMPARE(got, pieces);
        QCOMPARE(pending.toHex(), waiting.toHex());
    }

    // Each byte is written without a leading zero and followed by "h" and a blank, the last one
    // included, so texts can be joined without a separator. A zero byte still shows as "0h".
    void hexText_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QString>("text");
        QTest::newRow("status block") << QByteArray::fromHex("1400000f") << "14h 0h 0h Fh ";
        QTest::newRow("no leading zeros, capitals") << QByteArray::fromHex("ff0aab01") << "FFh Ah ABh 1h ";
        QTest::newRow("empty chunk") << QByteArray() << "";
    }
    void hexText() {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, text);
        // The namespace has to be spelled out despite the using directive: inside the class the
        // name hexText finds the test slot first. The same holds for the other functions that
        // share a slot's name.
        QCOMPARE(statusback::hexText(chunk), text);
    }

    // The length is tested before the new text is added. With 8191 characters nothing is cut and
    // the box grows to 8197 with the six new ones; from 8192 on, the oldest 4096 are dropped
    // first, so 9000 leaves 4904.
    void appendHistory_data() {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("kept"); // characters of the old text that survive
        QTest::newRow("short box") << 10 << 10;
        QTest::newRow("one below the limit") << 8191 << 8191;
        QTest::newRow("at the limit") << 8192 << 8192 - 4096;
        QTest::newRow("above the limit") << 9000 << 9000 - 4096;
    }
    void appendHistory() {
        QFETCH(int, held);
        QFETCH(int, kept);
        QString old;
        // The letters repeat every 26 characters and 4096 is not a multiple of 26, so keeping the
        // wrong end of the text shows up in the comparison and not just in the length.
        for (int i = 0; i < held; ++i)
            old += QChar(u'a' + i % 26);
        QString box = old;
        statusback::appendHistory(box, QStringLiteral("14h \r\n"));
        QCOMPARE(box, old.right(kept) + QStringLiteral("14h \r\n"));
    }

    // The first byte alone decides: 20 (14h) means closed, while 16 and 0 give open. A 20 further
    // on is ignored, as 00 14 shows. The blank after "OPEN" makes both captions five characters
    // long and is part of the expected text.
    void decodeDrawerState_data() {
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("background");
        QTest::newRow("20 first: closed")
            << QByteArray::fromHex("1400000f") << "CLOSE" << QColor(192, 255, 255);
        QTest::newRow("16 first: open")
            << QByteArray::fromHex("1000000f") << "OPEN " << QColor(255, 192, 255);
        QTest::newRow("20 later only: open")
            << QByteArray::fromHex("0014") << "OPEN " << QColor(255, 192, 255);
        QTest::newRow("single byte 20") << QByteArray::fromHex("14") << "CLOSE" << QColor(192, 255, 255);
    }
    void decodeDrawerState() {
        QFETCH(QByteArray, rx);
        QFETCH(QString, caption);
        QFETCH(QColor, background);
        const auto state = statusback::decodeDrawerState(rx);
        // An empty result has to stop the test here, before the two lines below look inside it.
        QVERIFY(state);
        QCOMPARE(state->caption, caption);
        QCOMPARE(state->background, background);
    }
    // With no bytes there is no first byte to judge, so the result is empty rather than a default
    // of open or closed.
    void noBytesNoDrawerState() { QVERIFY(!statusback::decodeDrawerState(QByteArray())); }

    // Codes 1 and 2 are normal traffic and give an empty text. Only codes 3 and 4 depend on the
    // line levels, each on its own line, so their rows set the other line to the opposite value
    // and a mix-up of the two would fail. The expected dots differ too: one for CTS, three for
    // DSR.
    void serialEventText_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("dsr");
        QTest::addColumn<QString>("text");
        QTest::newRow("1 sent") << 1 << true << true << "";
        QTest::newRow("2 received") << 2 << true << true << "";
        QTest::newRow("3 CTS high") << 3 << true << false << "Change in CTS Detected.TRUE";
        QTest::newRow("3 CTS low") << 3 << false << true << "Change in CTS Detected.FALSE";
        QTest::newRow("4 DSR high") << 4 << false << true << "Change in DSR Detected...TRUE";
        QTest::newRow("4 DSR low") << 4 << true << false << "Change in DSR Detected...FALSE";
        QTest::newRow("5 CD") << 5 << false << false << "Change in CD Detected";
        QTest::newRow("6 ring") << 6 << false << false << "The Phone is Ringing";
        QTest::newRow("7 EOF") << 7 << false << false << "End of File Detected";
        QTest::newRow("1001 break") << 1001 << false << false << "Break Received";
        QTest::newRow("1002") << 1002 << false << false << "CTS Timeout";
        QTest::newRow("1003") << 1003 << false << false << "DSR Timeout";
        QTest::newRow("1004 framing") << 1004 << false << false << "Framing Error";
        QTest::newRow("1005") << 1005 << false << false << "Overrun Error";
        QTest::newRow("1006") << 1006 << false << false << "Carrier Detect Timeout";
        QTest::newRow("1007") << 1007 << false << false << "Receive Buffer Overflow";
        QTest::newRow("1008 parity") << 1008 << false << false << "Parity Error";
        QTest::newRow("1009") << 1009 << false << false << "Transmit Buffer Full";
        // Codes outside the known ones still give a text with the number in it. 0 and 1010 lie
        // just outside the two ends of the table.
        QTest::newRow("unknown 0") << 0 << false << false << "Unknown error or event 0";
        QTest::newRow("unknown 1010") << 1010 << false << false << "Unknown error or event 1010";
    }
    void serialEventText() {
        QFETCH(int, code);
        QFETCH(bool, cts);
        QFETCH(bool, dsr);
        QFETCH(QString, text);
        QCOMPARE(statusback::serialEventText(code, cts, dsr), text);
    }
};

QTEST_APPLESS_MAIN(StatusBackTest)
#include "status_back_test.moc"
