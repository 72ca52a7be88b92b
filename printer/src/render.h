#pragma once
// Offline rendering: job files (or standard input) through one printer, one PNG per cut in an
// output folder, numbered in order, with its text beside it, and the events in events.jsonl.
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
// Page n (its PNG file's bytes) as page-NNNN.png and its text as page-NNNN.txt in `dir`; false
// and `error` set when either cannot be written.
bool writePage(const std::vector<std::uint8_t> &png, const std::string &text, const std::string &dir, int n,
               std::string &error);
// Removes the page files (page-*.png, page-*.txt) an earlier run left in `dir`.
void removePages(const std::string &dir);

} // namespace vp
