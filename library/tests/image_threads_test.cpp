// PNG logos converted on two threads (rows decoded on one while the other turns them into grey
// levels, scales and dithers them) give exactly the dots and refusals of one thread, for every
// kind of PNG, size and method, and however the platform runs the two tasks: on two threads, one
// after the other in either order, or with the second arriving late.
#include "fake_platform.h"
#include "image/image_decode.h"
#include "image/image_pipeline.h"
#include "png_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace qz::image;
using qz::testing::Damage;
using qz::testing::PngKind;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    Result result = Result::Ok;
    GreyPicture dots;
};

Outcome dotsOf(const Bytes &file, std::uint32_t maxWidth, Dither method, Threads threads) {
    Outcome o;
    o.result = decodeDots(file.data(), file.size(), maxWidth, {method, 100}, o.dots, threads);
    return o;
}

// The conversion as it stood before rows were dithered as they arrive: the whole picture in grey
// levels on one thread, then dithered.
Outcome wholePictureOf(const Bytes &file, std::uint32_t maxWidth, Dither method) {
    Outcome o;
    o.result = decodeGrey(file.data(), file.size(), maxWidth, o.dots, Threads::One);
    if (o.result == Result::Ok)
        dither(o.dots, method, 100);
    return o;
}

// Same result code and, when converted, the same dots; the first differing dot is named.
::testing::AssertionResult same(const Outcome &got, const Outcome &want) {
    if (got.result != want.result)
        return ::testing::AssertionFailure()
               << "result " << int(got.result) << ", one thread gives " << int(want.result);
    if (want.result != Result::Ok)
        return ::testing::AssertionSuccess();
    if (got.dots.width != want.dots.width || got.dots.height != want.dots.height)
        return ::testing::AssertionFailure() << "size " << got.dots.width << " x " << got.dots.height
                                             << ", one thread gives " << want.dots.width << " x "
                                             << want.dots.height;
    for (std::size_t i = 0; i < want.dots.pixels.size(); ++i)
        if (got.dots.pixels[i] != want.dots.pixels[i])
            return ::testing::AssertionFailure() << "dot " << i % want.dots.width << ", " << i / want.dots.width
                                                 << " differs";
    return ::testing::AssertionSuccess();
}

// Every file once per program: some cases share it.
const Bytes &png(PngKind kind, std::uint32_t width, std::uint32_t height) {
    static std::map<std::tuple<PngKind, std::uint32_t, std::uint32_t>, Bytes> made;
    Bytes &bytes = made[{kind, width, height}];
    if (bytes.empty())
        bytes = qz::testing::makePng(kind, width, height);
    return bytes;
}

std::string kindName(PngKind kind) {
    const char *names[] = {"Grey", "Rgb", "Rgba", "Palette", "PaletteWithAlpha", "Grey16", "GreyAlpha"};
    return names[int(kind)];
}

std::string methodName(Dither method) {
    const char *names[] = {"FloydSteinberg", "Atkinson", "Bayer", "Threshold"};
    return names[int(method)];
}

std::string orderName(int order) {
    const char *names[] = {"SystemThreads", "FirstThenSecond", "SecondThenFirst", "SecondArrivesLate"};
    return names[order];
}

std::string threadsName(Threads threads) {
    const char *names[] = {"One", "Two", "BySize"};
    return names[int(threads)];
}

// --- every kind, shape and method

struct Shape {
    std::uint32_t width, height, maxWidth;
};

class TwoThreadsTest : public ::testing::TestWithParam<std::tuple<PngKind, Shape, Dither>> {};

TEST_P(TwoThreadsTest, GiveTheDotsOfOneThread) {
    const auto [kind, shape, method] = GetParam();
    const Bytes &file = png(kind, shape.width, shape.height);
    ASSERT_FALSE(file.empty());
    const Outcome want = wholePictureOf(file, shape.maxWidth, method);
    ASSERT_EQ(want.result, Result::Ok);
    EXPECT_TRUE(same(dotsOf(file, shape.maxWidth, method, Threads::Two), want)) << "two threads";
    EXPECT_TRUE(same(dotsOf(file, shape.maxWidth, method, Threads::One), want)) << "one thread";
}

// Shapes: a single pixel; fewer rows than a wake-up batch; a ring larger than the picture; many
// more rows than the ring holds (576 x 576 RGB, 40 x 5000); scaled down across and down, to
// widths that divide and that do not; rows wider than the ring's share of a row.
INSTANTIATE_TEST_SUITE_P(
    Pictures, TwoThreadsTest,
    ::testing::Combine(::testing::Values(PngKind::Grey, PngKind::Rgb, PngKind::Rgba, PngKind::Palette,
                                         PngKind::PaletteWithAlpha, PngKind::Grey16, PngKind::GreyAlpha),
                       ::testing::Values(Shape{1, 1, 0}, Shape{7, 3, 0}, Shape{64, 64, 0}, Shape{576, 576, 576},
                                         Shape{1200, 300, 576}, Shape{1200, 300, 384}, Shape{333, 999, 100},
                                         Shape{40, 5000, 0}, Shape{20000, 12, 576}),
                       ::testing::Values(Dither::FloydSteinberg, Dither::Atkinson, Dither::Bayer,
                                         Dither::Threshold)),
    [](const auto &info) {
        const Shape &s = std::get<1>(info.param);
        return kindName(std::get<0>(info.param)) + "_" + std::to_string(s.width) + "x" +
               std::to_string(s.height) + "_to" + std::to_string(s.maxWidth) + "_" +
               methodName(std::get<2>(info.param));
    });

// --- the dithering of rows one by one is the dithering of the whole picture as it always was

// A 24 x 6 diagonal ramp with noise, each method (threshold 100), dots packed eight to a byte
// from the left, row after row.
class DitherBytesTest : public ::testing::TestWithParam<std::tuple<Dither, const char *>> {};

TEST_P(DitherBytesTest, RowByRowGivesTheseDots) {
    const auto [method, hex] = GetParam();
    const std::uint32_t w = 24, h = 6;
    GreyPicture picture{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            picture.pixels.push_back(std::uint8_t(
                (qz::testing::detail::level(x, y, 0, w, h) + qz::testing::detail::level(x, y, 1, w, h)) / 2));
    Ditherer ditherer(w, method, 100);
    for (std::uint32_t y = 0; y < h; ++y)
        ditherer.addRow(picture.pixels.data() + y * w);
    Bytes packed;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t k = 0; k < 8; ++k)
            byte = std::uint8_t(byte << 1 | picture.pixels[i + k]);
        packed.push_back(byte);
    }
    EXPECT_EQ(qz::testing::toHex(packed), hex);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMethod, DitherBytesTest,
    ::testing::Values(
        std::make_tuple(Dither::FloydSteinberg, "ff fd aa fe a6 aa eb 59 51 b5 55 08 55 40 42 aa 2a 00"),
        std::make_tuple(Dither::Atkinson, "ff ff ed ff c8 21 fd 6e 92 cd 22 40 62 90 04 32 01 00"),
        std::make_tuple(Dither::Bayer, "ff 55 55 ff ba aa 55 55 44 ee aa aa 55 00 00 aa aa 20"),
        std::make_tuple(Dither::Threshold, "ff ff e0 ff f8 00 ff 40 00 f8 00 00 00 00 00 00 00 00")),
    [](const auto &info) { return methodName(std::get<0>(info.param)); });

// --- the platform's two tasks, however they run

enum class Order { SystemThreads, FirstThenSecond, SecondThenFirst, SecondArrivesLate };

// Runs the pair of tasks the way the case says and counts the pairs it was given.
class PairPlatform : public qz::testing::FakePlatform {
public:
    Order order = Order::SystemThreads;
    int pairs = 0;
    void runPair(void (*task)(void *), void *first, void *second) override {
        ++pairs;
        switch (order) {
        case Order::SystemThreads:
            qz::systemPlatform().runPair(task, first, second);
            break;
        case Order::FirstThenSecond:
            task(first);
            task(second);
            break;
        case Order::SecondThenFirst:
            task(second);
            task(first);
            break;
        case Order::SecondArrivesLate: {
            std::thread early(task, first);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            task(second);
            early.join();
            break;
        }
        }
    }
};

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override { qz::setPlatform(&m_platform); }
    void TearDown() override { qz::setPlatform(nullptr); }
    PairPlatform m_platform;
};

// What a damaged file does to the conversion: intact, or spoilt at a share of its picture data.
// A wrong compressed stream may still inflate to rows: its outcome is whatever one thread makes
// of it; a file cut short or with a wrong CRC is always refused.
struct DamageCase {
    const char *name;
    bool damaged;
    Damage damage;
    double share;
    bool refused;
};

const DamageCase kDamages[] = {{"Intact", false, Damage::Cut, 0, false},
                               {"CutEarly", true, Damage::Cut, 0.1, true},
                               {"CutHalfway", true, Damage::Cut, 0.5, true},
                               {"CutNearTheEnd", true, Damage::Cut, 0.97, true},
                               {"BadCrcHalfway", true, Damage::BadCrc, 0.5, true},
                               {"BadStreamEarly", true, Damage::BadStream, 0.05, false},
                               {"BadStreamHalfway", true, Damage::BadStream, 0.5, false}};

Bytes spoilt(const Bytes &file, const DamageCase &d) {
    return d.damaged ? qz::testing::damagedPng(file, d.share, d.damage) : file;
}

class TaskOrderTest : public PlatformTest,
                      public ::testing::WithParamInterface<std::tuple<Order, DamageCase, Dither>> {};

// 576 x 576 RGB: more rows than the ring holds, so a maker running alone fills the ring and must
// take the rows itself rather than wait for room. A damaged file is refused with one thread's
// code (the test would hang, not fail, if a side waited for the other forever).
TEST_P(TaskOrderTest, GivesTheOutcomeOfOneThread) {
    const auto [order, damage, method] = GetParam();
    const Bytes file = spoilt(png(PngKind::Rgb, 576, 576), damage);
    m_platform.order = order;
    const Outcome want = wholePictureOf(file, 576, method);
    if (damage.refused)
        EXPECT_EQ(want.result, Result::Corrupt);
    EXPECT_TRUE(same(dotsOf(file, 576, method, Threads::Two), want));
    EXPECT_EQ(m_platform.pairs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TaskOrderTest,
    ::testing::Combine(::testing::Values(Order::SystemThreads, Order::FirstThenSecond, Order::SecondThenFirst,
                                         Order::SecondArrivesLate),
                       ::testing::ValuesIn(kDamages), ::testing::Values(Dither::FloydSteinberg, Dither::Atkinson)),
    [](const auto &info) {
        return orderName(int(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name + "_" +
               methodName(std::get<2>(info.param));
    });

// --- damaged files of every kind, whichever way the rows go

class DamagedFileTest
    : public ::testing::TestWithParam<std::tuple<PngKind, DamageCase, Threads>> {};

TEST_P(DamagedFileTest, IsRefusedAsOnOneThread) {
    const auto [kind, damage, threads] = GetParam();
    const Bytes file = spoilt(png(kind, 300, 200), damage);
    const Outcome want = wholePictureOf(file, 0, Dither::FloydSteinberg);
    if (damage.refused || !damage.damaged)
        EXPECT_EQ(want.result, damage.refused ? Result::Corrupt : Result::Ok);
    EXPECT_TRUE(same(dotsOf(file, 0, Dither::FloydSteinberg, threads), want));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Combine(::testing::Values(PngKind::Grey, PngKind::Rgb, PngKind::PaletteWithAlpha, PngKind::Grey16),
                       ::testing::ValuesIn(kDamages),
                       ::testing::Values(Threads::One, Threads::Two, Threads::BySize)),
    [](const auto &info) {
        return kindName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name + "_" +
               threadsName(std::get<2>(info.param));
    });

// --- small pictures keep one thread

struct SizeCase {
    std::uint32_t width, height;
    int pairs; // runPair calls the conversion makes
};

class ThreadsBySizeTest : public PlatformTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ThreadsBySizeTest, SecondThreadOnlyForLargerPictures) {
    const SizeCase &s = GetParam();
    const Bytes &file = png(PngKind::Rgb, s.width, s.height);
    EXPECT_TRUE(same(dotsOf(file, 0, Dither::FloydSteinberg, Threads::BySize),
                     wholePictureOf(file, 0, Dither::FloydSteinberg)));
    EXPECT_EQ(m_platform.pairs, s.pairs);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThreadsBySizeTest,
                         ::testing::Values(SizeCase{8, 8, 0}, SizeCase{128, 127, 0}, SizeCase{128, 128, 1},
                                           SizeCase{16384, 1, 1}, SizeCase{576, 576, 1}),
                         [](const auto &info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace
