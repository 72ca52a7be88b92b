#include "image/row_pipeline.h"

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace qz {
namespace {

// The decoded rows in flight: enough to smooth out the two sides' pace, small enough to stay in
// a second-level cache.
constexpr std::size_t kRingBytes = std::size_t(256) << 10;
// A waiting side is woken once a batch of rows (about kBatchBytes) is made or taken, not at every
// row: each wake-up costs the waking side a system call, and the last batch is what the taker
// still has to do once the maker ends. The ring holds at least two batches.
constexpr std::size_t kBatchBytes = std::size_t(48) << 10;
// Flags in the count of rows made: no more rows will come, and why.
constexpr std::uint32_t kEnded = 0x80000000u;
constexpr std::uint32_t kFailed = 0x40000000u;
constexpr std::uint32_t kCountMask = kFailed - 1;

class Pipe {
public:
    Pipe(RowSource &source, RowSink &sink, std::uint32_t rows, std::size_t rowBytes, std::uint32_t batch,
         std::uint32_t slots)
        : m_source(source), m_sink(sink), m_rows(rows), m_rowBytes(rowBytes), m_batch(batch), m_slots(slots),
          m_ring(rowBytes * slots) {}

    // One platform task: the first to arrive makes the rows, the second takes them.
    static void task(void *pipe) {
        Pipe &p = *static_cast<Pipe *>(pipe);
        if (p.m_arrivals.fetch_add(1, std::memory_order_acq_rel) == 0)
            p.make(false);
        else
            p.take();
    }

    // Makes and takes every row on this thread.
    void runAlone() {
        m_takerClaimed.store(true, std::memory_order_relaxed);
        make(true);
    }

    bool failed() const { return m_made.load(std::memory_order_acquire) & kFailed; }

private:
    std::uint8_t *slot(std::uint32_t row) { return m_ring.data() + std::size_t(row % m_slots) * m_rowBytes; }

    // Only one side ever takes rows: the first to claim it.
    bool claimTaking() { return !m_takerClaimed.exchange(true, std::memory_order_acq_rel); }

    void make(bool taking) {
        std::uint32_t taken = 0; // rows this thread took, while it takes them
        for (std::uint32_t y = 0; y < m_rows; ++y) {
            if (!taking && y >= m_slots && y - m_slots >= m_taken.load(std::memory_order_acquire)) {
                taking = claimTaking();
                if (!taking)
                    waitForRoom(y);
            }
            for (; taking && taken < y; ++taken)
                m_sink.takeRow(slot(taken));
            if (!m_source.nextRow(slot(y))) {
                end(y | kEnded | kFailed);
                return;
            }
            publish(y + 1);
        }
        end(m_rows | kEnded);
        // No taker came while the rows were made: the rest are taken here, the late task finds
        // the taking claimed.
        if (taking || claimTaking())
            for (; taken < m_rows; ++taken)
                m_sink.takeRow(slot(taken));
    }

    void take() {
        if (!claimTaking())
            return;
        for (std::uint32_t y = 0; y < m_rows;) {
            const std::uint32_t made = waitForRows(y);
            if (made & kFailed)
                return; // the rows are refused whole: the ones still waiting are not worth taking
            for (const std::uint32_t ready = made & kCountMask; y < ready; ++y) {
                m_sink.takeRow(slot(y));
                release(y + 1);
            }
        }
    }

    void publish(std::uint32_t made) {
        m_made.store(made, std::memory_order_release);
        if (made % m_batch == 0)
            m_made.notify_one();
    }

    void end(std::uint32_t made) {
        m_made.store(made, std::memory_order_release);
        m_made.notify_one();
    }

    void release(std::uint32_t taken) {
        m_taken.store(taken, std::memory_order_release);
        if (taken % m_batch == 0)
            m_taken.notify_one();
    }

    // Until row's slot is free: the row a ring before it has been taken. The taker wakes this
    // side at every batch it takes, and the ring holds at least one batch more than that row.
    void waitForRoom(std::uint32_t row) {
        const std::uint32_t needed = row - m_slots + 1;
        for (std::uint32_t t = m_taken.load(std::memory_order_acquire); t < needed;
             t = m_taken.load(std::memory_order_acquire))
            m_taken.wait(t, std::memory_order_acquire);
    }

    // Until row is made or the rows end: the count made, with its flags. The maker wakes this
    // side at every batch it makes and when it ends.
    std::uint32_t waitForRows(std::uint32_t row) {
        std::uint32_t made = m_made.load(std::memory_order_acquire);
        while (!(made & kEnded) && made <= row) {
            m_made.wait(made, std::memory_order_acquire);
            made = m_made.load(std::memory_order_acquire);
        }
        return made;
    }

    RowSource &m_source;
    RowSink &m_sink;
    const std::uint32_t m_rows;
    const std::size_t m_rowBytes;
    const std::uint32_t m_batch; // rows between wake-ups
    const std::uint32_t m_slots;
    std::vector<std::uint8_t> m_ring;
    std::atomic<std::uint32_t> m_arrivals{0};
    std::atomic<bool> m_takerClaimed{false};
    std::atomic<std::uint32_t> m_made{0};  // rows in the ring so far, with kEnded and kFailed
    std::atomic<std::uint32_t> m_taken{0}; // rows the taking thread is done with
};

std::uint32_t batchRows(std::size_t rowBytes) {
    return std::uint32_t(std::clamp<std::size_t>(kBatchBytes / std::max<std::size_t>(rowBytes, 1), 1, 1024));
}

std::uint32_t ringSlots(std::uint32_t rows, std::size_t rowBytes, std::uint32_t batch) {
    const std::size_t fit = kRingBytes / std::max<std::size_t>(rowBytes, 1);
    return std::uint32_t(std::min<std::size_t>(rows, std::max<std::size_t>(fit, 2 * std::size_t(batch))));
}

} // namespace

bool pipeRows(RowSource &source, RowSink &sink, std::uint32_t rows, std::size_t rowBytes, RowThreads threads) {
    if (threads == RowThreads::One) {
        Pipe pipe(source, sink, rows, rowBytes, 1, 1);
        pipe.runAlone();
        return !pipe.failed();
    }
    const std::uint32_t batch = batchRows(rowBytes);
    Pipe pipe(source, sink, rows, rowBytes, batch, ringSlots(rows, rowBytes, batch));
    platform().runPair(Pipe::task, &pipe, &pipe);
    return !pipe.failed();
}

} // namespace qz
