#pragma once
// Offline rendering: job files (or standard input) through one printer, one PNG per cut in an
// output folder, numbered in order, and the events beside them in events.jsonl.
#include "interpreter.h"

#include <string>
#include <vector>

namespace vp {

struct RenderResult {
    int pages = 0;
    long long events = 0;
    std::string error; // empty when everything was read and written
};

// Paths are read in order through one printer ("-" is standard input); a definition in one file
// is printed by the next.
RenderResult renderJobs(const std::vector<std::string> &jobs, const std::string &outDir,
                        const PrinterConfig &config);

// The page file name of page n (1-based): page-0001.png.
std::string pageFileName(int n);

} // namespace vp
