#pragma once
// What the live printer has printed and recorded, kept for the browser view and the HTTP API: the
// newest pages (PNG and text), the newest events with ids, and the simulated state. Written on the
// serving thread, read by any number of HTTP threads; readers can wait for the next change.
#include "interpreter.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vp {

struct StoredPage {
    int number = 0;   // the N of page-NNNN
    std::string cut;  // why it ended: "full", "partial", "end", "limit"
    int width = 0;    // dots
    int height = 0;   // dots
    long long timeMs = 0; // when it came out, milliseconds since 1970
    std::vector<std::uint8_t> png;
    std::string text; // UTF-8, line by line
};

struct StoredEvent {
    long long id = 0;
    std::string json; // the event's JSON object with "id" in front
};

struct StoreLimits {
    std::size_t maxPages = 200;              // newest pages kept
    std::size_t maxPageBytes = 64u << 20;    // PNG and text of the kept pages together
    std::size_t maxEvents = 10000;           // newest events kept
};

class PageStore {
public:
    explicit PageStore(StoreLimits limits = {});

    void addPage(StoredPage page); // the oldest go when a limit is passed
    // Keeps the event line (a JSON object) under the next id; returns the id.
    long long addEvent(const std::string &json);
    void setState(const PrinterStatus &status, bool statusBack);
    // Forgets the kept pages; numbers go on from where they were.
    void clearPages();

    std::vector<std::shared_ptr<const StoredPage>> pages() const; // newest first
    std::shared_ptr<const StoredPage> page(int number) const;      // nullptr when not kept
    // Events with an id above `since`, oldest first, at most `max`.
    std::vector<StoredEvent> eventsSince(long long since, std::size_t max) const;
    PrinterStatus state() const;
    bool statusBack() const;

    // A change counter: each page, state change and clearing adds one (events do not).
    std::uint64_t version() const;
    // Waits until version() differs from `seen`, close() is called or `timeout` passes.
    std::uint64_t waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const;
    // Wakes every waiter for good (the server stops).
    void close();
    bool closed() const;
    // How many times the pages were cleared (a reader that sees it change starts over).
    std::uint64_t clearings() const;

private:
    void changed(); // with m_lock held

    StoreLimits m_limits;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::deque<std::shared_ptr<const StoredPage>> m_pages; // oldest first
    std::size_t m_pageBytes = 0;
    std::deque<StoredEvent> m_events;
    long long m_nextEvent = 1;
    PrinterStatus m_status;
    bool m_statusBack = false;
    std::uint64_t m_version = 0;
    std::uint64_t m_clearings = 0;
    bool m_closed = false;
};

// JSON of a page for the API and the live view: number, png, txt, text, width, height, cut, time.
std::string pageJson(const StoredPage &page);
// JSON of the simulated state: {"paper":"ok","cover":"closed","drawer":"closed","online":true,...}.
std::string stateJson(const PrinterStatus &status, bool statusBack);

} // namespace vp
