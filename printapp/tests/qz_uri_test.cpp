// Device URIs of the qz: scheme: the library's port name and the serial speed.
#include "qz_device.h"

#include <gtest/gtest.h>

namespace {

// port and baud count only when ok is true; the refused rows fill them with an empty string and 0.
struct Case {
    const char *uri;
    bool ok;
    const char *port;
    int baud;
};

class QzUri : public ::testing::TestWithParam<Case> {};

// The ASSERT ends the test on a wrong result, before the fields are compared. p starts fresh for
// each row, so the 9600 expected for the LPT rows is the default of QzPort, which parsing left in
// place.
TEST_P(QzUri, Parsed) {
    qzapp::QzPort p;
    ASSERT_EQ(qzapp::parseQzUri(GetParam().uri, p), GetParam().ok) << GetParam().uri;
    if (GetParam().ok) {
        EXPECT_EQ(p.port, GetParam().port);
        EXPECT_EQ(p.baud, GetParam().baud);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QzUri,
                         ::testing::Values(Case{"qz:COM1?baud=19200", true, "COM1", 19200},
                                           Case{"qz:/dev/ttyUSB0?baud=115200", true, "/dev/ttyUSB0", 115200},
                                           Case{"qz://LPT1", true, "LPT1", 9600}, Case{"qz:LPT2", true, "LPT2", 9600},
                                           Case{"qz:", false, "", 0}, Case{"qz:COM1?baud=", false, "", 0},
                                           Case{"qz:COM1?baud=fast", false, "", 0},
                                           Case{"qz:COM1?speed=9600", false, "", 0},
                                           Case{"socket://127.0.0.1", false, "", 0}));

} // namespace
