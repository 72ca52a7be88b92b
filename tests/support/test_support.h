// Helpers shared by the tests of every component and the benchmarks: a temporary folder, reading
// a file whole, bytes as hex, running a program in a forked child.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace qz::testing {

// In a child after fork(): replaces it with the program args[0] given the arguments args; exit
// code 127 when it cannot be run.
[[noreturn]] inline void execProgram(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}


class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "qz4100-test-XXXXXX").string();
        m_path = ::mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string path(const std::string &name = {}) const {
        return name.empty() ? m_path : m_path + "/" + name;
    }

    // Creates (or empties) a file and returns its path.
    std::string touch(const std::string &name) const {
        std::ofstream(path(name), std::ios::trunc);
        return path(name);
    }

private:
    std::string m_path;
};

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes as lowercase hex pairs separated by blanks ("1d 67 34 01").
inline std::string toHex(const std::vector<std::uint8_t> &bytes) {
    std::string s;
    char b[4];
    for (std::uint8_t c : bytes) {
        std::snprintf(b, sizeof b, s.empty() ? "%02x" : " %02x", c);
        s += b;
    }
    return s;
}

inline std::string toHex(const std::string &bytes) {
    return toHex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Bytes as lowercase hex digits without gaps ("1d6734"), for long byte strings.
inline std::string hexOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (const unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// Descriptors open in this process now: equal counts before and after a call show it leaked
// nothing.
inline std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator{}));
}

inline bool exists(const std::string &path) {
    return std::filesystem::exists(path);
}

} // namespace qz::testing
