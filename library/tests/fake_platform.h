// A scripted platform backend for unit tests: devices, modem lines, USB interfaces and
// sockets behave as a test sets them up, and every call the core makes is recorded.
// FakePlatformTest installs one for each test and puts the system's own back afterwards.
#pragma once

#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qz::testing {

// Answers come from the public fields, which a test may change between calls. The calls list keeps
// the order across different operations, but sleeps, message boxes, connects and plain queries
// such as isSerialLine do not appear in it; some of those have a record of their own.
class FakePlatform : public Platform {
public:
    // --- what the test sets up
    long now = 1700000000;
    std::string log = "/nonexistent/qzdll.log";
    // A path that is not in this map fails to open with error 2. Keys must have the form
    // devicePath gives, such as "dev:COM1" for port COM1.
    std::map<std::string, Handle> devices; // device path -> handle it opens as
    std::set<Handle> serialLines;          // handles that are serial lines
    bool timeoutsFail = false;
    bool lineReadFails = false;
    bool lineWriteFails = false;
    bool modemReadable = true;
    std::uint32_t modemBits = kModemCtsOn | kModemDsrOn;
    bool writeFails = false;
    // Not used up by reading: each read starts again at the first byte.
    std::vector<std::uint8_t> readData; // what a device read delivers
    bool usbListFails = false;
    std::vector<UsbInterface> usb;
    std::deque<ConnectResult> connectResults;                // then Connected
    std::deque<std::pair<int, std::uint32_t>> atMarkResults; // then {0, 0}
    // Like readData, delivered from its start on every receive.
    std::vector<std::uint8_t> socketReply;
    std::set<Handle> regularFiles;              // handles that are plain files
    bool truncateFails = false;
    bool drainFails = false;                    // output never leaves a terminal
    std::deque<std::uint32_t> unacknowledged;   // successive answers, the last one repeats; none: 0

    // --- what the core did
    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> writes; // device writes and socket sends, in order
    std::vector<std::uint32_t> sleeps;
    std::vector<std::string> opened;
    std::vector<Handle> closed;
    std::vector<Handle> purged;
    // The last settings passed to setLineSettings, kept even when lineWriteFails makes that call
    // fail.
    LineSettings applied;
    // Both the answer of getTimeouts and the record of the last successful setTimeouts. There is
    // one set for all handles.
    CommTimeouts timeouts;
    std::vector<std::pair<std::string, std::string>> messages;
    int connectAttempts = 0;

    long nowSeconds() override { return now; }
    void sleepMs(std::uint32_t ms) override { sleeps.push_back(ms); }
    std::string logPath() override { return log; }
    void messageBox(const char *title, const char *text) override { messages.emplace_back(title, text); }

    // Successful calls do not reset the error, so it stays until clearLastError or the next
    // failure that sets one.
    std::uint32_t lastError() override { return m_error; }
    void clearLastError() override { m_error = 0; }

    std::string devicePath(const std::string &portName) override { return "dev:" + portName; }
    // The attempt is recorded before the lookup, so failed opens are in calls and opened as well.
    Handle openDevice(const std::string &path, bool exclusive) override {
        calls.push_back(std::string("open ") + path + (exclusive ? " exclusive" : " shared"));
        opened.push_back(path);
        auto it = devices.find(path);
        if (it == devices.end()) {
            m_error = 2;
            return kInvalidHandle;
        }
        return it->second;
    }
    // Only records the handle. A second close of the same handle is accepted and shows up as a
    // second entry in closed.
    void closeDevice(Handle h) override {
        calls.push_back("close " + std::to_string(h));
        closed.push_back(h);
    }
    bool isSerialLine(Handle h) override { return serialLines.count(h) > 0; }
    bool getTimeouts(Handle, CommTimeouts &out) override {
        out = timeouts;
        return true;
    }
    bool setTimeouts(Handle, const CommTimeouts &in) override {
        calls.push_back("setTimeouts");
        // On failure the stored timeouts keep their old values, so a later getTimeouts still gives
        // those.
        if (timeoutsFail) {
            m_error = 87;
            return false;
        }
        timeouts = in;
        return true;
    }
    bool purge(Handle h) override {
        calls.push_back("purge " + std::to_string(h));
        purged.push_back(h);
        return true;
    }
    bool getLineSettings(Handle, LineSettings &out) override {
        calls.push_back("getLineSettings");
        // The output is filled in even when the call reports failure: default settings with baud
        // 1234, whatever was applied before.
        out = LineSettings{};
        out.baud = 1234;
        return !lineReadFails;
    }
    bool setLineSettings(Handle, const LineSettings &in) override {
        calls.push_back("setLineSettings");
        applied = in;
        return !lineWriteFails;
    }
    bool modemStatus(Handle, std::uint32_t &bits) override {
        calls.push_back("modemStatus");
        bits = modemBits;
        return modemReadable;
    }
    // The bytes are recorded before the outcome is decided, so writes also holds data whose write
    // failed. A write is all or nothing: written is either size or 0.
    bool write(Handle h, const std::uint8_t *data, std::uint32_t size, std::uint32_t &written) override {
        calls.push_back("write " + std::to_string(h) + " " + std::to_string(size));
        writes.emplace_back(data, data + size);
        written = writeFails ? 0 : size;
        if (writeFails)
            m_error = 5;
        return !writeFails;
    }
    bool read(Handle h, std::uint8_t *data, std::uint32_t size, std::uint32_t &got) override {
        calls.push_back("read " + std::to_string(h) + " " + std::to_string(size));
        // With 3 bytes in readData, a read of 8 gets 3 and a read of 2 gets the first 2. Empty
        // readData gives a successful read of 0 bytes.
        got = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(readData.size()));
        std::copy(readData.begin(), readData.begin() + got, data);
        return true;
    }
    // Returns at once without waiting. The two times are only recorded, as in "drain 5 100 2000"
    // for handle 5, so a test can check them.
    bool drainOutput(Handle h, std::uint32_t idleMs, std::uint32_t totalMs) override {
        calls.push_back("drain " + std::to_string(h) + " " + std::to_string(idleMs) + " " + std::to_string(totalMs));
        if (drainFails)
            m_error = 1460;
        return !drainFails;
    }
    bool isRegularFile(Handle h) override { return regularFiles.count(h) > 0; }
    bool truncateFile(Handle h) override {
        calls.push_back("truncate " + std::to_string(h));
        return !truncateFails;
    }
    // Picture files are real files: the system's own backend reads them.
    Handle openRegularFile(const std::string &path, std::uint64_t &size) override {
        // Goes to systemPlatform() directly, because the installed platform is this object. The
        // file calls passed on like this are not recorded and leave m_error alone.
        return systemPlatform().openRegularFile(path, size);
    }
    bool readFileAt(Handle h, std::uint64_t offset, std::uint8_t *data, std::size_t size,
                    std::size_t &got) override {
        return systemPlatform().readFileAt(h, offset, data, size, got);
    }
    void closeFile(Handle h) override { systemPlatform().closeFile(h); }
    // Really writes to disk, so tests need a path they may overwrite.
    bool replaceFile(const std::string &path, const std::uint8_t *data, std::size_t size) override {
        return systemPlatform().replaceFile(path, data, size);
    }

    bool usbInterfaces(std::vector<UsbInterface> &out) override {
        calls.push_back("usbInterfaces");
        // The list is handed over even when usbListFails makes the result false.
        out = usb;
        return !usbListFails;
    }

    bool socketStartup() override { return true; }
    void socketCleanup() override {}
    // Every socket is the same number, which is why the socket entries in calls carry no handle.
    Socket socketCreate() override { return 77; }
    ConnectResult socketConnect(Socket, std::uint32_t, std::uint16_t, std::uint32_t) override {
        ++connectAttempts;
        // Scripted results are used up in order. With one entry queued, the first connect returns
        // it and the second returns Connected; both count in connectAttempts.
        if (connectResults.empty())
            return ConnectResult::Connected;
        ConnectResult r = connectResults.front();
        connectResults.pop_front();
        return r;
    }
    int socketAtMark(Socket, std::uint32_t &count) override {
        calls.push_back("atMark");
        // Makes a copy, so r stays valid after pop_front. The first value is the function's result
        // and the second goes to count: a queued {1, 5} returns 1 with count 5, and the next call
        // gives 0 and 0.
        auto r = atMarkResults.empty() ? std::make_pair(0, 0u) : atMarkResults.front();
        if (!atMarkResults.empty())
            atMarkResults.pop_front();
        count = r.second;
        return r.first;
    }
    // Shares writeFails and the writes list with device writes. Failure returns -1 but leaves
    // m_error as it was, and lastSocketError still gives 0.
    int socketSend(Socket, const std::uint8_t *data, std::uint32_t size, std::uint32_t) override {
        calls.push_back("send " + std::to_string(size));
        writes.emplace_back(data, data + size);
        return writeFails ? -1 : static_cast<int>(size);
    }
    int socketReceive(Socket, std::uint8_t *data, std::uint32_t size, std::uint32_t) override {
        calls.push_back("receive " + std::to_string(size));
        // Never more than the caller's buffer holds; an empty reply returns 0.
        auto got = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(socketReply.size()));
        std::copy(socketReply.begin(), socketReply.begin() + got, data);
        return static_cast<int>(got);
    }
    int lastSocketError() override { return 0; }
    bool socketUnacknowledged(Socket, std::uint32_t &bytes) override {
        bytes = unacknowledged.empty() ? 0 : unacknowledged.front();
        // The last entry is kept, so {300, 100} answers 300, then 100 for every later call. A test
        // that wants the count to reach zero must end the list with 0.
        if (unacknowledged.size() > 1)
            unacknowledged.pop_front();
        return true;
    }
    void socketShutdown(Socket) override { calls.push_back("shutdown"); }
    void socketClose(Socket) override { calls.push_back("closeSocket"); }

private:
    std::uint32_t m_error = 0;
};

// Installs a fresh FakePlatform as `fake` for the duration of each test.
class FakePlatformTest : public ::testing::Test {
protected:
    // A derived fixture that overrides SetUp or TearDown has to call these, or the fake is not
    // installed or not taken out again.
    void SetUp() override { setPlatform(&fake); }
    void TearDown() override { setPlatform(nullptr); }

    // A member, so each test starts with default answers and empty records. TearDown runs before
    // it is destroyed, which keeps the installed pointer from outliving it.
    FakePlatform fake;
};

} // namespace qz::testing
