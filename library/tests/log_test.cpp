// The diagnostic log: on only when its file exists, shared by nested logging calls, closed
// before every export returns.
#include "fake_platform.h"
#include "support/log.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

namespace qz::testing {
namespace {

class LogTest : public FakePlatformTest {
protected:
    TempDir dir;
};

TEST_F(LogTest, MissingFileMeansNoLogAndNoFile) {
    fake.log = dir.path("qzdll.log");
    EXPECT_FALSE(log::open());
    log::printf("dropped %d\n", 1);
    log::close();
    EXPECT_FALSE(exists(fake.log));
}

TEST_F(LogTest, ExistingFileIsAppendedTo) {
    fake.log = dir.touch("qzdll.log");
    std::ofstream(fake.log) << "earlier\n";
    ASSERT_TRUE(log::open());
    log::printf(" id=%d, %s \n", 7, "x");
    log::close();
    EXPECT_FALSE(log::enabled());
    EXPECT_EQ(readFile(fake.log), "earlier\n id=7, x \n");
}

// A logging export that calls another (defining images calls sendx) keeps its stream: the
// inner call's close does not end the outer call's logging.
TEST_F(LogTest, NestedScopesShareOneStream) {
    fake.log = dir.touch("qzdll.log");
    {
        log::Scope outer;
        log::printf("outer before\n");
        {
            log::Scope inner;
            log::printf("inner\n");
        }
        EXPECT_TRUE(log::enabled());
        log::printf("outer after\n");
    }
    EXPECT_FALSE(log::enabled());
    log::close(); // closing when closed is harmless
    EXPECT_EQ(readFile(fake.log), "outer before\ninner\nouter after\n");
}

TEST_F(LogTest, EveryExportClosesTheLog) {
    fake.log = dir.touch("qzdll.log");
    char buf[16] = {};
    sendx("A", "nowhere", 0, 0, 0, 0, 0, nullptr); // open fails
    EXPECT_FALSE(log::enabled());
    rwPP(0, buf, "COM1", 0, 0); // argument check fails
    EXPECT_FALSE(log::enabled());
    rwPP(52, buf, "1.2.3.4", 960517, 0); // empty entry
    EXPECT_FALSE(log::enabled());
    EXPECT_NE(readFile(fake.log).find("\n in rwPP, idx=52,"), std::string::npos);
}

TEST_F(LogTest, MessageBoxGoesThroughThePlatform) {
    platform().messageBox("QZ4100", "unsupported");
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0], std::make_pair(std::string("QZ4100"), std::string("unsupported")));
}

} // namespace
} // namespace qz::testing
