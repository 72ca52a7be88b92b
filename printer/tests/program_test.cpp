// The program's render mode as a user runs it: standard input, several files through one
// printer, the paper width option, and clear failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the built program through the shell and judges it by its exit status, its messages and the
// files it leaves in the output folder. The fixture gives each test a fresh folder, writes the
// print jobs there and reads the results back. Jobs are raw printer bytes, so strings that contain
// zero bytes are built with an explicit length. The tests cover page splitting, state carried from
// one file to the next, paper width, refused options, reuse of an output folder, and the text and
// event records.
class Program : public ::testing::Test {
protected:
    Program() : m_dir(fs::temp_directory_path() / ("qzvp_program_" + std::to_string(::getpid()))) {
        fs::create_directories(m_dir);
    }
    ~Program() override {
        std::error_code ec;
        // The error_code form does not throw on a failed removal; an exception leaving a
        // destructor would end the process.
        fs::remove_all(m_dir, ec);
    }
    std::string file(const std::string &name, const std::string &bytes) {
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // The arguments are shell text, so callers quote their paths and can redirect input. Error
    // output is merged into the captured text, which lets the failure tests search the messages.
    int run(const std::string &args, std::string *output = nullptr) {
        const std::string cmd = std::string(QZVP_PROGRAM) + " " + args + " 2>&1";
        std::FILE *p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        std::size_t n;
        // Reads to the end of the output before pclose, so the program cannot block on a full
        // pipe. The call therefore lasts until the program exits.
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        const int status = ::pclose(p);
        if (output)
            *output = out;
        // -1 stands for a program that did not exit normally, for example one ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string read(const fs::path &p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path m_dir;
};

// The width in a PNG's header.
int pngWidth(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    // Zeroed, so a missing or short file gives width 0 instead of stray values.
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char *>(h), 24);
    // The width is big-endian and follows the 8-byte signature and the 8 bytes of chunk length and
    // type. For 384 the last two bytes are 0x01 and 0x80: 256 + 128.
    return (h[16] << 24) | (h[17] << 16) | (h[18] << 8) | h[19];
}

} // namespace

TEST_F(Program, RendersFilesInOrderThroughOnePrinter) {
    const std::string define =
        file("define.bin", std::string("\x1cq\x01\x01\x00\x01\x00", 7) + std::string(8, '\xff'));
    // Prints image 1, a line of text, cuts, then prints one more line. That makes two pages, and 4
    // + 5 + 3 + 5 = 17 bytes, the count expected in the received event.
    const std::string use = file("use.bin", std::string("\x1cp\x01\x00text\n\x1dV\x01more\n", 17));
    const fs::path out = m_dir / "out";
    std::string said;
    ASSERT_EQ(run("render '" + define + "' '" + use + "' -o '" + out.string() + "'", &said), 0) << said;
    EXPECT_TRUE(fs::exists(out / "page-0001.png"));
    EXPECT_TRUE(fs::exists(out / "page-0002.png"));
    // Defining the image prints nothing, so the first file adds no page of its own.
    EXPECT_FALSE(fs::exists(out / "page-0003.png"));
    const std::string events = read(out / "events.jsonl");
    EXPECT_NE(events.find("\"nv_define\""), std::string::npos) << events;
    EXPECT_EQ(events.find("\"refused\""), std::string::npos)
        << "image 1 of the first file prints: " << events;
    EXPECT_NE(events.find("\"received\",\"source\":\"" + use + "\",\"bytes\":17"), std::string::npos)
        << events;
}

TEST_F(Program, ReadsStandardInputAndTakesThePaperWidth) {
    const std::string job = file("job.bin", "hello\n");
    for (int paper : {384, 512, 576}) {
        const fs::path out = m_dir / ("w" + std::to_string(paper));
        ASSERT_EQ(
            run("render - --paper " + std::to_string(paper) + " -o '" + out.string() + "' < '" + job + "'"),
            0);
        EXPECT_EQ(pngWidth(out / "page-0001.png"), paper);
    }
}

TEST_F(Program, FailsClearly) {
    std::string said;
    EXPECT_NE(
        run("render '" + (m_dir / "absent.bin").string() + "' -o '" + (m_dir / "o").string() + "'", &said),
        0);
    EXPECT_NE(said.find("cannot read"), std::string::npos) << said;
    // No test creates x.bin, so a message about the paper shows that the option is judged before
    // the file is read.
    EXPECT_NE(run("render x.bin -o o --paper 300", &said), 0);
    EXPECT_NE(said.find("paper"), std::string::npos) << said;
    EXPECT_NE(run("render x.bin", &said), 0) << "no output folder";
    EXPECT_NE(run("--headless --no-pty --listen nonsense", &said), 0);
    EXPECT_NE(said.find("not an address"), std::string::npos) << said;
    // The listen address is valid here and in the cases like it below, so the refusal has to come
    // from the last option.
    EXPECT_NE(run("--headless --no-pty --listen 127.0.0.1:0 --nv-capacity lots", &said), 0);
    EXPECT_NE(said.find("not a size"), std::string::npos) << said;
    EXPECT_NE(run("--headless --no-pty --listen 127.0.0.1:0 --model QZ9999", &said), 0);
    EXPECT_NE(said.find("unknown model"), std::string::npos) << said;
    EXPECT_NE(run("render x.bin -o o --model nosuch", &said), 0);
    EXPECT_NE(said.find("unknown model"), std::string::npos) << said;
    EXPECT_NE(run("--headless --no-pty --listen 127.0.0.1:0 --http localhost", &said), 0);
    EXPECT_NE(said.find("[ADDR:]PORT"), std::string::npos) << said;
}

TEST_F(Program, ASecondRunIntoTheSameFolderShowsOnlyItsOwnPages) {
    const fs::path out = m_dir / "again";
    // The literal in this job is split after \x01 because a following b would be read as another
    // hex digit, giving the single byte 0x1b.
    ASSERT_EQ(run("render '" +
                  file("two.bin", "a\n\x1dV\x01"
                                  "b\n") +
                  "' -o '" + out.string() + "'"),
              0);
    ASSERT_TRUE(fs::exists(out / "page-0002.png"));
    ASSERT_EQ(run("render '" + file("one.bin", "a\n") + "' -o '" + out.string() + "'"), 0);
    EXPECT_TRUE(fs::exists(out / "page-0001.png"));
    // The first run left this page, so the second has to remove it.
    EXPECT_FALSE(fs::exists(out / "page-0002.png"));
}

// What a receipt says, without OCR: its text file and its events, under the generic model.
TEST_F(Program, WritesEachPagesTextAndItsTextAndBarcodeEvents) {
    // Selects code page 16, where 0xE9 is é, then prints a right-aligned line, a left-aligned
    // barcode of 12 digits ended by a zero byte, a cut and a second page.
    const std::string job = file("receipt.bin", std::string("\x1b@\x1bt\x10", 5) + "Caf\xe9\n" +
                                                    std::string("\x1b" "a\x02", 3) + "TOTAL 12.50\n" +
                                                    std::string("\x1b" "a\x00\x1dk\x02", 6) + "313063057461" +
                                                    std::string("\x00\n\x1dV\x00", 5) + "second\n");
    const fs::path out = m_dir / "text";
    std::string said;
    // The generic model is needed because the qz numbering has no page 16.
    ASSERT_EQ(run("render '" + job + "' -o '" + out.string() + "' --model generic", &said), 0) << said;
    // The 37 spaces stand for the right alignment: the line starts at dot 444, and 444 / 12 dots
    // per character = 37. The barcode's digits do not appear in the text file.
    EXPECT_EQ(read(out / "page-0001.txt"), "Café\n" + std::string(37, ' ') + "TOTAL 12.50\n");
    EXPECT_EQ(read(out / "page-0002.txt"), "second\n");
    const std::string events = read(out / "events.jsonl");
    // Eleven characters of 12 dots are 132 wide, and 576 - 132 = 444 gives x.
    EXPECT_NE(events.find("{\"type\":\"text\",\"page\":1,\"x\":444,\"y\":30,\"width\":132,\"height\":24,\"font\":\"A\","
                          "\"size\":[1,1],\"bold\":false,\"underline\":0,\"reverse\":false,\"upside_down\":false,"
                          "\"rotated\":false,\"text\":\"TOTAL 12.50\"}"),
              std::string::npos)
        << events;
    // The text has one digit more than the data, the EAN-13 check digit. The weighted sum is 25 +
    // 3 x 14 = 67, and 3 more reach 70.
    EXPECT_NE(events.find("{\"type\":\"barcode\",\"page\":1,\"symbology\":\"EAN13\",\"data\":\"313063057461\","
                          "\"text\":\"3130630574613\""),
              std::string::npos)
        << events;
}
