/*
 * Renders print jobs offline into a folder. renderJobs clears out old page files, opens the event
 * log and then feeds each job in chunks to a single Interpreter, so printer state carries over
 * from job to job. Finished pages come back through the page callback, which encodes the dots,
 * fetches the page's text from the interpreter and hands both to writePage. Failures don't stop
 * the run: the first one is kept in the result, and the loop goes on with the next page or job.
 */
#include "render.h"

#include "png_out.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

namespace vp {

// The number is padded to at least four digits, not cut to four: 7 gives page-0007.png and 12345
// gives page-12345.png. Even the longest int fits in the buffer.
std::string pageFileName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.png", n);
    return name;
}

bool writePage(const std::vector<std::uint8_t> &png, const std::string &text, const std::string &dir, int n,
               std::string &error) {
    const std::filesystem::path path = std::filesystem::path(dir) / pageFileName(n);
    // An empty buffer counts as a failed encoding. It is checked before any file is opened, so
    // such a page leaves neither a picture nor a text file.
    if (png.empty()) {
        error = "cannot encode page " + std::to_string(n);
        return false;
    }
    // Both files go through the same write and check, the picture first, so when the picture fails
    // the text is not attempted. The views only borrow png and text, which outlive the loop.
    for (const auto &[file, bytes] : {std::pair{path, std::string_view(reinterpret_cast<const char *>(png.data()),
                                                                         png.size())},
                                      std::pair{std::filesystem::path(path).replace_extension(".txt"),
                                                std::string_view(text)}}) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closing flushes what is still buffered, so a full disk may show up only here. Testing
        // the stream before the close would miss that.
        out.close();
        if (!out) {
            error = "cannot write " + file.string();
            return false;
        }
    }
    return true;
}

void removePages(const std::string &dir) {
    std::error_code ec;
    // With an error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception.
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // Both the prefix and the extension must match, so events.jsonl and unrelated files in the
        // folder stay.
        if (name.rfind("page-", 0) == 0 && (e.path().extension() == ".png" || e.path().extension() == ".txt"))
            std::filesystem::remove(e.path(), ec);
    }
}

namespace {

// Reads a job in pieces, so a job of any length passes through a bounded buffer.
bool feedFile(Interpreter &printer, EventSink &events, const std::string &path, std::string &error) {
    std::FILE *f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        events.emit("error", {{"source", path}, {"message", error}});
        return false;
    }
    std::vector<std::uint8_t> chunk(1 << 16);
    std::size_t got;
    // Starts from what the printer has already consumed, so offsets run on across jobs: if the
    // printer stands at 100 bytes, the first chunk of the next job is reported at offset 100.
    long long offset = (long long)printer.offset();
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        // Emitted before the feed, so that in the log a chunk comes ahead of the events its bytes
        // cause.
        events.emit("received", {{"source", path}, {"bytes", (long long)got}, {"offset", offset}});
        printer.feed(chunk.data(), got);
        offset += (long long)got;
    }
    // fread returns 0 both at the end and on a failure; only ferror tells them apart, and it must
    // be asked before the file is closed.
    const bool bad = std::ferror(f);
    if (f != stdin)
        std::fclose(f);
    if (bad) {
        error = "error reading " + path;
        events.emit("error", {{"source", path}, {"message", error}});
        return false;
    }
    return true;
}

} // namespace

RenderResult renderJobs(const std::vector<std::string> &jobs, const std::string &outDir,
                        const PrinterConfig &config) {
    RenderResult result;
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    // Pages of an earlier run in the same folder would read as pages of this one.
    removePages(outDir);
    const std::string eventsPath = (std::filesystem::path(outDir) / "events.jsonl").string();
    std::ofstream log(eventsPath, std::ios::trunc);
    if (!log) {
        result.error = "cannot write " + eventsPath;
        return result;
    }
    EventSink events([&log](const std::string &line) { log << line << '\n'; });
    GlyphCache glyphs;
    if (!glyphs.ok())
        events.emit("error", {{"message", glyphs.error()}});
    PrinterOutputs out;
    // The page callback needs the interpreter, but the interpreter is built from the outputs that
    // hold the callback. This pointer breaks the circle; it must be set before the first byte is
    // fed.
    const Interpreter *printing = nullptr;
    out.page = [&](const Dots &page, const std::string &) {
        // Counted before writing, so a page that fails still uses up its number and later pages
        // keep theirs.
        ++result.pages;
        std::string err;
        if (!writePage(encodePng(page), printing->pageText(), outDir, result.pages, err)) {
            events.emit("error", {{"message", err}});
            if (result.error.empty())
                result.error = err;
        }
    };
    Interpreter printer(config, glyphs, events, out);
    printing = &printer;
    for (const auto &job : jobs) {
        std::string err;
        if (!feedFile(printer, events, job, err) && result.error.empty())
            result.error = err;
    }
    // Must come before the flush and the event count below, so that events raised while finishing
    // are included in both.
    printer.finish();
    log.flush();
    if (!log && result.error.empty())
        result.error = "cannot write " + eventsPath;
    result.events = events.count();
    return result;
}

} // namespace vp
