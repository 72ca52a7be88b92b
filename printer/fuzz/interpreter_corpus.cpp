// Writes the interpreter's seed corpus into a folder: short jobs that reach every command group
// (text styles, images, barcodes, 2D symbols, page mode, NV definitions, cuts) and the hostile
// sizes a printer must refuse.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Builds a string from byte values, zeros included; a plain literal converted to a string would
// end at its first zero.
Bytes b(std::initializer_list<int> v) {
    Bytes s;
    for (int c : v)
        s += char(c);
    return s;
}

// Each pair is a file name and the bytes of one job. Lengths inside the commands are written by
// hand, so changing a payload means changing its count too.
std::vector<std::pair<std::string, Bytes>> seeds() {
    const Bytes crlf = "\r\n";
    std::vector<std::pair<std::string, Bytes>> s;
    s.push_back(
        {"text", b({27, 64}) + "Hello" + crlf + b({27, 33, 57}) + "Big" + b({10, 29, 33, 0x11}) + "x\n"});
    s.push_back({"styles", b({27, 69, 1, 27, 45, 2, 29, 66, 1, 27, 86, 1, 27, 123, 1, 27, 97, 49}) + "ABC\n" +
                               b({27, 32, 4, 27, 77, 1, 9}) + "t\n" + b({27, 68, 4, 12, 0, 9}) + "x\n"});
    s.push_back({"codepages", b({27, 116, 2, 27, 82, 2}) + "\x80\x81[]{}\n" + b({27, 116, 1}) + "\xb1\xb2\n" +
                                  b({27, 116, 31}) + "\xa1\n" + b({27, 116, 99}) + "x\n"});
    // 2 bytes per row times 4 rows make the 8 data bytes.
    s.push_back({"raster", b({29, 118, 48, 3, 2, 0, 4, 0}) + Bytes(8, '\xaa') + b({10})});
    // Mode 33 takes 3 bytes a column, so 3 columns need 9; mode 0 takes one, so 2 columns need the
    // bytes 1 and 2.
    s.push_back({"bitimage", b({27, 42, 33, 3, 0}) + Bytes(9, '\xf0') + b({27, 42, 0, 2, 0, 1, 2, 10})});
    s.push_back({"graphics", b({29, 40, 76, 12,   0,    48, 112, 48, 1, 1, 49, 8,
                                0,  2,  0,  0xff, 0x81, 29, 40,  76, 2, 0, 48, 50})});
    // Mixes both barcode forms: types 2, 4 and 6 end at a zero byte, types 73, 72 and 70 carry a
    // count, such as 6 for "{B{Cab".
    s.push_back({"barcodes", b({29, 104, 60, 29, 119, 2, 29, 72, 2, 29, 107, 2}) + "4710416273665" + b({0}) +
                                 b({29, 107, 4}) + "*AB12*" + b({0, 29, 107, 73, 6}) + "{B{Cab" +
                                 b({29, 107, 72, 3}) + "A\r9" + b({29, 107, 70, 4}) + "1234" +
                                 b({29, 107, 6}) + "A12B" + b({0})});
    s.push_back({"qr", b({29, 40, 107, 4, 0,  49, 65,  50, 0, 29, 40, 107, 3,
                          0,  49, 67,  4, 29, 40, 107, 7,  0, 49, 80, 48}) +
                           "abcd" + b({29, 40, 107, 3, 0, 49, 81, 48})});
    s.push_back({"pdf417", b({29, 40, 107, 3, 0,  48, 70,  1, 29, 40, 107, 3,
                              0,  48, 67,  1, 29, 40, 107, 7, 0,  48, 80,  48}) +
                               "5769" + b({29, 40, 107, 3, 0, 48, 81, 48})});
    s.push_back({"pagemode", b({27, 76, 27, 87, 0, 0, 0, 0, 0, 1, 0, 1, 27, 84, 1}) + "Page\n" +
                                 b({29, 36, 50, 0, 27, 84, 3}) + "Turn" + b({12, 27, 76, 24, 27, 83})});
    // Defines two images of 8 and 16 bytes, then prints 1, 2 and 9, the last never defined here.
    s.push_back({"nv", b({28, 113, 2, 1, 0, 1, 0}) + Bytes(8, '\x3c') + b({2, 0, 1, 0}) + Bytes(16, '\x81') +
                           b({28, 112, 1, 48, 28, 112, 2, 3, 28, 112, 9, 0})});
    s.push_back({"cuts", "a\n" + b({29, 86, 49}) + "b\n" + b({29, 86, 65, 20, 27, 105, 27, 109})});
    s.push_back(
        {"drawer", b({27, 112, 0, 100, 100, 16, 20, 1, 0, 5, 27, 61, 2}) + "display" + b({27, 61, 1})});
    // Announces 65535 bytes a row by 65535 rows, about 4 GiB, and sends three bytes.
    s.push_back({"hostile", b({29, 118, 48, 0, 255, 255, 255, 255, 1, 2, 3})});
    s.push_back({"hostile-nv", b({28, 113, 255, 255, 255, 255, 255, 1, 2})});
    s.push_back({"hostile-2d", b({29, 40, 107, 255, 255, 49, 80, 48, 1, 2, 3})});
    // 200 columns of 3 bytes would be 600 bytes; the job ends after two.
    s.push_back({"truncated", b({27, 42, 33, 200, 0, 1, 2})});
    s.push_back({"unknown", b({27, 0xf0, 29, 0xf1, 28, 0xf2, 29, 40, 90, 2, 0, 1, 2, 7, 8})});
    return s;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // An existing folder is fine, and files of the same names are overwritten.
    std::filesystem::create_directories(argv[1]);
    for (const auto &[name, bytes] : seeds()) {
        // Binary mode keeps line feeds and carriage returns in the jobs unchanged on every
        // platform.
        std::ofstream out(std::filesystem::path(argv[1]) / name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // A failed open leaves the stream in a failed state too, so this one test covers it.
        if (!out)
            return 1;
    }
    return 0;
}
