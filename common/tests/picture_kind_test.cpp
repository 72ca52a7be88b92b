// The logo file rule: the first bytes decide, the name only when they are no known picture or the
// file cannot be read, and a FIFO is never opened for reading (nothing waits).
#include "qzcommon/picture_kind.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace qz::common {
namespace {

class PictureKindTest : public ::testing::Test {
protected:
    std::string file(const std::string &name, const std::string &bytes) {
        const std::string path = m_dir.path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    qz::testing::TempDir m_dir;
};

TEST_F(PictureKindTest, FirstBytesDecideNameOnlyWhenUnreadable) {
    struct Case {
        const char *name;
        const char *bytes; // nullptr: no such file
        PictureKind kind;
    } cases[] = {
        {"logo.png", "BM\x36\x00", PictureKind::Bmp},     // a BMP whatever its name
        {"logo.bmp", "\x89PNG\r\n", PictureKind::Image},  // a PNG saved as .bmp
        {"logo.BMP", "BM", PictureKind::Bmp},
        {"empty.bmp", "", PictureKind::Bmp},              // no known content: by name
        {"notes.bmp", "not a picture", PictureKind::Bmp},
        {"notes.png", "not a picture", PictureKind::Image},
        {"notes.gif", "GIF89a", PictureKind::Image},
        {"photo.bmp", "\xFF\xD8\xFF\xE0", PictureKind::Image}, // a JPEG saved as .bmp
        {"gone.bmp", nullptr, PictureKind::Bmp},
        {"gone.JPEG", nullptr, PictureKind::Image},
        {"gone.png.bmp", nullptr, PictureKind::Bmp},
        {"dir.png/gone", nullptr, PictureKind::Bmp},
    };
    for (const Case &c : cases) {
        const std::string path = c.bytes ? file(c.name, c.bytes) : m_dir.path(c.name);
        EXPECT_EQ(pictureKindOf(path), c.kind) << c.name;
    }
}

TEST_F(PictureKindTest, FifoAndFolderAreToldByName) {
    const std::string fifo = m_dir.path("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(pictureKindOf(fifo), PictureKind::Image); // returns at once: no writer needed
    const std::string folder = m_dir.path("folder.bmp");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(pictureKindOf(folder), PictureKind::Bmp);
}

} // namespace
} // namespace qz::common
