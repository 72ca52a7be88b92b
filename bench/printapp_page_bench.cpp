// The printer application's work on one receipt page against the dithering alone, both timed in
// this run: an 80 mm page of 576 x 8000 grey rows (1 m at 203 dpi) through the driver's page
// encoder (the library's row ditherer, white-row trimming and feeds, GS v 0 bands, the bytes
// handed to a sink that counts them), and the same rows through qzDitherRow only. Best of N
// interleaved runs; prints both times and their ratio (goal at most 1.3).
// Then the memory: the peak resident size of a child that encodes a 1 m page and of one that
// encodes a 3 m page, and their difference (goal at most 2 MB: one band is kept, not the page).
// Usage: printapp_page_bench [runs]
#include "receipt_encoder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kWidth = 576;

// 64 distinct rows of a receipt-like page: text-like black bars, grey photo-like gradients and
// noise, and white rows between them; row y of the page is row y % 64.
std::vector<std::uint8_t> sourceRows() {
    std::vector<std::uint8_t> rows(64 * std::size_t(kWidth), 255);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint8_t &p = rows[std::size_t(y) * kWidth + x];
            if (y < 24)
                p = (x / 6) % 3 == 0 && y % 12 < 9 ? 0 : 255; // text lines
            else if (y < 56)
                p = std::uint8_t((x * 255 / kWidth + (noise >> 27)) % 256); // photo
        }
    return rows;
}

double encodePage(const std::vector<std::uint8_t> &rows, std::uint32_t height, std::size_t &bytes) {
    bytes = 0;
    const auto start = Clock::now();
    qzapp::ReceiptOptions options;
    qzapp::ReceiptEncoder encoder(kWidth, options, [&bytes](const std::uint8_t *, std::size_t n) {
        bytes += n;
        return true;
    });
    encoder.startJob();
    encoder.startPage(kWidth, {QZ_DITHER_FLOYD_STEINBERG, -1});
    for (std::uint32_t y = 0; y < height; ++y)
        encoder.addRow(rows.data() + std::size_t(y % 64) * kWidth);
    encoder.endPage();
    encoder.endJob();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ditherOnly(const std::vector<std::uint8_t> &rows, std::uint32_t height, std::uint8_t &check) {
    const auto start = Clock::now();
    qz_dither_stream *s = nullptr;
    qzDitherOpen(int(kWidth), QZ_DITHER_FLOYD_STEINBERG, -1, &s);
    std::uint8_t dots[kWidth / 8];
    for (std::uint32_t y = 0; y < height; ++y) {
        qzDitherRow(s, rows.data() + std::size_t(y % 64) * kWidth, dots);
        check ^= dots[y % (kWidth / 8)];
    }
    qzDitherClose(s);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident size in KiB of a child that encodes one page of `height` rows.
long peakKiB(const std::vector<std::uint8_t> &rows, std::uint32_t height) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::size_t bytes = 0;
        encodePage(rows, height, bytes);
        _exit(bytes > 0 ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::vector<std::uint8_t> rows = sourceRows();
    double bestEncode = 1e9, bestDither = 1e9;
    std::size_t bytes = 0;
    std::uint8_t check = 0;
    for (int i = 0; i < runs; ++i) {
        bestDither = std::min(bestDither, ditherOnly(rows, 8000, check));
        bestEncode = std::min(bestEncode, encodePage(rows, 8000, bytes));
    }
    std::printf("576 x 8000 page, best of %d: driver %.2f ms (%zu bytes out), dithering alone %.2f ms: ratio %.2f "
                "(goal <= 1.3)%s\n",
                runs, bestEncode * 1e3, bytes, bestDither * 1e3, bestEncode / bestDither, check == 0x100 ? "!" : "");
    const long one = peakKiB(rows, 8000), three = peakKiB(rows, 24000);
    std::printf("peak resident size: 1 m page %ld KiB, 3 m page %ld KiB: %ld KiB more (goal <= 2048)\n", one, three,
                three - one);
    return 0;
}
