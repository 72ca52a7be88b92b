/*
 * Holds a bounded history of pages and events, plus the current state, behind a single mutex that
 * the public methods take themselves. Pages are stored as shared pointers to const objects, so a
 * reader can go on using one after it has been dropped from the store. New pages, state changes
 * and clearings raise a version number and wake the waiting readers; events do neither and are
 * fetched by id.
 */
#include "page_store.h"

#include <nlohmann/json.hpp>

namespace vp {

PageStore::PageStore(StoreLimits limits) : m_limits(limits) {}

// Takes no lock itself: std::mutex is not recursive, so locking again under a caller that holds it
// would be undefined.
void PageStore::changed() {
    ++m_version;
    m_cv.notify_all();
}

void PageStore::addPage(StoredPage page) {
    // Measured before the move below, which empties the page.
    const std::size_t bytes = page.png.size() + page.text.size();
    const std::lock_guard<std::mutex> hold(m_lock);
    m_pages.push_back(std::make_shared<const StoredPage>(std::move(page)));
    m_pageBytes += bytes;
    // The newest page stays even when it alone is over the byte limit.
    while (m_pages.size() > 1 && (m_pages.size() > m_limits.maxPages || m_pageBytes > m_limits.maxPageBytes)) {
        // Takes off the same sum that was added for this page; a stored page is const, so its
        // sizes cannot have changed since.
        m_pageBytes -= m_pages.front()->png.size() + m_pages.front()->text.size();
        m_pages.pop_front();
    }
    changed();
}

long long PageStore::addEvent(const std::string &json) {
    const std::lock_guard<std::mutex> hold(m_lock);
    const long long id = m_nextEvent++;
    // The id is spliced in as text without parsing: under id 7, {"a":1} becomes {"id":7,"a":1}. An
    // empty object {} has no members to follow a comma, so it becomes {"id":7}.
    std::string line = "{\"id\":" + std::to_string(id);
    if (json.size() > 2 && json.front() == '{')
        line += "," + json.substr(1);
    else
        line += "}";
    m_events.push_back({id, std::move(line)});
    while (m_events.size() > m_limits.maxEvents)
        m_events.pop_front();
    return id;
}

void PageStore::setState(const PrinterStatus &status, bool statusBack) {
    const std::lock_guard<std::mutex> hold(m_lock);
    // Setting the same state again leaves the version alone, so waiters are not woken for nothing.
    if (status == m_status && statusBack == m_statusBack)
        return;
    m_status = status;
    m_statusBack = statusBack;
    changed();
}

void PageStore::clearPages() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_pages.clear();
    m_pageBytes = 0;
    ++m_clearings;
    changed();
}

std::vector<std::shared_ptr<const StoredPage>> PageStore::pages() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    // Copies only the pointers, in reverse, so the lock is held briefly however large the images
    // are.
    return {m_pages.rbegin(), m_pages.rend()};
}

std::shared_ptr<const StoredPage> PageStore::page(int number) const {
    const std::lock_guard<std::mutex> hold(m_lock);
    for (const auto &p : m_pages)
        if (p->number == number)
            return p;
    return nullptr;
}

std::vector<StoredEvent> PageStore::eventsSince(long long since, std::size_t max) const {
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<StoredEvent> out;
    // Ids are consecutive: the first one wanted is found by subtraction.
    std::size_t first = 0;
    // With 101 as the oldest id kept and since = 103, the index is 103 - 101 + 1 = 3, which is id
    // 104. A since older than the kept events starts at 0, and one past the newest is cut to the
    // size, giving an empty result.
    if (!m_events.empty() && since >= m_events.front().id)
        first = std::size_t(std::min<long long>(since - m_events.front().id + 1, (long long)m_events.size()));
    for (std::size_t i = first; i < m_events.size() && out.size() < max; ++i)
        out.push_back(m_events[i]);
    return out;
}

PrinterStatus PageStore::state() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_status;
}

bool PageStore::statusBack() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_statusBack;
}

std::uint64_t PageStore::version() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_version;
}

std::uint64_t PageStore::clearings() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_clearings;
}

std::uint64_t PageStore::waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(m_lock);
    // The lock is released while waiting. The condition is tested before sleeping and after each
    // wake, so a change made before the call returns at once. After close() this no longer waits
    // and may return `seen` itself, so a loop around it has to check closed() to end.
    m_cv.wait_for(hold, timeout, [&] { return m_closed || m_version != seen; });
    return m_version;
}

void PageStore::close() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    m_cv.notify_all();
}

bool PageStore::closed() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

// Page 12 gets the paths /api/pages/12.png and /api/pages/12.txt. The ordered type keeps the
// members in the order written here, and an indent of -1 puts the object on one line.
std::string pageJson(const StoredPage &page) {
    const std::string base = "/api/pages/" + std::to_string(page.number);
    const nlohmann::ordered_json j = {{"number", page.number}, {"png", base + ".png"}, {"txt", base + ".txt"},
                              {"text", page.text},     {"width", page.width},  {"height", page.height},
                              {"cut", page.cut},       {"time", page.timeMs}};
    // Text that is not UTF-8 (it always is, from the transcript) must not end the server.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string stateJson(const PrinterStatus &s, bool statusBack) {
    // Paper end wins over near-end when both are set. "online" follows the offline flag alone, so
    // an open cover on its own gives online true together with stopped true.
    const nlohmann::ordered_json j = {{"paper", s.paperEnd ? "end" : s.paperNearEnd ? "near-end" : "ok"},
                              {"cover", s.coverOpen ? "open" : "closed"},
                              {"drawer", s.drawerOpen ? "open" : "closed"},
                              {"online", !s.offline},
                              // What the status bytes say: a cover open or paper end stops it too.
                              {"stopped", s.offline || s.coverOpen || s.paperEnd},
                              {"status_back", statusBack}};
    return j.dump();
}

} // namespace vp
