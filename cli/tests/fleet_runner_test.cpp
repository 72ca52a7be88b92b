// The fleet runner with jobs of the test's own (each runs in its forked child): exit codes and
// words per printer, the parallel limit, retries, the time limit, Ctrl-C, and the status record.
#include "exit_codes.h"
#include "fleet_runner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qzcli {
namespace {

namespace fs = std::filesystem;

// Runs runFleet and runFleetStatusSweep on made-up printers p0, p1 and so on, and checks the
// FleetResult of each by its inventory index. A job runs in a forked child, so variables it
// changes are lost to the test; it reports through its exit code, its output, or files in the
// fixture's folder. The cancel state belongs to the whole process, which is why the fixture resets
// it before each test.
std::vector<InventoryPrinter> printers(int n) {
    std::vector<InventoryPrinter> v;
    for (int i = 0; i < n; ++i)
        v.push_back({"p" + std::to_string(i), "127.0.0.1:" + std::to_string(9100 + i), {}, {}, i + 1});
    return v;
}

// Turns a name made by printers() back into its index, "p3" into 3; a name without digits after
// the first letter makes stoi throw.
int number(const InventoryPrinter &p) {
    return std::stoi(p.name.substr(1));
}

class FleetRunner : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folders. The
        // path is fixed before the fork, so the children write to the same place.
        dir = fs::temp_directory_path() / ("qz-fleet-runner-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Needed because some tests end with the fleet cancelled; without the reset, printers of a
        // later test in this process would be cancelled before they start.
        resetFleetCancel();
    }
    void TearDown() override { fs::remove_all(dir); }
    // Appends text to a file shared by the children (one write, so lines never mix).
    void note(const std::string &file, const std::string &text) const {
        const int fd = ::open((dir / file).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
    // A file that was never written reads as an empty string, not as an error.
    std::string read(const std::string &file) const {
        std::ifstream in(dir / file);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(FleetRunner, EachPrinterGetsItsExitCodeAndLastLineInInventoryOrder) {
    const int codes[] = {0, 6, 1, 0, 7};
    std::vector<std::string> finished;
    FleetObserver observer;
    // Called in the test's own process, so the vector really grows. Only its size is checked,
    // since children may finish in any order.
    observer.finished = [&](const FleetResult &r) { finished.push_back(r.name); };
    const auto results = runFleet(
        printers(5),
        [&](const InventoryPrinter &p) {
            std::printf("working on %s\n", p.port.c_str());
            // This stderr line is what has to come back as words, without its "qz: " prefix: p1
            // gives "p1: outcome 6". The stdout line above must not appear there.
            std::fprintf(stderr, "qz: %s: outcome %d\n", p.name.c_str(), codes[number(p)]);
            return codes[number(p)];
        },
        FleetRunOptions{}, observer);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(finished.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].name, "p" + std::to_string(i));
        EXPECT_EQ(results[i].port, "127.0.0.1:" + std::to_string(9100 + i));
        EXPECT_EQ(results[i].exitCode, codes[i]);
        EXPECT_EQ(results[i].ok, codes[i] == 0);
        EXPECT_EQ(results[i].attempts, 1);
        EXPECT_EQ(results[i].words, std::vector<std::string>{"p" + std::to_string(i) + ": outcome " +
                                                             std::to_string(codes[i])});
        // The job printed no status record, so there is none to attach.
        EXPECT_FALSE(results[i].status);
    }
}

TEST_F(FleetRunner, NeverMoreChildrenAtOnceThanAsked) {
    FleetRunOptions o;
    o.parallel = 3;
    runFleet(printers(9),
             [&](const InventoryPrinter &) {
                 note("log", "+");
                 // Keeps the children alive long enough to overlap; if each ended at once, the
                 // peak might never reach 3 and the check below would fail.
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                 note("log", "-");
                 return 0;
             },
             o);
    // Replays the log as a running count: "+++-+-" gives 1, 2, 3, 2, 3, 2, so the peak is 3. The
    // 18 characters are two marks for each of 9 printers.
    int now = 0, most = 0;
    for (char c : read("log"))
        most = std::max(most, now += c == '+' ? 1 : -1);
    EXPECT_EQ(read("log").size(), 18u);
    EXPECT_EQ(most, 3);
}

TEST_F(FleetRunner, RetriesOnlyPortFailuresAndSilence) {
    // p0: no answer once, then fine; p1: port failure every time; p2: paper out (never retried).
    FleetRunOptions o;
    // Retries come on top of the first attempt, so p1, which fails every time, ends with 1 + 2 = 3
    // attempts.
    o.retries = 2;
    o.retryPauseMs = 10;
    const auto results = runFleet(
        printers(3),
        [&](const InventoryPrinter &p) {
            // Every attempt is a new child with no memory of the last, so the file's length serves
            // as the attempt counter: p0 sees size 1 and reports no answer, then size 2 and
            // succeeds.
            note(p.name, "x");
            if (p.name == "p0")
                return read("p0").size() == 1 ? int(kExitNoAnswer) : int(kExitOk);
            return p.name == "p1" ? int(kExitPortFailed) : int(kExitPaperOut);
        },
        o);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].attempts, 2);
    EXPECT_EQ(results[1].exitCode, kExitPortFailed);
    EXPECT_EQ(results[1].attempts, 3);
    EXPECT_EQ(results[2].exitCode, kExitPaperOut);
    EXPECT_EQ(results[2].attempts, 1);
}

TEST_F(FleetRunner, ChildPastItsTimeIsStoppedEvenWhenItIgnoresCtrlC) {
    FleetRunOptions o;
    o.maxTimeMs = 300;
    const auto results = runFleet(printers(2),
                                  [&](const InventoryPrinter &p) {
                                      // With SIGINT ignored, an interrupt alone would leave p1
                                      // asleep for a minute; both children must still end with the
                                      // same result.
                                      if (p.name == "p1")
                                          ::signal(SIGINT, SIG_IGN);
                                      ::sleep(60);
                                      return 0;
                                  },
                                  o);
    for (const FleetResult &r : results) {
        EXPECT_EQ(r.exitCode, kExitNoAnswer) << r.name;
        EXPECT_EQ(r.words, std::vector<std::string>{"no result within 0.3 s: stopped"});
    }
}

// Runs as a signal handler, so it may do only what is async-signal-safe.
void cancelOnSignal(int) {
    cancelFleet();
}

// A loopback port that accepts connections and never answers, and one where nothing listens.
struct QuietAndRefused {
    // The second socket is bound just to obtain a port number, then closed, so that connecting to
    // it is refused.
    QuietAndRefused() {
        quiet = open(true, quietPort);
        const int gone = open(false, refusedPort);
        ::close(gone);
    }
    ~QuietAndRefused() { ::close(quiet); }
    // Binds to port 0, which makes the kernel pick a free port, and reads the choice back with
    // getsockname. With listening set, the kernel completes connections from the backlog though
    // nobody calls accept, so clients connect and then hear nothing. The caller owns the returned
    // descriptor.
    static int open(bool listening, int &port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        if (listening)
            ::listen(fd, 8);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
        port = ntohs(sa.sin_port);
        return fd;
    }
    int quiet = -1, quietPort = 0, refusedPort = 0;
};

TEST_F(FleetRunner, StatusSweepRetriesSilenceAndRefusalWithTheChildsWords) {
    const QuietAndRefused ports;
    const std::vector<InventoryPrinter> two = printers(2);
    // Targets pair with printers by index, and these ports are used instead of the 9100 and 9101
    // in the inventory. The address is given in host byte order, unlike in the sockaddr above.
    const std::vector<SweepTarget> targets{{INADDR_LOOPBACK, ports.quietPort}, {INADDR_LOOPBACK, ports.refusedPort}};
    FleetRunOptions o;
    o.retries = 2;
    o.retryPauseMs = 10;
    std::vector<std::string> finished;
    FleetObserver observer;
    observer.finished = [&](const FleetResult &r) { finished.push_back(r.name); };
    const auto results = runFleetStatusSweep(two, targets, 50, o, observer);
    EXPECT_EQ(results[0].exitCode, kExitNoAnswer);
    EXPECT_EQ(results[0].words, std::vector<std::string>{"no answer"});
    // Silence still yields a status object, but one without a printer byte.
    ASSERT_TRUE(results[0].status.has_value());
    EXPECT_FALSE(results[0].status->printer.has_value());
    EXPECT_EQ(results[1].exitCode, kExitPortFailed);
    ASSERT_EQ(results[1].words.size(), 1u);
    EXPECT_EQ(results[1].words[0], "no connection to 127.0.0.1:" + std::to_string(ports.refusedPort) +
                                       ": Connection refused (nothing listens there)");
    for (const FleetResult &r : results)
        EXPECT_EQ(r.attempts, 3) << r.name;
    // The observer hears of each printer once, after its last attempt: 2 calls for 6 attempts.
    EXPECT_EQ(finished.size(), 2u);

    cancelFleet(); // Ctrl-C before the sweep: nothing starts
    const auto cancelled = runFleetStatusSweep(two, targets, 50, o);
    for (const FleetResult &r : cancelled) {
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.exitCode, kExitCancelled);
        EXPECT_EQ(r.words, std::vector<std::string>{"cancelled before it started"});
    }
}

TEST_F(FleetRunner, CtrlCStopsStartingAndCancelsTheRunningChild) {
    FleetRunOptions o;
    // With one child at a time, p0 is running and the other three are still waiting when the
    // signal comes.
    o.parallel = 1;
    std::vector<FleetResult> results;
    {
        // Must be in place before runFleet: under the default action, the SIGINT sent by the child
        // would end the test program itself.
        const SignalScope cancelOnSignals(cancelOnSignal);
        results = runFleet(printers(4),
                           [&](const InventoryPrinter &p) {
                               // Leaves its name first, then interrupts the parent and sleeps, so
                               // that it is still running when the cancel takes effect.
                               note("started", p.name);
                               ::kill(::getppid(), SIGINT);
                               ::sleep(30);
                               return 0;
                           },
                           o);
    }
    EXPECT_TRUE(fleetCancelled());
    // Just one name in the file proves that no later child ran its job.
    EXPECT_EQ(read("started"), "p0");
    EXPECT_TRUE(results[0].started);
    EXPECT_EQ(results[0].exitCode, kExitCancelled);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(results[i].started);
        EXPECT_EQ(results[i].exitCode, kExitCancelled);
        EXPECT_EQ(results[i].words, std::vector<std::string>{"cancelled before it started"});
    }
}

TEST_F(FleetRunner, StatusRecordComesBackAsWords) {
    StatusBytes b;
    b.printer = 0x16, b.offline = 0x32, b.error = 0x12, b.paper = 0x72, b.modelId = 0x20;
    // A space, quotes and a byte outside ASCII must all survive the trip through the one-line text
    // record unchanged.
    b.modelName = "QZ 4100 \"x\"\xe9";
    const auto results = runFleet(printers(1),
                                  [&](const InventoryPrinter &) {
                                      // The record travels on the child's stdout, where the runner
                                      // has to find it.
                                      std::fputs(statusRecord(b).c_str(), stdout);
                                      return int(kExitPaperOut);
                                  },
                                  FleetRunOptions{});
    ASSERT_TRUE(results[0].status);
    EXPECT_EQ(results[0].status->printer, b.printer);
    EXPECT_EQ(results[0].status->offline, b.offline);
    EXPECT_EQ(results[0].status->paper, b.paper);
    EXPECT_EQ(results[0].status->modelId, b.modelId);
    EXPECT_EQ(results[0].status->modelName, b.modelName);
    // With no error line from the child, the words come from the status bytes. The extra
    // parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(results[0].words, (std::vector<std::string>{"online", "paper end"}));
}

TEST(StatusRecord, MissingFieldsAndDamagedRecords) {
    StatusBytes none;
    // The record has to be found after unrelated output, and fields that were not set must come
    // back empty, not as zero.
    const auto back = findStatusRecord("noise\n" + statusRecord(none));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->printer || back->offline || back->error || back->paper || back->modelId || back->modelName);
    EXPECT_FALSE(findStatusRecord("no record here\n"));
    // One bad field refuses the whole record: 300 does not fit in a byte.
    EXPECT_FALSE(findStatusRecord("\x1eqz-status 22 300 - - - -\n"));
    EXPECT_FALSE(findStatusRecord("\x1eqz-status 22 - - - - 4\n"));
    // Cut short: three fields where a full record has six.
    EXPECT_FALSE(findStatusRecord("\x1eqz-status 22 - -\n"));
}

} // namespace
} // namespace qzcli
