/*
 * Ties the machine, which holds the printer's state, layout and outputs, to the framer, which
 * turns incoming bytes into commands run on that machine. Input goes through the framer, while
 * status, images and reset act on the machine directly. Work done at the end of input or of a job
 * lets the framer go first, so that what it still holds is dealt with before the page is emitted.
 */
#include "interpreter.h"

#include "commands/framer.h"
#include "handlers/handlers.h"
#include "machine.h"

namespace vp {

Interpreter::Interpreter(const PrinterConfig &config, GlyphCache &glyphs, EventSink &events, PrinterOutputs outputs)
    : m_machine(std::make_unique<Machine>(config, glyphs, events, std::move(outputs))),
      m_framer(std::make_unique<Framer>()) {}

// Defined here, where Machine and Framer are complete types: the header only declares them, and
// unique_ptr cannot delete an incomplete type.
Interpreter::~Interpreter() = default;

void Interpreter::feed(const std::uint8_t *data, std::size_t size) {
    m_framer->feed(*m_machine, data, size);
}

void Interpreter::finish(bool keepFeed) {
    Machine &m = *m_machine;
    m_framer->finish(m);
    handlers::recordDisplay(m);
    if (!m.layout.lineEmpty())
        m.events.emit("unprinted", {{"reason", std::string("a line without a line feed at the end of the input")}});
    m.emitPage("end", keepFeed);
}

void Interpreter::flushPage() {
    m_framer->endJob(*m_machine);
    m_machine->emitPage("end", true);
}

const std::string &Interpreter::pageText() const {
    return m_machine->pageText;
}

void Interpreter::reset() {
    m_machine->reset();
}

// An unchanged status causes neither event nor reply. The new one is stored before
// statusBackBytes(), which takes no argument and works from the machine.
void Interpreter::setStatus(const PrinterStatus &status) {
    Machine &m = *m_machine;
    if (status == m.state.status)
        return;
    m.state.status = status;
    m.events.emit("status", {{"paper_near_end", status.paperNearEnd},
                             {"paper_end", status.paperEnd},
                             {"cover_open", status.coverOpen},
                             {"drawer_open", status.drawerOpen},
                             {"offline", status.offline}});
    if (m.state.asb)
        m.reply(m.statusBackBytes());
}

const PrinterStatus &Interpreter::status() const {
    return m_machine->state.status;
}

bool Interpreter::statusBackOn() const {
    return m_machine->state.asb != 0;
}

std::vector<std::uint8_t> Interpreter::asbBytes() const {
    return m_machine->statusBackBytes();
}

// Any n outside 1 to 4 gets the paper sensor byte; the range check is in the command's handler,
// not here.
std::uint8_t Interpreter::realTimeStatus(int n) const {
    return handlers::realTimeStatus(m_machine->state.status, n);
}

const std::vector<NvImage> &Interpreter::nvImages() const {
    return m_machine->state.nv;
}

void Interpreter::setNvImages(std::vector<NvImage> images) {
    m_machine->state.nv = std::move(images);
}

std::uint64_t Interpreter::offset() const {
    return m_framer->offset();
}

const Layout &Interpreter::layout() const {
    return m_machine->layout;
}

} // namespace vp
