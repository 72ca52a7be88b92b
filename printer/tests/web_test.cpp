// The live printer's HTTP view on loopback: pages with their picture and text, events, the
// state and its switches (the same effect as the control connection, seen in DLE EOT), the live
// stream, and what it refuses: other routes, file paths, form posts, bodies and clients beyond
// its bounds.
#include "live.h"
#include "page_store.h"
#include "print_support.h"
#include "web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vptest::bytes;
using namespace std::chrono_literals;

namespace {

// `wait` false: the connection is asked for and not waited for (one beyond the listen queue would
// wait for the server's next try).
int connectTo(int port, bool wait = true) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 && (wait || errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes or is quiet for `quiet`.
std::string readAll(int fd, std::chrono::milliseconds quiet = 3000ms) {
    std::string out;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, int(quiet.count())) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

// One exact HTTP request on its own connection: the status code and the whole answer. The
// connection stays open for writing, as a browser's does (a client that shuts its sending side
// reads, to the server, as one that has gone).
std::pair<int, std::string> rawRequest(int port, const std::string &request) {
    const int fd = connectTo(port);
    if (fd < 0)
        return {-1, "no connection"};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const std::string answer = readAll(fd);
    ::close(fd);
    int status = -1;
    std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &status);
    return {status, answer};
}

int openFds() {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A live printer with its HTTP view, both on free loopback ports, serving on threads of the test.
class WebPrinter {
public:
    explicit WebPrinter(vp::WebLimits limits = {}) {
        static int next = 0;
        m_state = fs::temp_directory_path() / ("qzvp_web_" + std::to_string(::getpid()) + "_" + std::to_string(next++));
        vp::LiveOptions o;
        o.listen = "127.0.0.1:0";
        o.pty = false;
        o.stateDir = m_state.string();
        m_printer = std::make_unique<vp::LivePrinter>(o);
        m_printer->setStore(&m_store);
        m_web = std::make_unique<vp::WebServer>(m_store, vp::liveController(*m_printer), limits);
        std::string error;
        EXPECT_TRUE(m_printer->start(error)) << error;
        m_thread = std::thread([this] { m_printer->run(); });
        EXPECT_TRUE(m_web->start("127.0.0.1:0", error)) << error;
    }
    ~WebPrinter() {
        m_web->stop();
        m_printer->stop();
        m_thread.join();
        std::error_code ec;
        fs::remove_all(m_state, ec);
    }
    int httpPort() const { return m_web->port(); }
    vp::PageStore &store() { return m_store; }

    // A job on its own TCP connection; the answers it got.
    std::string send(const std::string &job) {
        const int fd = connectTo(m_printer->tcpPort());
        ::send(fd, job.data(), job.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        const std::string answer = readAll(fd);
        ::close(fd);
        return answer;
    }
    // A job that prints: waits until its page is in the store.
    void print(const std::string &job) {
        const std::size_t before = m_store.pages().size();
        send(job);
        for (int i = 0; i < 500 && m_store.pages().size() == before; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GT(m_store.pages().size(), before) << "no page came out";
    }
    // The first answer byte to a status query (DLE EOT n).
    int status(int n) {
        const std::string answer = send(bytes({16, 4, n}));
        return answer.empty() ? -1 : static_cast<unsigned char>(answer[0]);
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", m_web->port());
        c.set_read_timeout(5, 0);
        return c;
    }

private:
    fs::path m_state;
    vp::PageStore m_store;
    std::unique_ptr<vp::LivePrinter> m_printer;
    std::unique_ptr<vp::WebServer> m_web;
    std::thread m_thread;
};

const std::string kReceipt = bytes({27, 64}) + "HELLO WORLD\n" + bytes({29, 86, 1});

TEST(WebPages, ListedNewestFirstWithTheirPictureAndTextUrls) {
    WebPrinter vp;
    vp.print(kReceipt);
    vp.print(bytes({27, 64}) + "SECOND\n" + bytes({29, 86, 1}));
    auto c = vp.client();
    const auto list = c.Get("/api/pages");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(list->get_header_value("Content-Type"), "application/json");
    const Json pages = Json::parse(list->body);
    ASSERT_EQ(pages.size(), 2u) << list->body;
    EXPECT_EQ(pages[0]["number"], 2);
    EXPECT_EQ(pages[1]["number"], 1);
    EXPECT_EQ(pages[0]["png"], "/api/pages/2.png");
    EXPECT_EQ(pages[0]["txt"], "/api/pages/2.txt");
    EXPECT_TRUE(pages[0]["text"].is_string());
    EXPECT_EQ(pages[0]["width"], 576);

    const auto png = c.Get(pages[1]["png"].get<std::string>());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(png->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png->body.size(), vp.store().page(1)->png.size());
    const auto txt = c.Get(pages[1]["txt"].get<std::string>());
    ASSERT_TRUE(txt);
    EXPECT_EQ(txt->status, 200);
    EXPECT_EQ(txt->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

TEST(WebPages, DeletingForgetsThePagesAndNumbersGoOn) {
    WebPrinter vp;
    vp.print(kReceipt);
    auto c = vp.client();
    const auto del = c.Delete("/api/pages");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 200);
    EXPECT_EQ(Json::parse(del->body)["deleted"], 1);
    EXPECT_EQ(c.Get("/api/pages")->body, "[]");
    EXPECT_EQ(c.Get("/api/pages/1.png")->status, 404);
    vp.print(kReceipt);
    EXPECT_EQ(Json::parse(c.Get("/api/pages")->body)[0]["number"], 2);
}

// Paper fed after the last cut of one job is the top of the next receipt, as between the files
// of one rendering; the page's text comes with it.
TEST(WebPages, FeedAfterTheLastCutStartsTheNextReceipt) {
    WebPrinter vp;
    vp.print(bytes({27, 64}) + "ONE\n" + bytes({29, 86, 1, 27, 100, 5}));
    vp.print("TWO\n" + bytes({29, 86, 1}));
    const auto pages = vp.store().pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1]->height, 30);
    EXPECT_EQ(pages[0]->height, 5 * 30 + 30) << "five lines fed, then the line";
    EXPECT_EQ(pages[1]->text, "ONE\n");
    EXPECT_EQ(pages[0]->text, "TWO\n");
    auto c = vp.client();
    EXPECT_EQ(c.Get("/api/pages/2.txt")->body, "TWO\n");
    EXPECT_EQ(Json::parse(c.Get("/api/pages")->body)[0]["text"], "TWO\n");
}

TEST(WebEvents, SinceAnIdGivesOnlyLaterEventsInOrder) {
    WebPrinter vp;
    vp.print(kReceipt);
    auto c = vp.client();
    Json all;
    for (int i = 0; i < 100 && (all.empty() || all.back()["type"] != "disconnected"); ++i) {
        std::this_thread::sleep_for(20ms);
        all = Json::parse(c.Get("/api/events")->body);
    }
    ASSERT_GE(all.size(), 4u);
    ASSERT_EQ(all.back()["type"], "disconnected") << all;
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i]["id"].get<long long>(), all[i - 1]["id"].get<long long>() + 1);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Json &e) { return e["type"] == "cut"; })) << all;
    const long long mid = all[2]["id"];
    const Json later = Json::parse(c.Get("/api/events?since=" + std::to_string(mid))->body);
    ASSERT_EQ(later.size(), all.size() - 3);
    EXPECT_EQ(later[0], all[3]);
    EXPECT_EQ(c.Get("/api/events?since=" + std::to_string(all.back()["id"].get<long long>()))->body, "[]");
}

// A state request changes what the printer answers to DLE EOT, as the control connection does.
struct Switch {
    const char *body;
    int query;      // DLE EOT n
    int before;     // its answer before
    int after;      // and after
    const char *key;
    Json value;
};

class WebStateSwitch : public testing::TestWithParam<Switch> {};

TEST_P(WebStateSwitch, ChangesTheStatusAnswer) {
    const Switch &s = GetParam();
    WebPrinter vp;
    EXPECT_EQ(vp.status(s.query), s.before);
    auto c = vp.client();
    const auto r = c.Post("/api/state", s.body, "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(Json::parse(r->body)[s.key], s.value) << r->body;
    EXPECT_EQ(Json::parse(c.Get("/api/state")->body)[s.key], s.value);
    char want[8], got[8];
    std::snprintf(want, sizeof want, "%02x", s.after);
    std::snprintf(got, sizeof got, "%02x", vp.status(s.query));
    EXPECT_STREQ(got, want) << s.body << " then DLE EOT " << s.query;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebStateSwitch,
    testing::Values(Switch{R"({"paper":"near-end"})", 4, 0x12, 0x1e, "paper", "near-end"},
                    Switch{R"({"paper":"end"})", 4, 0x12, 0x7e, "paper", "end"},
                    Switch{R"({"cover":"open"})", 2, 0x12, 0x56, "cover", "open"},
                    Switch{R"({"drawer":"open"})", 1, 0x16, 0x12, "drawer", "open"},
                    Switch{R"({"online":false})", 1, 0x16, 0x1e, "online", false},
                    Switch{R"({"online":false,"drawer":"open"})", 1, 0x16, 0x1a, "drawer", "open"}));

// What is refused, byte for byte as a client (or another site's page) could send it: nothing
// outside the routes, no file, no state change without a JSON body.
struct Refusal {
    const char *what;
    std::string request;
    int status;
};

class WebRefuses : public testing::TestWithParam<Refusal> {};

std::string post(const std::string &type, const std::string &body) {
    return "POST /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
std::string get(const std::string &target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

TEST_P(WebRefuses, WithAnErrorAndNoChange) {
    const Refusal &r = GetParam();
    WebPrinter vp;
    const auto [status, answer] = rawRequest(vp.httpPort(), r.request);
    EXPECT_EQ(status, r.status) << r.what << "\n" << answer.substr(0, 300);
    EXPECT_EQ(answer.find("root:"), std::string::npos) << r.what;
    EXPECT_EQ(vp.status(4), 0x12) << r.what << ": the paper state changed";
    EXPECT_EQ(vp.store().state().paperEnd, false);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebRefuses,
    testing::Values(
        Refusal{"a form post", post("application/x-www-form-urlencoded", "paper=end"), 415},
        Refusal{"JSON sent as plain text", post("text/plain", R"({"paper":"end"})"), 415},
        Refusal{"JSON sent as a multipart form", post("multipart/form-data; boundary=x", R"({"paper":"end"})"), 400},
        Refusal{"not JSON", post("application/json", "{paper:end"), 400},
        Refusal{"not an object", post("application/json", R"(["paper","end"])"), 400},
        Refusal{"an unknown state", post("application/json", R"({"paper":"end","fire":"on"})"), 400},
        Refusal{"a value out of the list", post("application/json", R"({"paper":"empty"})"), 400},
        Refusal{"online as a word", post("application/json", R"({"online":"no"})"), 400},
        Refusal{"a body over the limit", post("application/json", R"({"paper":"end","x":")" + std::string(20000, 'a') + "\"}"), 413},
        Refusal{"a path up the tree", get("/../../etc/passwd"), 404},
        Refusal{"a path up from the pages", get("/api/pages/../../../etc/passwd"), 404},
        Refusal{"an encoded path up", get("/api/pages/%2e%2e/%2e%2e/%2e%2e/etc/passwd"), 404},
        Refusal{"a file by its name", get("/etc/passwd"), 404},
        Refusal{"another file type", get("/api/pages/1.bmp"), 404},
        Refusal{"a page not printed", get("/api/pages/7.png"), 404},
        Refusal{"an event id that is no number", get("/api/events?since=last"), 400},
        Refusal{"a method the route does not take", "PUT /api/state HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                                    "application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 404},
        Refusal{"a target over the length limit", get("/api/pages?" + std::string(9000, 'a')), 414}));

// Streams the live updates into a string on a thread of its own until the test ends.
class LiveStream {
public:
    explicit LiveStream(int port) : m_client("127.0.0.1", port) {
        m_client.set_read_timeout(30, 0);
        m_thread = std::thread([this] {
            auto r = m_client.Get("/api/live", [this](const char *data, std::size_t n) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_text.append(data, n);
                m_changed.notify_all();
                return !m_stop;
            });
            std::lock_guard<std::mutex> hold(m_lock);
            m_status = r ? r->status : -1;
            m_done = true;
            m_changed.notify_all();
        });
    }
    ~LiveStream() {
        m_stop = true;
        m_client.stop();
        m_thread.join();
    }
    // Waits until the stream holds `piece` (after `from`); its position or npos after 5 s.
    std::size_t waitFor(const std::string &piece, std::size_t from = 0) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, 5s, [&] { return m_done || m_text.find(piece, from) != std::string::npos; });
        return m_text.find(piece, from);
    }
    std::string text() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_text;
    }
    int finalStatus() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, 5s, [&] { return m_done; });
        return m_status;
    }

private:
    httplib::Client m_client;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_text;
    std::atomic<bool> m_stop{false};
    bool m_done = false;
    int m_status = 0;
};

TEST(WebLive, PagesStateAndClearingArriveAsTheyHappen) {
    WebPrinter vp;
    vp.print(kReceipt);
    LiveStream live(vp.httpPort());
    const auto reset = live.waitFor("event: reset\ndata: {\"pages\":[{\"number\":1,");
    ASSERT_NE(reset, std::string::npos) << live.text();
    vp.print(bytes({27, 64}) + "NEXT\n" + bytes({29, 86, 1}));
    const auto page = live.waitFor("event: page\ndata: {\"number\":2,", reset);
    ASSERT_NE(page, std::string::npos) << live.text();
    auto c = vp.client();
    ASSERT_EQ(c.Post("/api/state", R"({"cover":"open"})", "application/json")->status, 200);
    const auto state = live.waitFor("event: state\ndata: {\"paper\":\"ok\",\"cover\":\"open\"", page);
    ASSERT_NE(state, std::string::npos) << live.text();
    ASSERT_EQ(c.Delete("/api/pages")->status, 200);
    EXPECT_NE(live.waitFor("event: clear\n", state), std::string::npos) << live.text();
    // Page 1 came in the reset: it is not sent again.
    EXPECT_EQ(live.text().find("event: page\ndata: {\"number\":1,"), std::string::npos);
}

TEST(WebLive, ViewsBeyondTheCapAreRefused) {
    vp::WebLimits limits;
    limits.liveViews = 1;
    WebPrinter vp(limits);
    LiveStream first(vp.httpPort());
    ASSERT_NE(first.waitFor("event: reset"), std::string::npos);
    LiveStream second(vp.httpPort());
    EXPECT_EQ(second.finalStatus(), 503);
    // The API still answers while the one view is open.
    EXPECT_EQ(vp.client().Get("/api/state")->status, 200);
}

// Silent connections take the workers and a short waiting line; the rest wait in the kernel's
// listen queue instead of being accepted without end. Once they go, the server answers again.
TEST(WebClients, AcceptedConnectionsStayWithinTheCap) {
    vp::WebLimits limits;
    limits.workers = 2;
    limits.waiting = 2;
    limits.timeoutSeconds = 1;
    WebPrinter vp(limits);
    const int before = openFds();
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i)
        silent.push_back(connectTo(vp.httpPort(), false));
    std::this_thread::sleep_for(300ms);
    const int accepted = openFds() - before - int(silent.size());
    EXPECT_LE(accepted, int(limits.workers + limits.waiting) + 1);
    for (int fd : silent)
        ::close(fd);
    auto c = vp.client();
    c.set_read_timeout(20, 0);
    const auto r = c.Get("/api/state");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST(WebEndpoint, APortAloneMeansLoopback) {
    std::string addr;
    int port = 0;
    ASSERT_TRUE(vp::parseHttpEndpoint("8080", addr, port));
    EXPECT_EQ(addr, "127.0.0.1");
    EXPECT_EQ(port, 8080);
    ASSERT_TRUE(vp::parseHttpEndpoint("0.0.0.0:80", addr, port));
    EXPECT_EQ(addr, "0.0.0.0");
    for (const char *bad : {"", "http", "localhost:80", "127.0.0.1:", "70000", "1.2.3:80"})
        EXPECT_FALSE(vp::parseHttpEndpoint(bad, addr, port)) << bad;
}

} // namespace
