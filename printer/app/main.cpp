// qz-virtual-printer: a virtual ESC/POS receipt printer.
//   qz-virtual-printer [options]   a live printer on TCP, a pseudo-terminal and a FIFO
//   qz-virtual-printer render JOB... -o DIR   job files printed offline
#include "live.h"
#include "models.h"
#include "nv_store.h"
#include "printer_set.h"
#include "render.h"
#include "web_server.h"
#include "window.h"

#include "qzcommon/port_names.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Set only while main() runs a single printer. It stays null when a printer set runs, and the
// signal handler then relies on stopPrinterSet() alone.
vp::LivePrinter *g_printer = nullptr;

// One handler for both ways of running: it asks the single printer, if there is one, and the
// printer set to stop. main() then leaves its blocking call and finishes normally.
void onSignal(int) {
    if (g_printer)
        g_printer->stop();
    vp::stopPrinterSet();
}

// "256K", "4M", "1000": bytes.
std::size_t parseSize(const std::string &text) {
    // stoull leaves in `end` the index of the first character after the digits, so "256K" gives
    // 256 and the unit "K", hence 256 << 10 = 262144. Text without a leading number, or a number
    // too large, throws from stoull; an unknown unit throws below. The caller catches both as
    // std::exception.
    std::size_t end = 0;
    const unsigned long long v = std::stoull(text, &end);
    std::string unit = text.substr(end);
    if (unit.empty() || unit == "B")
        return std::size_t(v);
    if (unit == "K" || unit == "KB" || unit == "k")
        return std::size_t(v) << 10;
    if (unit == "M" || unit == "MB")
        return std::size_t(v) << 20;
    throw std::invalid_argument("unit");
}

bool haveDisplay() {
    // A platform named for Qt decides before the display variables are looked at: offscreen and
    // minimal mean no window, any other value means one, even with DISPLAY unset. An empty
    // variable counts as unset. Nothing is opened here, only the environment is read.
    const char *qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && *qpa)
        return std::string(qpa) != "offscreen" && std::string(qpa) != "minimal";
    const char *x = std::getenv("DISPLAY"), *w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "qz-virtual-printer: a virtual ESC/POS receipt printer (203 dpi). Without a mode it is a live "
        "printer on TCP, a pseudo-terminal and optionally a FIFO; 'render' prints job files offline."};
    // At most one subcommand; none at all means the live printer.
    app.require_subcommand(0, 1);

    // The subcommand has its own variables for output, paper and model. An option placed before
    // the word render belongs to the live printer: "--paper 384 render a.bin -o d" still renders
    // at 576 dots.
    auto *render = app.add_subcommand("render", "Print job files offline: one PNG per cut in DIR, events in "
                                                "DIR/events.jsonl");
    std::vector<std::string> jobs;
    std::string renderOut, renderModel = "qz";
    int renderPaper = 576;
    render->add_option("JOB", jobs, "Job files, read in order through one printer; - reads standard input")
        ->required();
    render->add_option("-o,--output", renderOut, "Folder for page-0001.png... and events.jsonl")->required();
    render->add_option("--paper", renderPaper, "Dots per line of the head: 384 (58 mm), 512 or 576 (80 mm)")
        ->check(CLI::IsMember({384, 512, 576}))
        ->capture_default_str();
    const std::string modelHelp = "Printer model: qz (the kit's code page list), generic (the common ESC t "
                                  "numbering), or a printer of the kit's list answering GS I: " +
                                  vp::modelNames();
    render->add_option("--model", renderModel, modelHelp)->capture_default_str();

    vp::LiveOptions live;
    int paper = 576;
    bool headless = false, noPty = false;
    std::string capacity = "256K", model = "qz", http;
    // Starts from the default of LiveOptions, which therefore holds when --listen is not given.
    std::vector<std::string> listen{live.listen};
    // A vector option would otherwise take all the words that follow it. With extra arguments off,
    // each --listen takes one value and must be repeated for more.
    app.add_option("--listen", listen,
                   "TCP address and port to serve (empty: none). Given more than once, or as a range "
                   "(127.0.0.10-109:9100 or 127.0.0.10-127.0.1.9:9100), one process serves that many "
                   "printers, each with its own NV memory and paper in a folder named after its "
                   "address below --state-dir and --output, and its own control port (--control's "
                   "port plus its place in the list, or a free one with port 0)")
        ->allow_extra_args(false)
        ->capture_default_str();
    app.add_option("--reply-delay", live.replyDelayMs,
                   "Milliseconds every answer (status, model) waits before it is sent: a slow printer")
        ->check(CLI::Range(0, vp::kMaxReplyDelayMs))
        ->capture_default_str();
    app.add_flag("--silent", live.silent,
                 "Answer nothing (status and model queries go unanswered; jobs still print): a printer "
                 "that has gone quiet");
    app.add_flag("--no-pty", noPty, "Do not create a pseudo-terminal (serial ports)");
    app.add_option("--fifo", live.fifo, "Create and read this FIFO (parallel ports, QZ_LPTn)");
    app.add_option("--control", live.control,
                   "Control connection ADDR:PORT: lines 'cover open|closed', 'drawer open|closed', "
                   "'paper ok|near-end|end', 'offline', 'online', 'status' (16 connections at most; one silent for "
                   "60 s is closed)");
    app.add_option("-o,--output", live.outDir, "Folder for the pages (page-0001.png...) and events.jsonl");
    app.add_option("--state-dir", live.stateDir,
                   "Folder of the NV memory (default " + vp::defaultStateDir() + ")");
    // Read as text because of the suffix; parseSize() turns it into bytes after parsing.
    app.add_option("--nv-capacity", capacity, "NV bit image memory in bytes (K and M suffixes)")
        ->capture_default_str();
    app.add_option("--idle-timeout", live.idleSeconds,
                   "Seconds a TCP connection may stay silent (not while the automatic status back it "
                   "switched on itself is on)")
        ->capture_default_str()
        ->check(CLI::Range(1, 86400));
    app.add_option("--max-hold", live.maxHoldSeconds,
                   "Seconds a TCP connection may hold the printer while another connection waits; then "
                   "it is closed and the next is served")
        ->capture_default_str()
        ->check(CLI::Range(1, 86400));
    app.add_option("--paper", paper, "Dots per line: 384, 512 or 576")
        ->check(CLI::IsMember({384, 512, 576}))
        ->capture_default_str();
    app.add_option("--model", model, modelHelp)->capture_default_str();
    app.add_option("--http", http,
                   "Serve the browser view and JSON API on [ADDR:]PORT (127.0.0.1 unless an address is "
                   "given; off unless given)");
    app.add_flag("--headless", headless, "No window, also when a display is there");
    // These flags write straight into the status the printer is constructed with, so the state
    // holds before the first job or status query.
    app.add_flag("--paper-near-end", live.status.paperNearEnd, "Start with the paper near its end");
    app.add_flag("--paper-end", live.status.paperEnd, "Start without paper");
    app.add_flag("--cover-open", live.status.coverOpen, "Start with the cover open");
    app.add_flag("--drawer-open", live.status.drawerOpen, "Start with the drawer open");
    app.add_flag("--offline", live.status.offline, "Start offline");

    // The macro returns from main() on a parse error and also for --help. The variables bound
    // above hold the user's values only from here on.
    CLI11_PARSE(app, argc, argv);

    // Offline rendering returns from inside this block, so no socket, signal handler or window is
    // set up for it, and the live options have no effect.
    if (render->parsed()) {
        vp::PrinterConfig config;
        config.paperDots = renderPaper;
        const auto m = vp::findPrinterModel(renderModel);
        if (!m) {
            std::fprintf(stderr, "qz-virtual-printer: --model: unknown model %s (known: %s)\n", renderModel.c_str(),
                         vp::printerModelNames().c_str());
            // Exit status 2 stands for a bad option value, 1 for work that failed, here and in the
            // live branch.
            return 2;
        }
        config.identity = m->identity;
        config.codePages = m->codePages;
        const vp::RenderResult r = vp::renderJobs(jobs, renderOut, config);
        // The counts are printed before the error is looked at, so a run that failed still reports
        // what it produced.
        std::printf("%d page(s), %lld event(s) in %s\n", r.pages, r.events, renderOut.c_str());
        if (!r.error.empty()) {
            std::fprintf(stderr, "qz-virtual-printer: %s\n", r.error.c_str());
            return 1;
        }
        return 0;
    }

    live.pty = !noPty;
    live.printer.paperDots = paper;
    try {
        live.printer.nvCapacity = parseSize(capacity);
    } catch (const std::exception &) {
        std::fprintf(stderr, "qz-virtual-printer: --nv-capacity: not a size: %s\n", capacity.c_str());
        return 2;
    }
    const auto m = vp::findPrinterModel(model);
    if (!m) {
        std::fprintf(stderr, "qz-virtual-printer: --model: unknown model %s (known: %s)\n", model.c_str(),
                     vp::printerModelNames().c_str());
        return 2;
    }
    live.printer.identity = m->identity;
    live.printer.codePages = m->codePages;

    std::vector<std::string> endpoints;
    std::string listenError;
    if (!vp::expandListen(listen, endpoints, listenError)) {
        std::fprintf(stderr, "qz-virtual-printer: --listen: %s\n", listenError.c_str());
        return 2;
    }
    // Several endpoints go to the printer set, which gets the same `live` options plus the list. A
    // FIFO path or browser address names one thing that several printers cannot share, so both are
    // refused first.
    if (endpoints.size() > 1) {
        if (!live.fifo.empty()) {
            std::fprintf(stderr, "qz-virtual-printer: --fifo serves one printer, not %zu\n", endpoints.size());
            return 2;
        }
        if (!http.empty()) {
            std::fprintf(stderr, "qz-virtual-printer: --http shows one printer, not %zu\n", endpoints.size());
            return 2;
        }
        // Zeroed flags mean no SA_RESTART, so a signal can interrupt a blocking system call
        // instead of having it restarted.
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        // Without this, writing to a connection the peer has closed would end the process; now the
        // write fails with EPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        return vp::runPrinterSet(live, endpoints);
    }
    // No endpoint leaves an empty address, which --listen documents as no TCP port.
    live.listen = endpoints.empty() ? std::string() : endpoints.front();

    vp::LivePrinter printer(live);
    vp::PageStore store;
    // Declared last, so it is destroyed first, while the store and the printer it was built from
    // still exist.
    vp::WebServer web(store, vp::liveController(printer));
    // Connected before start(), so that pages of the very first job reach the store. Without
    // --http the printer gets no store.
    if (!http.empty())
        printer.setStore(&store);
    std::string error;
    // The printer starts first, and the web server only when asked for and only if the printer
    // came up. `error` thus belongs to whichever failed.
    if (!printer.start(error) || (!http.empty() && !web.start(http, error))) {
        std::fprintf(stderr, "qz-virtual-printer: %s\n", error.c_str());
        return 1;
    }
    // A port of 0 means that nothing is being served, and the line is left out. The same test
    // guards the control and browser lines below.
    if (printer.tcpPort())
        std::printf("listening on %s (port %d)\n", live.listen.c_str(), printer.tcpPort());
    if (!printer.ptyPath().empty())
        std::printf("serial port: %s   (%s=%s)\n", printer.ptyPath().c_str(),
                    qz::common::portVariable(qz::common::PortKind::Serial, "n").c_str(),
                    printer.ptyPath().c_str());
    if (!live.fifo.empty())
        std::printf("parallel port: %s   (%s=%s)\n", live.fifo.c_str(),
                    qz::common::portVariable(qz::common::PortKind::Parallel, "n").c_str(), live.fifo.c_str());
    if (printer.controlPort())
        std::printf("control: %s (port %d)\n", live.control.c_str(), printer.controlPort());
    if (web.port())
        std::printf("browser view: http://%s:%d/ (port %d)\n", web.address().c_str(), web.port(), web.port());
    // Into a pipe or file stdout is fully buffered, so a program waiting for the ports would see
    // nothing while the printer runs.
    std::fflush(stdout);

    // Set before the handlers are installed, so the first signal they catch already finds the
    // printer.
    g_printer = &printer;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int rc = 0;
    // Both calls block until the printer is stopped or the window closed. Only the window can give
    // an exit status other than 0.
    if (!headless && haveDisplay())
        rc = vp::runWindow(printer, argc, argv);
    else
        printer.run();
    // Cleared while the printer still exists: the handlers stay installed, and a late signal must
    // not reach a destroyed object.
    g_printer = nullptr;
    web.stop();
    return rc;
}
