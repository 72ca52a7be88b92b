// The command table, row by row: each row has a sample here that the framer reads as exactly
// one command of that row, and every sample prints the same paper and records the same events
// whether it arrives whole or one byte at a time. The README's list of commands is the table's.
#include "commands/framer.h"
#include "machine.h"
#include "print_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace vptest;

namespace {

constexpr int ESC = 0x1b, GS = 0x1d, FS = 0x1c, DLE = 0x10;

struct Sample {
    const char *row;    // the row's name
    std::string bytes;  // one whole command of that row
    bool refused = false; // the row refuses every command (its data is passed over)
};
void PrintTo(const Sample &s, std::ostream *os) {
    *os << s.row;
}

std::string le16(int v) {
    return bytes({v & 0xff, (v >> 8) & 0xff});
}

// One sample a row of the command table and of the unknown rows.
std::vector<Sample> samples() {
    const std::string raster = bytes({GS, 'v', '0', 0, 2, 0, 2, 0, 0xf0, 0x0f, 0x81, 0x42});
    return {
        {"ESC !", bytes({ESC, '!', 0xb9})},
        {"ESC SP", bytes({ESC, ' ', 3})},
        {"ESC -", bytes({ESC, '-', '2'})},
        {"ESC E", bytes({ESC, 'E', 1})},
        {"ESC G", bytes({ESC, 'G', 1})},
        {"ESC M", bytes({ESC, 'M', 1})},
        {"ESC V", bytes({ESC, 'V', 1})},
        {"ESC {", bytes({ESC, '{', 1})},
        {"GS !", bytes({GS, '!', 0x11})},
        {"GS B", bytes({GS, 'B', 1})},
        {"ESC &", bytes({ESC, '&', 2, 'A', 'B', 1, 0xff, 0x81, 2, 1, 2, 3, 4})},
        {"ESC t", bytes({ESC, 't', 17})},
        {"ESC R", bytes({ESC, 'R', 2})},
        {"FS &", bytes({FS, '&'})},
        {"FS .", bytes({FS, '.'})},
        {"FS !", bytes({FS, '!', 4})},
        {"FS -", bytes({FS, '-', 1})},
        {"FS C", bytes({FS, 'C', 1})},
        {"FS W", bytes({FS, 'W', 1})},
        {"FS S", bytes({FS, 'S', 1, 2})},
        {"FS 2", bytes({FS, '2', 0x77, 0xa1}) + std::string(72, '\x55')},
        {"HT", bytes({9})},
        {"LF", bytes({10})},
        {"FF", bytes({12})},
        {"CR", bytes({13})},
        {"ESC $", bytes({ESC, '$', 0x2c, 1})},
        {"ESC \\", bytes({ESC, '\\', 0xf0, 0xff})},
        {"ESC D", bytes({ESC, 'D', 3, 9, 20, 0})},
        {"ESC 2", bytes({ESC, '2'})},
        {"ESC 3", bytes({ESC, '3', 60})},
        {"ESC J", bytes({ESC, 'J', 40})},
        {"ESC d", bytes({ESC, 'd', 2})},
        {"ESC e", bytes({ESC, 'e', 1})},
        {"ESC a", bytes({ESC, 'a', 1})},
        {"GS L", bytes({GS, 'L', 20, 0})},
        {"GS W", bytes({GS, 'W', 0x90, 1})},
        {"ESC i", bytes({ESC, 'i'})},
        {"ESC m", bytes({ESC, 'm'})},
        {"GS V", bytes({GS, 'V', 66, 24})},
        {"ESC @", bytes({ESC, '@'})},
        {"ESC c", bytes({ESC, 'c', '5', 0})},
        {"ESC r", bytes({ESC, 'r', 1})},
        {"ESC %", bytes({ESC, '%', 1})},
        {"ESC ?", bytes({ESC, '?', 'A'})},
        {"GS P", bytes({GS, 'P', 180, 180})},
        {"GS T", bytes({GS, 'T', 1})},
        {"GS b", bytes({GS, 'b', 1})},
        {"GS ^", bytes({GS, '^', 1, 0, 0})},
        {"GS :", bytes({GS, ':'})},
        {"ESC L", bytes({ESC, 'L'})},
        {"ESC S", bytes({ESC, 'S'})},
        {"ESC FF", bytes({ESC, 12})},
        {"CAN", bytes({0x18})},
        {"ESC W", bytes({ESC, 'W', 0, 0, 0, 0, 0x40, 2, 0x90, 1})},
        {"ESC T", bytes({ESC, 'T', 1})},
        {"GS $", bytes({GS, '$', 20, 0})},
        {"GS \\", bytes({GS, '\\', 10, 0})},
        {"ESC *", bytes({ESC, '*', 33, 2, 0, 0xff, 0, 0x0f, 0xf0, 0x81, 0x18})},
        {"GS v 0", raster},
        {"GS ( L", bytes({GS, '(', 'L', 11, 0, 48, 112, 48, 1, 1, 49, 8, 0, 1, 0, 0xa5})},
        {"GS 8 L", bytes({GS, '8', 'L', 11, 0, 0, 0, 48, 112, 48, 1, 1, 49, 8, 0, 1, 0, 0xa5})},
        {"GS *", bytes({GS, '*', 1, 1}) + std::string(8, '\x3c'), true},
        {"GS h", bytes({GS, 'h', 50})},
        {"GS w", bytes({GS, 'w', 2})},
        {"GS H", bytes({GS, 'H', 2})},
        {"GS f", bytes({GS, 'f', 1})},
        {"GS k", bytes({GS, 'k', 4}) + "CODE39" + bytes({0})},
        {"GS ( k", bytes({GS, '(', 'k', 3 + 5, 0, 49, 80, 48}) + "hello"},
        {"FS q", bytes({FS, 'q', 1, 1, 0, 1, 0}) + std::string(8, '\x18')},
        {"FS p", bytes({FS, 'p', 1, 0})},
        {"DLE EOT", bytes({DLE, 4, 1})},
        {"DLE ENQ", bytes({DLE, 5, 2})},
        {"DLE DC4 1", bytes({DLE, 0x14, 1, 1, 3})},
        {"DLE DC4 2", bytes({DLE, 0x14, 2, 1, 8})},
        {"DLE DC4 7", bytes({DLE, 0x14, 7, 1})},
        {"DLE DC4 8", bytes({DLE, 0x14, 8, 1, 3, 20, 1, 6, 2, 8})},
        {"ESC p", bytes({ESC, 'p', 0, 50, 100})},
        {"ESC u", bytes({ESC, 'u', 0})},
        {"ESC v", bytes({ESC, 'v'})},
        {"GS r", bytes({GS, 'r', 1})},
        {"GS a", bytes({GS, 'a', 0x0f})},
        {"GS I", bytes({GS, 'I', 67})},
        {"GS /", bytes({GS, '/', 0})},
        {"GS g 0", bytes({GS, 'g', '0', 0, 20, 0})},
        {"GS g 2", bytes({GS, 'g', '2', 0, 20, 0})},
        {"GS g 4", bytes({GS, 'g', '4', 7})},
        {"GS g 8", bytes({GS, 'g', '8', 7}) + "COM5,9600"},
        {"ESC =", bytes({ESC, '=', 1})},
        {"GS ( A", bytes({GS, '(', 'A', 2, 0, 48, 49})},
        {"GS ( C", bytes({GS, '(', 'C', 5, 0, 0, 48, 0, 1, 2})},
        {"GS ( D", bytes({GS, '(', 'D', 3, 0, 20, 1, 0})},
        {"GS ( E", bytes({GS, '(', 'E', 3, 0, 1, 73, 78})},
        {"GS ( H", bytes({GS, '(', 'H', 6, 0, 48, 48, 'a', 'b', 'c', 'd'})},
        {"GS ( K", bytes({GS, '(', 'K', 2, 0, 49, 1})},
        {"GS ( M", bytes({GS, '(', 'M', 2, 0, 1, 49})},
        {"GS ( N", bytes({GS, '(', 'N', 2, 0, 48, 49})},
        {"GS ( P", bytes({GS, '(', 'P', 8, 0, 48, 0, 0, 0, 0, 0x40, 2, 0x90})},
        {"GS ( Q", bytes({GS, '(', 'Q', 1, 0, 48})},
        {"GS ( z", bytes({GS, '(', 'z', 3, 0, 42, 60, 0})},
        {"FS (", bytes({FS, '(', 'e', 2, 0, 51, 8})},
        // The rows for bytes no command names.
        {"control byte", bytes({7})},
        {"ESC x", bytes({ESC, 0xf0})},
        {"GS x", bytes({GS, 0xf1})},
        {"FS x", bytes({FS, 0xf2})},
        {"DLE x", bytes({DLE, 0xee})}, // the DLE alone; the byte after it is read afresh
        {"DLE DC4 x", bytes({DLE, 0x14, 9})},
        {"GS 8 x", bytes({GS, '8', 'X'})},
        {"GS g x", bytes({GS, 'g', 'X'})},
        {"GS v x", bytes({GS, 'v', '1'})},
        {"GS ( x", bytes({GS, '(', 'Z', 3, 0, 1, 2, 3})},
    };
}

// What the framer makes of the bytes: the row that names them and the command's extent.
struct Framed {
    const vp::Command *row = nullptr;
    vp::Extent extent;
};
Framed frame(const std::string &bytes, bool atEnd) {
    vp::EventSink events;
    vp::Machine machine(vp::PrinterConfig{}, glyphs(), events, {});
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    Framed f;
    f.row = vp::Framer::lookup(p, bytes.size());
    if (f.row)
        f.extent = vp::Framer::extent(*f.row, machine, p, bytes.size(), atEnd);
    return f;
}

class TableRow : public ::testing::TestWithParam<Sample> {};

// The sample is exactly one command of its row: named by its prefix, as long as its shape says.
TEST_P(TableRow, FramesTheSampleAsOneWholeCommand) {
    const Sample &s = GetParam();
    const Framed f = frame(s.bytes, true); // the end of the bytes ends a parameter's value
    ASSERT_NE(f.row, nullptr) << s.row;
    EXPECT_STREQ(f.row->name, s.row);
    EXPECT_EQ(f.extent.need, 0u);
    EXPECT_EQ(f.extent.refusal.empty(), !s.refused) << f.extent.refusal;
    // DLE before an unknown byte is the DLE alone; a streamed command's data is the stream's.
    const std::size_t whole = std::string(s.row) == "DLE x"               ? 1
                              : f.row->shape == vp::Shape::Streamed ? f.row->size
                                                                    : s.bytes.size();
    EXPECT_EQ(f.extent.length + f.extent.skip, whole);
    // Any shorter start of it waits for more.
    for (std::size_t n = 1; n < whole; ++n) {
        const Framed part = frame(s.bytes.substr(0, n), false);
        EXPECT_TRUE(!part.row || part.extent.need > n || part.extent.length + part.extent.skip > n)
            << s.row << " cut after " << n << " bytes is read as whole";
    }
}

// Whole, or one byte at a time: the same paper and the same events, and the text after the
// command prints (after an NV image is defined for FS p to print).
TEST_P(TableRow, OneByteAtATimePrintsTheSame) {
    const std::string job = bytes({FS, 'q', 1, 1, 0, 1, 0}) + std::string(8, '\x42') + "A" + GetParam().bytes +
                            "Zz\n" + bytes({ESC, '=', 1}) + "after\n";
    const Printed whole = print(job);
    const Printed split = print(job, {}, 1);
    ASSERT_EQ(split.pages.size(), whole.pages.size()) << whole.all();
    for (std::size_t i = 0; i < whole.pages.size(); ++i)
        EXPECT_TRUE(split.pages[i].data == whole.pages[i].data) << "page " << i;
    EXPECT_EQ(split.all(), whole.all());
    EXPECT_EQ(whole.count({"\"cut_off\""}), 0) << whole.all();
    EXPECT_EQ(whole.count({"\"refused\""}), GetParam().refused ? 1 : 0) << whole.all();
}

INSTANTIATE_TEST_SUITE_P(Commands, TableRow, ::testing::ValuesIn(samples()), [](const auto &info) {
    std::string n = std::to_string(info.index) + "_";
    for (char c : std::string(info.param.row))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

TEST(Table, EveryRowHasASampleAndNamesAreUnique) {
    std::set<std::string> sampled;
    for (const Sample &s : samples())
        sampled.insert(s.row);
    std::set<std::string> names;
    for (const vp::Command &row : vp::commandTable()) {
        EXPECT_TRUE(sampled.count(row.name)) << row.name << " has no sample";
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
        EXPECT_GE(row.prefixLength, 1);
        EXPECT_TRUE(row.handle) << row.name;
        EXPECT_EQ(row.shape == vp::Shape::Sized, row.sized != nullptr) << row.name;
        EXPECT_EQ(row.shape == vp::Shape::Streamed, row.stream != nullptr) << row.name;
    }
    for (const vp::Command &row : vp::unknownTable())
        EXPECT_TRUE(sampled.count(row.name)) << row.name << " has no sample";
}

// GS g 8's value is the printable bytes after it: a value split between pieces waits for its
// rest, and the end of a job (or of the input) ends it.
struct ParameterCase {
    const char *name;
    std::vector<std::string> pieces;
    bool endJobAfterFirst;
    std::string value; // the value recorded
    int pages;         // pages with the text printed after it
};
void PrintTo(const ParameterCase &c, std::ostream *os) {
    *os << c.name;
}

class ParameterValue : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterValue, IsRecordedOnceWhole) {
    const ParameterCase &c = GetParam();
    std::vector<std::string> recorded;
    vp::EventSink sink([&](const std::string &line) {
        if (line.find("\"parameter\"") != std::string::npos)
            recorded.push_back(line);
    });
    int pages = 0;
    vp::PrinterOutputs out;
    out.page = [&](const vp::Dots &, const std::string &) { ++pages; };
    vp::Interpreter printer(vp::PrinterConfig{}, glyphs(), sink, out);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        printer.feed(reinterpret_cast<const std::uint8_t *>(c.pieces[i].data()), c.pieces[i].size());
        if (i == 0 && c.endJobAfterFirst)
            printer.flushPage();
    }
    printer.finish();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_NE(recorded[0].find("\"value\":\"" + c.value + "\""), std::string::npos) << recorded[0];
    EXPECT_EQ(pages, c.pages);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ParameterValue,
    ::testing::Values(
        ParameterCase{"SplitInTheValue", {bytes({GS, 'g', '8', 7}) + "CO", "M5", ",9600\n"}, false, "COM5,9600", 0},
        ParameterCase{"SplitInTheHeader", {bytes({GS, 'g'}), bytes({'8', 7}) + "A", "B\x1b@"}, false, "AB", 0},
        ParameterCase{"EndedByTheJob", {bytes({GS, 'g', '8', 7}) + "abc", "def\n"}, true, "abc", 1},
        ParameterCase{"EndedByTheInput", {bytes({GS, 'g', '8', 7}) + "xyz"}, false, "xyz", 0},
        ParameterCase{"AtMost59", {bytes({GS, 'g', '8', 7}) + std::string(30, 'A'), std::string(40, 'A') + "\n"},
                      false, std::string(59, 'A'), 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The README lists the table: one line a row, between two marks.
std::string readmeList() {
    std::string s;
    for (const vp::Command &row : vp::commandTable())
        s += std::string("| `") + row.name + "` | " + row.does + " |\n";
    return s;
}

TEST(Table, TheReadmeListsEveryRow) {
    const std::string path = std::string(QZ_SOURCE_DIR) + "/README.md";
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string readme = ss.str();
    const std::string begin = "<!-- commands: the rows of printer/src/commands/table.cpp -->\n"
                              "| Command | What the virtual printer does |\n|---|---|\n";
    const std::string end = "<!-- end of commands -->";
    const auto b = readme.find(begin), e = readme.find(end);
    ASSERT_NE(b, std::string::npos) << "README.md lacks the list of commands";
    ASSERT_NE(e, std::string::npos);
    const std::string listed = readme.substr(b + begin.size(), e - b - begin.size());
    if (listed != readmeList() && std::getenv("QZVP_README_UPDATE")) {
        readme.replace(b + begin.size(), e - b - begin.size(), readmeList());
        std::ofstream(path) << readme;
        GTEST_SKIP() << "README.md's list rewritten";
    }
    EXPECT_EQ(listed, readmeList()) << "run with QZVP_README_UPDATE=1 to write the table's list";
}

} // namespace
