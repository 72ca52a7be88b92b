// qz: every printer task of the kit from a shell or a script, on the printer library.
#include "argument_limits.h"
#include "commands.h"
#include "delivery.h"
#include "exit_codes.h"
#include "report.h"
#include "test_pages.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

using namespace qzcli;

namespace {

// One instance serves many subcommands, whose options are bound to the same fields. That works
// because the parser takes exactly one top-level command per run. log stays empty without --log.
struct Common {
    bool json = false;
    std::optional<std::string> log;
};

// The commands ports and render call this directly, while the port commands get the flag through
// addPortOptions. Calling both for one command would add --json twice, which CLI11 answers with an
// exception.
void addReportOptions(CLI::App *app, Common &c) {
    app->add_flag("--json", c.json, "print one JSON document (\"ok\", \"exit\", ...), failures included");
}

// The parser keeps references to o and c and writes through them during app.parse, so both have to
// outlive the parse; qzMain holds them as locals. QZ_PORT is read only when --port is not on the
// command line.
void addPortOptions(CLI::App *app, PortOptions &o, Common &c) {
    // Not marked as required: a job with --output has no need of a port. An empty port text is
    // refused later, by resolvePort.
    app->add_option("-p,--port", o.port,
                    "COMn, LPTn, usb, a device path, a file (created in an existing folder), "
                    "HOST[:PORT], [IPv6]:PORT or tcp://HOST[:PORT] (TCP port 9100 unless given)")
        ->envname("QZ_PORT");
    // One number with two meanings: resolvePort takes it as the line speed of a device, but as the
    // TCP port when --port is a dotted address, so there -b 9100 selects port 9100.
    app->add_option("-b,--baud", o.baud,
                    "serial baud rate (default 115200); with a bare address or host, the TCP port");
    app->add_flag("-q,--quiet", o.quiet, "no progress bar and no summary line");
    app->add_option("--log", c.log, "append a hex dump of every write and read, with times, to FILE");
    addReportOptions(app, c);
}

// Job commands can write their bytes to a file or standard output instead of a port.
void addJobOptions(CLI::App *app, PortOptions &o, Common &c) {
    addPortOptions(app, o, c);
    app->add_option("-o,--output", o.output, "write the job's bytes to FILE (- for standard output), send nothing");
}

// Shared by logo define and print-image, each with options of its own, so their settings do not
// mix. The checks run inside app.parse, so a value out of range ends with kExitUsage before any
// command starts.
void addPictureOptions(CLI::App *app, PictureOptions &p) {
    app->add_option("--dither", p.dither,
                    "fs (Floyd-Steinberg, the default for PNG and JPEG), atkinson, bayer (ordered) or "
                    "threshold; with it BMP files are converted the same way")
        ->check(CLI::IsMember(ditherNames()));
    app->add_option("--threshold", p.threshold,
                    "darkness threshold 0-255: darker pixels print black (BMP rules: default 143; "
                    "--dither threshold: default 128)")
        ->check(CLI::Range(0, 255));
    app->add_option("--width", p.width,
                    "dots across the paper (default from --paper: 576); wider PNG and JPEG pictures are "
                    "scaled down to it, and with it BMP files are converted like PNG")
        ->check(CLI::Range(8, 65535));
    app->add_option("--paper", p.paper, "paper width in mm: 80 (576 dots, the default) or 58 (384 dots)")
        ->check(CLI::IsMember({58, 80}));
    app->add_flag("--no-scale", p.noScale, "never scale PNG and JPEG pictures (a wider one is refused)");
    app->add_flag("--force", p.force, "send a picture wider than the paper anyway");
    app->add_option("--preview", p.preview,
                    "write the dots that will be sent as a PNG (several pictures: stacked, 8 white rows "
                    "between)");
    app->add_flag("-n,--dry-run", p.dryRun, "convert and preview only; send nothing");
}

// Declared ahead because the two functions need each other: qzMain hands runWords to runMonitor,
// and runWords calls qzMain.
int runWords(const std::vector<std::string> &words, bool parseOnly);

// The keys have to match the words --size accepts, because the lookup after parsing uses at(),
// which throws on an unknown key. The values add up: double-width 1 and double-height 2 give
// quadruple 3.
const std::map<std::string, int> kSizes{
    {"normal", 0}, {"double-width", 1}, {"double-height", 2}, {"quadruple", 3}};

// Runs before the parser, so that a command line that fails to parse still gets its error as JSON:
// in "cut --feed 999 --json" the range check fails, yet the flag has been seen. It compares whole
// words and cannot tell a flag from another option's value; after a good parse the parsed flag
// replaces this first answer.
bool wantsJson(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    return false;
}

// The whole command line, parsed and run; parseOnly: parsed only (qz fleet checks its command),
// leaving the process's report settings as they were.
int qzMain(int argc, char **argv, bool parseOnly) {
    // Has to come before the first fail() below, since the unknown command and parse errors are
    // reported while common.json is not yet filled.
    if (!parseOnly)
        setJsonOutput(wantsJson(argc, argv));
    CLI::App app{"qz: send jobs, print pictures, barcodes and QR codes, define and print NV logos, read the "
                 "status and kick drawers of ESC/POS receipt printers."};
    app.footer(kExitCodeHelp);
    app.set_version_flag("--version", std::string("qz ") + QZ_VERSION);
    // CLI11 reads this as exactly one command. With none, parse throws and the run ends with
    // kExitUsage; with one, the dispatch at the end has a single branch to find.
    app.require_subcommand(1);
    PortOptions port;
    Common common;

    auto *send = app.add_subcommand("send", "send the raw bytes of FILE (- for standard input), or --hex / --text");
    SendOptions sendOptions;
    send->add_option("FILE", sendOptions.file, "job file, or - for standard input");
    auto *hex = send->add_option("--hex", sendOptions.hex, "the bytes as hex pairs: \"1b 40 0a\"");
    auto *text = send->add_option("--text", sendOptions.text,
                                  "text with \\n \\r \\t \\e \\0 \\\\ \\xHH escapes: \"Hello\\n\"");
    // The parser refuses --hex together with --text. FILE with either of them, or none of the
    // three, is caught by the count after parsing.
    hex->excludes(text);
    send->add_option("--code-page", sendOptions.codePage, "with --text: ESC t with this number (0-255) first");
    addJobOptions(send, port, common);

    auto *logo = app.add_subcommand("logo", "NV bit images (logos) in the printer's memory");
    // A bare "qz logo" is refused too. When define or print is parsed, logo counts as parsed as
    // well, so the dispatch below tests the inner commands and not logo.
    logo->require_subcommand(1);
    auto *define = logo->add_subcommand("define", "define IMAGE... as NV images 1..n with one FS q message "
                                                  "(replaces every NV image the printer held)");
    LogoDefineOptions d;
    define->add_option("IMAGE", d.images, "BMP, PNG or JPEG files, 1 to 255, numbered in this order")
        ->required();
    // Fills the picture settings inside d, next to the image list, so runLogoDefine gets
    // everything in one object.
    addPictureOptions(define, d);
    // Both limits are 64-bit on purpose of range: the upper one, 2 to the power 40, does not fit a
    // 32-bit int.
    define->add_option("--nv-capacity", d.nvCapacity,
                       "bytes of NV memory the printer has (default 262144 = 256K; 0: unchecked)")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{1} << 40));
    addJobOptions(define, port, common);

    auto *print = logo->add_subcommand("print", "print NV image N (FS p)");
    int imageNumber = 1;
    std::string size = "normal";
    print->add_option("N", imageNumber, "NV image number, 1 to 255")->required()->check(CLI::Range(1, 255));
    // Each word here needs an entry in kSizes.
    print->add_option("-s,--size", size, "normal, double-width, double-height or quadruple")
        ->check(CLI::IsMember({"normal", "double-width", "double-height", "quadruple"}));
    addJobOptions(print, port, common);

    auto *printImage = app.add_subcommand(
        "print-image", "print a PNG, JPEG or BMP picture as a raster image (GS v 0); no NV memory is written");
    std::string imagePath;
    PictureOptions imageOptions;
    printImage->add_option("FILE", imagePath, "the picture")->required();
    addPictureOptions(printImage, imageOptions);
    addJobOptions(printImage, port, common);

    auto *barcode = app.add_subcommand("barcode", "print a 1D barcode of your data (GS k)");
    std::string barcodeType, barcodeData;
    BarcodeOptions barcodeOptions;
    // Built from barcodeTypes(), so a type added to that table passes the check without a change
    // here. The help text lists the names by hand and has to be kept in step.
    std::vector<std::string> typeNames;
    for (const BarcodeType &t : barcodeTypes())
        typeNames.emplace_back(t.name);
    barcode->add_option("TYPE", barcodeType, "upc-a, upc-e, ean13, ean8, code39, itf, codabar, code93, code128")
        ->required()
        ->check(CLI::IsMember(typeNames));
    barcode->add_option("DATA", barcodeData, "what the barcode holds")->required();
    barcode->add_option("--height", barcodeOptions.height, "bar height in dots, 1-255 (default 80)")
        ->check(CLI::Range(1, 255));
    barcode->add_option("--module", barcodeOptions.width, "module (narrow bar) width in dots, 2-6 (default 3)")
        ->check(CLI::Range(2, 6));
    barcode->add_option("--hri", barcodeOptions.hri, "the human-readable digits: none, above, below (default), both")
        ->check(CLI::IsMember(hriNames()));
    addJobOptions(barcode, port, common);

    auto *qr = app.add_subcommand("qr", "print a QR code of your data (GS ( k, model 2)");
    // Small letters pass the check as well and are not converted, so runQr gets the level as it
    // was typed, "q" or "Q".
    std::string qrData, qrLevel = "M";
    int qrSize = 6;
    qr->add_option("DATA", qrData, "what the QR code holds")->required();
    qr->add_option("--size", qrSize, "module size in dots, 1-16 (default 6)")->check(CLI::Range(1, 16));
    qr->add_option("--ec", qrLevel, "error correction: L, M (default), Q or H")
        ->check(CLI::IsMember({"L", "M", "Q", "H", "l", "m", "q", "h"}));
    addJobOptions(qr, port, common);

    auto *status =
        app.add_subcommand("status", "ask the printer for its status (DLE EOT 1-4, model) in words");
    int timeoutMs = 1000;
    // Kept apart from interval, which has a value of 2 even when nobody asked to watch; only this
    // flag decides whether runStatus gets an interval.
    bool watch = false;
    double interval = 2;
    status->add_option("-t,--timeout", timeoutMs, "milliseconds to wait for each answer (default 1000)")
        ->check(CLI::Range(1, 60000));
    status->add_flag("-w,--watch", watch, "ask again and again; one line each time the answer changes (Ctrl-C ends)");
    status->add_option("--interval", interval, "with --watch: seconds between questions (default 2)")
        ->check(CLI::Range(0.1, 3600.0));
    // The port options without --output: this command needs the printer's answers, which a file of
    // job bytes cannot give.
    addPortOptions(status, port, common);
    status->footer("Exit codes: 0 ready, 1 port failure, 4 no answer, 5 off line (cover open or other), "
                   "6 paper out, 7 printer error; with --watch 130 when ended with Ctrl-C.");

    auto *drawer = app.add_subcommand("drawer", "kick cash drawer 1 (pin 2) or 2 (pin 5): ESC p m 100 100");
    int drawerNumber = 1;
    drawer->add_option("DRAWER", drawerNumber, "1 or 2")->required()->check(CLI::Range(1, 2));
    addJobOptions(drawer, port, common);

    auto *cut = app.add_subcommand("cut", "cut the paper (partial unless --full)");
    bool fullCut = false;
    // Optional, so that runCut can tell "--feed 0" from no --feed at all.
    std::optional<int> feed;
    cut->add_flag("--full", fullCut, "full cut (GS V 48) instead of the partial cut (GS V 49)");
    cut->add_option("--feed", feed, "feed this many lines first (ESC d n)")->check(CLI::Range(0, 255));
    addJobOptions(cut, port, common);

    auto *testPage = app.add_subcommand("test-page", "print one of the window's test pages");
    // PAGE is not required by the parser, because "test-page --code-page list" is complete without
    // one. The missing page is caught after parsing.
    std::string page;
    TestPageOptions pageOptions;
    // Parsed as the user types them and moved into pageOptions after the parse, where font and
    // dots become yes-or-no fields. The starting values are the defaults and have to be among the
    // accepted words.
    std::string model = "QZ4100", font = "12x24";
    int dots = 512;
    testPage
        ->add_option("PAGE", page,
                     "receipt, prelogo, barcodes (the four 1D pages), code39, code128, code93, "
                     "ean13, qr, pdf417 or page-mode (both samples)")
        ->check(CLI::IsMember(testPageNames()));
    testPage->add_option("--model", model, "printer model as the window lists it (default QZ4100)")
        ->check(CLI::IsMember(modelNames()));
    testPage->add_option("--code-page", pageOptions.codePage,
                         "ESC t number 0-255 or a code page list text (default: the model's first); "
                         "list: show the model's code pages and the character sets");
    testPage->add_option("--charset", pageOptions.charset,
                         "ESC R number 0-255 or a character set list text (default 0; 8 with code page 1)");
    testPage->add_option("--font", font, "receipt font: 12x24 or 8x16")
        ->check(CLI::IsMember({"12x24", "8x16"}));
    testPage->add_option("--dots", dots, "dots per line: 512 or 576")->check(CLI::IsMember({512, 576}));
    addJobOptions(testPage, port, common);

    auto *ports = app.add_subcommand("ports", "list serial, parallel and USB printer ports and whether you "
                                              "may open them");
    addReportOptions(ports, common);

    // Its -o fills outDir, a folder, and not port.output, so the later check for --output - with
    // --json does not concern it.
    auto *render = app.add_subcommand("render", "render job files as paper (PNG) with the virtual printer");
    std::vector<std::string> jobs;
    std::string outDir;
    render->add_option("JOB", jobs, "job files, or - for standard input")->required();
    render->add_option("-o,--output", outDir, "folder for the PNG pages and events.jsonl")->required();
    addReportOptions(render, common);

    // Handled before this parser (its words after the inventory are a command of their own); here
    // for the list of commands. `qz fleet --help` shows its options.
    app.add_subcommand("fleet", "run a command on every printer of an inventory in parallel (see qz fleet "
                                "--help)")
        ->allow_extras();

    // No shared option helper is used here: --port is a bare TCP port number, and --json and
    // --output fill fields of disc. So common.json stays false for this command, and the flag
    // travels in disc.json.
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
    // The parser does not check the form, so a bad interval is no parse error. The forms named are
    // those parseInterval reads.
    monitor->add_option("--interval", mon.interval, "time between polls: 30s, 500ms, 2m (default 30s)");
    // The delimiter splits one word into several names: "--only a,b" gives the two entries a and
    // b.
    monitor->add_option("--only", mon.only, "only these printers (NAME,NAME...)")->delimiter(',');
    monitor->add_option("--tag", mon.tags, "only printers with this tag");
    monitor->add_option("--parallel", mon.parallel, "printers polled at once (default 32)")
        ->check(CLI::Range(1, 1024));
    monitor->add_option("-t,--timeout", mon.timeoutMs, "milliseconds to wait for each answer (default 1000)")
        ->check(CLI::Range(1, 60000));

    // A first word that is neither an option nor a command: say so plainly.
    if (argc > 1 && argv[1][0] != '-' &&
        app.get_subcommands([&](CLI::App *sub) { return sub->get_name() == argv[1]; }).empty())
        return fail(kExitUsage, std::string("unknown command \"") + argv[1] + "\"; run with --help for the commands");
    // CLI11 reports help and version requests as exceptions derived from ParseError, so they have
    // to be caught ahead of it; otherwise asking for help would end with kExitUsage. For these
    // app.exit prints the text and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Here jsonOutput() holds what wantsJson found or, under parseOnly, whatever the process
        // had set before.
        if (jsonOutput())
            return fail(kExitUsage, e.what());
        // Called for its message. The number it returns is CLI11's own error code and is dropped,
        // so that a script sees kExitUsage.
        app.exit(e);
        return kExitUsage;
    }
    // kExitOk here means that the parser took the words. The checks further down, such as the
    // count of send's sources or test-page's missing PAGE, belong to a real run.
    if (parseOnly)
        return kExitOk;
    // discover has a --json of its own, for its list of printers.
    setJsonOutput(common.json);
    // Called on each real run, also without --log, because runWords can bring more than one
    // command through here in a process.
    setTrafficLog(common.log);
    // Tested before any command starts, so no job byte has reached standard output when the error
    // is printed there as JSON.
    if (port.output && *port.output == "-" && common.json)
        return fail(kExitUsage, "--output - and --json both want standard output: give --output a file");

    // Stays as it is when no branch below matches. That is the case for fleet when it arrives
    // through runWords, since main's shortcut is not on that path.
    int code = kExitUsage;
    if (*send) {
        // Each source that was given adds 1. "send job.bin --text hi" makes 1 + 0 + 1 = 2 and is
        // refused, as is 0; "send -" makes 1.
        const int given = !sendOptions.file.empty() + !!sendOptions.hex + !!sendOptions.text;
        if (given != 1)
            code = fail(kExitUsage, "send takes one of FILE, --hex or --text");
        else if (sendOptions.codePage && !sendOptions.text)
            code = fail(kExitUsage, "--code-page goes with --text");
        else
            code = runSend(port, sendOptions);
    } else if (*define) {
        code = runLogoDefine(port, d);
    } else if (*print) {
        // at() cannot throw here, because the parser let through only words that are keys:
        // "double-height" becomes 2.
        code = runLogoPrint(port, imageNumber, kSizes.at(size));
    } else if (*printImage) {
        code = runPrintImage(port, imagePath, imageOptions);
    } else if (*barcode) {
        code = runBarcode(port, barcodeType, barcodeData, barcodeOptions);
    } else if (*qr) {
        code = runQr(port, qrData, qrSize, qrLevel);
    } else if (*status) {
        // Without --watch runStatus gets no interval, even if --interval was given.
        code = runStatus(port, timeoutMs, common.json, watch ? std::optional<double>(interval) : std::nullopt);
    } else if (*drawer) {
        code = runDrawer(port, drawerNumber);
    } else if (*cut) {
        code = runCut(port, fullCut, feed);
    } else if (*testPage) {
        // Tested before the empty page, so the list needs no PAGE. If a page is named as well, the
        // list is shown and the page is not printed.
        if (pageOptions.codePage && *pageOptions.codePage == "list")
            code = runCodePageList(model);
        else if (page.empty())
            code = fail(kExitUsage, "test-page needs PAGE (one of the pages --help lists)");
        else {
            // Done only on the way to runTestPage; the list above needs nothing but model. 576
            // dots set dots576, and 512 leaves it false.
            pageOptions.model = model;
            pageOptions.font8x16 = font == "8x16";
            pageOptions.dots576 = dots == 576;
            code = runTestPage(port, page, pageOptions);
        }
    } else if (*ports) {
        code = runPorts(common.json);
    } else if (*render) {
        code = runRender(jobs, outDir);
    } else if (*discover) {
        code = runDiscover(disc);
    } else if (*monitor) {
        // Gets runWords so that it can run commands through this same parser. A nested call builds
        // its own App and option variables, so it does not overwrite mon or common.
        code = runMonitor(mon, runWords);
    }
    // Every command prints one JSON document under --json, even one with nothing else to say.
    if (jsonOutput() && !reported())
        reportDocument(JsonObject().flag("ok", code == kExitOk).number("exit", code).str());
    // Returned and not passed to exit(), because the caller may be runWords inside a command that
    // goes on afterwards.
    return code;
}

// Runs a command given as words, without a new process. The words {"cut", "--full"} become argc 3
// with "qz" in front, as qzMain reads from argv[1] on. No words at all end as a missing command,
// with kExitUsage.
int runWords(const std::vector<std::string> &words, bool parseOnly) {
    std::vector<std::string> all{"qz"};
    all.insert(all.end(), words.begin(), words.end());
    // Holds pointers into the strings of all, so they are taken only once that vector is complete;
    // adding to it later could move the strings and leave the pointers dangling.
    std::vector<char *> argv;
    for (std::string &w : all)
        argv.push_back(w.data());
    // Ends the array with a null pointer, as main's argv does. It is not counted: argc comes from
    // all, not from argv.
    argv.push_back(nullptr);
    return qzMain(static_cast<int>(all.size()), argv.data(), parseOnly);
}

} // namespace

// Chooses between two ways in: fleet, which takes its words unparsed, and qzMain for everything
// else. Both come after the length check.
int main(int argc, char **argv) {
    // The environment value is checked too, since it becomes the port when --port is missing.
    // getenv gives null when the variable is not set.
    if (auto tooLong = commandLineTooLong(argc, argv, std::getenv("QZ_PORT"))) {
        // qzMain has not run yet, so the report form has to be set here for this one error.
        setJsonOutput(wantsJson(argc, argv));
        return fail(kExitUsage, *tooLong);
    }
    // Only the first word counts. "qz fleet list.txt cut --full" hands on {"list.txt", "cut",
    // "--full"}; with nothing after fleet the list is empty.
    if (argc > 1 && std::string(argv[1]) == "fleet")
        return runFleetCommand(std::vector<std::string>(argv + 2, argv + argc), runWords);
    // A real run: its result becomes the exit status of the process.
    return qzMain(argc, argv, false);
}
