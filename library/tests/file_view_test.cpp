// Picture files mapped into memory through the system's own backend: the bytes seen in place,
// a file shrinking under its view (zeros and a report, not the end of the process), SIGBUS
// that is not a view's reaching the action there was before, and DefBitmap while another
// program cuts the file it defines.
#include "bitmap_writer.h"
#include "platform/posix_file_view.h"
#include "qz4100.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using bmptest::Bytes;

const std::size_t kPage = std::size_t(::sysconf(_SC_PAGESIZE));

// A file of `pages` pages, byte i holding i * 7 + 3, removed afterwards.
class PageFile {
public:
    explicit PageFile(std::size_t pages)
        : m_path(::testing::TempDir() + "/view_" + std::to_string(::getpid()) + "_" + std::to_string(s_next++)) {
        Bytes bytes(pages * kPage);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 7 + 3);
        EXPECT_TRUE(bmptest::writeFile(m_path, bytes));
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
        m_size = bytes.size();
    }
    ~PageFile() {
        ::close(m_fd);
        std::filesystem::remove(m_path);
    }
    int fd() const { return m_fd; }
    std::size_t size() const { return m_size; }
    const std::string &path() const { return m_path; }

private:
    static inline int s_next = 0;
    std::string m_path;
    int m_fd = -1;
    std::size_t m_size = 0;
};

TEST(FileView, ShowsTheFileBytesInPlace) {
    PageFile file(3);
    const std::uint8_t *view = qz::posix::mapFileView(file.fd(), file.size());
    ASSERT_NE(view, nullptr);
    for (std::size_t i = 0; i < file.size(); i += 997)
        ASSERT_EQ(view[i], std::uint8_t(i * 7 + 3)) << "byte " << i;
    EXPECT_TRUE(qz::posix::unmapFileView(view, file.size()));
}

TEST(FileView, EmptyFileIsNotMapped) {
    PageFile file(0);
    EXPECT_EQ(qz::posix::mapFileView(file.fd(), 0), nullptr);
}

// Pages past the new end read as zeros, pages before it keep their bytes, and closing the view
// tells that the file changed.
TEST(FileView, FileCutWhileMappedReadsZerosAndIsReported) {
    PageFile file(4);
    const std::uint8_t *view = qz::posix::mapFileView(file.fd(), file.size());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(::ftruncate(file.fd(), off_t(kPage)), 0);
    unsigned tail = 0;
    for (std::size_t i = kPage; i < file.size(); ++i)
        tail |= view[i];
    EXPECT_EQ(tail, 0u);
    EXPECT_EQ(view[kPage - 1], std::uint8_t((kPage - 1) * 7 + 3));
    EXPECT_FALSE(qz::posix::unmapFileView(view, file.size()));

    // The next view of the same file is whole again.
    const std::uint8_t *again = qz::posix::mapFileView(file.fd(), kPage);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(qz::posix::unmapFileView(again, kPage));
}

// Touches the last page of a mapping (not a view) of a file cut to nothing: a real SIGBUS.
void faultOutsideAnyView() {
    PageFile file(2);
    void *mapping = ::mmap(nullptr, file.size(), PROT_READ, MAP_SHARED, file.fd(), 0);
    ::ftruncate(file.fd(), 0);
    volatile std::uint8_t byte = static_cast<const std::uint8_t *>(mapping)[kPage];
    (void)byte;
}

void exitWith42(int) {
    ::_exit(42);
}

// In a fresh process (the test program started again for the one case), the handler a program
// had before any view was made still gets its own SIGBUS, faulted or sent.
TEST(FileViewDeathTest, OtherSigbusGoesToTheHandlerThereWasBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto withHandlerThenView = [](bool sent) {
        ::signal(SIGBUS, exitWith42);
        PageFile file(1);
        qz::posix::unmapFileView(qz::posix::mapFileView(file.fd(), file.size()), file.size());
        if (sent)
            ::raise(SIGBUS);
        else
            faultOutsideAnyView();
        ::_exit(0);
    };
    EXPECT_EXIT(withHandlerThenView(false), ::testing::ExitedWithCode(42), "");
    EXPECT_EXIT(withHandlerThenView(true), ::testing::ExitedWithCode(42), "");
}

TEST(FileViewDeathTest, OtherSigbusStillEndsAProgramWithoutAHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto viewThenFault = [] {
        PageFile file(1);
        qz::posix::unmapFileView(qz::posix::mapFileView(file.fd(), file.size()), file.size());
        faultOutsideAnyView();
        ::_exit(0);
    };
    EXPECT_EXIT(viewThenFault(), ::testing::KilledBySignal(SIGBUS), "");
}

// A handler put in after ours would leave a cut file unguarded: no view is made then, and the
// caller reads the file instead.
TEST(FileView, NotMadeWhenAnotherHandlerTookSigbus) {
    PageFile file(1);
    qz::posix::unmapFileView(qz::posix::mapFileView(file.fd(), file.size()), file.size());
    struct sigaction ours {}, other {};
    other.sa_handler = exitWith42;
    sigemptyset(&other.sa_mask);
    ASSERT_EQ(::sigaction(SIGBUS, &other, &ours), 0);
    const std::uint8_t *view = qz::posix::mapFileView(file.fd(), file.size());
    ::sigaction(SIGBUS, &ours, nullptr);
    EXPECT_EQ(view, nullptr);
    const std::uint8_t *afterwards = qz::posix::mapFileView(file.fd(), file.size());
    EXPECT_NE(afterwards, nullptr);
    qz::posix::unmapFileView(afterwards, file.size());
}

// Another program cuts the logo to half and writes it back, every 0.7 ms, while it is defined:
// every definition either sends the whole picture or is refused as not convertible; none stops
// the process or sends a picture with zeros in it.
TEST(FileView, DefBitmapWhileTheFileIsCutAndRestored) {
    const std::uint32_t W = 576, H = 1000;
    const bmptest::Bmp bmp = bmptest::fromPicture(W, H, 24, [](std::uint32_t x, std::uint32_t y) {
        return (x / 5 + y / 3) % 3 == 0;
    });
    const Bytes file = bmp.bytes();
    const std::string dir = ::testing::TempDir() + "/cut_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string logo = dir + "/logo.bmp", port = dir + "/port.bin";
    ASSERT_TRUE(bmptest::writeFile(logo, file));
    ASSERT_TRUE(bmptest::writeFile(port, {}));
    RegBitmap("");
    ASSERT_EQ(DefBitmap(logo.c_str(), port.c_str(), 0, 0), QZ_DEF_OK);
    const Bytes whole = bmptest::readFile(port);

    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        const int fd = ::open(logo.c_str(), O_WRONLY | O_CLOEXEC);
        const off_t half = off_t(file.size() / 2);
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(700));
            ::ftruncate(fd, half);
            ::pwrite(fd, file.data() + half, file.size() - std::size_t(half), half);
        }
        ::close(fd);
    });
    int sent = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        RegBitmap("");
        const int rc = DefBitmap(logo.c_str(), port.c_str(), 0, 0);
        if (rc == QZ_DEF_OK) {
            ++sent;
            ASSERT_TRUE(bmptest::readFile(port) == whole) << "definition " << i;
        } else {
            ++refused;
            ASSERT_EQ(rc, QZ_DEF_CONVERT_FAILED) << "definition " << i;
        }
    }
    stop.store(true);
    cutter.join();
    RegBitmap("");
    std::filesystem::remove_all(dir);
    RecordProperty("sent", sent);
    RecordProperty("refused", refused);
}

} // namespace
