// The browser view in a real browser: the program serves its page to headless Chromium, driven
// through its debugging pipe. A receipt sent over TCP after the page has loaded appears on it
// without a reload, and a state switch pressed on the page changes the printer's DLE EOT answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A child process with pipes: `fds` maps child descriptors to ends kept by the parent.
class Child {
public:
    ~Child() { stop(); }
    bool spawn(const std::vector<std::string> &args, const std::vector<std::pair<int, int>> &dups) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        for (auto [from, to] : dups) {
            // dup2 onto itself would keep close-on-exec: the child would lose that descriptor.
            if (from == to) {
                const int moved = ::fcntl(from, F_DUPFD_CLOEXEC, 10);
                m_moved.push_back(moved);
                from = moved;
            }
            posix_spawn_file_actions_adddup2(&fa, from, to);
        }
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        for (const int fd : m_moved)
            ::close(fd);
        m_moved.clear();
        return rc == 0;
    }
    // SIGTERM, then SIGKILL after 10 s; the exit status (-1 when killed or not started).
    int stop() {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        return -1;
    }

private:
    pid_t m_pid = 0;
    std::vector<int> m_moved;
};

// A line read from `fd` within the time left, or empty.
std::string readLine(int fd, std::chrono::steady_clock::time_point until) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (std::chrono::steady_clock::now() < until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (::poll(&p, 1, int(left.count()) + 1) <= 0 || ::read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

// One query or job on its own connection; what the printer answered.
std::string tcp(int port, const std::string &bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char buf[256];
        pollfd p{fd, POLLIN, 0};
        ssize_t n;
        while (::poll(&p, 1, 3000) > 0 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return out;
}

// The virtual printer program, headless, on free loopback ports, with its browser view.
class Printer {
public:
    Printer() {
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        m_state = fs::temp_directory_path() / ("qzvp_browser_state_" + std::to_string(::getpid()));
        m_ok = m_child.spawn({QZVP_PROGRAM, "--headless", "--no-pty", "--listen", "127.0.0.1:0", "--http",
                              "127.0.0.1:0", "--state-dir", m_state.string()},
                             {{out[1], 1}});
        ::close(out[1]);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while ((!m_port || !m_http) && std::chrono::steady_clock::now() < until) {
            const std::string line = readLine(out[0], until);
            if (line.empty())
                break;
            std::sscanf(line.c_str(), "listening on %*s (port %d)", &m_port);
            std::sscanf(line.c_str(), "browser view: %*s (port %d)", &m_http);
        }
        ::close(out[0]);
    }
    ~Printer() {
        m_child.stop();
        std::error_code ec;
        fs::remove_all(m_state, ec);
    }
    bool ok() const { return m_ok && m_port > 0 && m_http > 0; }
    int port() const { return m_port; }
    int http() const { return m_http; }
    int stop() { return m_child.stop(); }

private:
    Child m_child;
    fs::path m_state;
    bool m_ok = false;
    int m_port = 0, m_http = 0;
};

// Headless Chromium on one page, driven through its debugging pipe (JSON messages ended by NUL).
class Browser {
public:
    explicit Browser(const std::string &url) {
        m_profile = fs::temp_directory_path() / ("qzvp_browser_profile_" + std::to_string(::getpid()));
        fs::remove_all(m_profile);
        int toBrowser[2], fromBrowser[2];
        EXPECT_EQ(::pipe2(toBrowser, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(fromBrowser, O_CLOEXEC), 0);
        const char *chrome = std::getenv("QZVP_CHROMIUM");
        m_ok = m_child.spawn({chrome && *chrome ? chrome : "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                              "--disable-quic", "--no-first-run", "--disable-background-networking",
                              "--disable-component-update", "--disable-sync", "--user-data-dir=" + m_profile.string(),
                              "--remote-debugging-pipe", url},
                             {{toBrowser[0], 3}, {fromBrowser[1], 4}});
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        m_out = toBrowser[1];
        m_in = fromBrowser[0];
        if (!m_ok)
            return;
        // The page's target, once the browser has made it.
        for (int i = 0; i < 100 && m_session.empty(); ++i) {
            // Kept in a variable: a range over a member of the temporary result would dangle.
            const Json targets = call("Target.getTargets", Json::object())["targetInfos"];
            for (const auto &t : targets)
                if (t["type"] == "page")
                    m_session = call("Target.attachToTarget", {{"targetId", t["targetId"]}, {"flatten", true}})
                                    .value("sessionId", "");
            if (m_session.empty())
                std::this_thread::sleep_for(100ms);
        }
        m_ok = !m_session.empty();
    }
    ~Browser() {
        if (m_ok)
            send({{"id", ++m_id}, {"method", "Browser.close"}});
        m_child.stop();
        ::close(m_out);
        ::close(m_in);
        std::error_code ec;
        fs::remove_all(m_profile, ec);
    }
    bool ok() const { return m_ok; }

    // The value of a script in the page.
    Json evaluate(const std::string &script) {
        return call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}}, true)["result"]
            .value("value", Json());
    }
    // Waits (10 s at most) until the script gives true in the page.
    bool waitFor(const std::string &script) {
        for (int i = 0; i < 200; ++i) {
            if (evaluate(script) == true)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    void send(const Json &message) {
        const std::string text = message.dump() + '\0';
        [[maybe_unused]] const ssize_t n = ::write(m_out, text.data(), text.size());
    }
    // A command and its result (null when none came within 10 s).
    Json call(const std::string &method, const Json &params, bool inPage = false) {
        Json message = {{"id", ++m_id}, {"method", method}, {"params", params}};
        if (inPage)
            message["sessionId"] = m_session;
        send(message);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            const auto end = m_buffer.find('\0');
            if (end == std::string::npos) {
                char buf[65536];
                pollfd p{m_in, POLLIN, 0};
                ssize_t n;
                if (::poll(&p, 1, 200) > 0 && (n = ::read(m_in, buf, sizeof buf)) > 0)
                    m_buffer.append(buf, std::size_t(n));
                else if (p.revents & POLLHUP)
                    break;
                continue;
            }
            const Json answer = Json::parse(m_buffer.substr(0, end), nullptr, false);
            m_buffer.erase(0, end + 1);
            if (answer.is_object() && answer.value("id", -1) == m_id)
                return answer.value("result", Json::object());
        }
        return Json::object();
    }

    Child m_child;
    fs::path m_profile;
    int m_out = -1, m_in = -1;
    bool m_ok = false;
    int m_id = 0;
    std::string m_session, m_buffer;
};

TEST(BrowserView, AReceiptAppearsWithoutReloadAndASwitchChangesTheStatus) {
    Printer printer;
    ASSERT_TRUE(printer.ok()) << "the program did not start with --http";
    Browser browser("http://127.0.0.1:" + std::to_string(printer.http()) + "/");
    ASSERT_TRUE(browser.ok()) << "headless Chromium did not start (Debian package chromium)";
    ASSERT_TRUE(browser.waitFor("document.getElementById('link').textContent === 'live'"))
        << "the page did not open its live stream";
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('.receipt').length"), 0);
    browser.evaluate("window.qzLoadedOnce = true");

    tcp(printer.port(), "\x1b@RECEIPT OVER TCP\n\x1dV\x01");
    ASSERT_TRUE(browser.waitFor("document.querySelectorAll('.receipt').length === 1"))
        << "the receipt did not appear on the page";
    EXPECT_TRUE(browser.waitFor("document.querySelector('#page-1 img').naturalWidth === 576"))
        << "its picture did not load";
    EXPECT_EQ(browser.evaluate("window.qzLoadedOnce === true"), true) << "the page was loaded again";

    EXPECT_EQ(tcp(printer.port(), "\x10\x04\x04"), "\x12");
    browser.evaluate("document.querySelector('button[data-key=paper][data-value=end]').click()");
    ASSERT_TRUE(browser.waitFor(
        "document.querySelector('button[data-key=paper][data-value=end]').getAttribute('aria-pressed') === 'true'"))
        << "the switch does not show the new state";
    EXPECT_EQ(tcp(printer.port(), "\x10\x04\x04"), "\x7e") << "DLE EOT 4 after pressing paper out";
    EXPECT_EQ(printer.stop(), 0) << "the program did not end cleanly on SIGTERM with a live view open";
}

} // namespace
