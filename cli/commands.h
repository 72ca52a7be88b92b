// The subcommands of qz. Each returns the process's exit code (exit_codes.h).
#pragma once

#include "common.h"
#include "custom_jobs.h"
#include "test_pages.h"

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
int runPorts(bool json);
int runRender(const std::vector<std::string> &jobs, const std::string &outDir);

} // namespace qzcli
