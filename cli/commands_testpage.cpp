// test-page: the window's test pages, with its character settings prefix and serial frame.
#include "commands.h"

#include "exit_codes.h"
#include "test_pages.h"

#include <cctype>

namespace qzcli {
namespace {

// Serial ports get the window's ESC = frame: COMn names and terminal device paths (/dev/tty*).
bool isSerial(const PortTarget &t) {
    const std::string &n = t.name;
    const bool com = n.size() >= 3 && std::tolower(static_cast<unsigned char>(n[0])) == 'c' &&
                     std::tolower(static_cast<unsigned char>(n[1])) == 'o' &&
                     std::tolower(static_cast<unsigned char>(n[2])) == 'm';
    return com || n.rfind("/dev/tty", 0) == 0;
}

} // namespace

int runTestPage(const PortOptions &o, const std::string &page, const TestPageOptions &t) {
    auto target = portOrFail(o);
    if (!target)
        return kExitUsage;
    std::string error;
    const auto cs = characterSettings(t, error);
    if (!cs)
        return fail(kExitUsage, error);
    return sendBytes(o, testPageBytes(page, t, *cs, isSerial(*target)), "test page " + page);
}

} // namespace qzcli
