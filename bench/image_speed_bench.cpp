// A colour PNG logo to a dithered FS q block: qzImageBlock (Floyd-Steinberg, 576 dots) against
// Pillow's Image.open(path).convert('1') (also Floyd-Steinberg) on the same file, both timed in
// the same run. The picture (576 x 576: colour gradients, a photo-like noisy region, black text)
// is made by Pillow and saved as PNG (Pillow's default settings); Python is started once and
// times its own repeats, so its start-up is not counted. Rounds of 5 repeats alternate between
// the two. Prints best and median times and the ratio Pillow / ours (goal >= 5).
// Usage: qz4100_image_speed_bench [rounds]
#include "qz4100.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *kScript = R"PY(
import random, sys, time
from PIL import Image, ImageDraw, ImageFont
path, repeats = sys.argv[1], int(sys.argv[2])
W = H = 576
im = Image.new("RGB", (W, H))
px = im.load()
for y in range(H):
    for x in range(W):
        px[x, y] = (x * 255 // (W - 1), y * 255 // (H - 1), (x + y) * 255 // (W + H - 2))
rnd = random.Random(4100)
for y in range(300, 560):
    for x in range(40, 330):
        v = max(0, min(255, 128 + int(60 * ((x - 185) / 145.0) * ((y - 430) / 130.0)) + rnd.randint(-50, 50)))
        px[x, y] = (max(0, min(255, v + rnd.randint(-20, 20))), v, max(0, min(255, v - 30 + rnd.randint(-20, 20))))
d = ImageDraw.Draw(im)
try:
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 44)
except OSError:
    font = ImageFont.load_default()
d.rectangle((20, 20, 556, 140), fill="white")
d.text((36, 40), "QZ 4100 LOGO", fill="black", font=font)
d.text((360, 320), "Receipt", fill="black", font=font)
im.save(path)
print("ready", flush=True)
for _ in sys.stdin:
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        Image.open(path).convert("1")
        times.append(time.perf_counter() - t)
    print(" ".join("%.6f" % (t * 1e3) for t in times), flush=True)
)PY";

// Python with its standard input and output on pipes: each line written starts one round of
// its repeats, each line read back holds that round's times.
class Python {
public:
    bool start(const std::vector<std::string> &args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            qz::testing::execProgram(args);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_to = ::fdopen(in[1], "w");
        m_from = ::fdopen(out[0], "r");
        return m_pid > 0 && m_to && m_from;
    }
    bool line(std::string &text) {
        char buf[65536];
        if (!std::fgets(buf, sizeof buf, m_from))
            return false;
        text = buf;
        return true;
    }
    void go() {
        std::fputs("go\n", m_to);
        std::fflush(m_to);
    }
    ~Python() {
        if (m_to)
            std::fclose(m_to); // end of input: the script ends
        if (m_from)
            std::fclose(m_from);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
    FILE *m_to = nullptr;
    FILE *m_from = nullptr;
};

struct Times {
    double best = 0, median = 0;
};

Times summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int repeats = 5;
    std::string folder = (std::filesystem::temp_directory_path() / "qz-image-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string script = folder + "/pillow.py", png = folder + "/logo.png";
    std::ofstream(script) << kScript;
    int status = 1;
    {
        Python python;
        std::string text;
        if (!python.start({"/usr/bin/python3", script, png, std::to_string(repeats)}) || !python.line(text) ||
            text != "ready\n") {
            std::fprintf(stderr, "Pillow did not start (/usr/bin/python3 with PIL needed)\n");
        } else {
            // Rounds alternate between Pillow and the library, so that load from elsewhere on
            // the machine falls on both alike.
            std::vector<char> block(1 << 20);
            std::vector<double> ours, pillow;
            std::int32_t bytes = 0;
            bool ok = true;
            for (int r = 0; r < rounds && ok; ++r) {
                python.go();
                ok = python.line(text);
                std::istringstream times(text);
                for (double ms; times >> ms;)
                    pillow.push_back(ms);
                for (int i = 0; i < repeats && ok; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    ok = qzImageBlock(png.c_str(), QZ_DITHER_FLOYD_STEINBERG, 576, -1, block.data(),
                                      std::int32_t(block.size()), &bytes) == QZ_IMAGE_OK;
                    const auto t1 = std::chrono::steady_clock::now();
                    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
            }
            if (!ok || pillow.size() != ours.size()) {
                std::fprintf(stderr, "a run failed\n");
            } else {
                const Times a = summary(ours), b = summary(pillow);
                std::printf("576 x 576 colour PNG (%ju bytes) to a Floyd-Steinberg FS q block of %d bytes, "
                            "%d rounds of %d\n",
                            std::uintmax_t(std::filesystem::file_size(png)), bytes, rounds, repeats);
                std::printf("qzImageBlock:                     best %8.3f ms, median %8.3f ms\n", a.best,
                            a.median);
                std::printf("Pillow open(path).convert('1'):   best %8.3f ms, median %8.3f ms\n", b.best,
                            b.median);
                std::printf("ratio Pillow / ours: best %.2f, median %.2f (goal >= 5)\n", b.best / a.best,
                            b.median / a.median);
                status = 0;
            }
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
