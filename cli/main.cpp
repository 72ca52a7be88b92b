// qz: every printer task of the kit from a shell or a script, on the printer library.
#include "argument_limits.h"
#include "commands.h"
#include "exit_codes.h"
#include "test_pages.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace qzcli;

namespace {

void addPortOptions(CLI::App *app, PortOptions &o) {
    app->add_option("-p,--port", o.port,
                    "COMn, LPTn, usb, a device path, a file, or HOST[:PORT] / tcp://HOST[:PORT] "
                    "(TCP port 9100 unless given)")
        ->envname("QZ_PORT");
    app->add_option("-b,--baud", o.baud,
                    "serial baud rate (default 115200); with a bare IPv4 address, the TCP port");
    app->add_flag("-q,--quiet", o.quiet, "no progress bar and no summary line");
}

int runWords(const std::vector<std::string> &words, bool parseOnly);

const std::map<std::string, int> kSizes{
    {"normal", 0}, {"double-width", 1}, {"double-height", 2}, {"quadruple", 3}};

// The whole command line, parsed and run; parseOnly: parsed only (qz fleet checks its command).
int qzMain(int argc, char **argv, bool parseOnly) {
    CLI::App app{"qz: send jobs, define and print NV logos, read the status and kick drawers of ESC/POS "
                 "receipt printers."};
    app.footer(kExitCodeHelp);
    app.set_version_flag("--version", std::string("qz ") + QZ_VERSION);
    app.require_subcommand(1);
    PortOptions port;

    auto *send = app.add_subcommand("send", "send the raw bytes of FILE (- for standard input)");
    std::string sendFile;
    send->add_option("FILE", sendFile, "job file, or - for standard input")->required();
    addPortOptions(send, port);

    auto *logo = app.add_subcommand("logo", "NV bit images (logos) in the printer's memory");
    logo->require_subcommand(1);
    auto *define = logo->add_subcommand("define", "define IMAGE... as NV images 1..n with one FS q message "
                                                  "(replaces every NV image the printer held)");
    LogoDefineOptions d;
    define->add_option("IMAGE", d.images, "BMP, PNG or JPEG files, 1 to 255, numbered in this order")
        ->required();
    define
        ->add_option("--dither", d.dither,
                     "fs (Floyd-Steinberg, the default for PNG and JPEG), atkinson, bayer (ordered) or "
                     "threshold; with it BMP files are converted the same way")
        ->check(CLI::IsMember(ditherNames()));
    define
        ->add_option("--threshold", d.threshold,
                     "darkness threshold 0-255: darker pixels print black (BMP rules: default 143; "
                     "--dither threshold: default 128)")
        ->check(CLI::Range(0, 255));
    define
        ->add_option("--width", d.width,
                     "scale wider pictures down to this many dots across (aspect kept; 384, 512 and 576 "
                     "are the usual heads); with it BMP files are converted like PNG")
        ->check(CLI::Range(8, 65535));
    define->add_option("--preview", d.preview,
                       "write the dots that will be sent as a PNG (several pictures: stacked, 8 white rows "
                       "between)");
    define->add_flag("-n,--dry-run", d.dryRun, "convert and preview only; send nothing");
    addPortOptions(define, port);

    auto *print = logo->add_subcommand("print", "print NV image N (FS p)");
    int imageNumber = 1;
    std::string size = "normal";
    print->add_option("N", imageNumber, "NV image number, 1 to 255")->required()->check(CLI::Range(1, 255));
    print->add_option("-s,--size", size, "normal, double-width, double-height or quadruple")
        ->check(CLI::IsMember({"normal", "double-width", "double-height", "quadruple"}));
    addPortOptions(print, port);

    auto *status =
        app.add_subcommand("status", "ask the printer for its status (DLE EOT 1-4, model) in words");
    int timeoutMs = 1000;
    bool json = false;
    status->add_option("-t,--timeout", timeoutMs, "milliseconds to wait for each answer (default 1000)")
        ->check(CLI::Range(1, 60000));
    status->add_flag("--json", json, "print one JSON object");
    addPortOptions(status, port);
    status->footer("Exit codes: 0 ready, 1 port failure, 4 no answer, 5 off line (cover open or other), "
                   "6 paper out, 7 printer error.");

    auto *drawer = app.add_subcommand("drawer", "kick cash drawer 1 (pin 2) or 2 (pin 5): ESC p m 100 100");
    int drawerNumber = 1;
    drawer->add_option("DRAWER", drawerNumber, "1 or 2")->required()->check(CLI::Range(1, 2));
    addPortOptions(drawer, port);

    auto *cut = app.add_subcommand("cut", "cut the paper (partial unless --full)");
    bool fullCut = false;
    std::optional<int> feed;
    cut->add_flag("--full", fullCut, "full cut (GS V 48) instead of the partial cut (GS V 49)");
    cut->add_option("--feed", feed, "feed this many lines first (ESC d n)")->check(CLI::Range(0, 255));
    addPortOptions(cut, port);

    auto *testPage = app.add_subcommand("test-page", "print one of the window's test pages");
    std::string page;
    TestPageOptions pageOptions;
    std::string model = "QZ4100", font = "12x24";
    int dots = 512;
    testPage
        ->add_option("PAGE", page,
                     "receipt, prelogo, barcodes (the four 1D pages), code39, code128, code93, "
                     "ean13, qr, pdf417 or page-mode (both samples)")
        ->required()
        ->check(CLI::IsMember(testPageNames()));
    testPage->add_option("--model", model, "printer model as the window lists it (default QZ4100)");
    testPage->add_option("--code-page", pageOptions.codePage,
                         "ESC t number 0-255 or a code page list text (default: the model's first)");
    testPage->add_option("--charset", pageOptions.charset,
                         "ESC R number 0-255 or a character set list text (default 0; 8 with code page 1)");
    testPage->add_option("--font", font, "receipt font: 12x24 or 8x16")
        ->check(CLI::IsMember({"12x24", "8x16"}));
    testPage->add_option("--dots", dots, "dots per line: 512 or 576")->check(CLI::IsMember({512, 576}));
    addPortOptions(testPage, port);

    auto *ports = app.add_subcommand("ports", "list serial, parallel and USB printer ports and whether you "
                                              "may open them");
    bool portsJson = false;
    ports->add_flag("--json", portsJson, "print a JSON array");

    auto *render = app.add_subcommand("render", "render job files as paper (PNG) with the virtual printer");
    std::vector<std::string> jobs;
    std::string outDir;
    render->add_option("JOB", jobs, "job files, or - for standard input")->required();
    render->add_option("-o,--output", outDir, "folder for the PNG pages and events.jsonl")->required();

    // Handled before this parser (its words after the inventory are a command of their own); here
    // for the list of commands. `qz fleet --help` shows its options.
    app.add_subcommand("fleet", "run a command on every printer of an inventory in parallel (see qz fleet "
                                "--help)")
        ->allow_extras();

    auto *discover = app.add_subcommand("discover", "find the printers on a network range (CIDR) and what "
                                                    "they are");
    DiscoverOptions disc;
    discover->add_option("CIDR", disc.range, "addresses to try, e.g. 192.168.1.0/24 (larger than /16 needs "
                                             "--force)")
        ->required();
    discover->add_option("--port", disc.port, "TCP port to try (default 9100)")->check(CLI::Range(1, 65535));
    discover->add_option("--timeout", disc.connectMs, "milliseconds a connection may take (default 500)")
        ->check(CLI::Range(10, 60000));
    discover->add_option("--answer-timeout", disc.answerMs,
                         "milliseconds to wait for the printer's answer to DLE EOT 1 (default 1000)")
        ->check(CLI::Range(10, 60000));
    discover->add_option("--parallel", disc.parallel, "addresses tried at once (default 256)")
        ->check(CLI::Range(1, 4096));
    discover->add_flag("--force", disc.force, "allow a range larger than /16");
    discover->add_flag("--json", disc.json, "print the printers found as JSON");
    discover->add_option("-o,--output", disc.output, "write the printers found as an inventory file");
    discover->footer("Exit codes: 0 done (also when nothing was found), 1 the output file cannot be "
                     "written, 2 bad command line or a range larger than /16 without --force.");

    auto *monitor = app.add_subcommand("monitor", "poll every printer of an inventory and serve their status "
                                                  "as Prometheus metrics at /metrics");
    MonitorOptions mon;
    monitor->add_option("INVENTORY", mon.inventory, "the inventory file (as for qz fleet)")->required();
    monitor->add_option("--listen", mon.listen, "address and port of the metrics (default 127.0.0.1:9464; "
                                                "another address than loopback only when given)");
    monitor->add_option("--interval", mon.interval, "time between polls: 30s, 500ms, 2m (default 30s)");
    monitor->add_option("--only", mon.only, "only these printers (NAME,NAME...)")->delimiter(',');
    monitor->add_option("--tag", mon.tags, "only printers with this tag");
    monitor->add_option("--parallel", mon.parallel, "printers polled at once (default 32)")
        ->check(CLI::Range(1, 1024));
    monitor->add_option("-t,--timeout", mon.timeoutMs, "milliseconds to wait for each answer (default 1000)")
        ->check(CLI::Range(1, 60000));

    // A first word that is neither an option nor a command: say so plainly.
    if (argc > 1 && argv[1][0] != '-' &&
        app.get_subcommands([&](CLI::App *sub) { return sub->get_name() == argv[1]; }).empty()) {
        std::fprintf(stderr, "qz: unknown command \"%s\"\nRun with --help for the commands.\n", argv[1]);
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return kExitUsage;
    }
    if (parseOnly)
        return kExitOk;

    if (*send)
        return runSend(port, sendFile);
    if (*define)
        return runLogoDefine(port, d);
    if (*print)
        return runLogoPrint(port, imageNumber, kSizes.at(size));
    if (*status)
        return runStatus(port, timeoutMs, json);
    if (*drawer)
        return runDrawer(port, drawerNumber);
    if (*cut)
        return runCut(port, fullCut, feed);
    if (*testPage) {
        pageOptions.model = model;
        pageOptions.font8x16 = font == "8x16";
        pageOptions.dots576 = dots == 576;
        return runTestPage(port, page, pageOptions);
    }
    if (*ports)
        return runPorts(portsJson);
    if (*render)
        return runRender(jobs, outDir);
    if (*discover)
        return runDiscover(disc);
    if (*monitor)
        return runMonitor(mon, runWords);
    return kExitUsage;
}

int runWords(const std::vector<std::string> &words, bool parseOnly) {
    std::vector<std::string> all{"qz"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &w : all)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return qzMain(static_cast<int>(all.size()), argv.data(), parseOnly);
}

} // namespace

int main(int argc, char **argv) {
    if (auto tooLong = commandLineTooLong(argc, argv, std::getenv("QZ_PORT"))) {
        std::fprintf(stderr, "qz: %s\n", tooLong->c_str());
        return kExitUsage;
    }
    if (argc > 1 && std::string(argv[1]) == "fleet")
        return runFleetCommand(std::vector<std::string>(argv + 2, argv + argc), runWords);
    return qzMain(argc, argv, false);
}
