// qz fleet, qz discover and qz monitor against a hundred virtual printers on 127.0.0.10 to
// 127.0.0.109, served by one qz-virtual-printer process, in mixed states (paper out, near end,
// cover open, silent), plus five inventory entries where nothing listens. Loopback only.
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
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace qz::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kVirtualPrinter = (fs::path(QZ_PROGRAM).parent_path() / "qz-virtual-printer").string();
// The dead entries follow the live ones in the numbering: printers 0 to 99 listen, 100 to 104
// don't.
constexpr int kPrinters = 100, kRefused = 5;

// What printer i is made to be, and what `qz status` says of it then.
enum class State { Ready, PaperOut, NearEnd, CoverOpen, Silent };
// The state depends on the index alone, so the setup and the tests agree without a table. Of 100
// printers, ten are out of paper (1, 11, ...), ten near the end (2, 12, ...), five have the cover
// open (3, 23, ...), five are silent (13, 33, ...) and 70 are ready.
State stateOf(int i) {
    if (i % 10 == 1)
        return State::PaperOut;
    if (i % 10 == 2)
        return State::NearEnd;
    if (i % 20 == 3)
        return State::CoverOpen;
    if (i % 20 == 13)
        return State::Silent;
    return State::Ready;
}

// GET path from 127.0.0.1:port; the body, or nothing.
std::optional<std::string> httpGet(int port, const std::string &path) {
    const int fd = connectTo("127.0.0.1", port);
    if (fd < 0)
        return std::nullopt;
    // HTTP/1.0 without keep-alive, so the server closes the connection after the body. The loop
    // below relies on that to find the end and doesn't read Content-Length.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string response;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()))
        for (char buf[8192];;) {
            pollfd p{fd, POLLIN, 0};
            // Five seconds without data end the reading too; what has come so far is still
            // examined below.
            if (::poll(&p, 1, 5000) != 1)
                break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            response.append(buf, static_cast<std::size_t>(n));
        }
    ::close(fd);
    const auto body = response.find("\r\n\r\n");
    // rfind with position 0 is a test for a prefix. A failed write or an empty answer also ends
    // here, because response is then empty.
    if (response.rfind("HTTP/1.", 0) != 0 || response.find(" 200 ") == std::string::npos || body == std::string::npos)
        return std::nullopt;
    return response.substr(body + 4);
}

// A program started in the background with its standard output on a pipe; stopped with
// SIGTERM (then SIGKILL) when the object goes.
class Background {
public:
    explicit Background(const std::vector<std::string> &args, const std::string &cwd = {}) {
        int out[2];
        // Both members then keep their -1, and the destructor has nothing to stop or close. The
        // close-on-exec flag keeps the pipe out of other programs started later; the copy made by
        // dup2 doesn't carry it, so the child's standard output stays open.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Done in the child only, so the test's own working directory doesn't change and
            // relative names in args are found under cwd.
            if (!cwd.empty())
                [[maybe_unused]] int rc = ::chdir(cwd.c_str());
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::setenv("QZ4100_LOG", "/nonexistent/qzdll.log", 1);
            execProgram(args);
        }
        ::close(out[1]);
        // The parent has closed its copy of the write end, so a reader gets end of file once the
        // program is gone and doesn't wait for the full timeout.
        m_out = out[0];
    }
    ~Background() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Up to 100 waits of 50 ms, about five seconds, for an orderly end. waitpid gives 0
            // only while the child still runs.
            for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // If the loop has already reaped the child, this call gives -1, not 0, so SIGKILL is
            // never sent to a process number that is no longer ours.
            if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    std::optional<std::string> line(int ms) { return readLine(m_out, ms); }
    // Lines until one matches re; its match.
    std::optional<std::smatch> waitFor(const std::regex &re, int ms, std::string &keep) {
        // One deadline for all lines together: each read gets only the time that is left, so a
        // chatty program can't stretch the wait.
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const auto l = line(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
            if (!l)
                return std::nullopt;
            // The match holds iterators into the searched string. It has to be the caller's
            // string, which outlives this function, and not the local line.
            keep = *l;
            std::smatch m;
            if (std::regex_search(keep, m, re))
                return m;
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

std::string address(int i) {
    return "127.0.0." + std::to_string(10 + i); // .10 ... .109, then .110 ... for the dead ports
}

class Fleet : public CliTest {
protected:
    // Runs before each test, so every test gets a hundred fresh printers and may change their
    // states freely.
    void SetUp() override {
        // One port number serves all addresses; the printers differ only in the last part of the
        // address.
        port = freePort();
        vp = std::make_unique<Background>(std::vector<std::string>{
            kVirtualPrinter, "--headless", "--listen", "127.0.0.10-109:" + std::to_string(port), "--control",
            "127.0.0.1:0", "--state-dir", dir.path("state"), "-o", dir.path("paper")});
        // The control ports are picked by the system (port 0 above), so they can only be learned
        // from what the program prints: first the port, then the last part of the printer's
        // address.
        const std::regex controlLine(R"(^control: .*\(port (\d+)\) for 127\.0\.0\.(\d+):)");
        while (auto l = vp->line(20000)) {
            std::smatch m;
            if (std::regex_search(*l, m, controlLine))
                controls[std::stoi(m[2]) - 10] = std::stoi(m[1]);
            // The summary line ends the start-up output; without this the loop would sit in a 20
            // second read with nothing to come.
            if (l->find(" printers") != std::string::npos)
                break;
        }
        // A fatal failure in SetUp keeps the test body from running, so no test starts with part
        // of the fleet.
        ASSERT_EQ(controls.size(), static_cast<std::size_t>(kPrinters));
        // Written out when inv goes at the end of SetUp, so printers.txt is complete for the tests
        // but not yet for code inside this function.
        std::ofstream inv(dir.path("printers.txt"));
        inv << "# a test fleet: " << kPrinters << " virtual printers and " << kRefused << " dead ports\n";
        for (int i = 0; i < kPrinters + kRefused; ++i)
            inv << "p" << i << " " << address(i) << ":" << port << (i < kPrinters ? " tags=live" : " tags=dead")
                << "\n";
        for (int i = 0; i < kPrinters; ++i)
            switch (stateOf(i)) {
            case State::PaperOut:
                // The answer is waited for, so the state is in force before the test body starts.
                // control returns a text such as "no connection" on failure, which doesn't begin
                // with "ok " and fails here.
                ASSERT_EQ(control(i, "paper end").rfind("ok ", 0), 0u);
                break;
            case State::NearEnd:
                ASSERT_EQ(control(i, "paper near-end").rfind("ok ", 0), 0u);
                break;
            case State::CoverOpen:
                ASSERT_EQ(control(i, "cover open").rfind("ok ", 0), 0u);
                break;
            case State::Silent:
                ASSERT_EQ(control(i, "silent on").rfind("ok ", 0), 0u);
                break;
            case State::Ready:
                break;
            }
    }

    // One connection for each command. Failures come back as text and are not asserted, so a
    // caller that needs the change to have happened must check for "ok ".
    std::string control(int i, const std::string &line) {
        const int fd = connectTo("127.0.0.1", controls.at(i));
        std::string answer = "no connection";
        if (fd >= 0) {
            const std::string text = line + "\n";
            if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
                answer = readLine(fd, 5000).value_or("no answer");
            ::close(fd);
        }
        return answer;
    }

    // The printer objects of a fleet --json report: name -> its line.
    static std::map<std::string, std::string> reportLines(const std::string &json) {
        std::map<std::string, std::string> lines;
        // Relies on the report having each printer's object on a line of its own that begins with
        // the name; other lines, such as the summary, are passed over.
        const std::regex name(R"re(^\s*\{"name": "([^"]+)")re");
        std::istringstream in(json);
        for (std::string l; std::getline(in, l);) {
            std::smatch m;
            if (std::regex_search(l, m, name))
                lines[m[1]] = l;
        }
        return lines;
    }

    int port = 0;
    // A member of the derived class, so the process is stopped before the base class and its dir
    // are destroyed.
    std::unique_ptr<Background> vp;
    std::map<int, int> controls; // printer -> its control port
};

// Plain `status` on TCP printers is asked from the fleet's own process; any other option (here
// -q) runs `qz status` in a child per printer. Both must report every printer the same.
class FleetStatus : public Fleet, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(FleetStatus, ReportsEveryPrinterExactly) {
    // The short timeout matters for the five silent printers, which use it up in full.
    std::vector<std::string> args{"fleet", "printers.txt", "status", "-t", "300", "--json"};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    const Outcome r = qz(args);
    // 9 means that some printers failed, which is certain here with 25 of the 105 failing.
    EXPECT_EQ(r.exit, 9) << r.err;
    const auto lines = reportLines(r.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kPrinters + kRefused)) << r.out;
    for (int i = 0; i < kPrinters + kRefused; ++i) {
        const std::string &l = lines.at("p" + std::to_string(i));
        SCOPED_TRACE(l);
        // The starting value is what a dead entry must report; for i below 100 the switch replaces
        // it.
        struct Want {
            int exit;
            const char *words;
        } want{1, "nothing listens there"};
        if (i < kPrinters)
            switch (stateOf(i)) {
            case State::Ready:
                want = {0, "\"words\": [\"online\"]"};
                break;
            case State::PaperOut:
                want = {6, "\"words\": [\"offline\", \"paper end\"]"};
                break;
            case State::NearEnd:
                want = {0, "\"words\": [\"online\", \"paper near end\"]"};
                break;
            case State::CoverOpen:
                want = {5, "\"words\": [\"offline\", \"cover open\"]"};
                break;
            case State::Silent:
                want = {4, "\"words\": [\"no answer\"]"};
                break;
            }
        EXPECT_NE(l.find("\"port\": \"" + address(i) + ":" + std::to_string(port) + "\""), std::string::npos);
        // The comma is part of the search, so that an exit code of 1 can't match one that only
        // begins with 1.
        EXPECT_NE(l.find("\"exit_code\": " + std::to_string(want.exit) + ","), std::string::npos);
        EXPECT_NE(l.find(std::string("\"ok\": ") + (want.exit == 0 ? "true" : "false")), std::string::npos);
        EXPECT_NE(l.find(want.words), std::string::npos);
        // Exit 1 never reached a printer and exit 4 never got an answer, so no model can be known
        // for those.
        if (want.exit != 1 && want.exit != 4) // the model questions answered too
            EXPECT_NE(l.find("\"model_name\": \"QZ4100\", \"model_id\": 32"), std::string::npos);
    }
    // 70 ready and 10 near the end make 80 ok. 10 out of paper, 5 with the cover open, 5 silent
    // and 5 dead make 25 failed.
    EXPECT_NE(r.out.find("\"summary\": {\"printers\": 105, \"ok\": 80, \"failed\": 25, \"cancelled\": 0"),
              std::string::npos)
        << r.out.substr(r.out.size() - 200);
}

INSTANTIATE_TEST_SUITE_P(Paths, FleetStatus, ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-q"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>> &i) {
                             return i.param.empty() ? "OneProcess" : "ChildPerPrinter";
                         });

TEST_F(Fleet, LogoDefineReachesEveryListeningPrinterAndNamesTheDeadOnes) {
    // Every fifth diagonal is black, so the picture is neither blank nor solid.
    ASSERT_TRUE(writePng(dir.path("logo.png"), 32, 16, [](int x, int y) { return (x + y) % 5 ? 255 : 0; }));
    const Outcome r = qz({"fleet", "printers.txt", "logo", "define", "logo.png", "--csv", "--parallel", "40"});
    // The five dead entries alone cause the 9. Defining a logo needs no answer, so silent printers
    // and those without paper count as done.
    EXPECT_EQ(r.exit, 9) << r.err;
    for (int i = 0; i < kPrinters + kRefused; ++i) {
        const std::string row = "p" + std::to_string(i) + "," + address(i) + ":" + std::to_string(port) + ",";
        // The line break in front and the comma behind the name keep p1 from matching p10 or p11.
        const auto at = r.out.find("\n" + row);
        ASSERT_NE(at, std::string::npos) << row << "\n" << r.out;
        const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        const bool live = i < kPrinters;
        EXPECT_EQ(line.rfind(row + (live ? "true,0," : "false,1,"), 0), 0u) << line;
        // The picture is 32 x 16 / 8 = 64 bytes, so a file above 64 has room for all of it and a
        // header. The path shows that each printer keeps its own state folder.
        if (live)
            EXPECT_TRUE(fs::file_size(dir.path("state/" + address(i) + "_" + std::to_string(port) +
                                               "/nv-images.bin")) > 64)
                << line;
        else
            EXPECT_NE(line.find("nothing listens there"), std::string::npos) << line;
    }
    // Only the chosen ones, and a bad picture is refused before any printer is touched.
    const Outcome some = qz({"fleet", "printers.txt", "--tag", "dead", "--only", "p1,p100", "drawer", "1"});
    // The two filters are combined: p1 is live and falls out, p100 is dead and stays, so just one
    // printer is tried.
    EXPECT_EQ(some.exit, 9);
    EXPECT_NE(some.out.find("1 printer: 0 ok, 1 failed (1 port failure)"), std::string::npos) << some.out;
    std::ofstream(dir.path("bad.png")) << "not a picture";
    const Outcome bad = qz({"fleet", "printers.txt", "logo", "define", "bad.png"});
    EXPECT_EQ(bad.exit, 3) << bad.err;
    // No report at all, which shows that the picture was read before the first printer was tried.
    EXPECT_EQ(bad.out, "");
}

TEST_F(Fleet, BadInventoryLineStopsEverything) {
    // The first line is good and names a listening printer, so a program that worked line by line
    // would have sent the drawer command there before it met the second.
    std::ofstream(dir.path("bad.txt")) << "a 127.0.0.10:" << port << "\nb 127.0.0.11:99999\n";
    const Outcome r = qz({"fleet", "bad.txt", "drawer", "1"});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, "qz: bad.txt: line 2: \"127.0.0.11:99999\" is not a port: the TCP port is not a number "
                     "from 1 to 65535\n");
    // The printer's own event log is the proof that no connection was made to it.
    EXPECT_EQ(readFile(dir.path("paper/127.0.0.10_" + std::to_string(port) + "/events.jsonl")).find("\"connected\""),
              std::string::npos);
    const Outcome own = qz({"fleet", "printers.txt", "drawer", "1", "--port", "127.0.0.1"});
    // The ports come from the inventory, so a --port in the command is a usage error, and so is a
    // command such as ports that isn't sent to a printer.
    EXPECT_EQ(own.exit, 2);
    const Outcome none = qz({"fleet", "printers.txt", "ports"});
    EXPECT_EQ(none.exit, 2);
}

TEST_F(Fleet, DiscoverFindsExactlyTheListeningPrinters) {
    const Outcome r = qz({"discover", "127.0.0.0/24", "--port", std::to_string(port), "--answer-timeout", "300",
                          "--json", "-o", "found.txt"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Takes the last part of the address and whether the printer answered; the index is again that
    // number less 10.
    const std::regex entry(R"re(\{"address": "127\.0\.0\.(\d+)", "port": \d+, "answered": (true|false))re");
    std::set<int> answered, quiet;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), entry); it != std::sregex_iterator(); ++it)
        ((*it)[2] == "true" ? answered : quiet).insert(std::stoi((*it)[1]) - 10);
    // A silent printer still accepts the connection, so it has to be found but marked as not
    // answered. Comparing whole sets also catches an address that should not be listed.
    std::set<int> wantAnswered, wantQuiet;
    for (int i = 0; i < kPrinters; ++i)
        (stateOf(i) == State::Silent ? wantQuiet : wantAnswered).insert(i);
    EXPECT_EQ(answered, wantAnswered);
    EXPECT_EQ(quiet, wantQuiet);
    // The inventory written holds the printers that answered, ready for qz fleet.
    const Outcome again = qz({"fleet", "found.txt", "status", "--json"});
    // 95 of the 100: the five silent ones are left out of the written file.
    EXPECT_EQ(reportLines(again.out).size(), wantAnswered.size()) << again.out;
    // A /15 covers 131072 addresses, which is refused as a usage error and not scanned.
    const Outcome big = qz({"discover", "127.0.0.0/15", "--port", std::to_string(port)});
    EXPECT_EQ(big.exit, 2);
}

// Metrics from qz monitor (port printed at start); the body once every printer was polled.
class Monitor {
public:
    Monitor(const std::string &dir, const std::vector<std::string> &extra) {
        // Started in dir, where the relative name printers.txt is found. Port 0 lets the system
        // choose, so tests don't collide on a fixed one.
        std::vector<std::string> args{QZ_PROGRAM, "monitor", "printers.txt", "--listen", "127.0.0.1:0", "-t", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_program = std::make_unique<Background>(args, dir);
        std::string line;
        // If the address isn't printed within 20 seconds port stays 0, so each test has to check
        // it before asking for metrics.
        if (const auto m = m_program->waitFor(std::regex(R"(http://127\.0\.0\.1:(\d+)/metrics)"), 20000, line))
            port = std::stoi((*m)[1]);
    }
    // The metrics once pred holds for them (within 30 s), else the last ones read.
    std::string metricsWhen(const std::function<bool(const std::string &)> &pred) {
        // The last body is returned even when pred never held, so the caller's own checks fail
        // with the real values and not with an empty text.
        std::string last;
        for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            if (auto body = httpGet(port, "/metrics")) {
                last = *body;
                if (pred(last))
                    return last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    }
    int port = 0;

private:
    std::unique_ptr<Background> m_program;
};

std::string sample(const std::string &metrics, const std::string &name, const std::string &printer) {
    // The line break in front keeps the HELP and TYPE lines and longer metric names out, and the
    // quote after the printer keeps p1 apart from p10. A sample that isn't there gives "none",
    // which the tests tell apart from "0".
    const std::regex re("\n" + name + R"(\{printer=")" + printer + R"(",port="[^"]*"\} (\S+))");
    std::smatch m;
    return std::regex_search(metrics, m, re) ? m[1].str() : "none";
}

TEST_F(Fleet, MonitorMetricsFollowThePrintersAndPassPromtool) {
    Monitor mon(dir.path(), {"--interval", "200ms", "--parallel", "105"});
    ASSERT_GT(mon.port, 0);
    // Waits until the counter has left 0; before the first round is over many printers would have
    // no samples yet.
    std::string m = mon.metricsWhen([](const std::string &t) { return t.find("\nescpos_exporter_rounds_total 0\n") == std::string::npos; });
    for (int i = 0; i < kPrinters + kRefused; ++i) {
        SCOPED_TRACE(i);
        const std::string p = "p" + std::to_string(i);
        const bool up = i < kPrinters && stateOf(i) != State::Silent;
        EXPECT_EQ(sample(m, "escpos_up", p), up ? "1" : "0");
        // A printer that doesn't answer has no paper or cover sample at all, since 0 would claim
        // that all is well with it.
        EXPECT_EQ(sample(m, "escpos_paper_out", p), !up ? "none" : stateOf(i) == State::PaperOut ? "1" : "0");
        // A printer out of paper reports near end too (its sensors both see no paper).
        const bool nearEnd = stateOf(i) == State::NearEnd || stateOf(i) == State::PaperOut;
        EXPECT_EQ(sample(m, "escpos_paper_near_end", p), !up ? "none" : nearEnd ? "1" : "0");
        EXPECT_EQ(sample(m, "escpos_cover_open", p), !up ? "none" : stateOf(i) == State::CoverOpen ? "1" : "0");
        EXPECT_NE(sample(m, "escpos_last_poll_timestamp_seconds", p), "none");
    }
    const std::string check = dir.path("metrics.txt");
    std::ofstream(check) << m;
    // Needs promtool on the PATH. Its output goes to a file so that a failure can show it.
    EXPECT_EQ(std::system(("promtool check metrics < " + check + " > " + dir.path("promtool.txt") + " 2>&1").c_str()), 0)
        << readFile(dir.path("promtool.txt"));

    // p0 runs out of paper, p1 gets paper again, p3 goes silent: the metrics follow.
    control(0, "paper end");
    control(1, "paper ok");
    control(3, "silent on");
    // All three changes have to show in one body. The printers are polled at different moments, so
    // a body with only some of them is normal for a while.
    m = mon.metricsWhen([](const std::string &t) {
        return sample(t, "escpos_paper_out", "p0") == "1" && sample(t, "escpos_paper_out", "p1") == "0" &&
               sample(t, "escpos_up", "p3") == "0";
    });
    EXPECT_EQ(sample(m, "escpos_paper_out", "p0"), "1");
    EXPECT_EQ(sample(m, "escpos_paper_out", "p1"), "0");
    EXPECT_EQ(sample(m, "escpos_up", "p3"), "0");
    // The cover of p3 was open from the start, so this sample was 1 before and has to vanish, not
    // keep its old value, once the printer is silent.
    EXPECT_EQ(sample(m, "escpos_cover_open", "p3"), "none");
}

TEST_F(Fleet, PrometheusScrapesTheMonitor) {
    Monitor mon(dir.path(), {"--interval", "1s", "--tag", "live", "--parallel", "100"});
    ASSERT_GT(mon.port, 0);
    // Prometheus gets its port by its configuration and not by printing one, so a free one is
    // looked up beforehand.
    const int web = freePort();
    std::ofstream(dir.path("prometheus.yml"))
        << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        << "scrape_configs:\n  - job_name: qz\n    static_configs:\n      - targets: ['127.0.0.1:" << mon.port
        << "']\n";
    // Declared after mon and so stopped before it. Configuration and database both lie in the
    // test's folder, so an installed server's data isn't touched.
    Background prometheus({"/usr/bin/prometheus", "--config.file=" + dir.path("prometheus.yml"),
                           "--storage.tsdb.path=" + dir.path("tsdb"), "--web.listen-address=127.0.0.1:" +
                           std::to_string(web)});
    // [^}]* stays inside one label set, so the value has to belong to that same printer. p1 is out
    // of paper from the setup and p0 is ready, so one 1 and one 0 show that the values aren't
    // mixed up.
    const std::regex p1(R"re("printer":"p1"[^}]*\},"value":\[[0-9.]+,"1"\])re");
    const std::regex p0(R"re("printer":"p0"[^}]*\},"value":\[[0-9.]+,"0"\])re");
    std::string last;
    bool seen = false;
    for (const auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end && !seen;) {
        // Until the server is up and has scraped once, this gives nothing or an empty result, and
        // the loop simply asks again for up to 60 seconds.
        if (auto body = httpGet(web, "/api/v1/query?query=escpos_paper_out")) {
            last = *body;
            seen = std::regex_search(last, p1) && std::regex_search(last, p0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(seen) << last;
}

} // namespace
} // namespace qz::testing
