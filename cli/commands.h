// The subcommands of qz. Each returns the process's exit code (exit_codes.h).
#pragma once

#include "common.h"
#include "test_pages.h"

#include <optional>
#include <string>
#include <vector>

namespace qzcli {

int runSend(const PortOptions &o, const std::string &file);
int runDrawer(const PortOptions &o, int drawer);
int runCut(const PortOptions &o, bool full, std::optional<int> feedLines);

struct LogoDefineOptions {
    std::vector<std::string> images;
    std::optional<std::string> dither;
    std::optional<int> threshold;
    std::optional<int> width;
    std::optional<std::string> preview;
    bool dryRun = false;
};
// The names --dither takes.
const std::vector<std::string> &ditherNames();
int runLogoDefine(const PortOptions &o, const LogoDefineOptions &d);
int runLogoPrint(const PortOptions &o, int n, int mode);

int runTestPage(const PortOptions &o, const std::string &page, const TestPageOptions &t);

int runStatus(const PortOptions &o, int timeoutMs, bool json);
int runPorts(bool json);
int runRender(const std::vector<std::string> &jobs, const std::string &outDir);

} // namespace qzcli
