// Status bytes into words and exit codes, as a table of real-time status answers.
#include "printer_status.h"

#include "exit_codes.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qzcli {
namespace {

// bytes holds the four status answers in the order printer, offline cause, error cause and paper,
// then the model id and model name. An empty entry means that answer did not come.
struct StatusCase {
    const char *label;
    StatusBytes bytes;
    int exitCode;
    const char *summary;
    std::vector<std::string> words;
};
// Makes a failure show the case's label in place of a dump of the struct.
void PrintTo(const StatusCase &c, std::ostream *os) {
    *os << c.label;
}

class StatusDecodeTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusDecodeTest, WordsAndExitCode) {
    const StatusCase &c = GetParam();
    // Each byte is read by the bits it adds to the fixed 0x12. In the printer byte 0x08 is
    // offline, and 0x04 is set while the drawer is closed, so 0x16 is the plain ready answer and
    // 0x12 means an open drawer. 0x76 adds 0x20, waiting for recovery, and 0x40, feed button.
    const PrinterStatus s = decodeStatus(c.bytes);
    // A more specific cause wins over plain offline: the paper-end and cutter rows are offline
    // too, yet return their own codes. Paper near end and an open drawer still count as ready.
    EXPECT_EQ(statusExitCode(s), c.exitCode);
    EXPECT_EQ(statusSummary(s), c.summary);
    // The order of the words is part of the check: online or offline comes first. The paper byte
    // 0x7e has both the near-end bits 0x0c and the end bits 0x60, but only "paper end" is listed.
    // In the error byte, 0x36 adds 0x04, mechanical, and 0x20, unrecoverable.
    EXPECT_EQ(statusWords(s), c.words);
}

// Fixed bits: DLE EOT answers always have bit 1 and bit 4 set (0x12).
INSTANTIATE_TEST_SUITE_P(
    Answers, StatusDecodeTest,
    ::testing::Values(
        StatusCase{"Ready", {0x16, 0x12, 0x12, 0x12, {}, {}}, kExitOk, "ready", {"online"}},
        StatusCase{
            "DrawerOpen", {0x12, 0x12, 0x12, 0x12, {}, {}}, kExitOk, "ready", {"online", "drawer open"}},
        StatusCase{"NearEndStillReady",
                   {0x16, 0x12, 0x12, 0x1e, {}, {}},
                   kExitOk,
                   "ready",
                   {"online", "paper near end"}},
        StatusCase{"CoverOpen",
                   {0x1e, 0x16, 0x12, 0x12, {}, {}},
                   kExitOffline,
                   "offline",
                   {"offline", "cover open"}},
        StatusCase{"OfflineOnly", {0x1e, 0x12, 0x12, 0x12, {}, {}}, kExitOffline, "offline", {"offline"}},
        StatusCase{"PaperEndBySensor",
                   {0x1e, 0x32, 0x12, 0x7e, {}, {}},
                   kExitPaperOut,
                   "paper out",
                   {"offline", "paper end"}},
        StatusCase{"CutterError",
                   {0x1e, 0x52, 0x1a, 0x12, {}, {}},
                   kExitPrinterError,
                   "error",
                   {"offline", "cutter error"}},
        StatusCase{"MechanicalAndUnrecoverable",
                   {0x1e, 0x52, 0x36, 0x12, {}, {}},
                   kExitPrinterError,
                   "error",
                   {"offline", "mechanical error", "unrecoverable error"}},
        StatusCase{"AutoRecoverable",
                   {0x16, 0x12, 0x52, 0x12, {}, {}},
                   kExitPrinterError,
                   "error",
                   {"online", "auto-recoverable error"}},
        StatusCase{"FeedButtonAndRecovery",
                   {0x76, 0x12, 0x12, 0x12, {}, {}},
                   kExitOk,
                   "ready",
                   {"online", "waiting for on-line recovery", "feed button pressed"}},
        StatusCase{"OnlyFirstByteAnswered", {0x16, {}, {}, {}, {}, {}}, kExitOk, "ready", {"online"}},
        StatusCase{"NoAnswer", {}, kExitNoAnswer, "no answer", {"no answer"}}),
    [](const auto &info) { return std::string(info.param.label); });

// The whole text is compared, so key order, spacing and the final newline are fixed too; a script
// may depend on any of them.
TEST(StatusJsonTest, CarriesBytesModelAndFlags) {
    // 0x16 appears as 22 under "bytes" and as "16" under "bytes_hex"; 0x12 appears as 18 and "12".
    StatusBytes b{0x16, 0x12, 0x12, 0x12, 32, std::string("QZ-4100")};
    const std::string j = statusJson(b, decodeStatus(b), "127.0.0.1:9100");
    EXPECT_EQ(j,
              "{\"ok\": true, \"exit\": 0, \"port\": \"127.0.0.1:9100\", \"status\": \"ready\", \"exit_code\": 0, "
              "\"answered\": true, "
              "\"online\": true, \"cover_open\": false, \"paper_near_end\": false, \"paper_end\": false, "
              "\"drawer_open\": false, \"mechanical_error\": false, \"cutter_error\": false, "
              "\"unrecoverable_error\": false, \"auto_recoverable_error\": false, "
              "\"waiting_for_recovery\": false, \"feed_button\": false, \"words\": [\"online\"], "
              "\"model_name\": \"QZ-4100\", \"model_id\": 32, \"bytes\": {\"printer\": 22, \"offline\": 18, "
              "\"error\": 18, \"paper\": 18}, \"bytes_hex\": {\"printer\": \"16\", \"offline\": \"12\", \"error\": \"12\", "
              "\"paper\": \"12\"}}\n");
}

// A model name comes from the device and may hold any character, so quotes and backslashes must be
// escaped or the JSON would not parse.
TEST(StatusJsonTest, EscapesTheModelName) {
    StatusBytes b{0x16, {}, {}, {}, {}, std::string("a\"b\\c")};
    const std::string j = statusJson(b, decodeStatus(b), "p");
    // Only this member is searched for, so the test does not depend on how the three missing
    // status bytes are written.
    EXPECT_NE(j.find("\"model_name\": \"a\\\"b\\\\c\""), std::string::npos) << j;
}

// reply is a std::string because replies contain NUL bytes; an empty name means the reply held no
// usable one.
struct NameCase {
    std::string reply;
    std::optional<std::string> name;
};

TEST(ModelNameTest, FromGsIReplies) {
    // The lengths are given explicitly, since building from a plain literal would stop at the
    // first NUL: "_QZ-4100" plus NUL is 9 bytes. The leading underscore and closing NUL are
    // removed, and a reply without them is taken as it is. With nothing between them there is no
    // name. The control byte 0x01 becomes '?'. That literal is split before B because B is a hex
    // digit and would otherwise join the escape.
    const NameCase cases[] = {{std::string("_QZ-4100\0", 9), "QZ-4100"},
                              {"TG520", "TG520"},
                              {std::string("_\0", 2), std::nullopt},
                              {std::string("_A\x01"
                                           "B\0",
                                           5),
                               "A?B"}};
    for (const NameCase &c : cases)
        EXPECT_EQ(modelNameFromReply(c.reply), c.name) << c.reply;
}

} // namespace
} // namespace qzcli
