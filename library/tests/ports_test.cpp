// Port names: classification and the dotted-quad parser.
#include "param_names.h"
#include "transport/ports.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// Checks two pure functions by table: classifyPort, which picks the USB, TCP or device route from
// a port name, and parseIPv4, which turns a dotted address into a 32-bit number. Classification
// looks only at how a name begins, so a name routed to TCP can still be refused by the parser.
struct ClassifyCase {
    const char *name;
    Route route;
};

void PrintTo(const ClassifyCase &c, std::ostream *os) {
    *os << testing::identifier(c.name);
}

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, SelectsRoute) {
    EXPECT_EQ(classifyPort(GetParam().name), GetParam().route) << "port name \"" << GetParam().name << "\"";
}

// "usb" must be the whole name, in any case and without blanks. Otherwise a digit after optional
// blanks means TCP, even in "9abc", and the rest are devices.
INSTANTIATE_TEST_SUITE_P(
    Names, ClassifyTest,
    ::testing::Values(ClassifyCase{"usb", Route::Usb}, ClassifyCase{"USB", Route::Usb},
                      ClassifyCase{"Usb", Route::Usb}, ClassifyCase{"usb1", Route::Device},
                      ClassifyCase{" usb", Route::Device}, ClassifyCase{"us", Route::Device},
                      ClassifyCase{"192.168.1.20", Route::Tcp}, ClassifyCase{"  192.168.1.20", Route::Tcp},
                      ClassifyCase{"\t\r\n7", Route::Tcp}, ClassifyCase{"9abc", Route::Tcp},
                      ClassifyCase{"COM1", Route::Device}, ClassifyCase{"lpt2", Route::Device},
                      ClassifyCase{"", Route::Device}, ClassifyCase{"   ", Route::Device},
                      ClassifyCase{"/dev/ttyUSB0", Route::Device}),
    testing::PrintedName());

TEST(ClassifyNullTest, NullNameIsTheEmptyName) {
    EXPECT_EQ(classifyPort(nullptr), Route::Device);
}

struct AddressCase {
    const char *text;
    bool valid;
    std::uint32_t address;
};

// Punctuation becomes '_', so two texts differing only there would clash as instance names.
void PrintTo(const AddressCase &c, std::ostream *os) {
    *os << testing::identifier(c.text);
}

class ParseIPv4Test : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParseIPv4Test, AcceptsOnlyFourDottedGroups) {
    const AddressCase &c = GetParam();
    auto parsed = parseIPv4(c.text);
    // Must stop the test on a mismatch, since the value is read next.
    ASSERT_EQ(parsed.has_value(), c.valid) << "\"" << c.text << "\"";
    if (c.valid)
        EXPECT_EQ(*parsed, c.address) << "\"" << c.text << "\"";
}

// Groups are decimal despite leading zeros: 010 gives 0A, not octal 8. Value is limited, not
// length, so a long run of zeros before 9 passes while 99999999999, too big for 32 bits, is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseIPv4Test,
    ::testing::Values(
        AddressCase{"192.168.1.20", true, 0xC0A80114}, AddressCase{"001.002.003.004", true, 0x01020304},
        AddressCase{"010.0.0.255", true, 0x0A0000FF}, AddressCase{"127.0.0.1", true, 0x7F000001},
        AddressCase{"255.255.255.255", true, 0xFFFFFFFF}, AddressCase{"0.0.0.0", true, 0},
        AddressCase{"1.2.3", false, 0}, AddressCase{"1.2.3.4.5", false, 0}, AddressCase{"1.2.3.4 ", false, 0},
        AddressCase{" 1.2.3.4", false, 0}, AddressCase{"1..2.3", false, 0},
        AddressCase{"256.1.1.1", false, 0}, AddressCase{"1.2.3.4a", false, 0},
        AddressCase{"1.2.3.4.", false, 0}, AddressCase{".1.2.3", false, 0}, AddressCase{"", false, 0},
        AddressCase{"1.2.3.0000000000000000000009", true, 0x01020309},
        AddressCase{"1.2.3.99999999999", false, 0}, AddressCase{"-1.2.3.4", false, 0}),
    testing::PrintedName());

TEST(ParseIPv4NullTest, NullIsRefused) {
    EXPECT_FALSE(parseIPv4(nullptr).has_value());
}

} // namespace
} // namespace qz
