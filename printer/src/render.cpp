#include "render.h"

#include "png_out.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vp {

std::string pageFileName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.png", n);
    return name;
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
    long long offset = (long long)printer.offset();
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        events.emit("received", {{"source", path}, {"bytes", (long long)got}, {"offset", offset}});
        printer.feed(chunk.data(), got);
        offset += (long long)got;
    }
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
    for (const auto &e : std::filesystem::directory_iterator(outDir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("page-", 0) == 0 && e.path().extension() == ".png")
            std::filesystem::remove(e.path(), ec);
    }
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
    out.page = [&](const Dots &page, const std::string &) {
        ++result.pages;
        const std::string file = (std::filesystem::path(outDir) / pageFileName(result.pages)).string();
        std::string err;
        if (!writePng(page, file, err)) {
            events.emit("error", {{"message", err}});
            if (result.error.empty())
                result.error = err;
        }
    };
    Interpreter printer(config, glyphs, events, out);
    for (const auto &job : jobs) {
        std::string err;
        if (!feedFile(printer, events, job, err) && result.error.empty())
            result.error = err;
    }
    printer.finish();
    log.flush();
    if (!log && result.error.empty())
        result.error = "cannot write " + eventsPath;
    result.events = events.count();
    return result;
}

} // namespace vp
