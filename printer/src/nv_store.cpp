/*
 * Keeps a set of images in one binary file: an 8-byte mark, a 32-bit count, then for each image
 * two 16-bit sizes and its data, with numbers stored low byte first. Loading accepts only a file
 * that matches this layout to the last byte and otherwise hands back no images. Saving writes a
 * second file beside the first and renames it over the old one at the end. A file that fails to
 * load can be renamed out of the way before the next save replaces it.
 */
#include "nv_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vp {

namespace {

// Exactly eight characters with no terminating zero, so it must be compared and copied with an
// explicit length.
constexpr char kMagic[8] = {'Q', 'Z', 'V', 'P', 'N', 'V', '1', '\n'};
constexpr std::uint32_t kMaxImages = 255;
// These bound what one image can make the loader allocate: 1023 * 288 * 8 = 2356992 bytes.
constexpr std::uint32_t kMaxWidthBytes = 1023, kMaxHeightBytes = 288;

std::string fileIn(const std::string &dir) {
    return (std::filesystem::path(dir) / "nv-images.bin").string();
}

// Low byte first, as loadNvImages reads it: 0x0123 is stored as 0x23, 0x01. Bits above the
// sixteenth are dropped.
void put16(std::string &s, unsigned v) {
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}

} // namespace

std::string defaultStateDir() {
    // A relative XDG_DATA_HOME is passed over as if unset. With HOME missing or empty too, the
    // path starts at the current directory.
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        return (std::filesystem::path(x) / "qz-virtual-printer").string();
    const char *home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "qz-virtual-printer")
        .string();
}

bool loadNvImages(const std::string &dir, std::vector<NvImage> &images, std::string &error) {
    images.clear();
    const std::string path = fileIn(dir);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true; // nothing defined yet
    char magic[8];
    unsigned char head[4];
    if (!in.read(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 ||
        !in.read(reinterpret_cast<char *>(head), 4)) {
        error = path + " is not an NV image file";
        return false;
    }
    // The top byte is widened to unsigned before the shift, since shifting a promoted int of 0x80
    // or more by 24 would reach the sign bit.
    const std::uint32_t count = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24);
    if (count > kMaxImages) {
        error = path + " claims " + std::to_string(count) + " images";
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char size[4];
        if (!in.read(reinterpret_cast<char *>(size), 4)) {
            error = path + " ends early";
            images.clear();
            return false;
        }
        NvImage img;
        img.widthBytes = size[0] | (size[1] << 8);
        img.heightBytes = size[2] | (size[3] << 8);
        // Checked before the resize below, so that a damaged size cannot ask for a huge buffer.
        if (std::uint32_t(img.widthBytes) > kMaxWidthBytes ||
            std::uint32_t(img.heightBytes) > kMaxHeightBytes) {
            error = path + " holds an image beyond the printer's limits";
            images.clear();
            return false;
        }
        img.data.resize(std::size_t(img.widthBytes) * std::size_t(img.heightBytes) * 8);
        if (!in.read(reinterpret_cast<char *>(img.data.data()), std::streamsize(img.data.size()))) {
            error = path + " ends early";
            images.clear();
            return false;
        }
        images.push_back(std::move(img));
    }
    if (in.peek() != std::char_traits<char>::eof()) {
        error = path + " holds bytes after its last image";
        images.clear();
        return false;
    }
    return true;
}

std::string keepDamagedNvFile(const std::string &dir, std::string &error) {
    const std::string path = fileIn(dir);
    for (int n = 1; n <= 1000; ++n) {
        const std::string aside = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as taken as well; rename
        // would otherwise replace it. A name whose status cannot be read is skipped too.
        if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found)
            continue;
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            error = "cannot move " + path + " aside: " + std::strerror(errno);
            return {};
        }
        return aside;
    }
    error = "cannot move " + path + " aside: 1000 damaged files are kept already";
    return {};
}

bool removeStaleNvFile(const std::string &dir) {
    return ::unlink((fileIn(dir) + ".new").c_str()) == 0;
}

bool saveNvImages(const std::string &dir, const std::vector<NvImage> &images, std::string &error) {
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, fopen below fails and
    // reports it.
    std::filesystem::create_directories(dir, ec);
    const std::string path = fileIn(dir), tmp = path + ".new";
    std::string head(kMagic, 8);
    const std::uint32_t n = std::uint32_t(images.size());
    put16(head, n & 0xffff);
    put16(head, n >> 16);
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    bool ok = f && std::fwrite(head.data(), 1, head.size(), f) == head.size();
    // The loader works out the length of the data as widthBytes * heightBytes * 8, so data must
    // hold exactly that many bytes or the following images are read from the wrong place.
    for (const auto &img : images) {
        if (!ok)
            break;
        std::string size;
        put16(size, unsigned(img.widthBytes));
        put16(size, unsigned(img.heightBytes));
        ok = std::fwrite(size.data(), 1, 4, f) == 4 &&
             std::fwrite(img.data.data(), 1, img.data.size(), f) == img.data.size();
    }
    // fflush hands the buffered bytes to the system and fsync has them written to disk. Both come
    // before the rename, or a power loss could leave the final name on incomplete data.
    ok = f && ok && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    // Closes after a failed write too, so the handle is not leaked, and counts a failing close as
    // a failed save.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        error = "cannot save the NV images in " + path;
        return false;
    }
    return true;
}

} // namespace vp
