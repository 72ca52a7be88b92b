// Code pages and character sets: what a byte prints as (ESC t, ESC R) and kanji mode.
#include "handlers.h"

namespace vp::handlers {

// ESC t n: a number with no entry in the configured pages is recorded as ignored, and the page and
// table chosen before stay in force. A page whose table has neither placeholder glyphs nor
// unmapped bytes is selected without an event.
void codePage(Machine &m, const Frame &f) {
    const int n = f.p[2];
    const CodePage *page = findCodePage(n, m.config.codePages);
    if (!page) {
        m.ignored(f.row.name, n);
        return;
    }
    PrinterState &s = m.state;
    // The number and its table change together, after the lookup has succeeded, so they cannot
    // disagree.
    s.codePage = n;
    s.chars = charTable(*page);
    if (s.chars.placeholder || s.chars.unmapped)
        m.events.emit("code_page",
                      {{"number", (long long)n},
                       {"name", page->name},
                       {"decoded_by", std::string(page->builtIn        ? "built-in table"
                                                  : s.chars.placeholder ? "none: placeholder glyphs"
                                                                        : "iconv " + page->iconvName)},
                       {"placeholder_bytes", (long long)s.chars.unmapped}});
}

// ESC R n: an invalid n leaves the earlier set selected.
void internationalSet(Machine &m, const Frame &f) {
    if (validInternationalSet(f.p[2]))
        m.state.intl = f.p[2];
    else
        m.ignored(f.row.name, f.p[2]);
}

// Shared by FS & and FS .; the event is emitted even when the mode was already as asked.
static void kanji(Machine &m, bool on) {
    m.state.kanji = on;
    m.events.emit("kanji_mode", {{"on", on}, {"offset", (long long)m.cmdStart}});
}

void kanjiOn(Machine &m, const Frame &) {
    kanji(m, true);
}

void kanjiOff(Machine &m, const Frame &) {
    kanji(m, false);
}

} // namespace vp::handlers
