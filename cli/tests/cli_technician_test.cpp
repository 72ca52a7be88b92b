// qz as a technician meets it: jobs from typed bytes, text, barcodes, QR codes and pictures,
// written to --output exactly; ports that are created or connected by name, with the reason when
// they fail; one JSON document for every outcome; pictures fitted to the paper and NV memory.
#include "bitmap_writer.h"
#include "loopback.h"
#include "qz_runner.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <thread>

namespace qz::testing {
namespace {

// ---- every job command writes exactly its bytes to --output -

struct BytesCase {
    const char *label;
    std::vector<std::string> args; // before --output -
    const char *hex;
};
void PrintTo(const BytesCase &c, std::ostream *os) {
    *os << c.label;
}

class OutputBytesTest : public CliTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(OutputBytesTest, WritesExactlyTheJob) {
    std::vector<std::string> args = GetParam().args;
    // A lone - sends the job to standard output, so r.out must hold the job bytes and no other
    // text.
    args.insert(args.end(), {"--output", "-"});
    const Outcome r = qz(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(hexOf(r.out), GetParam().hex);
}

// Backslashes are doubled for C++, so TextEscapes hands qz the typed form with single ones. In
// Code128GetsCodeSetB the prefix 7b 42 counts as data, making the length 4 for the two characters
// AB. In QrCode the length 05 00 is 3 bytes of command plus the 2 of "hi".
INSTANTIATE_TEST_SUITE_P(
    Jobs, OutputBytesTest,
    ::testing::Values(
        BytesCase{"HexWithBlanks", {"send", "--hex", "1b 40 0a"}, "1b400a"},
        BytesCase{"HexPrefixedAndCommas", {"send", "--hex", "0x1B,0x40:00"}, "1b4000"},
        BytesCase{"TextEscapes", {"send", "--text", "Hi\\n\\x1dV1\\e\\\\"}, "48690a1d56311b5c"},
        BytesCase{"TextWithCodePage", {"send", "--text", "A", "--code-page", "16"}, "1b741041"},
        BytesCase{"LogoPrint", {"logo", "print", "3", "--size", "quadruple"}, "1c700333"},
        BytesCase{"FeedAndFullCut", {"cut", "--feed", "2", "--full"}, "1b64021d5630"},
        BytesCase{"Ean13",
                  {"barcode", "ean13", "4006381333931"},
                  "1d48021d68501d77031d6b430d" "34303036333831333333393331" "0a"},
        BytesCase{"Code128GetsCodeSetB",
                  {"barcode", "code128", "AB", "--height", "40", "--module", "2", "--hri", "none"},
                  "1d48001d68281d77021d6b4904" "7b424142" "0a"},
        BytesCase{"QrCode",
                  {"qr", "hi", "--size", "4", "--ec", "H"},
                  "1d286b040031413200" "1d286b0300314304" "1d286b0300314533" "1d286b050031503068" "69"
                  "1d286b0300315130" "0a"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(CliTest, PrintImageIsARasterImageOfTheDots) {
    // 10 x 2 dots: row 0 all black, row 1 only the first and last. The dots are the NV block's:
    // 16 across and 8 down, the blank rows on top, so print-image prints what logo define would.
    bmptest::writeFile(dir.path("two.bmp"),
                       bmptest::fromPicture(10, 2, 24, [](auto x, auto y) { return y == 0 || x == 0 || x == 9; })
                           .bytes());
    const Outcome r = qz({"print-image", "two.bmp", "--output", "-"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // After the command come 2 bytes across and 8 rows, both low byte first. Six blank rows take
    // 12 zero bytes. Row 0 is ten set bits and six of padding, ff c0; row 1 has bits 0 and 9, 80
    // 40.
    EXPECT_EQ(hexOf(r.out), "1d763000" "0200" "0800" "000000000000000000000000" "ffc0" "8040");
}

// ---- refused before anything is written: usage errors

struct UsageCase {
    // The word PORT in args stands for the test's own port file, whose name is not known until the
    // test runs.
    const char *label;
    std::vector<std::string> args;
    const char *named; // on standard error
};
void PrintTo(const UsageCase &c, std::ostream *os) {
    *os << c.label;
}

class UsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, IsExit2WithTheReason) {
    const std::string p = port();
    std::vector<std::string> args;
    // Only an argument that is exactly PORT is replaced, so the word inside a longer argument
    // would stay.
    for (const std::string &a : GetParam().args)
        args.push_back(a == "PORT" ? p : a);
    const Outcome r = qz(args);
    // Exit 2 keeps a wrongly typed command apart from a port that fails (1) and an input file that
    // cannot be used (3).
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().named), std::string::npos) << r.err;
    // The bad argument must be found before any byte goes out, even where the first part of it is
    // good, as 1b is in "1b 4g".
    EXPECT_EQ(contents(p), "");
}

// The expected piece is mostly the offending text itself, so the message has to quote what was
// typed. "a\\q" reaches qz as a\q, and \q must be named.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        UsageCase{"HexNotHex", {"send", "--hex", "1b 4g", "--port", "PORT"}, "4g"},
        UsageCase{"HexOddDigit", {"send", "--hex", "1b 4", "--port", "PORT"}, "not a pair"},
        UsageCase{"FileAndHex", {"send", "job.bin", "--hex", "1b", "--port", "PORT"}, "one of"},
        UsageCase{"UnknownEscape", {"send", "--text", "a\\q", "--port", "PORT"}, "\\q"},
        UsageCase{"Ean13Letters", {"barcode", "ean13", "40063813339ab", "--port", "PORT"}, "digits"},
        UsageCase{"Ean8Length", {"barcode", "ean8", "123", "--port", "PORT"}, "7 or 8"},
        UsageCase{"Code39Lowercase", {"barcode", "code39", "abc", "--port", "PORT"}, "capitals"},
        UsageCase{"UnknownBarcode", {"barcode", "ean99", "1", "--port", "PORT"}, "ean99"},
        UsageCase{"TcpPortNotANumber", {"status", "--port", "127.0.0.1:abc"}, "abc"},
        UsageCase{"HostPortNotANumber", {"drawer", "1", "--port", "localhost:x1"}, "x1"},
        UsageCase{"BracketsNotIPv6", {"status", "--port", "[localhost]:9100"}, "IPv6"},
        UsageCase{"BracketsUnclosed", {"status", "--port", "[::1:9100"}, "IPv6"},
        UsageCase{"UnknownModel", {"test-page", "receipt", "--model", "NOPE", "--port", "PORT"}, "NOPE"},
        UsageCase{"UnknownCodePageText", {"test-page", "receipt", "--code-page", "Klingon", "--port", "PORT"},
                  "Klingon"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(CliTest, CodePagesAreListed) {
    // The word list in place of a code page asks for the table, so neither a layout nor a port is
    // needed.
    const Outcome r = qz({"test-page", "--code-page", "list", "--model", "QZ4100"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("code pages of QZ4100"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("international character sets"), std::string::npos) << r.out;
}

// ---- ports: created, connected by name, and the reason when they fail

TEST_F(CliTest, MissingFilePortInAnExistingFolderIsCreated) {
    // A missing file is created but a missing folder is not. The same port is tried before and
    // after the folder is made, so the folder is all that differs between failure and success.
    const Outcome r = qz({"send", "--hex", "1b40", "--port", "out/new.bin"}); // relative, folder missing
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
    std::filesystem::create_directory(dir.path("out"));
    const Outcome ok = qz({"send", "--hex", "1b40", "--port", "out/new.bin", "-q"});
    ASSERT_EQ(ok.exit, 0) << ok.err;
    EXPECT_EQ(hexOf(contents(dir.path("out/new.bin"))), "1b40");
}

// An IPv6 listener on ::1 that collects one connection.
class Listener6 {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. The
    // thread starts after m_ok and m_port are set, so it sees their final values.
    Listener6() {
        m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        socklen_t len = sizeof a;
        // The calls are chained so that the first failure leaves m_ok false; the thread then
        // returns at once, and the test can report that there is no IPv6 loopback.
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(m_fd, 4) == 0 &&
               ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
        m_port = ntohs(a.sin6_port);
        m_thread = std::thread([this] {
            // Waiting is limited to 20 seconds, so a qz that never connects makes the test fail
            // instead of hanging in accept.
            pollfd p{m_fd, POLLIN, 0};
            if (!m_ok || ::poll(&p, 1, 20000) != 1)
                return;
            const int c = ::accept(m_fd, nullptr, nullptr);
            received = Listener::readAll(c);
            ::close(c);
        });
    }
    // The thread is joined before the listening socket is closed, as it may still be waiting on
    // that descriptor.
    ~Listener6() {
        join();
        ::close(m_fd);
    }
    // May be called more than once: the test joins to get at the result, and the destructor then
    // finds nothing left to join.
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    // Written by the thread without a lock, so it may be read only after join().
    std::string received;

private:
    int m_fd = -1, m_port = 0;
    bool m_ok = false;
    std::thread m_thread;
};

TEST_F(CliTest, HostNamesAndBracketedIPv6AreTcp) {
    Listener byName;
    // Collecting starts before qz runs, and join() comes before received is read, so the bytes are
    // complete when compared.
    byName.collect();
    const Outcome r = qz({"send", "--hex", "1b 40", "--port", "localhost:" + std::to_string(byName.port()), "-q"});
    byName.join();
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(hexOf(byName.received), "1b40");

    Listener6 six;
    ASSERT_TRUE(six.ok()) << "no IPv6 loopback (::1) on this machine";
    const Outcome r6 = qz({"drawer", "2", "--port", "[::1]:" + std::to_string(six.port()), "-q"});
    six.join();
    EXPECT_EQ(r6.exit, 0) << r6.err;
    // The expected bytes come from the same command with --output -, so this compares the two ways
    // out and does not fix the drawer command itself.
    EXPECT_EQ(hexOf(six.received), hexOf(qz({"drawer", "2", "--output", "-"}).out));
    // Without this, two empty results would count as equal.
    EXPECT_FALSE(six.received.empty());
}

struct ReasonCase {
    const char *label;
    std::vector<std::string> args; // "FREE" stands for a closed loopback TCP port
    std::vector<std::string> named;
};
void PrintTo(const ReasonCase &c, std::ostream *os) {
    *os << c.label;
}

class PortReasonTest : public CliTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(PortReasonTest, NamesTheDeviceAndTheReason) {
    // The port number is taken from a listener that is gone again at the end of the block, so a
    // connection to it is refused at once and needs no timeout.
    int free = 0;
    {
        Listener probe; // bound, then closed: nobody listens there afterwards
        free = probe.port();
    }
    std::vector<std::string> args;
    for (const std::string &a : GetParam().args) {
        std::string s = a;
        if (const auto at = s.find("FREE"); at != std::string::npos)
            s.replace(at, 4, std::to_string(free));
        args.push_back(s);
    }
    const Outcome r = qz(args);
    // Exit 1 is for the port: the command was well formed, but the device or host could not be
    // reached.
    EXPECT_EQ(r.exit, 1) << r.err;
    for (const std::string &n : GetParam().named) {
        std::string want = n;
        if (const auto at = want.find("FREE"); at != std::string::npos)
            want.replace(at, 4, std::to_string(free));
        EXPECT_NE(r.err.find(want), std::string::npos) << "want \"" << want << "\" in: " << r.err;
    }
}

// COM names count from 1 and the Linux devices from 0, so COM9 is looked for as /dev/ttyS8. A bare
// name could be a device or a host, and the message has to show that both were tried.
INSTANTIATE_TEST_SUITE_P(
    Failures, PortReasonTest,
    ::testing::Values(
        ReasonCase{"RefusedTcp", {"send", "--hex", "1b", "--port", "127.0.0.1:FREE"}, {"127.0.0.1:FREE", "refused"}},
        ReasonCase{"RefusedIPv6", {"status", "--port", "[::1]:FREE"}, {"[::1]:FREE", "refused"}},
        ReasonCase{"MissingComDevice",
                   {"drawer", "1", "--port", "COM9"},
                   {"/dev/ttyS8", "no such file or directory"}},
        ReasonCase{"UnknownBareName",
                   {"drawer", "1", "--port", "no-such-printer-qz"},
                   {"/dev/no-such-printer-qz", "no host of that name"}}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- --json: exactly one document, failures included

struct JsonCase {
    const char *label;
    std::vector<std::string> args;
    int exit;
    const char *contains;
};
void PrintTo(const JsonCase &c, std::ostream *os) {
    *os << c.label;
}

class JsonTest : public CliTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonTest, PrintsOneDocument) {
    const Outcome r = qz(GetParam().args);
    EXPECT_EQ(r.exit, GetParam().exit) << r.err;
    // This has to stop the test, since front() on an empty string is undefined.
    ASSERT_FALSE(r.out.empty()) << r.err;
    EXPECT_EQ(r.out.front(), '{') << r.out;
    // The first line feed must also be the last character, which proves both that there is one
    // line and that it is ended.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    // The ok field is derived from the expected exit code, so the document and the exit of the
    // process cannot disagree unnoticed.
    EXPECT_NE(r.out.find(std::string("\"ok\": ") + (GetParam().exit == 0 ? "true" : "false")), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"exit\": " + std::to_string(GetParam().exit)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(GetParam().contains), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, JsonTest,
    ::testing::Values(
        JsonCase{"Sent", {"send", "--hex", "1b40", "--output", "job.out", "--json"}, 0, "\"bytes\": 2"},
        JsonCase{"MissingJob", {"send", "gone.bin", "--port", "x.bin", "--json"}, 3, "gone.bin"},
        JsonCase{"UsageError", {"cut", "--feed", "300", "--port", "x.bin", "--json"}, 2, "300"},
        JsonCase{"ControlCharactersEscaped", {"send", "nl\nname", "--port", "x.bin", "--json"}, 3, "nl\\u000aname"}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- pictures fitted to the paper and to the NV memory

class FitTest : public CliTest {
protected:
    // Both pictures are wider than the 576 dots of the default paper: the PNG can be halved to fit
    // exactly, while the 600 dot BMP is just 24 too wide.
    void SetUp() override {
        writePng(dir.path("wide.png"), 1152, 80, [](int x, int) { return x % 2 ? 0 : 255; }); // half: 576 x 40
        bmptest::writeFile(dir.path("wide.bmp"),
                           bmptest::fromPicture(600, 16, 24, [](auto x, auto) { return x % 3 == 0; }).bytes());
    }
    // The width of the dry run's preview, or -1 when refused.
    int previewWidth(std::vector<std::string> args, Outcome &r) {
        args.insert(args.begin(), {"logo", "define"});
        args.insert(args.end(), {"--dry-run", "--preview", "p.png"});
        // Several calls share one folder; a preview left by an earlier call must not pass for the
        // result of this one.
        std::filesystem::remove(dir.path("p.png"));
        r = qz(args);
        const auto dots = readPngDots(dir.path("p.png"));
        // A run that ends with 0 but leaves no readable preview also counts as -1.
        return r.exit == 0 && dots ? dots->width : -1;
    }
};

TEST_F(FitTest, PicturesAreScaledToThePaperOrRefused) {
    Outcome r;
    // A PNG is shrunk without being asked, to 576 dots or to 384 on 58 mm paper. With --no-scale
    // it is refused as too wide, and --force lets the full 1152 through.
    EXPECT_EQ(previewWidth({"wide.png"}, r), 576) << r.err;
    EXPECT_EQ(previewWidth({"wide.png", "--paper", "58"}, r), 384) << r.err;
    EXPECT_EQ(previewWidth({"wide.png", "--width", "512"}, r), 512) << r.err;
    EXPECT_EQ(previewWidth({"wide.png", "--no-scale"}, r), -1);
    EXPECT_EQ(r.exit, 3);
    EXPECT_NE(r.err.find("wide.png"), std::string::npos) << r.err;
    EXPECT_EQ(previewWidth({"wide.png", "--no-scale", "--force"}, r), 1152) << r.err;
    // A BMP is not shrunk on its own, so without any option it is refused where the PNG was
    // scaled; --force keeps its 600 dots.
    EXPECT_EQ(previewWidth({"wide.bmp"}, r), -1);
    EXPECT_EQ(r.exit, 3);
    EXPECT_NE(r.err.find("wide.bmp"), std::string::npos) << r.err;
    EXPECT_EQ(previewWidth({"wide.bmp", "--force"}, r), 600) << r.err;
    r = qz({"logo", "define", "wide.png", "--dry-run", "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // The height follows the width: 80 * 576 / 1152 = 40.
    EXPECT_NE(r.out.find("\"width\": 576, \"height\": 40"), std::string::npos) << r.out;
}

TEST_F(FitTest, DefinitionLargerThanTheNvMemoryIsRefusedBeforeSending) {
    const std::string p = port();
    // 576 x 40 dots: 576 * 5 bytes of columns + 4 of header = 2884 bytes.
    Outcome r = qz({"logo", "define", "wide.png", "--nv-capacity", "2883", "--port", p});
    EXPECT_EQ(r.exit, 3) << r.err;
    EXPECT_NE(r.err.find("2884"), std::string::npos) << r.err;
    EXPECT_EQ(contents(p), "");
    r = qz({"logo", "define", "wide.png", "--nv-capacity", "2883", "--dry-run"});
    EXPECT_EQ(r.exit, 3) << "the dry run checks it too";
    r = qz({"logo", "define", "wide.png", "--nv-capacity", "2884", "--port", p, "-q"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // The three bytes in front, FS q and the count, are sent but not charged to the memory: 2884
    // fits although 2887 bytes go out. The earlier refusal left the port empty, so the size is
    // that of this one message.
    EXPECT_EQ(contents(p).size(), 3u + 2884u);
    // Unscaled, the picture needs 1152 * 10 + 4 = 11524 bytes, far above the limits used before,
    // so passing shows that 0 switches the check off.
    r = qz({"logo", "define", "wide.png", "--no-scale", "--force", "--nv-capacity", "0", "--dry-run"});
    EXPECT_EQ(r.exit, 0) << "0: unchecked: " << r.err;
}

// ---- --log: what was written, with its time

TEST_F(CliTest, LogHoldsAHexDumpOfWhatWasWritten) {
    const std::string p = port();
    // The -q option quiets the messages but must not keep the log from being written.
    const Outcome r = qz({"send", "--hex", "1b 40 0a", "--port", p, "--log", "traffic.log", "-q"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string log = contents(dir.path("traffic.log"));
    EXPECT_NE(log.find(" > 3 bytes"), std::string::npos) << log;
    // A dump line is the offset in six digits, two blanks and then the bytes.
    EXPECT_NE(log.find("000000  1b 40 0a"), std::string::npos) << log;
    // The first two digits of the year are enough to show that a date leads the line, without
    // tying the test to a day.
    EXPECT_EQ(log.substr(0, 2), "20") << "starts with the date: " << log;
}

} // namespace
} // namespace qz::testing
