// The NV image file: what a killed or damaged save leaves is never read as a smaller set.
#include "nv_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Saves two small images, damages the saved file in one way per case, and checks that loading
// refuses it with a message that fits the damage. Each case supplies a name, a change to the
// file's bytes and a piece of the expected message; the fixture writes a good file first, so a
// refusal can only come from that change. The refused file is then moved aside twice, to show that
// a second damaged file does not replace the first. A separate test covers the leftover ".new"
// file.
struct Damage {
    const char *name;
    std::function<void(std::string &file)> apply;
    const char *error; // a piece of the message
};

class NvFileDamage : public ::testing::TestWithParam<Damage> {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("qzvp_nv_" + std::to_string(::getpid()) + "_" + GetParam().name);
        // Nothing recreates the folder after this, so the save below has to make it itself.
        fs::remove_all(m_dir);
        std::vector<vp::NvImage> images(2);
        images[0].widthBytes = 1;
        images[0].heightBytes = 1;
        images[0].data.assign(8, 0xf0);
        images[1].widthBytes = 2;
        images[1].heightBytes = 1;
        images[1].data.assign(16, 0x0f);
        std::string error;
        ASSERT_TRUE(vp::saveNvImages(m_dir.string(), images, error)) << error;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string file() const { return (m_dir / "nv-images.bin").string(); }
    fs::path m_dir;
};

TEST_P(NvFileDamage, IsRefusedAndCanBeKeptAside) {
    std::string bytes;
    {
        std::ifstream in(file(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Eight leading bytes, a 4-byte count, then for each image 4 bytes of size and its dots: 1 x 1
    // x 8 = 8 and 2 x 1 x 8 = 16, 44 in total. The cuts in the case table are placed by this
    // layout.
    ASSERT_EQ(bytes.size(), 8u + 4 + 4 + 8 + 4 + 16);
    std::vector<vp::NvImage> images;
    std::string error;
    ASSERT_TRUE(vp::loadNvImages(m_dir.string(), images, error)) << "the undamaged file loads";
    ASSERT_EQ(images.size(), 2u);

    GetParam().apply(bytes);
    // The temporary stream closes at the end of this statement, so the damaged bytes are on disk
    // before the load.
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(vp::loadNvImages(m_dir.string(), images, error));
    // The vector still held the two images of the good load, so a failed load must empty it.
    EXPECT_TRUE(images.empty());
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;

    const std::string kept = vp::keepDamagedNvFile(m_dir.string(), error);
    EXPECT_EQ(kept, file() + ".damaged");
    EXPECT_FALSE(fs::exists(file()));
    std::ofstream(file()) << "damaged again";
    EXPECT_EQ(vp::keepDamagedNvFile(m_dir.string(), error), file() + ".damaged-2") << "the first stays";
    // The second file is 13 bytes long, a size none of the cases produces, so an overwritten first
    // copy would show here.
    EXPECT_EQ(fs::file_size(kept), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, NvFileDamage,
    ::testing::Values(Damage{"cut_to_3", [](std::string &f) { f.resize(3); }, "not an NV image file"},
                      Damage{"cut_to_10", [](std::string &f) { f.resize(10); }, "not an NV image file"},
                      Damage{"empty", [](std::string &f) { f.clear(); }, "not an NV image file"},
                      Damage{"cut_in_a_size", [](std::string &f) { f.resize(8 + 4 + 4 + 8 + 2); }, "ends early"},
                      Damage{"cut_in_an_image", [](std::string &f) { f.pop_back(); }, "ends early"},
                      Damage{"bytes_after_the_last", [](std::string &f) { f += '\0'; }, "after its last image"},
                      Damage{"count_too_big", [](std::string &f) { f[8] = 3; }, "ends early"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NvFile, StaleNewFileIsRemovedOnlyWhenThere) {
    const fs::path dir = fs::temp_directory_path() / ("qzvp_nv_stale_" + std::to_string(::getpid()));
    // No save runs in this test, so the folder has to be made by hand.
    fs::create_directories(dir);
    EXPECT_FALSE(vp::removeStaleNvFile(dir.string()));
    std::ofstream(dir / "nv-images.bin.new") << "x";
    EXPECT_TRUE(vp::removeStaleNvFile(dir.string()));
    EXPECT_FALSE(fs::exists(dir / "nv-images.bin.new"));
    fs::remove_all(dir);
}

} // namespace
