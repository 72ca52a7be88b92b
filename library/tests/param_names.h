// Readable, stable names for value-parameterised cases. gtest_discover_tests puts the printed
// parameter into each ctest name, and a struct with no printer prints as its raw bytes, pointers
// and padding included, so every case struct gets a PrintTo and the instance name is the same text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace qz::testing {

// Free text as an instance name: letters and digits kept, blanks and NULs spelled out, anything
// else '_'; the empty text is "Empty".
inline std::string identifier(std::string_view text) {
    if (text.empty())
        return "Empty";
    std::string name;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c))
            name += ch;
        else if (ch == ' ')
            name += "Sp";
        else if (ch == '\t')
            name += "Tab";
        else if (ch == '\r')
            name += "Cr";
        else if (ch == '\n')
            name += "Lf";
        else if (ch == '\0')
            name += "Nul";
        else
            name += '_';
    }
    return name;
}

inline std::string signedNumber(long long n) {
    return (n < 0 ? "Minus" : "") + std::to_string(n < 0 ? -n : n);
}

// Instance names from the case's own PrintTo.
struct PrintedName {
    template <class Param> std::string operator()(const ::testing::TestParamInfo<Param> &info) const {
        return ::testing::PrintToString(info.param);
    }
};

} // namespace qz::testing
