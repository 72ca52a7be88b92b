// test-page: the window's test pages, with its character settings prefix and serial frame.
#include "commands.h"

#include "exit_codes.h"
#include "report.h"
#include "test_pages.h"

#include "jobs/code_pages.h"

#include <cctype>
#include <cstdio>

namespace qzcli {
namespace {

// Serial ports get the window's ESC = frame: COMn names and terminal device paths (/dev/tty*).
bool isSerial(const PortTarget &t) {
    const std::string &n = t.name;
    // The length test comes first so that the three indexed characters exist. The casts keep
    // std::tolower defined for bytes above 127.
    const bool com = n.size() >= 3 && std::tolower(static_cast<unsigned char>(n[0])) == 'c' &&
                     std::tolower(static_cast<unsigned char>(n[1])) == 'o' &&
                     std::tolower(static_cast<unsigned char>(n[2])) == 'm';
    // rfind limited to position 0 can match only at the start, so this is a prefix test:
    // /dev/ttyUSB0 passes, /dev/usb/lp0 does not.
    return com || n.rfind("/dev/tty", 0) == 0;
}

} // namespace

// The port is resolved before the page is built because the frame depends on it, and this holds
// for --output too; sendBytes resolves o again when it sends to a port.
int runTestPage(const PortOptions &o, const std::string &page, const TestPageOptions &t) {
    auto target = portOrFail(o);
    // portOrFail has already printed the reason, so only the code is passed on.
    if (!target)
        return kExitUsage;
    std::string error;
    const auto cs = characterSettings(t, error);
    if (!cs)
        return fail(kExitUsage, error);
    return sendBytes(o, testPageBytes(page, t, *cs, isSerial(*target)), "test page " + page);
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string> &modelNames() {
    // The window's model list, in its order.
    static const std::vector<std::string> names{"QZ4100", "QZ3350", "QZ3240", "QZ3170",
                                                "QZ2460", "QZ2530", "QZ1720", "QZ1650",
                                                "QZ1310", "KW/RB 3\" Printer", "KW/RB 2\" Printer"};
    return names;
}

int runCodePageList(const std::string &model) {
    using List = jobs::CodePages::List;
    const List &pages = jobs::CodePages::listForModel(model);
    const List &sets = jobs::CodePages::interCharSets();
    if (jsonOutput()) {
        // The empty test on out puts a comma before every entry but the first; an empty list gives
        // [].
        auto array = [](const List &list) {
            std::string out;
            for (const std::string &entry : list)
                out += (out.empty() ? "" : ", ") + jsonString(entry);
            return "[" + out + "]";
        };
        reportDone(JsonObject().text("model", model).raw("code_pages", array(pages)).raw("charsets", array(sets)));
        // Returning here keeps the plain listing out of the --json output.
        return kExitOk;
    }
    std::printf("code pages of %s (--code-page takes the number or the text):\n", model.c_str());
    for (const std::string &entry : pages)
        std::printf("  %s\n", entry.c_str());
    std::printf("international character sets (--charset):\n");
    for (const std::string &entry : sets)
        std::printf("  %s\n", entry.c_str());
    return kExitOk;
}

} // namespace qzcli
