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

const std::map<std::string, int> kSizes{
    {"normal", 0}, {"double-width", 1}, {"double-height", 2}, {"quadruple", 3}};

} // namespace

int main(int argc, char **argv) {
    if (auto tooLong = commandLineTooLong(argc, argv, std::getenv("QZ_PORT"))) {
        std::fprintf(stderr, "qz: %s\n", tooLong->c_str());
        return kExitUsage;
    }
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
        pageOptions.model = QString::fromStdString(model);
        pageOptions.font8x16 = font == "8x16";
        pageOptions.dots576 = dots == 576;
        return runTestPage(port, page, pageOptions);
    }
    if (*ports)
        return runPorts(portsJson);
    if (*render)
        return runRender(jobs, outDir);
    return kExitUsage;
}
