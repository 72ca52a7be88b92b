// The interpreter on its own: paper widths, pieces of any size, parameters out of range, hostile
// sizes refused without allocating them, unknown and cut-off commands, drawer kicks, the customer
// display, code pages, cuts and page mode.
#include "print_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The largest single allocation while `g_track` is set, to show that a size a command claims is
// never allocated before its bytes arrive.
static std::atomic<std::size_t> g_largest{0};
// Atomic, like the size above, because operator new can be called on whatever thread allocates.
// Tests switch it on just around the call they measure, so that allocations of the test framework
// and of the test's own strings don't count.
static std::atomic<bool> g_track{false};

// Replaces the global operator new for the whole test program, so allocations made inside the
// interpreter are seen too. It must not allocate with new itself, or it would call itself without
// end.
void *operator new(std::size_t n) {
    // The size is noted before the memory is asked for, so a huge request counts even when it then
    // fails.
    if (g_track && n > g_largest)
        g_largest = n;
    // malloc(0) may return null, which would look like a failure here; new must return a real
    // pointer even for zero bytes, so one byte is asked for instead.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    // Callers of new expect an exception, not a null pointer.
    throw std::bad_alloc();
}
// Must go together with the replacement above: memory that came from malloc has to be given back
// with free.
void operator delete(void *p) noexcept {
    std::free(p);
}
// The sized form, which the compiler may call when it knows the object's size. It has to release
// memory in the same way as the plain form.
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

using namespace vptest;
using vp::Dots;

namespace {

// One job that mixes text with binary data of each kind of length: fixed parameters, a raster of 2
// x 3 = 6 bytes, a barcode ended by a zero byte, a QR store whose length 8 is 3 header bytes and 5
// of "HELLO", an NV image of 8 bytes, and page mode. The cut near the end and the text after it
// give two pages.
const std::string kMixedJob =
    bytes({27, 64, 27, 33, 8}) + "Bold line\r\n" + bytes({29, 33, 0x11}) + "Big\n" + bytes({29, 33, 0}) +
    bytes({29, 118, 48, 0, 2, 0, 3, 0, 0xff, 0x0f, 0x81, 0x42, 0x3c, 0xc3}) +
    bytes({29, 104, 40, 29, 119, 2}) + bytes({29, 107, 2}) + "4710416273665" + bytes({0}) +
    bytes({29, 40, 107, 8, 0, 49, 80, 48}) + "HELLO" + bytes({29, 40, 107, 3, 0, 49, 81, 48}) +
    bytes({28, 113, 1, 1, 0, 1, 0}) + std::string(8, '\x5a') + bytes({28, 112, 1, 51}) +
    bytes({27, 76, 27, 84, 1}) + "turned" + bytes({12}) + bytes({29, 86, 66, 10}) + "tail\n";

// Events without their offsets, which differ only where the input was split.
std::vector<std::string> withoutOffsets(const std::vector<std::string> &events) {
    std::vector<std::string> out;
    for (auto e : events) {
        const auto at = e.find(",\"offset\":");
        if (at != std::string::npos)
            e.erase(at, e.find_first_of(",}", at + 1) - at);
        out.push_back(e);
    }
    return out;
}

} // namespace

// The job printed whole is the reference; every split must give the same dots and the same events,
// offsets included, so an offset has to count from the start of the job and not of a piece.
TEST(Pieces, AnySplitOfTheInputPrintsTheSamePaper) {
    const Printed whole = print(kMixedJob);
    ASSERT_EQ(whole.pages.size(), 2u) << whole.all();
    EXPECT_GT(ink(whole.pages[0]), 1000);
    // Pieces of one byte split every command of several bytes. Pieces of two split some between
    // name and parameter: the job starts 27 64, 27 33, 8 'B', so the 8 of ESC ! comes a piece
    // later than its command.
    for (std::size_t chunk : {1u, 2u, 7u, 64u}) {
        const Printed split = print(kMixedJob, {}, chunk);
        ASSERT_EQ(split.pages.size(), whole.pages.size()) << "pieces of " << chunk;
        for (std::size_t i = 0; i < whole.pages.size(); ++i)
            EXPECT_TRUE(split.pages[i].data == whole.pages[i].data)
                << "page " << i << ", pieces of " << chunk;
        EXPECT_EQ(split.events, whole.events) << "pieces of " << chunk;
    }
}

class PaperWidth : public ::testing::TestWithParam<int> {};

TEST_P(PaperWidth, PagesAreAsWideAsTheHeadAndTextWrapsThere) {
    vp::PrinterConfig c;
    c.paperDots = GetParam();
    const Printed p = print(std::string(60, 'W') + "\n", c);
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.pages[0].width, GetParam());
    const int perLine = GetParam() / 12, lines = (60 + perLine - 1) / perLine;
    EXPECT_EQ(p.pages[0].height, lines * 30) << perLine << " characters a line";
    EXPECT_LE(inkBox(p.pages[0]).x1, GetParam() - 1);
}
INSTANTIATE_TEST_SUITE_P(Heads, PaperWidth, ::testing::Values(384, 512, 576));

// A setting outside its command's range is recorded and leaves the setting as it was: the job
// prints exactly as it does without the bad command.
struct IgnoredCase {
    const char *name;
    std::string bad;
    // The text the event gives as its command. For GS ( k it also names the function, as in "GS (
    // k QR module size".
    const char *command;
};
// GoogleTest finds this overload by the type's namespace and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const IgnoredCase &c, std::ostream *os) {
    *os << c.name;
}

class IgnoredParameter : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredParameter, IsRecordedAndChangesNothing) {
    // Sets module width 2, barcode height 50, HRI position 2, centred text and QR module size 4
    // first, so a bad value has a chosen setting to disturb and not just the default.
    const std::string before =
        bytes({29, 119, 2, 29, 104, 50, 29, 72, 2, 27, 97, 1, 29, 40, 107, 3, 0, 49, 67, 4});
    // Makes the settings visible on paper: a text line, a CODE39 barcode and a QR code. The drawer
    // kick comes last and leaves no ink.
    const std::string after = "Text line\n" + bytes({29, 107, 4}) + "AB12" + bytes({0}) +
                              bytes({29, 40, 107, 6, 0, 49, 80, 48, 'Q', 'R', '1'}) +
                              bytes({29, 40, 107, 3, 0, 49, 81, 48}) + bytes({27, 112, 0, 10, 10});
    const Printed good = print(before + after);
    const Printed bad = print(before + GetParam().bad + after);
    ASSERT_EQ(good.pages.size(), 1u);
    ASSERT_EQ(bad.pages.size(), 1u);
    EXPECT_TRUE(bad.pages[0].data == good.pages[0].data);
    EXPECT_EQ(bad.count({"\"ignored_parameter\"", std::string("\"command\":\"") + GetParam().command + "\""}),
              1)
        << bad.all();
}
// Values outside the range of their command. The size is packed in one byte for GS !: 0x80 has 8
// in its high half, which stands for a width of 8 + 1 = 9, one more than the largest.
INSTANTIATE_TEST_SUITE_P(Cases, IgnoredParameter,
                         ::testing::Values(IgnoredCase{"barcode_width_7", bytes({29, 119, 7}), "GS w"},
                                           IgnoredCase{"barcode_width_0", bytes({29, 119, 0}), "GS w"},
                                           IgnoredCase{"barcode_height_0", bytes({29, 104, 0}), "GS h"},
                                           IgnoredCase{"size_9", bytes({29, 33, 0x80}), "GS !"},
                                           IgnoredCase{"underline_3", bytes({27, 45, 3}), "ESC -"},
                                           IgnoredCase{"justify_3", bytes({27, 97, 3}), "ESC a"},
                                           IgnoredCase{"font_5", bytes({27, 77, 5}), "ESC M"},
                                           IgnoredCase{"code_page_99", bytes({27, 116, 99}), "ESC t"},
                                           IgnoredCase{"charset_77", bytes({27, 82, 77}), "ESC R"},
                                           IgnoredCase{"hri_position_4", bytes({29, 72, 4}), "GS H"},
                                           IgnoredCase{"hri_font_7", bytes({29, 102, 7}), "GS f"},
                                           IgnoredCase{"qr_size_17", bytes({29, 40, 107, 3, 0, 49, 67, 17}),
                                                       "GS ( k QR module size"},
                                           IgnoredCase{"qr_level_9", bytes({29, 40, 107, 3, 0, 49, 69, 9}),
                                                       "GS ( k QR error correction"},
                                           IgnoredCase{"drawer_pin_7", bytes({27, 112, 7, 1, 1}), "ESC p"}));

TEST(IgnoredParameter, PdfModuleWidthAndRowHeightOfOneKeepThreeDots) {
    // The window asks for module width 1 and row height 1: the printer keeps 3 and 3.
    const std::string store = bytes({29, 40, 107, 13, 0, 48, 80, 48}) + "5769V6957K";
    const std::string print1 = bytes({29, 40, 107, 3, 0, 48, 81, 48});
    const Printed asked =
        print(bytes({29, 40, 107, 3, 0, 48, 67, 1, 29, 40, 107, 3, 0, 48, 68, 1}) + store + print1);
    const Printed plain = print(store + print1);
    ASSERT_EQ(asked.pages.size(), 1u);
    // Had either value of 1 been taken, the symbol would be smaller and the dots would differ.
    EXPECT_TRUE(asked.pages[0].data == plain.pages[0].data);
    EXPECT_EQ(asked.count({"PDF417 module width", "\"value\":1"}), 1);
    EXPECT_EQ(asked.count({"PDF417 row height", "\"value\":1"}), 1);
    // The row height is counted in module widths, so one row is 3 x 3 = 9 dots high and the whole
    // symbol is a multiple of 9.
    EXPECT_EQ(inkBox(plain.pages[0]).height() % 9, 0) << "rows of 3 x 3 dots";
}

// Sizes beyond the paper or the printer's limits: refused before anything is allocated for them,
// their data passed over (here cut off by the end of the input).
struct HostileCase {
    const char *name;
    // Only the start of the command with the size it claims; the test adds the same 4096 bytes of
    // data to each.
    std::string header;
    const char *command;
};
void PrintTo(const HostileCase &c, std::ostream *os) {
    *os << c.name;
}

class HostileSize : public ::testing::TestWithParam<HostileCase> {};

// Each header claims more than the 4096 bytes that follow. Even the smallest claim, the raster of
// 73 x 100 = 7300 bytes, leaves 3204 missing, so every case ends inside its own data.
TEST_P(HostileSize, IsRefusedWithoutAllocatingIt) {
    const std::string job = GetParam().header + std::string(4096, '\x55');
    // Cleared for each case, since the largest size seen stays from one test to the next.
    g_largest = 0;
    // Switched on after the job string is built, so that its allocation isn't measured.
    g_track = true;
    const Printed p = print(job, {}, 1024);
    g_track = false;
    // The limit is 1 MiB, which leaves room for the printer's ordinary buffers, while the square
    // raster claims 65535 x 65535 bytes, about 4 GB.
    EXPECT_LT(g_largest.load(), std::size_t(1) << 20) << "largest allocation";
    EXPECT_EQ(p.count({std::string("\"command\":\"") + GetParam().command + "\""}), 1) << p.all();
    EXPECT_EQ(p.count({"\"cut_off\"", "\"missing\""}), 1) << "the claimed data is passed over:\n" << p.all();
    // The bytes 0x55 are the letter U, so data that was not passed over would come out as text on
    // a page.
    EXPECT_TRUE(p.pages.empty());
}
// A raster's width is given in bytes: 73 of them are 584 dots, more than a head of 576. Sizes are
// sent low byte first, so 73, 0 is 73 and four bytes of 255 are 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSize,
    ::testing::Values(
        HostileCase{"raster_65535_square", bytes({29, 118, 48, 0, 255, 255, 255, 255}), "GS v 0"},
        HostileCase{"raster_wider_than_paper", bytes({29, 118, 48, 0, 73, 0, 100, 0}), "GS v 0"},
        HostileCase{"bit_image_65535_columns", bytes({27, 42, 33, 255, 255}), "ESC *"},
        HostileCase{"store_2d_65535", bytes({29, 40, 107, 255, 255, 49, 80, 48}), "GS ( k"},
        HostileCase{"graphics_4_gigabytes", bytes({29, 56, 76, 255, 255, 255, 255, 48, 112}), "GS 8 L"}));

TEST(HostileSize, NvDefinitionOf255ImagesOf8MegabytesIsRefusedAndKeepsTheOldImages) {
    std::vector<vp::NvImage> old(1);
    old[0].widthBytes = 1;
    old[0].heightBytes = 1;
    old[0].data.assign(8, 0xff);
    // 4096 x 256 units: 8 MB of data claimed by each of 255 images.
    const std::string job = bytes({28, 113, 255, 0, 16, 0, 1}) + std::string(4096, '\x55');
    g_largest = 0;
    g_track = true;
    // The last argument holds the images the printer starts with, and `nv` in the result those it
    // has at the end.
    const Printed p = print(job, {}, 512, old);
    g_track = false;
    EXPECT_LT(g_largest.load(), std::size_t(1) << 20);
    EXPECT_EQ(p.count({"\"nv_define_refused\""}), 1) << p.all();
    ASSERT_EQ(p.nv.size(), 1u) << "nothing replaced";
    EXPECT_EQ(p.nv[0].data, old[0].data);
}

TEST(NvImages, DefinitionOverTheCapacityReplacesNothing) {
    vp::PrinterConfig c;
    c.nvCapacity = 100;
    std::vector<vp::NvImage> old(2);
    // Two images of 64 bytes each: 128 bytes, over a capacity of 100.
    const std::string job = bytes({28, 113, 2, 1, 0, 8, 0}) + std::string(64, '\x01') + bytes({1, 0, 8, 0}) +
                            std::string(64, '\x02') + "after\n";
    // Only the second image takes the total past the capacity: 64 bytes fit in 100, 128 don't. The
    // refusal must cover the whole definition, and the data of both images still has to be passed
    // over for "after" to be read as text.
    const Printed p = print(job, c, 0, old);
    EXPECT_EQ(p.count({"\"nv_define_refused\"", "100 bytes"}), 1) << p.all();
    EXPECT_EQ(p.nv.size(), 2u);
    ASSERT_EQ(p.pages.size(), 1u) << "the text after the definition still prints";
}

// Two units by one give 2 x 8 = 16 columns of one byte. Every third column has its upper four dots
// set and the others their lower four, so an image turned upside down or with its columns shifted
// would not match.
TEST(NvImages, DefinitionIsRecordedAndPrintsInFourSizes) {
    // One image 16 x 8 dots: column x is byte x (top dot in the high bit).
    std::string data;
    for (int x = 0; x < 16; ++x)
        data += char(x % 3 == 0 ? 0xf0 : 0x0f);
    const std::string def = bytes({28, 113, 1, 2, 0, 1, 0}) + data;
    const Printed defined = print(def);
    EXPECT_EQ(defined.count({"\"nv_define\"", "\"count\":1", "\"sizes\":[16,8]"}), 1) << defined.all();
    ASSERT_EQ(defined.nv.size(), 1u);
    const Dots dots = vp::nvImageDots(defined.nv[0]);
    // Bit 0 of the mode doubles the width and bit 1 the height, so mode 3 prints 32 x 16 dots.
    for (int m = 0; m < 4; ++m) {
        const int sx = (m & 1) ? 2 : 1, sy = (m & 2) ? 2 : 1;
        // The mode may be sent as a number or as its digit: mode 2 as 2 or as 50.
        for (int form : {m, '0' + m}) {
            const Printed p = print(def + bytes({28, 112, 1, form}));
            ASSERT_EQ(p.pages.size(), 1u) << "mode " << form;
            const Dots &page = p.pages[0];
            ASSERT_EQ(page.height, 8 * sy);
            // Each dot of the page is traced back to the image dot it came from: at double width,
            // page column 5 is image column 5 / 2 = 2. Right of the image the page must be blank.
            for (int y = 0; y < page.height; ++y)
                for (int x = 0; x < page.width; ++x)
                    ASSERT_EQ(page.at(x, y), x < 16 * sx ? dots.at(x / sx, y / sy) : 0)
                        << "mode " << form << " at " << x << "," << y;
        }
    }
    const Printed undefined = print(def + bytes({28, 112, 2, 0}));
    EXPECT_EQ(undefined.count({"\"refused\"", "NV bit image 2 is not defined"}), 1);
}

// A definition stores the buffers of the images it replaces for the next one: whatever their
// sizes, every image holds exactly the bytes sent for it, in pieces of any size.
class Redefinition : public ::testing::TestWithParam<std::size_t> {};

// Sizes change in each slot between definitions: the first image grows from 72 to 648 bytes, the
// second shrinks from 648 to 8, and a fourth is added. A buffer used again without being resized
// or refilled would show.
TEST_P(Redefinition, EveryImageHoldsExactlyItsBytes) {
    // Builds the command and, beside it, the bytes each image should hold. An image of u x u units
    // has 8 * u * u bytes, so 3 units make 72.
    const auto definition = [](std::initializer_list<int> units, int seed) {
        std::string job = bytes({28, 113, int(units.size())});
        std::vector<std::string> data;
        for (int u : units) {
            std::string d(std::size_t(8 * u * u), '\0');
            // The value depends on the place, the definition and the image's length, so a byte
            // left over from an earlier definition differs from the one expected.
            for (std::size_t k = 0; k < d.size(); ++k)
                d[k] = char(k * 29 + std::size_t(seed) * 7 + d.size());
            job += bytes({u, 0, u, 0}) + d;
            data.push_back(d);
        }
        return std::make_pair(job, data);
    };
    // The refused definition claims 8 * 200 * 200 = 320000 bytes. It stands between two good ones
    // to show that a refusal doesn't spoil the definition after it.
    const auto first = definition({3, 9, 1}, 1), second = definition({9, 1, 3, 3}, 2),
               refused = definition({200}, 3), third = definition({2}, 4);
    const Printed p =
        print(first.first + second.first + refused.first + third.first, {}, GetParam());
    EXPECT_EQ(p.count({"\"nv_define\""}), 3) << p.all();
    EXPECT_EQ(p.count({"\"nv_define_refused\""}), 1) << p.all();
    ASSERT_EQ(p.nv.size(), 1u);
    EXPECT_EQ(std::string(p.nv[0].data.begin(), p.nv[0].data.end()), third.second[0]);
    // The first run shows only the last definition's image, so a second one stops after the second
    // definition to check its four images.
    const Printed q = print(first.first + second.first, {}, GetParam());
    ASSERT_EQ(q.nv.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(q.nv[i].data.begin(), q.nv[i].data.end()), second.second[i]) << "image " << i + 1;
}

// Pieces of 77 bytes end inside an image: the first definition's first image ends at byte 3 + 4 +
// 72 = 79, two bytes into the second piece.
INSTANTIATE_TEST_SUITE_P(Pieces, Redefinition, ::testing::Values(std::size_t(0), std::size_t(1), std::size_t(77)));

TEST(BadInput, UnknownCommandsAreSkippedAndRecordedWithTheirOffset) {
    // The offsets count from zero: "ab" fills 0 and 1, ESC stands at 2, "cd" at 4 and 5, GS at 6,
    // FS at 8 and the lone 07 at 10. An unknown command takes its prefix and one byte more; if
    // only the prefix were skipped, 0xf0 would print as a character.
    const Printed p = print("ab" + bytes({27, 0xf0}) + "cd" + bytes({29, 0xf1, 28, 0xf2, 7}) + "\n");
    EXPECT_EQ(p.count({"\"unknown_command\"", "\"offset\":2", "\"bytes\":\"1b f0\""}), 1) << p.all();
    EXPECT_EQ(p.count({"\"unknown_command\"", "\"offset\":6", "\"bytes\":\"1d f1\""}), 1);
    EXPECT_EQ(p.count({"\"unknown_command\"", "\"offset\":8", "\"bytes\":\"1c f2\""}), 1);
    EXPECT_EQ(p.count({"\"unknown_command\"", "\"offset\":10", "\"bytes\":\"07\""}), 1);
    const Printed plain = print("abcd\n");
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_TRUE(p.pages[0].data == plain.pages[0].data) << "only the four letters print";
}

TEST(BadInput, CommandsCutOffByTheEndAreRecorded) {
    // A barcode without its closing zero, a store with 3 of 20 bytes, a bit image with 3 of 10 x 3
    // = 30 bytes and an NV definition with 1 of 8.
    for (const std::string &tail :
         {bytes({29, 107, 2}) + "471041", bytes({29, 40, 107, 20, 0, 49, 80}),
          bytes({27, 42, 33, 10, 0, 1, 2, 3}), bytes({28, 113, 1, 1, 0, 1, 0, 9})}) {
        const Printed p = print("x\n" + tail);
        // Either event will do, but the two together must come to one, so the same cut-off is not
        // reported twice.
        EXPECT_EQ(p.count({"\"cut_off\""}) + p.count({"\"nv_define_refused\""}), 1) << p.all();
        EXPECT_EQ(p.pages.size(), 1u) << "the paper before it still comes out";
    }
}

TEST(Drawer, KicksAreRecordedWithPinAndTimes) {
    // ESC p counts its times in units of 2 ms, so 50 and 60 give 100 and 120, and it takes the
    // digit '1' (49) for pin 5 as well. The last kick is the real-time DLE DC4, whose single time
    // of 3 is in units of 100 ms and serves for both on and off.
    const Printed p = print(bytes({27, 112, 0, 100, 100, 27, 112, 49, 50, 60, 16, 20, 1, 1, 3}));
    EXPECT_EQ(p.count({"\"drawer_kick\"", "\"pin\":2", "\"on_ms\":200", "\"off_ms\":200"}), 1) << p.all();
    EXPECT_EQ(p.count({"\"drawer_kick\"", "\"pin\":5", "\"on_ms\":100", "\"off_ms\":120"}), 1);
    EXPECT_EQ(p.count({"\"drawer_kick\"", "\"pin\":5", "\"on_ms\":300", "\"off_ms\":300"}), 1);
    EXPECT_TRUE(p.pages.empty());
}

TEST(CustomerDisplay, BytesForTheDisplayAreRecordedNotPrinted) {
    // ESC = 2 sends what follows to the display, line feed included, until ESC = 1 selects the
    // printer again.
    const Printed p = print(bytes({27, 61, 2}) + "HI\n" + bytes({27, 61, 1}) + "x\n");
    EXPECT_EQ(p.count({"\"customer_display\"", "\"bytes\":\"48 49 0a\""}), 1) << p.all();
    const Printed plain = print("x\n");
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_TRUE(p.pages[0].data == plain.pages[0].data);
}

TEST(Characters, CodePagesAndInternationalSetsPickTheCharacter) {
    auto same = [](const std::string &a, const std::string &b) {
        const Printed pa = print(a + "\n"), pb = print(b + "\n");
        // Some ink is required, because two blank pages would also be equal.
        return pa.pages.size() == 1 && pb.pages.size() == 1 && pa.pages[0].data == pb.pages[0].data &&
               ink(pa.pages[0]) > 0;
    };
    const std::string e850 = bytes({27, 116, 2, 0x82});   // é in 850
    const std::string e1253 = bytes({27, 116, 24, 0xe1}); // α in Windows Greek
    const std::string a437 = bytes({27, 116, 0, 0xe0});   // α in 437
    EXPECT_TRUE(same(e850, bytes({27, 116, 0, 0x82})));   // é in 437 as well
    EXPECT_TRUE(same(e1253, a437));
    // Shows that the comparison can tell two characters apart.
    EXPECT_FALSE(same(e850, a437));
    EXPECT_TRUE(same(bytes({27, 82, 2}) + "[", bytes({27, 116, 0, 0x8e}))); // Germany: [ is Ä
    EXPECT_TRUE(same(bytes({27, 82, 3}) + "#", bytes({27, 116, 0, 0x9c}))); // U.K.: # is £

    const Printed kana = print(bytes({27, 116, 1, 0xb1}) + "\n");
    EXPECT_EQ(kana.count({"\"code_page\"", "\"number\":1", "built-in table"}), 1) << kana.all();
    const Printed thai = print(bytes({27, 116, 31, 0xa1}) + "\n");
    EXPECT_EQ(thai.count({"\"code_page\"", "\"number\":31", "placeholder"}), 1) << thai.all();
    EXPECT_GT(ink(thai.pages.at(0)), 0) << "a placeholder box prints";
}

TEST(Cuts, EveryCutEndsAPageAndFeedsWhatItAsks) {
    // Four cuts but three pages: 30 dots for "a", 30 + 20 for "b", then "c" cut by ESC i. The last
    // cut finds no new paper and is recorded as blank.
    const Printed p = print("a\n" + bytes({29, 86, 49}) + "b\n" + bytes({29, 86, 65, 20}) + "c\n" +
                            bytes({27, 105}) + bytes({29, 86, 48}));
    ASSERT_EQ(p.pages.size(), 3u) << p.all();
    EXPECT_EQ(p.pages[0].height, 30);
    EXPECT_EQ(p.pages[1].height, 50) << "a line and 20 dots fed before the cut";
    EXPECT_EQ(p.count({"\"cut\"", "\"mode\":\"partial\""}), 1);
    // Asking for "page" as well leaves out the blank cut, which is also a full one.
    EXPECT_EQ(p.count({"\"cut\"", "\"mode\":\"full\"", "\"page\""}), 2);
    EXPECT_EQ(p.count({"\"cut\"", "\"blank\":true"}), 1) << "a cut with no paper fed since the last";
}

TEST(PageMode, AreaAndDirectionPlaceThePage) {
    // Page mode with an area at 0,0 of 200 x 100 dots.
    const std::string area = bytes({27, 76, 27, 87, 0, 0, 0, 0, 200, 0, 100, 0});
    const Printed up = print(area + "Page" + bytes({12}));
    const Printed down = print(area + bytes({27, 84, 2}) + "Page" + bytes({12}));
    ASSERT_EQ(up.pages.size(), 1u);
    ASSERT_EQ(down.pages.size(), 1u);
    EXPECT_EQ(up.pages[0].height, 100) << "the whole area is printed";
    const Box b = inkBox(up.pages[0]);
    EXPECT_LT(b.y1, 30);
    // Four characters of 12 dots: the ink stays in the top left corner, so the turned page is
    // clearly different.
    EXPECT_LT(b.x1, 4 * 12);
    // Upside down: the same page area turned by 180 degrees.
    Dots upArea(200, 100), downArea(200, 100);
    // Only the area is compared. The page is as wide as the head, and turning all of it would move
    // the area to the other side of the paper.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            upArea.at(x, y) = up.pages[0].at(x, y);
            downArea.at(x, y) = down.pages[0].at(x, y);
        }
    EXPECT_TRUE(vp::turned180(upArea).data == downArea.data);
    const Printed cancelled = print(area + "Page" + bytes({24}) + bytes({12}));
    EXPECT_TRUE(cancelled.pages.empty()) << "CAN clears the page; blank paper at the end is no page";
    EXPECT_EQ(cancelled.count({"\"end\"", "\"ink\":false"}), 1) << cancelled.all();
}
