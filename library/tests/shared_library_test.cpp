// The built libQZ4100.so as a caller loads it: the exports resolve by their plain names and
// nothing of the core leaks out; the system backend's message box is one line on stderr.
#include "platform/platform.h"
#include "qz4100.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <utility>

namespace {

class SharedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every function symbol during the load, so an undefined one fails here
        // with a dlerror() text and not at some later call. RTLD_LOCAL keeps the library's names
        // out of the global lookup scope.
        m_lib = ::dlopen(QZ4100_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_lib, nullptr) << ::dlerror();
    }
    void TearDown() override {
        // gtest runs TearDown even when the assertion in SetUp failed, and m_lib is still null
        // then.
        if (m_lib)
            ::dlclose(m_lib);
    }
    void *m_lib = nullptr;
};

// The parameter is the exact symbol string given to dlsym, and it serves as the test's name too,
// so each entry must be unique and hold only letters, digits and underscores.
class ExportTest : public SharedLibraryTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ExportTest, Resolves) {
    EXPECT_NE(::dlsym(m_lib, GetParam()), nullptr) << GetParam();
}

// Exports with C++ linkage are listed by their mangled names: _Z7fnQzdllv is fnQzdll(), where 7 is
// the length of the name and v an empty parameter list.
INSTANTIATE_TEST_SUITE_P(Names, ExportTest,
                         ::testing::Values("sendx", "sendy", "rwPP", "setModel", "getModel", "setColor",
                                           "_Z7fnQzdllv", "nQzdll", "_ZN6CQzdllC1Ev", "qzImageBlock",
                                           "qzImagePreview", "qzRegImage", "qzDitherOpen", "qzDitherRow",
                                           "qzDitherClose"),
                         [](const auto &info) { return std::string(info.param); });

class HiddenTest : public SharedLibraryTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(HiddenTest, StaysInside) {
    EXPECT_EQ(::dlsym(m_lib, GetParam()), nullptr) << GetParam();
}

// These are mangled core functions, such as qz::parseIPv4(const char *) for the last one. A rename
// or changed parameters alter the symbol, so this list has to follow such a change in the core.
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
    // A null pointer must stop the test here, because the lines below call through all three.
    ASSERT_TRUE(getModel && setColor && fnQzdll);
    char label[16] = {};
    EXPECT_EQ(getModel(label), 0);
    EXPECT_STREQ(label, "QZ-4100");
    EXPECT_EQ(setColor(384), 0);
    EXPECT_EQ(fnQzdll(), 42);
}

// The named result codes keep the numbers callers compare against, and the loaded exports
// return them where no port is involved.
TEST_F(SharedLibraryTest, NamedResultCodesKeepTheirNumbers) {
    const std::pair<int, int> named[] = {
        {QZ_SEND_OK, 0},
        {QZ_SEND_OPEN_FAILED, 1},
        {QZ_SEND_IO_FAILED, 2},
        {QZ_RWPP_BAD_ARGUMENTS, 9},
        {QZ_RWPP_INDEX_RANGE, 10},
        {QZ_RWPP_EMPTY_COMMAND, 11},
        {QZ_REG_CLEARED, 0},
        {QZ_REG_LIST_FULL, 257},
        {QZ_REG_PATH_TOO_LONG, 258},
        {QZ_DEF_OK, 0},
        {QZ_DEF_BAD_FILE, 2},
        {QZ_DEF_NO_MEMORY, 3},
        {QZ_DEF_SEND_FAILED, 4},
        {QZ_DEF_NO_PORT, 5},
        {QZ_DEF_CONVERT_FAILED, 6},
        {QZ_DEF_NOTHING, 7},
        {QZ_DEF_LIST_FULL, 257},
        {QZ_PRN_OUT_OF_RANGE, 3},
    };
    for (const auto &[code, number] : named)
        EXPECT_EQ(code, number);

    // decltype takes only the type from the header and does not evaluate the name, so the calls
    // below go through the pointers found in the loaded library.
    auto regBitmap = reinterpret_cast<decltype(&::RegBitmap)>(::dlsym(m_lib, "RegBitmap"));
    auto defBitmap = reinterpret_cast<decltype(&::DefBitmap)>(::dlsym(m_lib, "DefBitmap"));
    auto prnBitmap = reinterpret_cast<decltype(&::PrnBitmap)>(::dlsym(m_lib, "PrnBitmap"));
    auto rwPP = reinterpret_cast<decltype(&::rwPP)>(::dlsym(m_lib, "rwPP"));
    ASSERT_TRUE(regBitmap && defBitmap && prnBitmap && rwPP);
    // The empty path clears the registered list. The next call relies on that: a null file name
    // with an empty list leaves nothing to define.
    EXPECT_EQ(regBitmap(""), QZ_REG_CLEARED);
    EXPECT_EQ(defBitmap(nullptr, "LPT1", 9600, 0), QZ_DEF_NOTHING);
    // 256 is the first image number above the valid range 1..255.
    EXPECT_EQ(prnBitmap(256, 0, "LPT1", 9600, 0), QZ_PRN_OUT_OF_RANGE);
    char buf[16] = {};
    EXPECT_EQ(rwPP(0, buf, "LPT1", 9600, 0), QZ_RWPP_BAD_ARGUMENTS);
}

TEST(SystemMessageBoxTest, OneLineOnStandardError) {
    ::testing::internal::CaptureStderr();
    qz::systemPlatform().messageBox("QZ4100", "Unsupported BMP format");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "QZ4100: Unsupported BMP format\n");
}

} // namespace
