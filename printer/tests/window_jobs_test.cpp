// Every job the window builds, printed by the program (qz-virtual-printer render) and read back:
// 1D barcodes and the QR code with zbarimg, PDF417 with zxing-cpp, receipts, page mode, NV
// prints and drawer kicks from the pages and the event log.
#include "jobs/barcode_jobs.h"
#include "jobs/drawer_jobs.h"
#include "jobs/nv_jobs.h"
#include "jobs/page_mode_jobs.h"
#include "jobs/receipt_jobs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace jobs;

// ESC t 0 ESC R 0: what the output dispatcher puts in front of every job.
const Bytes kPrefix("\x1bt\x00\x1bR\x00", 6);

// Five 32 x 16 dot NV images, each with a different stripe, as a define would leave them.
Bytes fiveLogos() {
    // The lengths are passed explicitly because the blocks contain zero bytes, where a plain C
    // string would end. The header is FS q with a count of 5, so the loop has to append exactly
    // five images.
    Bytes q("\x1cq\x05", 3);
    for (int i = 0; i < 5; ++i) {
        // Size as two little-endian words: 4 bytes across and 2 bytes down, so 4 * 8 = 32 columns
        // of 2 * 8 = 16 dots. The printer then expects 32 * 2 = 64 data bytes, which the inner
        // loop supplies.
        q += Bytes("\x04\x00\x02\x00", 4);
        // One column per step, 2 bytes each. Image i inks the columns whose remainder by 5 is i:
        // image 0 has columns 0, 5, ... 30, image 4 has 4, 9, ... 29.
        for (int x = 0; x < 32; ++x)
            q += Bytes(2, char(x % 5 == i ? 0xff : 0x00));
    }
    return q;
}

// Returns what the command wrote to standard output. The exit status is dropped, so a command that
// cannot run looks the same as one that prints nothing.
std::string run(const std::string &command) {
    std::string out;
    if (std::FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// exitCode is the raw result of std::system, so only a comparison with 0 is meaningful; events
// holds the whole log as one string, empty when there is no log to read.
struct Rendered {
    int exitCode = -1;
    std::vector<std::string> pages;
    std::string events;
};

// gtest builds a new fixture for each test, so the directory is created and removed around every
// one. The process id in its name keeps test processes running at the same time apart; within one
// test, each render needs its own name.
class WindowJobs : public ::testing::Test {
protected:
    WindowJobs() : m_dir(fs::temp_directory_path() / ("qzvp_window_" + std::to_string(::getpid()))) {
        fs::create_directories(m_dir);
    }
    ~WindowJobs() override {
        // With an error_code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    Rendered render(const std::string &name, const Bytes &job) {
        const fs::path file = m_dir / (name + ".bin"), out = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the job is completely on
        // disk before the program starts.
        std::ofstream(file, std::ios::binary).write(job.data(), std::streamsize(job.size()));
        Rendered r;
        r.exitCode = std::system((std::string(QZVP_PROGRAM) + " render '" + file.string() + "' -o '" +
                                  out.string() + "' > /dev/null")
                                     .c_str());
        // The iterator throws if the output directory does not exist, so the program has to create
        // it even for a job that prints no page.
        for (const auto &e : fs::directory_iterator(out))
            if (e.path().extension() == ".png")
                r.pages.push_back(e.path().string());
        // Directory order is unspecified; sorting makes pages[0] the first page by file name.
        std::sort(r.pages.begin(), r.pages.end());
        std::ifstream ev(out / "events.jsonl");
        std::stringstream ss;
        ss << ev.rdbuf();
        r.events = ss.str();
        return r;
    }

    // Collects the codes of all pages in a set, so neither reading order nor repeats matter. Lines
    // are split at \n only, which lets data with a \r inside, such as CODE\r93, come through
    // whole.
    static std::set<std::string> zbar(const Rendered &r) {
        std::set<std::string> found;
        for (const auto &p : r.pages) {
            std::stringstream lines(run("zbarimg --raw -q '" + p + "' 2>/dev/null"));
            for (std::string l; std::getline(lines, l);)
                if (!l.empty())
                    found.insert(l);
        }
        return found;
    }

    // Joins the texts of several symbols with '|', and print adds a newline: one symbol reads
    // "5769V6957K\n", none gives just "\n".
    static std::string zxingPdf417(const std::string &png) {
        return run(
            "/usr/bin/python3 -c \"import sys, zxingcpp; from PIL import Image; "
            "print('|'.join(r.text for r in zxingcpp.read_barcodes(Image.open(sys.argv[1]).convert('L')) "
            "if 'PDF417' in str(r.format)))\" '" +
            png + "'");
    }

    // Plain text matching, so a piece must follow the log's exact key order and spacing.
    static int count(const std::string &events, const std::string &piece) {
        int n = 0;
        for (std::size_t at = events.find(piece); at != std::string::npos; at = events.find(piece, at + 1))
            ++n;
        return n;
    }

    // The date and time are fixed so that the job does not change with the clock.
    Receipt::Input receiptInput() const {
        Receipt::Input in;
        in.model = "QZ4100";
        in.cpl = 42;
        in.text1 = Receipt::previewText(42);
        in.now = DateTime{2026, 12, 16, 17, 0, 0};
        return in;
    }

    fs::path m_dir;
};

// name serves as the job's file name, the output directory and the gtest case name, so it must be
// unique and hold only letters, digits or underscores.
struct BarcodePage {
    const char *name;
    Bytes (*build)();
    std::set<std::string> data;
};
// gtest finds this by argument-dependent lookup and shows the name in failures instead of the
// object's raw bytes.
void PrintTo(const BarcodePage &p, std::ostream *os) {
    *os << p.name;
}

class BarcodePages : public WindowJobs, public ::testing::WithParamInterface<BarcodePage> {};

TEST_P(BarcodePages, ZbarReadsExactlyTheData) {
    const Rendered r = render(GetParam().name, kPrefix + GetParam().build());
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.pages.size(), 1u) << r.events;
    // Equality of sets: an extra or misread code fails the test just as a missing one does.
    EXPECT_EQ(zbar(r), GetParam().data) << r.events;
}

INSTANTIATE_TEST_SUITE_P(
    Window, BarcodePages,
    ::testing::Values(BarcodePage{"code39",
                                  Barcode::code39Page,
                                  {"4710416273665", "12345670", "10104OL008950042121", "M123456B",
                                   "VPR2100145A", "123456789012"}},
                      // Only data that starts with a code set prints; in code set C each byte is two digits.
                      BarcodePage{"code128",
                                  Barcode::code128Page,
                                  {"930110040062088000", "575148494948485248485450485656484848"}},
                      BarcodePage{"code93",
                                  Barcode::code93Page,
                                  {"SLF01S0003200", "SLF01S00032007", "SLF01S000320071", "SLF01S0003200712",
                                   "SLF01S0003200712260", "SLF01S000320071226000", "SLF01S00032007122600000",
                                   "SLF01S003200071226000000", "SLF01S0032000712260000001", "CODE\r93"}},
                      BarcodePage{"ean13", Barcode::ean13Page, {"9120000106012"}},
                      BarcodePage{"qr", Barcode::qrJob, {"Dravonix Vesk Series 2D-QRcode"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowJobs, Pdf417ReadsBackWithZxingAndRecordsTheRefusedSizes) {
    const Rendered r = render("pdf417", kPrefix + Barcode::pdf417Job());
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(zxingPdf417(r.pages[0]), "5769V6957K\n");
    EXPECT_EQ(count(r.events, "\"ignored_parameter\",\"command\":\"GS ( k PDF417 module width\",\"value\":1"),
              1);
    EXPECT_EQ(count(r.events, "\"ignored_parameter\",\"command\":\"GS ( k PDF417 row height\",\"value\":1"),
              1);
}

TEST_F(WindowJobs, ReceiptsPrintTheirLogosAfterADefinition) {
    const Receipt::Input in = receiptInput();
    // The prefix appears twice because the definition and the receipt stand for two separate jobs,
    // each with its own.
    const Rendered plain = render("receipt", kPrefix + fiveLogos() + kPrefix + Receipt::receiptJob(in));
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.pages.size(), 1u);
    EXPECT_EQ(count(plain.events, "\"nv_define\""), 1);
    EXPECT_EQ(count(plain.events, "\"refused\""), 0) << plain.events;
    EXPECT_EQ(count(plain.events, "\"cut\",\"mode\":\"partial\",\"page\":1"), 1) << plain.events;

    const Rendered pre = render("prelogo", kPrefix + fiveLogos() + kPrefix + Receipt::preLogoJob(in));
    ASSERT_EQ(pre.exitCode, 0);
    EXPECT_EQ(count(pre.events, "\"refused\""), 0) << pre.events;
    EXPECT_EQ(count(pre.events, "\"cut\",\"mode\":\"full\",\"page\":1"), 1) << pre.events;

    // The same receipt without the definition: each of its five logo prints must leave one
    // message.
    const Rendered missing = render("nologo", kPrefix + Receipt::receiptJob(in));
    EXPECT_EQ(count(missing.events, "is not defined"), 5) << "FS p 1..5 without a definition";
}

TEST_F(WindowJobs, PageModePrintsAndNvPrintAndDrawerKicks) {
    PageMode::Input in;
    in.model = "QZ4100";
    in.cpl = 42;
    in.text1 = Receipt::previewText(42);
    in.now = DateTime{2026, 12, 16, 17, 0, 0};
    // job() returns something to dereference, so it has to hold a value for both indexes.
    for (int index : {0, 1}) {
        const Rendered r = render("page" + std::to_string(index),
                                  kPrefix + fiveLogos() + kPrefix + *PageMode::job(index, in));
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.pages.size(), 1u) << r.events;
        EXPECT_EQ(count(r.events, "\"refused\""), 0) << r.events;
    }
    // Image 5 is the last one fiveLogos defines; numbering starts at 1.
    const Rendered nv = render("nvprint", kPrefix + fiveLogos() + kPrefix + nvimage::printJob(5));
    EXPECT_EQ(count(nv.events, "\"refused\""), 0) << nv.events;
    EXPECT_EQ(nv.pages.size(), 1u);

    // Drawer 1 must pulse pin 2 and drawer 2 pin 5.
    const Rendered kick1 = render("drawer1", kPrefix + Drawer::kickJob(1));
    const Rendered kick2 = render("drawer2", kPrefix + Drawer::kickJob(2));
    EXPECT_EQ(count(kick1.events, "\"drawer_kick\",\"pin\":2,\"on_ms\":200,\"off_ms\":200"), 1)
        << kick1.events;
    EXPECT_EQ(count(kick2.events, "\"drawer_kick\",\"pin\":5,\"on_ms\":200,\"off_ms\":200"), 1)
        << kick2.events;
    EXPECT_TRUE(kick1.pages.empty());
}

} // namespace
