// qz-virtual-printer: a virtual ESC/POS receipt printer.
//   render JOB... -o DIR   interprets job files ("-": standard input) and writes one PNG per cut
//                          and DIR/events.jsonl
#include "render.h"

#include <CLI/CLI.hpp>
#include <cstdio>

int main(int argc, char **argv) {
    CLI::App app{"qz-virtual-printer: a virtual ESC/POS receipt printer (203 dpi)"};
    app.require_subcommand(1);

    auto *render = app.add_subcommand("render", "Print job files offline: one PNG per cut in DIR, events in "
                                                "DIR/events.jsonl");
    std::vector<std::string> jobs;
    std::string outDir;
    int paper = 576;
    render->add_option("JOB", jobs, "Job files, read in order through one printer; - reads standard input")
        ->required();
    render->add_option("-o,--output", outDir, "Folder for page-0001.png... and events.jsonl")->required();
    render->add_option("--paper", paper, "Dots per line of the head: 384 (58 mm), 512 or 576 (80 mm)")
        ->check(CLI::IsMember({384, 512, 576}))
        ->capture_default_str();

    CLI11_PARSE(app, argc, argv);

    vp::PrinterConfig config;
    config.paperDots = paper;
    const vp::RenderResult r = vp::renderJobs(jobs, outDir, config);
    std::printf("%d page(s), %lld event(s) in %s\n", r.pages, r.events, outDir.c_str());
    if (!r.error.empty()) {
        std::fprintf(stderr, "qz-virtual-printer: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}
