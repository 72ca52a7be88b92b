// The subcommands of qz. Each returns the process's exit code (exit_codes.h).
#pragma once

#include "common.h"
#include "custom_jobs.h"
#include "fleet_runner.h"
#include "printer_status.h"
#include "test_pages.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qzcli {

struct SendOptions {
    std::string file;                    // FILE or - (standard input)
    std::optional<std::string> hex;      // --hex "1b 40 ..."
    std::optional<std::string> text;     // --text "Hello\n"
    std::optional<std::string> codePage; // --code-page with --text: ESC t n first
};
int runSend(const PortOptions &o, const SendOptions &s);
int runDrawer(const PortOptions &o, int drawer);
int runCut(const PortOptions &o, bool full, std::optional<int> feedLines);

// How pictures are fitted to the printer (logo define and print-image).
struct PictureOptions {
    std::optional<std::string> dither;
    std::optional<int> threshold;
    std::optional<int> width; // dots across; default from --paper
    int paper = 80;           // mm: 58 -> 384 dots, 80 -> 576 dots
    bool noScale = false;     // PNG/JPEG: keep the picture's own width
    bool force = false;       // send a picture wider than the paper anyway
    std::optional<std::string> preview;
    bool dryRun = false;
};
struct LogoDefineOptions : PictureOptions {
    std::vector<std::string> images;
    std::int64_t nvCapacity = 256 * 1024; // bytes of NV memory; 0: unchecked
};
// The names --dither takes.
const std::vector<std::string> &ditherNames();
int runLogoDefine(const PortOptions &o, const LogoDefineOptions &d);
int runLogoPrint(const PortOptions &o, int n, int mode);
int runPrintImage(const PortOptions &o, const std::string &image, const PictureOptions &p);

int runBarcode(const PortOptions &o, const std::string &type, const std::string &data, const BarcodeOptions &b);
int runQr(const PortOptions &o, const std::string &data, int moduleSize, const std::string &errorCorrection);

int runTestPage(const PortOptions &o, const std::string &page, const TestPageOptions &t);
// The code pages of a model and the character sets, as --code-page and --charset take them.
int runCodePageList(const std::string &model);
// The models test-page --model takes.
const std::vector<std::string> &modelNames();

int runStatus(const PortOptions &o, int timeoutMs, bool json, std::optional<double> watchInterval);
// Called by `status` with the bytes it read, before they are printed: how `qz fleet` and
// `qz monitor` get them from their child processes.
void setStatusObserver(std::function<void(const StatusBytes &)> observer);
int runPorts(bool json);
// Runs a qz command line (its words, without the program's name) in this process: what a
// printer's child process does for `qz fleet` and `qz monitor`. parseOnly: check the words only.
using CommandLine = std::function<int(const std::vector<std::string> &words, bool parseOnly)>;

// The printers of an inventory file chosen by --only and --tag (fleet and monitor alike);
// nothing when the file or the choice is bad, with the reason printed and exitCode set (3 a bad
// inventory, 2 a choice that names no printer).
std::optional<std::vector<InventoryPrinter>> chosenPrinters(const std::string &inventory,
                                                            const std::vector<std::string> &only,
                                                            const std::vector<std::string> &tags, int &exitCode);

// qz fleet (the words after "fleet"), qz discover, qz monitor.
int runFleetCommand(const std::vector<std::string> &words, const CommandLine &qz);

// What a fleet or monitor child runs for a printer: the command with the printer's --port (and
// --baud from its baud key); a status command also prints its record for the parent. A TCP port
// where nobody listens fails at once (exit 1).
PrinterJob printerJob(const std::vector<std::string> &command, const CommandLine &qz);

// `status` with at most its time-out, on printers whose ports are all IPv4 TCP addresses: the
// targets to ask them from this process (runFleetStatusSweep), and timeoutMs set; nothing when a
// child per printer must run the command (other options, serial or USB ports, host names
// without an IPv4 address, or a status that could outlast run.maxTimeMs).
std::optional<std::vector<SweepTarget>> sweepTargets(const std::vector<std::string> &command,
                                                     const std::vector<InventoryPrinter> &printers,
                                                     const FleetRunOptions &run, int &timeoutMs);

struct DiscoverOptions {
    std::string range;     // CIDR: 192.168.1.0/24, or one address
    int port = 9100;
    int connectMs = 500;   // a connection not made by then: nobody there
    int answerMs = 1000;   // a printer's answer to DLE EOT 1 not there by then: not a printer
    int parallel = 256;    // addresses tried at once
    bool force = false;    // a range larger than /16
    bool json = false;
    std::string output;    // an inventory file of the printers found
};
int runDiscover(const DiscoverOptions &o);

struct MonitorOptions {
    std::string inventory;
    std::string listen = "127.0.0.1:9464";
    std::string interval = "30s";
    std::vector<std::string> only, tags;
    int parallel = 32;
    int timeoutMs = 1000; // each status answer
};
int runMonitor(const MonitorOptions &o, const CommandLine &qz);

int runRender(const std::vector<std::string> &jobs, const std::string &outDir);

} // namespace qzcli
