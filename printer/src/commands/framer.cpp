/*
 * Splits an input stream that arrives in pieces of any size into text runs, customer display
 * bytes, whole commands and streamed data, and hands each to its handler. `feed` lets `process`
 * read the caller's bytes in place and keeps an unfinished command in `m_buf`. `process` calls
 * `step` again and again; `step` returns the bytes it used, or 0 after setting `m_need`, the size
 * at which the command is worth reading again. The rows come from the command tables, turned into
 * a tree of prefixes that `lookup` walks.
 */
#include "framer.h"

#include "handlers/handlers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vp {

namespace {

constexpr std::uint8_t ESC = 0x1b;

// The table as a tree of prefixes: each level maps the next byte to a row or to a deeper level;
// a byte no row names falls to the level's unknown row.
struct Index {
    struct Entry {
        const Command *row = nullptr;
        int child = -1;
    };
    struct Level {
        std::array<Entry, 256> next{};
        const Command *unknown = nullptr;
    };
    std::vector<Level> levels{1};
    const Command *selectPrinter = nullptr; // ESC =, the one command the customer display hears

    int levelOf(const std::uint8_t *prefix, std::size_t length) {
        int level = 0;
        for (std::size_t i = 0; i < length; ++i) {
            Entry &e = levels[std::size_t(level)].next[prefix[i]];
            if (e.child < 0) {
                e.child = int(levels.size());
                // Growing the vector can move every level, which leaves `e` dangling, so the child
                // is looked up afresh below. Its index was taken before the append, when size()
                // was the new position.
                levels.emplace_back();
            }
            level = levels[std::size_t(level)].next[prefix[i]].child;
        }
        return level;
    }

    Index() {
        for (const Command &row : commandTable()) {
            // All prefix bytes but the last lead to the level and the last picks the entry: GS v 0
            // goes root, GS, v, and puts its row at '0'.
            const int level = levelOf(row.prefix, row.prefixLength - 1u);
            levels[std::size_t(level)].next[row.prefix[row.prefixLength - 1]].row = &row;
            if (row.handle == handlers::selectPeripheral)
                selectPrinter = &row;
        }
        // Here the whole prefix is the path, because the row stands for whatever byte comes next;
        // the empty prefix gives the root level.
        for (const Command &row : unknownTable())
            levels[std::size_t(levelOf(row.prefix, row.prefixLength))].unknown = &row;
    }
};

const Index &index() {
    static const Index i;
    return i;
}

} // namespace

Framer::Framer() {
    index(); // built once, before the first byte
}

const Command *Framer::lookup(const std::uint8_t *p, std::size_t n) {
    const Index &ix = index();
    int level = 0;
    for (std::size_t depth = 0; depth < n; ++depth) {
        const Index::Level &l = ix.levels[std::size_t(level)];
        const Index::Entry &e = l.next[p[depth]];
        if (e.row)
            return e.row;
        if (e.child < 0)
            return l.unknown;
        level = e.child;
    }
    return nullptr;
}

Extent Framer::extent(const Command &row, const Machine &m, const std::uint8_t *p, std::size_t n, bool atEnd) {
    switch (row.shape) {
    case Shape::Fixed:
    case Shape::Streamed:
        return n < row.size ? Extent::more(row.size) : Extent::whole(row.size);
    case Shape::Length16:
    case Shape::Length32: {
        if (n < row.size)
            return Extent::more(row.size);
        // The length is the header's last field. GS ( L has a 5-byte header, so it is read at p[3]
        // and p[4]: 10 27 gives 16 + 39 * 256 = 10000, and the command is 10005 bytes.
        const std::uint8_t *at = p + row.size - (row.shape == Shape::Length16 ? 2 : 4);
        std::uint64_t len = std::uint64_t(at[0]) | (std::uint64_t(at[1]) << 8);
        if (row.shape == Shape::Length32)
            len |= (std::uint64_t(at[2]) << 16) | (std::uint64_t(at[3]) << 24);
        if (row.check) {
            std::string why = row.check(row, m, p, len);
            if (!why.empty())
                return Extent::refuse(row.size, len, std::move(why));
        }
        return Extent::whole(row.size + len);
    }
    case Shape::NulTerminated:
        // The last round looks one byte past the limit, where the NUL of full-length data stands;
        // for ESC D (2 and 32) that is p[34]. The need rises one byte at a time, so the wait never
        // asks for bytes beyond the NUL.
        for (std::size_t i = row.size; i <= row.size + row.limit; ++i) {
            if (i >= n)
                return Extent::more(i + 1);
            if (p[i] == 0)
                return Extent::whole(i + 1);
        }
        return Extent::whole(row.size + row.limit); // no NUL within the limit: the data ends there
    case Shape::Sized:
        return row.sized(row, m, p, n, atEnd);
    }
    return Extent::whole(1);
}

// Feeding ---------------------------------------------------------------------------------

void Framer::feed(Machine &m, const std::uint8_t *data, std::size_t size) {
    while (size) {
        if (m_buf.empty()) {
            const std::size_t used = process(m, data, size, false);
            if (used < size)
                m_buf.assign(data + used, data + size);
            return;
        }
        // A command waits: its buffer takes what it needs, no more, and is read again only
        // when that has come, so a long command in many pieces is read once.
        const std::size_t take = std::size_t(std::min<std::uint64_t>(size, m_need - m_buf.size()));
        m_buf.insert(m_buf.end(), data, data + take);
        data += take;
        size -= take;
        if (m_buf.size() < m_need)
            return;
        const std::size_t used = process(m, m_buf.data(), m_buf.size(), false);
        m_buf.erase(m_buf.begin(), m_buf.begin() + std::ptrdiff_t(used));
    }
}

// `atEnd` matters to Sized rows alone; a command of another shape that is still short stays in
// `m_buf`, and the bytes of a next job would complete it.
void Framer::endJob(Machine &m) {
    if (m_buf.empty())
        return;
    const std::size_t used = process(m, m_buf.data(), m_buf.size(), true);
    m_buf.erase(m_buf.begin(), m_buf.begin() + std::ptrdiff_t(used));
}

void Framer::finish(Machine &m) {
    endJob(m);
    if (!m_buf.empty()) {
        m.events.emit("cut_off", {{"offset", (long long)m_offset},
                                  {"bytes", hexBytes(m_buf.data(), std::min<std::size_t>(m_buf.size(), 16))},
                                  {"size", (long long)m_buf.size()}});
        m_offset += m_buf.size();
        m_buf.clear();
    }
    if (m_skip) {
        m.events.emit("cut_off", {{"offset", (long long)m_offset}, {"missing", (long long)m_skip}});
        m_skip = 0;
    }
    // A streamed header that came in part sits in `m_buf` with `m_stream` set, so those bytes are
    // reported first and the stream is ended after, at the final offset.
    if (m_stream) {
        m_stream->cutOff(m, m_offset);
        m_stream = nullptr;
    }
}

std::size_t Framer::process(Machine &m, const std::uint8_t *p, std::size_t n, bool atEnd) {
    std::size_t i = 0;
    while (i < n) {
        std::size_t k;
        // Refused data is passed over before anything is read, as its bytes could look like
        // commands.
        if (m_skip) {
            k = std::size_t(std::min<std::uint64_t>(m_skip, n - i));
            m_skip -= k;
        } else {
            m.cmdStart = m_offset;
            k = step(m, p + i, n - i, atEnd);
            if (k == 0)
                break; // the command waits for m_need bytes
        }
        i += k;
        m_offset += k;
        if (m.layout.pageFull())
            m.emitPage("limit");
    }
    return i;
}

std::size_t Framer::step(Machine &m, const std::uint8_t *p, std::size_t n, bool atEnd) {
    // Streamed data comes first because its bytes may have any value, then the display, which
    // takes text and control bytes alike; only what remains is the printer's.
    if (m_stream)
        return streamStep(m, p, n);
    if (m.state.display)
        return displayStep(m, p, n);
    if (p[0] >= 0x20) {
        // Printable bytes: a run of text, as much as has come.
        std::size_t k = 1;
        while (k < n && p[k] >= 0x20)
            ++k;
        handlers::printText(m, p, k);
        return k;
    }
    const Command *row = lookup(p, n);
    if (!row) {
        m_need = n + 1;
        return 0;
    }
    return command(m, *row, p, n, atEnd);
}

std::size_t Framer::command(Machine &m, const Command &row, const std::uint8_t *p, std::size_t n, bool atEnd) {
    const Extent e = extent(row, m, p, n, atEnd);
    if (e.need || e.length > n) {
        // At least n + 1: `feed` subtracts the buffered size from `m_need`, and a need already met
        // would have the same bytes read again without progress.
        m_need = std::max<std::uint64_t>(std::max(e.need, e.length), n + 1);
        return 0;
    }
    if (!e.refusal.empty()) {
        m.refused(row.name, e.refusal);
        m_skip = e.skip;
        return std::size_t(e.length);
    }
    row.handle(m, Frame{row, p, std::size_t(e.length)});
    if (row.stream) {
        const StreamStep s = row.stream->next(m);
        if (s.header || s.data)
            m_stream = row.stream;
    }
    return std::size_t(e.length);
}

// The data of a streamed command: a header when its bytes have all come, data as it comes.
std::size_t Framer::streamStep(Machine &m, const std::uint8_t *p, std::size_t n) {
    const StreamStep s = m_stream->next(m);
    std::size_t k;
    if (s.header) {
        if (n < s.header) {
            m_need = s.header;
            return 0;
        }
        k = s.header;
    } else {
        k = std::size_t(std::min<std::uint64_t>(s.data, n));
    }
    m_stream->take(m, p, k);
    const StreamStep after = m_stream->next(m);
    if (!after.header && !after.data)
        m_stream = nullptr;
    return k;
}

// While the customer display is selected only ESC = is a command; every other byte is the
// display's, taken in runs up to the next ESC.
std::size_t Framer::displayStep(Machine &m, const std::uint8_t *p, std::size_t n) {
    if (p[0] == ESC) {
        if (n < 2) {
            m_need = 2;
            return 0;
        }
        if (p[1] == '=')
            return command(m, *index().selectPrinter, p, n, false);
        // Only this ESC goes to the display, so in ESC ESC = the second one still starts the
        // command that selects a peripheral.
        handlers::displayBytes(m, p, 1);
        return 1;
    }
    const auto *esc = static_cast<const std::uint8_t *>(std::memchr(p, ESC, n));
    const std::size_t k = esc ? std::size_t(esc - p) : n;
    handlers::displayBytes(m, p, k);
    return k;
}

} // namespace vp
