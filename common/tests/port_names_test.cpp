// The port-name rule: numbered serial and parallel names, their environment variables, device
// paths as they stand, and every other name under /dev/.
#include "qzcommon/port_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qz::common {
namespace {

// Runs a table of names through devicePathFor under a fixed environment, then checks the kind,
// number, variable and default device lookups directly. The fixture sets three variables before
// each table row and removes them afterwards, so no row depends on another. The second test needs
// none of them.
struct PathCase {
    const char *name;
    const char *path;
};

class DevicePathTest : public ::testing::TestWithParam<PathCase> {
protected:
    // The last argument makes setenv overwrite a value inherited from the shell, which would
    // otherwise change the expected paths.
    void SetUp() override {
        ::setenv("QZ_COM3", "/tmp/com3-stand-in", 1);
        ::setenv("QZ_LPT2", "/tmp/lpt2-stand-in", 1);
        ::setenv("QZ_COM4", "", 1); // set but empty: the default device
    }
    void TearDown() override {
        ::unsetenv("QZ_COM3");
        ::unsetenv("QZ_LPT2");
        ::unsetenv("QZ_COM4");
    }
};

TEST_P(DevicePathTest, NameMapsToDevice) {
    EXPECT_EQ(devicePathFor(GetParam().name), GetParam().path) << "port name \"" << GetParam().name << '"';
}

// Devices count from 0, so com12 expects ttyS11. COM03 finds QZ_COM3, so the leading zero must be
// dropped before the variable is looked up. COM9999 still maps to a serial device, while COM10000
// is treated as an ordinary name and keeps its spelling under /dev/.
INSTANTIATE_TEST_SUITE_P(
    Names, DevicePathTest,
    ::testing::Values(PathCase{"COM1", "/dev/ttyS0"}, PathCase{"com12", "/dev/ttyS11"},
                      PathCase{"COM3", "/tmp/com3-stand-in"}, PathCase{"Com3", "/tmp/com3-stand-in"},
                      PathCase{"COM03", "/tmp/com3-stand-in"}, PathCase{"COM4", "/dev/ttyS3"},
                      PathCase{"COM9999", "/dev/ttyS9998"}, PathCase{"COM10000", "/dev/COM10000"},
                      PathCase{"LPT1", "/dev/lp0"}, PathCase{"lpt2", "/tmp/lpt2-stand-in"},
                      PathCase{"LPT1:", "/dev/LPT1:"}, PathCase{"LPT 1", "/dev/LPT 1"},
                      PathCase{"COM0", "/dev/COM0"}, PathCase{"COMX", "/dev/COMX"},
                      PathCase{"COM", "/dev/COM"}, PathCase{"/dev/ttyUSB0", "/dev/ttyUSB0"},
                      PathCase{"/tmp/COM1", "/tmp/COM1"}, PathCase{"ttyACM0", "/dev/ttyACM0"},
                      PathCase{"", "/dev/"}));

TEST(PortNamesTest, KindNumberAndVariable) {
    EXPECT_EQ(portKind("com2"), PortKind::Serial);
    EXPECT_EQ(portKind("LPT3"), PortKind::Parallel);
    EXPECT_EQ(portKind("COM0"), PortKind::Other);
    EXPECT_EQ(portKind("usb"), PortKind::Other);
    EXPECT_EQ(portNumber("LPT3"), 3u);
    // 0 can mean "no port number" because numbering starts at 1, which is also why COM0 counts as
    // Other.
    EXPECT_EQ(portNumber("ABC3"), 0u);
    EXPECT_EQ(portVariable(PortKind::Serial, "n"), "QZ_COMn");
    EXPECT_EQ(portVariable(PortKind::Parallel, "2"), "QZ_LPT2");
    EXPECT_EQ(portVariable(PortKind::Other, "2"), "");
    EXPECT_EQ(defaultDevice(PortKind::Serial, 1), "/dev/ttyS0");
    EXPECT_EQ(defaultDevice(PortKind::Parallel, 3), "/dev/lp2");
}

} // namespace
} // namespace qz::common
