// Running the qz program as a technician does (its own folder, standard input from a string,
// standard output and error captured), and writing and reading back PNG files.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <spng.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qz::testing {

struct Outcome {
    int exit = -1;
    std::string out, err;
};

// Runs qz with args in folder cwd; stdin from `input`, stdout and stderr captured; env holds
// extra variables.
inline Outcome runQz(const std::vector<std::string> &args, const std::string &cwd,
                     const std::string &input = {}, const std::map<std::string, std::string> &env = {}) {
    const std::string in = cwd + "/.stdin", out = cwd + "/.stdout", err = cwd + "/.stderr";
    std::ofstream(in, std::ios::binary) << input;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::chdir(cwd.c_str());
        ::dup2(::open(in.c_str(), O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        for (const auto &[k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        ::setenv("QZ4100_LOG", "/nonexistent/qzdll.log", 1);
        std::vector<std::string> all{QZ_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        execProgram(all);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

// A PNG's pixels as dots: 1 where the pixel is dark (luminance below 128), row by row.
struct PngDots {
    int width = 0, height = 0;
    std::vector<std::uint8_t> dots;
    bool at(int x, int y) const { return dots[static_cast<std::size_t>(y) * width + x] != 0; }
    // Rows of '#' and '.' of the area (x, y, w, h): readable in a failure message.
    std::string art(int x0, int y0, int w, int h) const {
        std::string s;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x)
                s += x < width && y < height && at(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    // The smallest area holding every dark pixel (right < left when there is none).
    struct Box {
        int left, top, right, bottom;
    };
    Box inkBox() const {
        Box b{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y)) {
                    b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                }
        return b;
    }
    int ink() const {
        int n = 0;
        for (auto d : dots)
            n += d;
        return n;
    }
};

// Rows of '#' and '.' of a w x h picture, to compare with PngDots::art.
inline std::string artOf(int w, int h, const std::function<bool(int x, int y)> &dot) {
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            s += dot(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

inline std::optional<PngDots> readPngDots(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    spng_ctx *ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, f);
    spng_ihdr ihdr{};
    std::size_t size = 0;
    std::vector<std::uint8_t> rgba;
    bool ok = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        rgba.resize(size);
        ok = spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(ctx);
    std::fclose(f);
    if (!ok)
        return std::nullopt;
    PngDots p;
    p.width = static_cast<int>(ihdr.width);
    p.height = static_cast<int>(ihdr.height);
    p.dots.resize(static_cast<std::size_t>(p.width) * p.height);
    for (std::size_t i = 0; i < p.dots.size(); ++i) {
        const std::uint8_t *px = &rgba[4 * i];
        p.dots[i] = (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000 < 128 ? 1 : 0;
    }
    return p;
}

using Grey = std::function<int(int x, int y)>; // 0 black .. 255 white

// An 8-bit RGB PNG of the grey picture, written by libspng.
inline bool writePng(const std::string &path, int w, int h, const Grey &grey) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), 3, static_cast<std::uint8_t>(grey(x, y)));
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_file(ctx, f);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(w);
    ihdr.height = static_cast<std::uint32_t>(h);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    const bool ok = spng_set_ihdr(ctx, &ihdr) == 0 &&
                    spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(ctx);
    return std::fclose(f) == 0 && ok;
}

class CliTest : public ::testing::Test {
protected:
    Outcome qz(const std::vector<std::string> &args, const std::string &input = {}) {
        return runQz(args, dir.path(), input);
    }
    // An empty file to use as the port.
    std::string port(const std::string &name = "port.bin") { return dir.touch(name); }
    std::string contents(const std::string &path) { return readFile(path); }

    TempDir dir;
};

} // namespace qz::testing
