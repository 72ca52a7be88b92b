// The qz program itself, run as a technician runs it: against plain files (bytes compared
// exactly), a scripted printer on loopback TCP (status), and bad input of every kind.
#include "bitmap_writer.h"
#include "loopback.h"
#include "qz_runner.h"
#include "test_support.h"

#include "jobs/barcode_jobs.h"
#include "qz4100.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <ostream>
#include <thread>

namespace qz::testing {
namespace {

namespace fs = std::filesystem;

// ---- --help and --version

class HelpTest : public CliTest, public ::testing::WithParamInterface<std::string> {};

// The parameter is a command line in one string, split at blanks here, so "logo define" becomes
// two arguments before --help is added.
TEST_P(HelpTest, EverySubcommandHasHelp) {
    std::vector<std::string> args;
    std::string word;
    // The blank added at the end flushes the last word. For the empty parameter it is the only
    // character, word is still empty, and the program is run with --help alone.
    for (char c : GetParam() + " ") {
        if (c == ' ') {
            if (!word.empty())
                args.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    args.push_back("--help");
    const Outcome r = qz(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Subcommands, HelpTest,
                         ::testing::Values("", "send", "logo", "logo define", "logo print", "status",
                                           "drawer", "cut", "test-page", "ports", "render"),
                         [](const auto &info) {
                             // googletest takes only letters, digits and underscores in a test
                             // name, and no empty one: "" becomes "qz", "test-page" becomes
                             // "test_page".
                             std::string n = info.param.empty() ? "qz" : info.param;
                             for (char &c : n)
                                 if (c == ' ' || c == '-')
                                     c = '_';
                             return n;
                         });

TEST_F(CliTest, VersionNamesTheKitVersion) {
    const Outcome r = qz({"--version"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "qz 3.0.0.0\n");
}

// ---- send

std::string everyByte() {
    // All 256 values three times over, so bytes that a text mode or a terminal layer would change
    // (NUL, line ends, control characters) are all in the job.
    std::string s;
    for (int rep = 0; rep < 3; ++rep)
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>(b);
    // The length is given because the tail begins with a NUL, which would otherwise end the string
    // at once. With it the job is 3 * 256 + 7 = 775 bytes, the count expected in the sent message
    // below.
    return s + std::string("\0\x1b@tail", 7);
}

TEST_F(CliTest, SendFromFileAndStandardInputIsExact) {
    const std::string job = everyByte();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before qz opens it. The other tests write their input files the same way.
    std::ofstream(dir.path("job.bin"), std::ios::binary) << job;
    const std::string p1 = port("one.bin"), p2 = port("two.bin");
    const Outcome fromFile = qz({"send", "job.bin", "--port", p1});
    const Outcome fromStdin = qz({"send", "-", "--port", p2}, job);
    EXPECT_EQ(fromFile.exit, 0) << fromFile.err;
    EXPECT_EQ(fromStdin.exit, 0) << fromStdin.err;
    // Compared as hex so that a failure shows readable text, not raw control bytes.
    EXPECT_EQ(hexOf(contents(p1)), hexOf(job));
    EXPECT_EQ(hexOf(contents(p2)), hexOf(job));
    // Not a terminal: no progress bar, nothing on standard error.
    EXPECT_EQ(fromFile.err, "");
    EXPECT_EQ(fromStdin.err, "");
    EXPECT_EQ(fromFile.out, "job.bin: 775 bytes sent to " + p1 + "\n");
}

// Standard input is read as it is sent, in pieces: a job of many pieces arrives whole and in order.
TEST_F(CliTest, SendStreamsALongStandardInput) {
    // 20 * 1024 * 1024 + 123 = 20971643 bytes, the number expected in the message. The odd 123
    // bytes make the last piece a short one for any power-of-two piece size above that.
    std::string job(20 * 1024 * 1024 + 123, '\0');
    // i * 131 alone repeats every 256 bytes and would hide swapped or lost pieces. Adding one more
    // after every 4093 bytes shifts the pattern, which then repeats only after 4093 * 256 =
    // 1047808 bytes, and that is not a power of two.
    for (std::size_t i = 0; i < job.size(); ++i)
        job[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    const std::string p = port();
    const Outcome r = qz({"send", "-", "--port", p}, job);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "standard input: 20971643 bytes sent to " + p + "\n");
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a failure doesn't print two strings of
    // 20 MB.
    EXPECT_TRUE(contents(p) == job) << "the port does not hold the job";
}

// A FIFO that nobody reads: the job is not reported sent.
TEST_F(CliTest, FifoPortWithoutReaderFails) {
    std::ofstream(dir.path("job.bin"), std::ios::binary) << "\x1b@receipt\n";
    const std::string fifo = dir.path("lpt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open of a FIFO for writing waits until a reader comes, so this also checks
    // that qz comes back at all.
    const Outcome r = qz({"send", "job.bin", "--port", fifo});
    EXPECT_EQ(r.exit, 1) << r.out;
    EXPECT_NE(r.err.find("no reader"), std::string::npos) << r.err;
    // The line that reports bytes sent goes to standard output, so nothing may stand there after a
    // failure.
    EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, SendToARelativeFilePortAndQuietly) {
    std::ofstream(dir.path("job.bin"), std::ios::binary) << "abc";
    // The returned path is dropped on purpose: the command gets the bare name, and the bytes are
    // looked for under dir afterwards.
    port("relative.bin");
    const Outcome r = qz({"send", "job.bin", "-p", "relative.bin", "-q"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(contents(dir.path("relative.bin")), "abc");
}

// An empty job counts as a success, not as bad input, and the port file stays empty.
TEST_F(CliTest, EmptyJobOpensThePortAndSendsNothing) {
    dir.touch("empty.bin");
    const std::string p = port();
    const Outcome r = qz({"send", "empty.bin", "--port", p});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(contents(p), "");
}

TEST_F(CliTest, PortFromTheEnvironment) {
    std::ofstream(dir.path("job.bin"), std::ios::binary) << "env";
    const std::string p = port();
    // runQz is called directly because it takes the environment. No --port is given, so QZ_PORT is
    // the only source of the port.
    const Outcome r = runQz({"send", "job.bin"}, dir.path(), "", {{"QZ_PORT", p}});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(contents(p), "env");
}

// ---- one-command jobs

struct JobCase {
    // Also the test's name in the instantiation below, so it has to be unique and made of letters
    // and digits.
    const char *label;
    std::vector<std::string> args;
    // The whole port content as lower-case hex; a byte too many fails the test as surely as a
    // wrong one.
    const char *hex;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JobCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const JobCase &c, std::ostream *os) {
    *os << c.label;
}

class JobTest : public CliTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobTest, WritesExactlyTheCommand) {
    const std::string p = port();
    // A copy, because the parameter itself is const and the port is known only at run time.
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--port", p});
    const Outcome r = qz(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(hexOf(contents(p)), GetParam().hex);
}

// Each row ties an argument to the byte it must become. Image 255 gives ff in "1c70ff33", and the
// size changes only the last byte, from 30 for normal to 33 for quadruple. With --feed 3 the feed
// command 1b6403 comes ahead of the same 1d5631 that a plain cut sends, so the paper moves before
// it is cut.
INSTANTIATE_TEST_SUITE_P(
    Commands, JobTest,
    ::testing::Values(
        JobCase{"Drawer1", {"drawer", "1"}, "1b70006464"}, JobCase{"Drawer2", {"drawer", "2"}, "1b70016464"},
        JobCase{"PartialCut", {"cut"}, "1d5631"}, JobCase{"FullCut", {"cut", "--full"}, "1d5630"},
        JobCase{"FeedThenCut", {"cut", "--feed", "3"}, "1b64031d5631"},
        JobCase{"PrintNormal", {"logo", "print", "1"}, "1c700130"},
        JobCase{"PrintDoubleWidth", {"logo", "print", "1", "--size", "double-width"}, "1c700131"},
        JobCase{"PrintDoubleHeight", {"logo", "print", "2", "-s", "double-height"}, "1c700232"},
        JobCase{"PrintQuadruple", {"logo", "print", "255", "--size", "quadruple"}, "1c70ff33"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(CliTest, TestPageIsTheWindowsJobWithItsPrefix) {
    const std::string p = port();
    // One setting is a plain number and the other a list text, so both ways of reading a setting
    // are used. "3 - U.K." has to end up as the byte 03.
    const Outcome r = qz({"test-page", "qr", "--code-page", "2", "--charset", "3 - U.K.", "--port", p});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The port is a file, not a serial line, so the job has the six prefix bytes and no ESC =
    // frame.
    const std::string want = std::string("\x1bt\x02\x1bR\x03", 6) + jobs::Barcode::qrJob();
    EXPECT_EQ(hexOf(contents(p)), hexOf(want));
    // 300 parses as a number but doesn't fit the byte in the prefix. It is a usage error, and the
    // message has to repeat the value.
    const Outcome bad = qz({"test-page", "qr", "--code-page", "300", "--port", p});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_NE(bad.err.find("300"), std::string::npos) << bad.err;
}

// ---- logo define

class LogoTest : public CliTest {
protected:
    void SetUp() override {
        // A ring 30 x 20 at 24 bits and a bar 10 x 3 at 1 bit: widths that are not multiples of 8.
        bmptest::writeFile(dir.path("ring.bmp"), bmptest::fromPicture(30, 20, 24, [](auto x, auto y) {
                                                     return x == 0 || y == 0 || x == 29 || y == 19 || x == y;
                                                 }).bytes());
        bmptest::writeFile(dir.path("bar.bmp"),
                           bmptest::fromPicture(10, 3, 1, [](auto x, auto) { return x % 3 == 0; }).bytes());
    }
    // The FS q message the library itself makes of the files.
    std::string libraryMessage(const std::vector<std::string> &files) {
        // A file of its own, so the reference never mixes with the port that qz writes to.
        const std::string p = port("reference.bin");
        RegBitmap(nullptr);
        // The order of registration is the order of the images in the message, so files has to be
        // listed as on the qz command line.
        for (const std::string &f : files)
            RegBitmap(dir.path(f).c_str());
        // EXPECT, because the ASSERT macros return without a value and can't be used in a function
        // that returns a string.
        EXPECT_EQ(DefBitmap(nullptr, p.c_str(), 0, 0), 0);
        return contents(p);
    }
};

TEST_F(LogoTest, DefineSendsTheLibrarysFsqMessage) {
    const std::string p = port();
    const Outcome r = qz({"logo", "define", "ring.bmp", "bar.bmp", "--port", p});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string sent = contents(p);
    // The reference is made by calling the library in the test's own process, while qz has run as
    // a separate one. Equal bytes show that the program adds and loses nothing on the way.
    EXPECT_EQ(hexOf(sent), hexOf(libraryMessage({"ring.bmp", "bar.bmp"})));
    // Both sizes are counted in bytes, rounded up and sent low byte first: 30 dots wide need 4
    // bytes (0400), 20 dots high need 3 (0300).
    EXPECT_EQ(hexOf(sent.substr(0, 7)), "1c710204000300"); // FS q 2, first block 4 x 3 bytes
    EXPECT_NE(r.out.find("defined 2 NV images"), std::string::npos) << r.out;
}

TEST_F(LogoTest, ThresholdReachesTheConversion) {
    // A 24-bit grey of 100: black at the default threshold 143, white with --threshold 50.
    bmptest::Bmp grey = bmptest::fromPicture(8, 8, 24, [](auto, auto) { return false; });
    // Every byte of a row is set, so blue, green and red are all 100 and the pixel is a true grey.
    // Eight pixels of three bytes fill 24 bytes, a multiple of 4, so no row padding is involved.
    for (auto &row : grey.rows)
        std::fill(row.begin(), row.end(), 100);
    bmptest::writeFile(dir.path("grey.bmp"), grey.bytes());
    const std::string dark = port("dark.bin"), light = port("light.bin");
    EXPECT_EQ(qz({"logo", "define", "grey.bmp", "--port", dark}).exit, 0);
    EXPECT_EQ(qz({"logo", "define", "grey.bmp", "--threshold", "50", "--port", light}).exit, 0);
    // 8 x 8 dots are one byte by one byte in the header and eight bytes of data, hence 16 hex
    // digits: all f when every dot is black, all 0 when none is.
    EXPECT_EQ(hexOf(contents(dark)), "1c710101000100" + std::string(16, 'f'));
    EXPECT_EQ(hexOf(contents(light)), "1c710101000100" + std::string(16, '0'));
}

TEST_F(LogoTest, DryRunWritesThePreviewAndSendsNothing) {
    const std::string p = port();
    const Outcome r =
        qz({"logo", "define", "ring.bmp", "--dry-run", "--preview", "preview.png", "--port", p});
    ASSERT_EQ(r.exit, 0) << r.err;
    // A port is named on the command line, and it still has to stay empty in a dry run.
    EXPECT_EQ(contents(p), "");
    // The eight bytes every PNG file begins with; the picture itself is not checked.
    EXPECT_EQ(contents(dir.path("preview.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_NE(r.out.find("would define 1 NV image"), std::string::npos) << r.out;
    // The 30 x 20 ring is padded up to whole bytes in both directions, 32 x 24, and the report
    // gives the padded size.
    EXPECT_NE(r.out.find("32 x 24 dots"), std::string::npos) << r.out;
}

// ---- bad input: a message naming the culprit, the documented exit code, nothing sent

struct BadCase {
    const char *label;
    std::vector<std::string> args; // "PORT" stands for the port file
    // In the table below 1 goes with a port that can't be opened, 2 with a bad argument and 3 with
    // a file that can't be used, whether read or written.
    int exit;
    const char *named; // must appear on standard error
};
void PrintTo(const BadCase &c, std::ostream *os) {
    *os << c.label;
}

// Built on LogoTest so that ring.bmp and bar.bmp are there: a case can then put a good image
// before the bad one.
class BadInputTest : public LogoTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputTest, RefusedWithAMessage) {
    // Every case gets the same set of files, used or not. This one has a picture's name but holds
    // text, so it can only be refused by its content.
    std::ofstream(dir.path("notes.png")) << "not a picture\n";
    std::ofstream(dir.path("real.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
    std::ofstream(dir.path("job.bin")) << "x";
    ::mkfifo(dir.path("pipe").c_str(), 0600);
    const std::string p = port();
    std::vector<std::string> args;
    // Only an argument that is exactly "PORT" is replaced; the table is built before the port
    // file's path is known.
    for (const std::string &a : GetParam().args)
        args.push_back(a == "PORT" ? p : a);
    const Outcome r = qz(args);
    EXPECT_EQ(r.exit, GetParam().exit) << r.err;
    EXPECT_NE(r.err.find(GetParam().named), std::string::npos) << r.err;
    // Also run for the cases that name another port or none; the file is then simply untouched.
    EXPECT_EQ(contents(p), "") << "a refused command wrote to the port";
}

// The long arguments of 5000 to 40000 characters all lie above the 4095 named in the message.
// LongArgument expects "argument 2" because send is argument 1. /dev/zero never ends and a FIFO
// without a writer blocks, so both have to be refused by their file type before anything is read.
// SecondImageBad and FifoAsImage put a good image first: the port must stay empty even though that
// one could have been sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadCase{"MissingImage", {"logo", "define", "missing.bmp", "--port", "PORT"}, 3, "missing.bmp"},
        BadCase{"TextAsImage", {"logo", "define", "notes.png", "--port", "PORT"}, 3, "notes.png"},
        BadCase{
            "SecondImageBad", {"logo", "define", "ring.bmp", "notes.png", "--port", "PORT"}, 3, "notes.png"},
        BadCase{"MissingJob", {"send", "missing.bin", "--port", "PORT"}, 3, "missing.bin"},
        BadCase{"FolderAsJob", {"send", ".", "--port", "PORT"}, 3, "folder"},
        BadCase{"MissingPortFolder",
                {"send", "job.bin", "--port", "/nonexistent-folder/port"},
                1,
                "/nonexistent-folder/port"},
        BadCase{"NoPort", {"send", "job.bin"}, 2, "--port"},
        BadCase{"UnknownCommand", {"frobnicate"}, 2, "frobnicate"},
        BadCase{"ImageNumberTooBig", {"logo", "print", "256", "--port", "PORT"}, 2, "256"},
        BadCase{"ImageNumberZero", {"logo", "print", "0", "--port", "PORT"}, 2, "0"},
        BadCase{"UnknownSize", {"logo", "print", "1", "--size", "huge", "--port", "PORT"}, 2, "huge"},
        BadCase{"DrawerThree", {"drawer", "3", "--port", "PORT"}, 2, "3"},
        BadCase{"ThresholdTooBig",
                {"logo", "define", "ring.bmp", "--threshold", "300", "--port", "PORT"},
                2,
                "300"},
        BadCase{"BadTcpPort", {"drawer", "1", "--port", "127.0.0.1:99999"}, 2, "99999"},
        BadCase{"StatusTimeoutZero", {"status", "--timeout", "0", "--port", "PORT"}, 2, "0"},
        BadCase{"LongPortName", {"send", "job.bin", "--port", std::string(30000, 'A')}, 2, "longer than 4095"},
        BadCase{"LongTcpPort", {"send", "job.bin", "--port", "127.0.0.1:" + std::string(40000, '9')}, 2, "4095"},
        BadCase{"LongArgument", {"send", std::string(5000, 'j'), "--port", "PORT"}, 2, "argument 2"},
        BadCase{"DeviceAsJob", {"send", "/dev/zero", "--port", "PORT"}, 3, "/dev/zero: is not a regular file"},
        BadCase{"FifoAsJob", {"send", "pipe", "--port", "PORT"}, 3, "pipe: is not a regular file"},
        BadCase{"FifoAsImage", {"logo", "define", "ring.bmp", "pipe", "--port", "PORT"}, 3, "pipe: is not a regular"},
        BadCase{"PreviewUnwritable",
                {"logo", "define", "ring.bmp", "--dry-run", "--preview", "/nonexistent-folder/p.png"},
                3,
                "/nonexistent-folder/p.png"}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- status against a scripted printer on loopback TCP

// Answers every connection's command from a table until stopped; one connection at a time,
// like a network printer.
class ScriptedPrinter {
public:
    // The thread is started in the body, when all members are built, since serve uses the
    // listener, the table and the stop flag at once.
    explicit ScriptedPrinter(std::map<std::string, std::string> answers) : m_answers(std::move(answers)) {
        m_thread = std::thread([this] { serve(); });
    }
    // The thread sees the flag within one poll of 50 ms. If a client is still connected, join
    // waits until that client closes.
    ~ScriptedPrinter() {
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_listener.port(); }
    // Filled by the serving thread and read by the tests after qz has ended. A command is stored
    // before its answer is sent, so each answered command is in the list by then.
    std::vector<std::string> commands;

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_listener.fd(), POLLIN, 0};
            // The short timeout is what lets the loop look at m_stop when nobody connects; a
            // blocking accept would hang the destructor.
            if (::poll(&p, 1, 50) != 1)
                continue;
            const int c = ::accept(m_listener.fd(), nullptr, nullptr);
            // Every command in the table is three bytes long, and one is taken per connection, so
            // the client has to connect anew for each question.
            const std::string command = Listener::readExactly(c, 3);
            commands.push_back(command);
            // A command that isn't in the table gets no answer, but the connection stays open, so
            // the client sees a silent printer and not a closed one.
            if (auto it = m_answers.find(command); it != m_answers.end())
                ::send(c, it->second.data(), it->second.size(), MSG_NOSIGNAL);
            Listener::readAll(c); // until the library closes
            ::close(c);
        }
    }
    Listener m_listener;
    std::map<std::string, std::string> m_answers;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::map<std::string, std::string> printerAnswers(char s1, char s2, char s3, char s4) {
    // Lengths are given throughout so that the bytes are taken as counted. It matters for the name
    // answer, whose nine bytes include the closing NUL. The 0x20 sent as the model id is the 32
    // that status prints.
    return {{std::string("\x10\x04\x01", 3), std::string(1, s1)},
            {std::string("\x10\x04\x02", 3), std::string(1, s2)},
            {std::string("\x10\x04\x03", 3), std::string(1, s3)},
            {std::string("\x10\x04\x04", 3), std::string(1, s4)},
            {std::string("\x1dI\x01", 3), std::string(1, '\x20')},
            {std::string("\x1dI\x43", 3), std::string("_QZ-4100\0", 9)}};
}

TEST_F(CliTest, StatusOfAReadyPrinterInWordsAndJson) {
    ScriptedPrinter printer(printerAnswers(0x16, 0x12, 0x12, 0x12));
    const std::string where = "127.0.0.1:" + std::to_string(printer.port());
    const Outcome text = qz({"status", "--port", where});
    EXPECT_EQ(text.exit, 0) << text.err;
    // The underscore in front of the name and the NUL behind it belong to the answer's framing and
    // must not show up here.
    EXPECT_EQ(text.out, "ready: online\nmodel: QZ-4100 (model id 32)\n"
                        "status bytes (hex): printer 16, off line 12, error 12, paper 12\n");
    const Outcome json = qz({"status", "--json", "--port", where});
    EXPECT_EQ(json.exit, 0);
    EXPECT_NE(json.out.find("\"status\": \"ready\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"model_name\": \"QZ-4100\""), std::string::npos) << json.out;
}

TEST_F(CliTest, StatusAsksInOrderAndExitsByCondition) {
    struct Case {
        char s1, s2, s3, s4;
        int exit;
        const char *first;
    };
    // Compare each row with the ready answers 16 12 12 12. In the first byte 1e adds bit 08, off
    // line. In the second, 16 adds 04 for the cover, 32 adds 20 for paper end and 52 adds 40 for
    // an error. The third byte's 1a adds 08, the cutter. In the fourth, 1e adds 0c for near end,
    // and 7e adds 60 for paper end as well. Near end alone still exits with 0.
    const Case cases[] = {{0x1e, 0x16, 0x12, 0x12, 5, "offline: offline, cover open"},
                          {0x1e, 0x32, 0x12, 0x7e, 6, "paper out: offline, paper end"},
                          {0x16, 0x12, 0x12, 0x1e, 0, "ready: online, paper near end"},
                          {0x1e, 0x52, 0x1a, 0x12, 7, "error: offline, cutter error"}};
    for (const Case &c : cases) {
        // A new printer for each case, so commands holds the questions of this one run only.
        ScriptedPrinter printer(printerAnswers(c.s1, c.s2, c.s3, c.s4));
        const Outcome r = qz({"status", "--port", "127.0.0.1:" + std::to_string(printer.port())});
        EXPECT_EQ(r.exit, c.exit) << c.first;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first);
        // The order is part of the check: four status questions, then the model id, then the name.
        // All six are asked even when an early answer already shows the printer off line.
        EXPECT_EQ(printer.commands, (std::vector<std::string>{"\x10\x04\x01", "\x10\x04\x02", "\x10\x04\x03",
                                                              "\x10\x04\x04", "\x1dI\x01", "\x1dIC"}));
    }
}

TEST_F(CliTest, SilentPrinterIsNoAnswer) {
    // With an empty table every question goes unanswered, and the short timeout keeps the test
    // quick.
    ScriptedPrinter printer({});
    const Outcome r =
        qz({"status", "--timeout", "200", "--port", "127.0.0.1:" + std::to_string(printer.port())});
    EXPECT_EQ(r.exit, 4);
    EXPECT_EQ(r.out, "no answer: no answer\n");
    EXPECT_NE(r.err.find("no answer to DLE EOT 1"), std::string::npos) << r.err;
    EXPECT_EQ(printer.commands.size(), 1u); // nothing more is asked of a printer that is silent
}

// ---- ports and render

TEST_F(CliTest, PortsListsUsbPrintersWithTheirModels) {
    const std::string vid = QZ4100_USB_VENDOR_ID;
    const std::string device = dir.path("sys/devices/usb1/1-1");
    // Laid out like sysfs: the link made below leads to the interface folder 1-1:1.0, while
    // idVendor and idProduct lie one level up in the device folder, so the ids are found only by
    // going to the parent.
    fs::create_directories(device + "/1-1:1.0");
    std::ofstream(device + "/idVendor") << vid << "\n";
    std::ofstream(device + "/idProduct") << "5a13\n";
    fs::create_directories(dir.path("sys/class/usbmisc/lp0"));
    fs::create_directory_symlink(device + "/1-1:1.0", dir.path("sys/class/usbmisc/lp0/device"));
    fs::create_directories(dir.path("dev/usb"));
    dir.touch("dev/usb/lp0");
    // Both roots are moved, so printers that are really attached to the machine can't get into the
    // list.
    const std::map<std::string, std::string> env{{"QZ4100_SYSFS_ROOT", dir.path("sys")},
                                                 {"QZ4100_DEV_ROOT", dir.path("dev")}};
    const Outcome r = runQz({"ports"}, dir.path(), "", env);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("usb      usb            " + dir.path("dev/usb/lp0")), std::string::npos) << r.out;
    // The name comes from the product id 5a13 written above; nothing else in the tree gives a
    // model.
    EXPECT_NE(r.out.find("QZ-1650"), std::string::npos) << r.out;
    const Outcome json = runQz({"ports", "--json"}, dir.path(), "", env);
    EXPECT_NE(json.out.find("\"kind\": \"usb\", \"port\": \"usb\""), std::string::npos) << json.out;
    // The device node is an ordinary file here, which is enough for it to be reported accessible.
    EXPECT_NE(json.out.find("\"model\": \"QZ-1650\", \"accessible\": true"), std::string::npos) << json.out;
}

TEST_F(CliTest, RenderWithoutTheVirtualPrinterSaysSo) {
    const std::string program = fs::path(QZ_PROGRAM).parent_path() / "qz-virtual-printer";
    // The failure expected below occurs only when the program is missing beside qz, so with a full
    // build there is nothing to test.
    if (fs::exists(program))
        GTEST_SKIP() << "the virtual printer is built; its own render test runs instead";
    std::ofstream(dir.path("job.bin")) << "x";
    const Outcome r = qz({"render", "job.bin", "-o", "out"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("qz-virtual-printer"), std::string::npos) << r.err;
}

} // namespace
} // namespace qz::testing
