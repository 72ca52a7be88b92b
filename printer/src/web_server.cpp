/*
 * Serves the stored pages, events and printer state over HTTP, and streams changes to open
 * browsers. Most routes read the PageStore and answer with JSON; a state change is checked, turned
 * into command strings and passed to the Controller, which liveController runs through the
 * printer's own post queue. Each live view is a LiveStream that waits on the store's version
 * number and occupies one worker of the bounded Queue while it is open. Stopping has a fixed
 * order: the store is closed so that streams end, then the server stops, then a blocked accept
 * loop is released.
 */
#include "web_server.h"

#include "live.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>

namespace vp {

namespace {

using Json = nlohmann::json;

// Used both to label answers and to compare request types; isJson lowers the request's type first,
// so this must stay in lower case.
const char *const kJson = "application/json";

// All JSON answers pass through here, so none is kept in a cache and a repeated request sees the
// current state.
void jsonAnswer(httplib::Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, kJson);
}

void errorAnswer(httplib::Response &res, int status, const std::string &why) {
    // Building the object with the library escapes quotes in the message, such as those in the
    // texts from stateCommands.
    jsonAnswer(res, status, Json{{"error", why}}.dump());
}

// A JSON body, whatever parameters (charset) follow the media type.
bool isJson(const httplib::Request &req) {
    std::string type = req.get_header_value("Content-Type");
    // "Application/JSON; charset=utf-8" is cut at the semicolon and lowered to "application/json".
    // Without a semicolon, find gives npos and the whole value is kept.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    for (auto &c : type)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return type == kJson;
}

// The control commands of a state request: {"paper": "ok"|"near-end"|"end", "cover": "open"|
// "closed", "drawer": "open"|"closed", "online": true|false}. Nothing else is taken.
bool stateCommands(const std::string &body, std::vector<std::string> &commands, std::string &error) {
    // The last argument turns exceptions off: bad input gives a discarded value, which the next
    // check refuses.
    const Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "the body is not a JSON object";
        return false;
    }
    // Commands are only collected here. A bad key makes the function return false, and the caller
    // then runs none of them, not even those already gathered. The library keeps object keys
    // sorted, so the commands come out in key order, not in the order sent. An empty object gives
    // no commands and succeeds.
    for (const auto &[key, value] : j.items()) {
        auto one = [&](std::initializer_list<const char *> allowed) {
            if (value.is_string())
                for (const char *a : allowed)
                    if (value.get<std::string>() == a) {
                        // {"paper": "near-end"} becomes the command "paper near-end". A value that
                        // is not a string skips the search and ends in the error below.
                        commands.push_back(key + " " + a);
                        return true;
                    }
            std::string list;
            for (const char *a : allowed)
                list += std::string(list.empty() ? "" : ", ") + "\"" + a + "\"";
            error = "\"" + key + "\" takes " + list;
            return false;
        };
        if (key == "paper") {
            if (!one({"ok", "near-end", "end"}))
                return false;
        } else if (key == "cover" || key == "drawer") {
            if (!one({"open", "closed"}))
                return false;
        } else if (key == "online") {
            if (!value.is_boolean()) {
                error = "\"online\" takes true or false";
                return false;
            }
            // Unlike the other keys, this one becomes a bare word without a value.
            commands.push_back(value.get<bool>() ? "online" : "offline");
        } else {
            error = "unknown state \"" + key + "\" (paper, cover, drawer, online)";
            return false;
        }
    }
    return true;
}

std::string pagesJson(const std::vector<std::shared_ptr<const StoredPage>> &pages) {
    std::string out = "[";
    for (const auto &p : pages)
        out += (out.size() > 1 ? "," : "") + pageJson(*p);
    return out + "]";
}

// Where a viewer is: the newest page it has, the clearings it has seen, and how many streams it
// has had. It travels as the id of each message ("P.C.R"), which the browser sends back when it
// comes again (Last-Event-ID).
struct Cursor {
    int lastPage = 0;
    std::uint64_t clearings = 0;
    int round = 0;

    std::string id() const {
        // A viewer that has page 12, has seen 1 clearing and is in round 3 gets "12.1.3".
        return std::to_string(lastPage) + "." + std::to_string(clearings) + "." + std::to_string(round);
    }
    static bool parse(const std::string &text, Cursor &c) {
        unsigned long long page = 0, clearings = 0, round = 0;
        char end = 0;
        // The trailing %c catches leftovers: "12.1.3" converts three items and is accepted,
        // "12.1.3x" converts four and is refused. An empty text converts none. On refusal the
        // cursor is left as it was.
        if (text.size() > 64 || std::sscanf(text.c_str(), "%llu.%llu.%llu%c", &page, &clearings, &round, &end) != 3)
            return false;
        // The id comes from the client, so its numbers are capped before they are narrowed to int;
        // the cap on the round also bounds the shift in start().
        c.lastPage = int(std::min<unsigned long long>(page, 1u << 30));
        c.clearings = clearings;
        c.round = int(std::min<unsigned long long>(round, 16));
        return true;
    }
};

// One live update stream. It lasts a while and then ends; the browser comes back after the retry
// time with the id of the last message, and the next stream goes on from there and lasts longer
// (1, 2, 4, ... s, up to the longest). So a stream never holds a worker for good, a viewer that
// went away is noticed, and a headless browser with a virtual time budget (which waits while a
// request is open) gets to the end of its budget.
class LiveStream {
public:
    // Parsing the id fills m_cursor as a side effect of initializing m_resumed. Members are
    // initialized in the order they are declared, so m_cursor must stay declared before m_resumed,
    // or its defaults would overwrite the parsed values.
    LiveStream(PageStore &store, const WebLimits &limits, std::shared_ptr<std::atomic<int>> count,
               const std::string &lastEventId)
        : m_store(store), m_limits(limits), m_count(std::move(count)),
          m_resumed(Cursor::parse(lastEventId, m_cursor)) {}
    // Gives back the place that the /api/live route took before it made the stream. The counter is
    // shared, so it exists even if the server object has let go of it.
    ~LiveStream() { --*m_count; }

    // What the stream has next: false when the viewer is gone.
    bool next(httplib::DataSink &sink) {
        // Checked both before and after the wait, so that a closed store ends the stream instead
        // of starting another wait.
        if (m_store.closed())
            return done(sink);
        if (!m_started)
            return start(sink);
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_end)
            return done(sink);
        // Waits for the heartbeat or for the rest of the stream's time, whichever is shorter: with
        // 400 ms left and a heartbeat of 1000 ms, it waits 400 ms.
        const auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(m_end - now),
                                   std::chrono::milliseconds(m_limits.heartbeatMs));
        const std::uint64_t v = m_store.waitForChange(m_version, wait);
        if (m_store.closed())
            return done(sink);
        // A line starting with a colon is a comment in an event stream, so the browser ignores it.
        // Its use is the write itself, which fails when the connection is gone.
        if (v == m_version)
            return write(sink, ": still here\n\n");
        // Set before the store is read, so a change that arrives during the reading differs from
        // this version and wakes the next wait.
        m_version = v;
        return write(sink, changes(false));
    }

private:
    bool start(httplib::DataSink &sink) {
        m_started = true;
        // The version is read first: what happens meanwhile is sent again at worst, never lost
        // (the page ignores a page it already shows).
        m_version = m_store.version();
        // A new viewer starts at round 0 and each return adds one. With a first time of 1000 ms,
        // rounds 0, 1 and 2 last 1000, 2000 and 4000 ms, until liveLongestMs takes over.
        const int round = m_resumed ? std::min(m_cursor.round + 1, 16) : 0;
        const auto hold = std::min<long long>((long long)m_limits.liveFirstMs << std::min(round, 16), m_limits.liveLongestMs);
        m_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hold);
        m_cursor.round = round;
        // The retry field tells the browser how long to wait before it connects again after this
        // stream ends.
        std::string out = "retry: " + std::to_string(m_limits.liveRetryMs) + "\n\n";
        if (m_resumed) {
            // The browser still shows what it had, so it gets only what came after its cursor.
            out += changes(true);
        } else {
            const auto pages = m_store.pages();
            // The list is newest first, so the front has the highest number; everything up to it
            // is part of the reset message.
            m_cursor.lastPage = pages.empty() ? 0 : pages.front()->number;
            m_cursor.clearings = m_store.clearings();
            m_state = stateJson(m_store.state(), m_store.statusBack());
            out += message("reset", "{\"pages\":" + pagesJson(pages) + ",\"state\":" + m_state + "}");
        }
        return write(sink, out);
    }

    // Clearing, new pages and a changed state since the cursor; the state also when `always`.
    std::string changes(bool always) {
        std::string out;
        // Clearing goes out before the pages, since the browser empties its list on it: in the
        // opposite order it would drop the new pages just added.
        if (const auto c = m_store.clearings(); c != m_cursor.clearings) {
            m_cursor.clearings = c;
            out += message("clear", "{}");
        }
        const auto pages = m_store.pages();
        // Walks from oldest to newest, because the browser puts each page on top. With the cursor
        // at 5 and pages 8, 7, 6, 5 in the store, it sends 6, 7 and 8.
        for (auto it = pages.rbegin(); it != pages.rend(); ++it)
            if ((*it)->number > m_cursor.lastPage) {
                // Moved before the message is built, so the id says that this page has arrived.
                // After a break between two pages the browser resumes at the right one.
                m_cursor.lastPage = (*it)->number;
                out += message("page", pageJson(**it));
            }
        // A new stream has an empty m_state and can't tell which state a returning viewer shows,
        // so start() asks for the state to be sent regardless.
        if (auto st = stateJson(m_store.state(), m_store.statusBack()); always || st != m_state) {
            m_state = st;
            out += message("state", st);
        }
        return out;
    }

    std::string message(const char *event, const std::string &data) const {
        // The blank line ends the message, and the data sits on a single data line, so it must not
        // contain a line break. The id is taken from the cursor, which callers must have updated
        // first.
        return std::string("event: ") + event + "\ndata: " + data + "\nid: " + m_cursor.id() + "\n\n";
    }
    static bool write(httplib::DataSink &sink, const std::string &text) {
        // Having nothing to send counts as success: the version may change without anything new
        // for this viewer. False from the sink ends the stream.
        return text.empty() || sink.write(text.data(), text.size());
    }
    static bool done(httplib::DataSink &sink) {
        // Ends the response in the regular way; the true that follows keeps it from being treated
        // as a failure.
        sink.done();
        return true;
    }

    PageStore &m_store;
    const WebLimits m_limits;
    std::shared_ptr<std::atomic<int>> m_count;
    Cursor m_cursor;
    bool m_resumed;
    bool m_started = false;
    std::uint64_t m_version = 0;
    std::string m_state;
    std::chrono::steady_clock::time_point m_end;
};

} // namespace

bool parseHttpEndpoint(const std::string &text, std::string &addr, int &port) {
    return parseEndpoint(text.find(':') == std::string::npos ? "127.0.0.1:" + text : text, addr, port);
}

// Connections wait here for one of a fixed number of workers. When the waiting line is full the
// server stops accepting: later clients wait in the kernel's listen queue (and beyond it are
// refused), so no number of clients makes the server take more threads or memory.
struct WebServer::Queue : httplib::TaskQueue {
    // The threads start in the constructor body, when all members, including the flags declared
    // last, are already initialized.
    Queue(std::size_t workers, std::size_t waiting) : m_max(waiting) {
        for (std::size_t i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~Queue() override { shutdown(); }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> hold(m_lock);
        // Blocks the caller, the accept loop, while the line is full. Once stopping, a job is
        // added even beyond the limit, since waiting for room would hold up the stop.
        m_space.wait(hold, [&] { return m_jobs.size() < m_max || m_stopping; });
        m_jobs.push_back(std::move(fn));
        m_ready.notify_one();
    }
    // Lets a blocked accept loop go on, so that it sees the server stop.
    void stopping() {
        // Only releases enqueue. The workers go on until shutdown() sets the other flag.
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
        m_space.notify_all();
    }
    void shutdown() override {
        {
            // The inner block gives up the lock before the joins; workers need it to see the flag,
            // so joining while holding it would never end.
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = m_shutdown = true;
            m_ready.notify_all();
            m_space.notify_all();
        }
        for (auto &t : m_threads)
            t.join();
        // Makes a second call harmless: the server may shut the queue down first and the
        // destructor calls this again, with no threads left to join.
        m_threads.clear();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                // Shutdown wakes the workers, but they leave only once the queue is empty, so jobs
                // already accepted are still run.
                m_ready.wait(hold, [&] { return !m_jobs.empty() || m_shutdown; });
                if (m_jobs.empty())
                    return;
                fn = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_space.notify_one();
            }
            // Run after the lock is released; otherwise only one worker could be busy at a time
            // and enqueue would block behind it.
            fn();
        }
    }

    std::size_t m_max;
    std::mutex m_lock;
    std::condition_variable m_ready, m_space;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false, m_shutdown = false;
};

WebServer::WebServer(PageStore &store, Controller control, WebLimits limits)
    : m_store(store), m_control(std::move(control)), m_limits(limits),
      m_streams(std::make_shared<std::atomic<int>>(0)) {}

WebServer::~WebServer() {
    stop();
}

bool WebServer::start(const std::string &endpoint, std::string &error) {
    if (!parseHttpEndpoint(endpoint, m_address, m_port)) {
        error = "--http: not a port or an address and port: " + endpoint + " (want [ADDR:]PORT, e.g. 8080)";
        return false;
    }
    m_server = std::make_unique<httplib::Server>();
    // The worker threads start here, before the port is bound. If binding fails, stop() or the
    // destructor ends them.
    auto queue = std::make_shared<Queue>(m_limits.workers, m_limits.waiting);
    m_queue = queue;
    // The server deletes what new_task_queue gives it; this one lives on in m_queue until stop().
    struct Borrowed : httplib::TaskQueue {
        explicit Borrowed(std::shared_ptr<Queue> q) : q(std::move(q)) {}
        void enqueue(std::function<void()> fn) override { q->enqueue(std::move(fn)); }
        void shutdown() override { q->shutdown(); }
        std::shared_ptr<Queue> q;
    };
    m_server->new_task_queue = [queue] { return new Borrowed(queue); };
    m_server->set_payload_max_length(m_limits.maxBody);
    m_server->set_read_timeout(m_limits.timeoutSeconds, 0);
    m_server->set_write_timeout(m_limits.timeoutSeconds, 0);
    m_server->set_keep_alive_timeout(m_limits.keepAliveSeconds);
    m_server->set_keep_alive_max_count(100);
    // Handlers are registered before the listening thread starts, so no request can find the table
    // half filled.
    routes();
    // Port 0 lets the system choose, and m_port then holds the port actually bound. On failure it
    // is set back to 0.
    if (m_port == 0) {
        m_port = m_server->bind_to_any_port(m_address);
        if (m_port <= 0) {
            error = "cannot listen for HTTP on " + m_address;
            m_port = 0;
            return false;
        }
    } else if (!m_server->bind_to_port(m_address, m_port)) {
        error = "cannot listen for HTTP on " + m_address + ":" + std::to_string(m_port);
        return false;
    }
    // Binding was done on the caller's thread so that its failure could be returned; only the
    // accept loop runs in the background.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void WebServer::stop() {
    // Without a server there is nothing to stop, so a second call, such as the destructor's after
    // an explicit stop(), returns here.
    if (!m_server)
        return;
    // Has to come first: a live stream holds a worker while it waits, and the join below would
    // have to wait for it.
    m_store.close(); // live streams end
    m_server->stop();
    // The accept loop may be blocked in enqueue on a full line, where it can't notice that the
    // server has stopped; this lets it go on so the thread can be joined.
    if (m_queue)
        m_queue->stopping();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
    m_queue.reset();
}

void WebServer::routes() {
    httplib::Server &s = *m_server;
    PageStore &store = m_store;

    s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // Handlers that already wrote their own JSON error keep it; only errors raised by the
        // library itself, with no body, are filled in.
        if (res.body.empty())
            errorAnswer(res, res.status, res.status == 404 ? "no such resource" : "request refused");
    });
    s.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        // The exception's own text is left out of the answer.
        errorAnswer(res, 500, "internal error");
    });
    s.set_default_headers({{"X-Content-Type-Options", "nosniff"}});

    s.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(kWebPage, "text/html; charset=utf-8");
    });
    s.Get("/api/pages", [&store](const httplib::Request &, httplib::Response &res) {
        jsonAnswer(res, 200, pagesJson(store.pages()));
    });
    s.Delete("/api/pages", [&store](const httplib::Request &, httplib::Response &res) {
        const auto n = store.pages().size();
        store.clearPages();
        jsonAnswer(res, 200, Json{{"deleted", n}}.dump());
    });
    // At most nine digits are matched, and 999999999 fits in an int, so the stoi below cannot
    // overflow. Longer numbers don't match the route at all.
    s.Get(R"(/api/pages/(\d{1,9})\.(png|txt))", [&store](const httplib::Request &req, httplib::Response &res) {
        const auto page = store.page(std::stoi(req.matches[1].str()));
        if (!page)
            return errorAnswer(res, 404, "no such page (pages are kept while they are among the newest)");
        res.set_header("Cache-Control", "no-store");
        if (req.matches[2].str() == "png")
            res.set_content(reinterpret_cast<const char *>(page->png.data()), page->png.size(), "image/png");
        else
            res.set_content(page->text, "text/plain; charset=utf-8");
    });
    s.Get("/api/events", [&store](const httplib::Request &req, httplib::Response &res) {
        long long since = 0;
        if (req.has_param("since")) {
            const std::string v = req.get_param_value("since");
            // Up to 18 digits fit in a long long, so stoll cannot throw after this check; signs,
            // spaces and an empty value are refused.
            if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
                return errorAnswer(res, 400, "since takes an event id (a number)");
            since = std::stoll(v);
        }
        std::string out = "[";
        for (const auto &e : store.eventsSince(since, 1000))
            out += (out.size() > 1 ? "," : "") + e.json;
        jsonAnswer(res, 200, out + "]");
    });
    s.Get("/api/state", [&store](const httplib::Request &, httplib::Response &res) {
        jsonAnswer(res, 200, stateJson(store.state(), store.statusBack()));
    });
    s.Post("/api/state", [this, &store](const httplib::Request &req, httplib::Response &res) {
        // A page of another site can post a form or plain text to us without asking; a JSON
        // request needs our consent first, which we never give.
        if (!isJson(req))
            return errorAnswer(res, 415, "the state changes only with Content-Type: application/json");
        std::vector<std::string> commands;
        std::string error;
        // The whole body is checked before the first command runs, so a refused request changes
        // nothing.
        if (!stateCommands(req.body, commands, error))
            return errorAnswer(res, 400, error);
        // An empty object skips the controller and simply gets the current state. Otherwise the
        // answer is read after the commands have run, so it shows their effect.
        if (!commands.empty() && !m_control(commands, error))
            return errorAnswer(res, 503, error);
        jsonAnswer(res, 200, stateJson(store.state(), store.statusBack()));
    });
    s.Get("/api/live", [this, &store](const httplib::Request &req, httplib::Response &res) {
        auto streams = m_streams;
        // Counts first and compares after, in one atomic step, so two requests arriving together
        // can't both take the last place. A refused one gives its place back; for an accepted one
        // the LiveStream destructor does so.
        if (++*streams > int(m_limits.liveViews)) {
            --*streams;
            return errorAnswer(res, 503, "too many live views open");
        }
        auto stream = std::make_shared<LiveStream>(store, m_limits, streams, req.get_header_value("Last-Event-ID"));
        res.set_header("Cache-Control", "no-store");
        // The library calls this again and again until the sink is done or it returns false. The
        // lambda shares ownership of the stream, which therefore lives as long as the response
        // needs it.
        res.set_chunked_content_provider("text/event-stream", [stream](std::size_t, httplib::DataSink &sink) {
            return stream->next(sink);
        });
    });
}

WebServer::Controller liveController(LivePrinter &printer) {
    return [&printer](const std::vector<std::string> &commands, std::string &error) {
        // Shared with the posted job, because that job may run after the wait below has given up;
        // a promise on this stack would be gone by then. The commands are copied into it for the
        // same reason.
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        printer.post([&printer, commands, answer] {
            std::string last;
            for (const auto &c : commands)
                if ((last = printer.control(c)).rfind("error", 0) == 0)
                    break;
            answer->set_value(last);
        });
        // Bounds how long an HTTP worker is held by a busy printer. Giving up does not withdraw
        // the job, so the state may still change later.
        if (future.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            error = "the printer does not answer";
            return false;
        }
        try {
            const std::string last = future.get();
            if (last.rfind("error", 0) == 0) {
                error = last;
                return false;
            }
        } catch (const std::future_error &) {
            error = "the printer has stopped";
            return false;
        }
        return true;
    };
}

} // namespace vp
