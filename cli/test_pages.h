// The window's test pages for `qz test-page`: the job builders' own bytes with the same code
// page and character set prefix as the window's output dispatcher, and on serial ports the
// same ESC = 1 / ESC = 2 frame.
#pragma once

#include "jobs/bytes.h"

#include <optional>
#include <string>
#include <vector>

namespace qzcli {

struct TestPageOptions {
    std::string model = "QZ4100";          // the window's model list text
    std::optional<std::string> codePage;   // a number 0..255 or a code page list text
    std::optional<std::string> charset;    // a number 0..255 or a character set list text
    bool font8x16 = false;
    bool dots576 = false;
    jobs::DateTime now = jobs::now();
};

// The page names `qz test-page` takes.
const std::vector<std::string> &testPageNames();

// The code page and character set numbers for the options (the model's first code page and
// the first character set by default; code page 1 brings character set 8 unless one is
// given, as in the window). Nothing, and error set, for a text that is no number 0..255.
struct CharacterSettings {
    int codePage = 0;
    int charset = 0;
};
std::optional<CharacterSettings> characterSettings(const TestPageOptions &o, std::string &error);

// The page's jobs, each prefixed by ESC t cp ESC R ic (and '$' as '\' under code page 1), in
// the order the window's buttons send them; framed by ESC = 1 ... ESC = 2 when serial.
std::string testPageBytes(const std::string &page, const TestPageOptions &o, const CharacterSettings &cs,
                         bool serial);

} // namespace qzcli
