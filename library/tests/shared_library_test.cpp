// The built libQZ4100.so as a caller loads it: the exports resolve by their plain names and
// nothing of the core leaks out; the system backend's message box is one line on stderr.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

class SharedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_lib = ::dlopen(QZ4100_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_lib, nullptr) << ::dlerror();
    }
    void TearDown() override {
        if (m_lib)
            ::dlclose(m_lib);
    }
    void *m_lib = nullptr;
};

class ExportTest : public SharedLibraryTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ExportTest, Resolves) {
    EXPECT_NE(::dlsym(m_lib, GetParam()), nullptr) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Names, ExportTest,
                         ::testing::Values("sendx", "sendy", "rwPP", "setModel", "getModel", "setColor",
                                           "_Z7fnQzdllv", "nQzdll", "_ZN6CQzdllC1Ev"),
                         [](const auto &info) { return std::string(info.param); });

class HiddenTest : public SharedLibraryTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(HiddenTest, StaysInside) {
    EXPECT_EQ(::dlsym(m_lib, GetParam()), nullptr) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Names, HiddenTest,
                         ::testing::Values("_ZN2qz8platformEv", "_ZN2qz3log4openEv", "_ZN2qz5stateEv",
                                           "_ZN2qz9parseIPv4EPKc"),
                         [](const auto &info) { return std::string(info.param); });

TEST_F(SharedLibraryTest, ExportsAnswerThroughTheLoadedLibrary) {
    using GetModel = int (*)(char *);
    using SetColor = int (*)(int);
    using FnQzdll = int (*)();
    auto getModel = reinterpret_cast<GetModel>(::dlsym(m_lib, "getModel"));
    auto setColor = reinterpret_cast<SetColor>(::dlsym(m_lib, "setColor"));
    auto fnQzdll = reinterpret_cast<FnQzdll>(::dlsym(m_lib, "_Z7fnQzdllv"));
    ASSERT_TRUE(getModel && setColor && fnQzdll);
    char label[16] = {};
    EXPECT_EQ(getModel(label), 0);
    EXPECT_STREQ(label, "QZ-4100");
    EXPECT_EQ(setColor(384), 0);
    EXPECT_EQ(fnQzdll(), 42);
}

TEST(SystemMessageBoxTest, OneLineOnStandardError) {
    ::testing::internal::CaptureStderr();
    qz::systemPlatform().messageBox("QZ4100", "Unsupported BMP format");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "QZ4100: Unsupported BMP format\n");
}

} // namespace
