#pragma once
// The live printer: one interpreter behind a TCP listener (connections served one after another,
// answers on the same connection), a pseudo-terminal it creates (serial ports), a FIFO (parallel
// ports) and a control connection that changes the simulated state. Pages go to an output folder
// as PNG files with the event log beside them; NV bit images live in a state folder.
#include "interpreter.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vp {

class PageStore;

// The longest reply delay a printer takes (--reply-delay, control "reply-delay MS").
constexpr int kMaxReplyDelayMs = 60000;

struct LiveOptions {
    PrinterConfig printer;
    std::string listen = "127.0.0.1:9100"; // empty: no TCP listener
    bool pty = true;
    std::string fifo;    // a FIFO to create and read (parallel port); empty: none
    std::string control; // ADDR:PORT of the control connection; empty: none
    std::string outDir;  // pages and events.jsonl; empty: nothing written
    std::string stateDir;
    int idleSeconds = 300;     // a TCP connection silent this long is closed
    int maxHoldSeconds = 600;  // a TCP connection is closed after this long when another waits
    int controlIdleSeconds = 60; // a control connection silent this long is closed
    int quietMs = 300; // a serial or parallel job ends after this long without bytes
    PrinterStatus status;
    int replyDelayMs = 0; // answers (status, model) leave this long after the question: a slow printer
    bool silent = false;  // answers nothing at all: a printer that takes bytes but never replies
};

// ADDR:PORT into its parts; false when it is not a dotted IPv4 address and a port 0..65535.
bool parseEndpoint(const std::string &text, std::string &addr, int &port);

class LivePrinter {
public:
    explicit LivePrinter(LiveOptions options);
    ~LivePrinter();
    LivePrinter(const LivePrinter &) = delete;
    LivePrinter &operator=(const LivePrinter &) = delete;

    // Opens everything (listener, pty, FIFO, control, state and output folders); false with a
    // message when something cannot be opened.
    bool start(std::string &error);
    // Serves until stop(); then ends the job under way and closes everything.
    void run();
    // From any thread or a signal handler.
    void stop();

    const std::string &ptyPath() const { return m_ptyPath; }
    int tcpPort() const { return m_tcpPort; }
    int controlPort() const { return m_controlPort; }
    int paperDots() const { return m_opt.printer.paperDots; }

    // Observers, called on the serving thread.
    std::function<void(const Dots &page, int number)> onPage;
    std::function<void(const std::string &eventJson)> onEvent;

    // A control command ("cover open", "paper near-end", ...): the answer line without newline.
    std::string control(const std::string &command);

    // Pages (with their text), events and the state go to `store` too (the HTTP view); set
    // before start().
    void setStore(PageStore *store) { m_store = store; }
    // Runs `task` on the serving thread soon; callable from any thread. Tasks still waiting
    // when the printer stops are dropped.
    void post(std::function<void()> task);

private:
    struct Fd;
    void event(const std::string &line);
    void page(const Dots &page, const std::string &cut);
    void acceptClient();
    void acceptControl();
    bool clientExempt() const;
    bool someoneWaits() const;
    void readClient();
    void closeClient(const char *why);
    void readSource(int fd, const char *source);
    void readControl(std::size_t index);
    void sendReply(const std::uint8_t *data, std::size_t size);
    int pollTimeoutMs() const;
    void timers();
    void runPosted();
    void syncState();

    LiveOptions m_opt;
    GlyphCache m_glyphs;
    std::unique_ptr<EventSink> m_events;
    std::unique_ptr<Interpreter> m_printer;
    std::ofstream m_log;
    int m_pages = 0;

    int m_listen = -1, m_client = -1, m_ptyMaster = -1, m_ptySlave = -1, m_fifo = -1, m_fifoKeep = -1;
    int m_controlListen = -1;
    std::vector<int> m_controlClients;
    std::vector<std::string> m_controlInput;
    std::vector<std::chrono::steady_clock::time_point> m_controlActive;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    int m_replyFd = -1;
    std::string m_ptyPath;
    int m_tcpPort = 0, m_controlPort = 0;
    // m_clientActive: when the current connection last delivered bytes and the printer had
    // taken them (the idle clock counts silence only); m_clientSince: when it was accepted.
    std::chrono::steady_clock::time_point m_clientActive, m_clientSince, m_serialActive;
    // The current connection switched automatic status back on itself: it may stay silent.
    bool m_clientSetStatusBack = false;
    // Answers held back by the reply delay, oldest first, each for the connection it answers.
    struct HeldReply {
        int fd;
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<HeldReply> m_heldReplies;
    void writeReply(int fd, const std::uint8_t *data, std::size_t size);
    void releaseDueReplies();
    bool m_serialPending = false; // bytes came from the pty or FIFO and their page is not out
    PageStore *m_store = nullptr;
    std::mutex m_postLock;
    std::vector<std::function<void()>> m_posted;
};

} // namespace vp
