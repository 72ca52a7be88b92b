// qz against the kit's own virtual printer, the real program: `qz render` turns job files into
// paper offline (the dots on the page are checked), `qz status` reads a live printer on loopback
// TCP whose state is changed through its control connection, and a PNG logo defined and printed
// over TCP comes out dot for dot.
#include "loopback.h"
#include "qz_runner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>

namespace qz::testing {
namespace {

namespace fs = std::filesystem;

const std::string kVirtualPrinter = (fs::path(QZ_PROGRAM).parent_path() / "qz-virtual-printer").string();

// The virtual printer program serving loopback TCP and its control connection on free ports,
// headless, with its own paper and NV folders; stopped with SIGTERM at the end.
class VirtualPrinter {
public:
    explicit VirtualPrinter(const std::string &dir) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        const std::vector<std::string> args{kVirtualPrinter, "--headless",  "--no-pty",    "--listen",
                                            "127.0.0.1:0",   "--control",   "127.0.0.1:0", "-o",
                                            dir + "/paper",  "--state-dir", dir + "/state"};
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            execProgram(args);
        }
        ::close(out[1]);
        m_out = out[0];
        // "listening on 127.0.0.1:0 (port N)" and "control: 127.0.0.1:0 (port M)"
        const std::regex port(R"(^(listening on|control:) .*\(port (\d+)\)$)");
        while (!m_port || !m_control) {
            const auto line = readLine(m_out, 10000);
            if (!line)
                break;
            std::smatch m;
            if (std::regex_match(*line, m, port))
                (m[1] == "control:" ? m_control : m_port) = std::stoi(m[2]);
        }
    }
    ~VirtualPrinter() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    VirtualPrinter(const VirtualPrinter &) = delete;
    VirtualPrinter &operator=(const VirtualPrinter &) = delete;

    bool ready() const { return m_port > 0 && m_control > 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

    // One line on the control connection; its answer ("ok ..." or "error ...").
    std::string control(const std::string &line) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(m_control));
        ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        std::string answer = "no connection";
        if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
            const std::string text = line + "\n";
            if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
                answer = readLine(fd, 5000).value_or("no answer");
        }
        ::close(fd);
        return answer;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0, m_control = 0;
};

// The virtual printer is built with qz (a dependency of this test), so it is never skipped.
class VirtualPrinterTest : public CliTest {};

// ---- render: job files to paper, offline

// A 16 x 16 picture: a frame with its diagonal, and a 4-dot block near the top-left corner.
bool pictureDot(int x, int y) {
    return x == 0 || y == 0 || x == 15 || y == 15 || x == y || (x >= 3 && x <= 4 && y >= 9 && y <= 10);
}

// GS v 0, normal size: the picture as a raster bit image, 2 bytes a row.
std::string rasterJob() {
    std::string job("\x1b@\x1dv0\x00\x02\x00\x10\x00", 10);
    for (int y = 0; y < 16; ++y)
        for (int byte = 0; byte < 2; ++byte) {
            int bits = 0;
            for (int b = 0; b < 8; ++b)
                bits |= pictureDot(8 * byte + b, y) ? 0x80 >> b : 0;
            job += static_cast<char>(bits);
        }
    return job + "\x1dV1";
}

TEST_F(VirtualPrinterTest, RenderPrintsTheDotsOfEachJob) {
    std::ofstream(dir.path("image.bin"), std::ios::binary) << rasterJob();
    std::ofstream(dir.path("text.bin"), std::ios::binary) << "\x1b@QZ render check\n\x1dV1";
    const Outcome r = qz({"render", "image.bin", "text.bin", "-o", "pages"});
    ASSERT_EQ(r.exit, 0) << r.err;

    // Page 1 holds exactly the picture: its ink is 16 x 16 dots and every dot matches.
    const auto image = readPngDots(dir.path("pages/page-0001.png"));
    ASSERT_TRUE(image) << "no readable page-0001.png: " << r.out;
    const PngDots::Box box = image->inkBox();
    ASSERT_EQ(box.right - box.left + 1, 16) << image->art(0, 0, 32, 32);
    ASSERT_EQ(box.bottom - box.top + 1, 16) << image->art(0, 0, 32, 32);
    EXPECT_EQ(image->art(box.left, box.top, 16, 16), artOf(16, 16, pictureDot));
    EXPECT_EQ(image->ink(), 16 * 4 - 4 + 14 + 4); // nothing printed beside the picture

    // Page 2 is the text line: ink within one line's height, spread across many characters.
    const auto text = readPngDots(dir.path("pages/page-0002.png"));
    ASSERT_TRUE(text) << "no readable page-0002.png";
    const PngDots::Box line = text->inkBox();
    EXPECT_GT(text->ink(), 200);
    EXPECT_LE(line.bottom - line.top + 1, 24); // one line of Font A
    EXPECT_GE(line.right, 14 * 12) << "the ink ends in the 15th character cell of 12 dots";
    EXPECT_LT(line.right, 15 * 12);
    EXPECT_FALSE(fs::exists(dir.path("pages/page-0003.png")));
    EXPECT_NE(readFile(dir.path("pages/events.jsonl")).find("\"cut\""), std::string::npos);
}

TEST_F(VirtualPrinterTest, RenderOfAMissingJobNamesIt) {
    const Outcome r = qz({"render", "missing.bin", "-o", "pages"});
    EXPECT_EQ(r.exit, 3);
    EXPECT_NE(r.err.find("missing.bin"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path("pages")));
}

// ---- status of a live printer in each simulated state

struct StateCase {
    const char *label;
    std::vector<std::string> control; // lines sent on the control connection first
    int exit;
    const char *words; // the first line of the answer
    const char *json;  // a piece of the --json object
};
void PrintTo(const StateCase &c, std::ostream *os) {
    *os << c.label;
}

class StatusStateTest : public VirtualPrinterTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StatusStateTest, WordsJsonAndExitCode) {
    VirtualPrinter printer(dir.path());
    ASSERT_TRUE(printer.ready()) << "the virtual printer did not start";
    for (const std::string &line : GetParam().control)
        ASSERT_EQ(printer.control(line).rfind("ok ", 0), 0u) << line;

    const Outcome text = qz({"status", "--port", printer.address()});
    EXPECT_EQ(text.exit, GetParam().exit) << text.err;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), GetParam().words) << text.out;
    EXPECT_NE(text.out.find("\nmodel: "), std::string::npos) << text.out;

    const Outcome json = qz({"status", "--json", "--port", printer.address()});
    EXPECT_EQ(json.exit, GetParam().exit) << json.err;
    EXPECT_NE(json.out.find("\"exit_code\": " + std::to_string(GetParam().exit)), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(GetParam().json), std::string::npos) << json.out;
}

INSTANTIATE_TEST_SUITE_P(
    States, StatusStateTest,
    ::testing::Values(
        StateCase{"Ready",
                  {},
                  0,
                  "ready: online",
                  "\"status\": \"ready\", \"exit_code\": 0, \"answered\": true, "
                  "\"online\": true, \"cover_open\": false"},
        StateCase{"CoverOpen", {"cover open"}, 5, "offline: offline, cover open", "\"cover_open\": true"},
        StateCase{"PaperEnd", {"paper end"}, 6, "paper out: offline, paper end", "\"paper_end\": true"},
        StateCase{"Offline", {"offline"}, 5, "offline: offline", "\"status\": \"offline\""},
        StateCase{"PaperNearEnd",
                  {"paper near-end"},
                  0,
                  "ready: online, paper near end",
                  "\"paper_near_end\": true"},
        StateCase{"DrawerOpen", {"drawer open"}, 0, "ready: online, drawer open", "\"drawer_open\": true"},
        StateCase{
            "CoverClosedAgain", {"cover open", "cover closed"}, 0, "ready: online", "\"status\": \"ready\""}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(VirtualPrinterTest, StoppedPrinterIsAPortFailure) {
    std::string address;
    {
        VirtualPrinter printer(dir.path());
        ASSERT_TRUE(printer.ready());
        address = printer.address();
    }
    const Outcome r = qz({"status", "--port", address});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find(address), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// ---- a PNG logo defined and printed on the live printer

TEST_F(VirtualPrinterTest, PngLogoDefinedOverTcpPrintsItsDots) {
    VirtualPrinter printer(dir.path());
    ASSERT_TRUE(printer.ready()) << "the virtual printer did not start";
    // 30 x 20: a frame with its diagonal, written as an RGB PNG.
    const auto dot = [](int x, int y) { return x == 0 || y == 0 || x == 29 || y == 19 || x == y; };
    ASSERT_TRUE(writePng(dir.path("ring.png"), 30, 20, [&](int x, int y) { return dot(x, y) ? 0 : 255; }));
    const Outcome define = qz({"logo", "define", "ring.png", "--port", printer.address()});
    ASSERT_EQ(define.exit, 0) << define.err;
    const Outcome print = qz({"logo", "print", "1", "--port", printer.address()});
    ASSERT_EQ(print.exit, 0) << print.err;

    std::optional<PngDots> page;
    for (int tries = 0; tries < 100 && !page; ++tries) {
        page = readPngDots(dir.path("paper/page-0001.png"));
        if (!page)
            ::usleep(50 * 1000);
    }
    ASSERT_TRUE(page) << "no page printed";
    const PngDots::Box box = page->inkBox();
    EXPECT_EQ(page->art(box.left, box.top, 30, 20), artOf(30, 20, dot));
    EXPECT_EQ(page->ink(), 2 * 30 + 2 * 18 + 18); // frame and the diagonal inside it: nothing else
}

} // namespace
} // namespace qz::testing
