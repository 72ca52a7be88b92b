/*
 * Builds the bytes of print jobs in memory and sends nothing itself. Two parsers turn typed hex
 * and escaped text into bytes; three builders wrap a dot picture, barcode data or QR data in
 * printer commands. All but the raster builder can refuse their input, and then return nothing and
 * leave a message in error. A barcode type is looked up by name, and its number m then selects the
 * data rule and also goes to the printer.
 */
#include "custom_jobs.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qzcli {
namespace {

// Gives 0 to 15 for a hex digit in either case, else -1. Callers use -1 for a missing digit as
// well, so one test catches both.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Low byte first, as the size and length fields of the commands want it: 2048 (0x0800) becomes 00
// 08. Only 16 bits are kept, so n must not exceed 65535.
std::string u16(std::size_t n) {
    return {static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff)};
}

// The test of c itself is needed because strchr also finds the zero that ends allowed, so a zero
// byte in s would pass without it. An empty s passes.
bool allOf(const std::string &s, const char *allowed) {
    return std::all_of(s.begin(), s.end(), [allowed](char c) { return c && std::strchr(allowed, c); });
}

const char *kDigits = "0123456789";

// The data rule of each symbology: the characters allowed and the lengths.
std::string barcodeDataProblem(int m, const std::string &d) {
    // Digits are checked before the length, so a stray letter is reported as such. The message is
    // built from the same list that is checked: ten digits against {11, 12} give "takes 11 or 12
    // digits, not 10".
    auto digitsOfLength = [&](std::initializer_list<std::size_t> lengths) -> std::string {
        if (!allOf(d, kDigits))
            return "takes digits only";
        for (std::size_t n : lengths)
            if (d.size() == n)
                return "";
        std::string list;
        for (std::size_t n : lengths)
            list += (list.empty() ? "" : " or ") + std::to_string(n);
        return "takes " + list + " digits, not " + std::to_string(d.size());
    };
    // The cases are the m values of barcodeTypes, and an empty result means that the data fits. A
    // type added there without a case here gets only the ASCII rule of the default.
    switch (m) {
    case 65:
        return digitsOfLength({11, 12});
    case 66:
        return digitsOfLength({6, 7, 8, 11, 12});
    case 67:
        return digitsOfLength({12, 13});
    case 68:
        return digitsOfLength({7, 8});
    case 69:
        return allOf(d, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%*") ? ""
                                                                       : "takes 0-9, A-Z (capitals), space and - . $ / + % *";
    case 70:
        if (!allOf(d, kDigits))
            return "takes digits only";
        // ITF encodes digits in pairs, so an odd count cannot be represented.
        return d.size() % 2 == 0 ? "" : "takes an even number of digits";
    case 71:
        return allOf(d, "0123456789ABCDabcd$+-./:") ? "" : "takes 0-9, A-D (start and stop) and $ + - . / :";
    default: // CODE93 and CODE128: any byte 0..127
        // Where char is signed, bytes from 128 up are negative and would pass the comparison
        // without the cast.
        return std::all_of(d.begin(), d.end(), [](char c) { return static_cast<unsigned char>(c) < 128; })
                   ? ""
                   : "takes ASCII characters only";
    }
}

} // namespace

std::optional<std::string> parseHexBytes(const std::string &text, std::string &error) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Separators are skipped only between pairs: "1 b" fails, because the second digit is
        // looked up right after the first.
        if (c == ' ' || c == '\t' || c == '\n' || c == ',' || c == ':') {
            ++i;
            continue;
        }
        // This must come before the pair is read, since x is no hex digit. For "0x1b" two
        // characters are dropped and the next round reads 1b.
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            i += 2;
            continue;
        }
        const int hi = hexValue(c);
        const int lo = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            // i counts from 0, the message from 1; at most eight characters of the rest are
            // quoted.
            error = "--hex: \"" + text.substr(i, 8) + "\" at character " + std::to_string(i + 1) +
                    " is not a pair of hex digits";
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Reached with nothing collected when the text is empty or holds only separators and prefixes.
    if (out.empty()) {
        error = "--hex: no bytes given";
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> unescapeText(const std::string &text, std::string &error) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Moves on to the character after the backslash; the loop's own step then passes over it.
        if (++i == text.size()) {
            error = "--text: a backslash ends the text (write \\\\ for one backslash)";
            return std::nullopt;
        }
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'e': out += '\x1b'; break;
        // Takes a single 0, so \012 is a zero byte followed by the text 12. The result can
        // therefore contain zeros, and its size, not a terminator, gives its end.
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // Exactly two digits belong to the escape: \x1b5 gives the byte 1b and then the
            // character 5.
            const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "--text: \\x must be followed by two hex digits";
                return std::nullopt;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            error = std::string("--text: unknown escape \\") + text[i] + " (known: \\n \\r \\t \\e \\0 \\\\ \\xHH)";
            return std::nullopt;
        }
    }
    return out;
}

std::string rasterJob(const DotPicture &p) {
    const int width = static_cast<int>(p.width), height = static_cast<int>(p.height);
    // Rounds up to whole bytes: 100 dots need 107 / 8 = 13 bytes.
    const int widthBytes = (width + 7) / 8;
    std::string job;
    for (int top = 0; top < height; top += kRasterBandRows) {
        // The last band takes what is left: 5000 rows go out as 2048, 2048 and 904.
        const int rows = std::min(kRasterBandRows, height - top);
        // The explicit length 4 keeps the command's final zero byte, at which a plain C string
        // would end.
        job += std::string("\x1dv0\0", 4) + u16(static_cast<std::size_t>(widthBytes)) + u16(static_cast<std::size_t>(rows));
        for (int y = top; y < top + rows; ++y)
            for (int xb = 0; xb < widthBytes; ++xb) {
                unsigned v = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = xb * 8 + bit;
                    // The leftmost dot is the highest bit: x = 10 sets 0x20 in byte 1. The width
                    // test leaves the padding bits clear and keeps the index from running into the
                    // next row.
                    if (x < width && p.dots[static_cast<std::size_t>(y) * p.width + x])
                        v |= 0x80u >> bit;
                }
                job += static_cast<char>(v);
            }
    }
    return job;
}

const std::vector<BarcodeType> &barcodeTypes() {
    static const std::vector<BarcodeType> types{{"upc-a", 65},   {"upc-e", 66}, {"ean13", 67},
                                                {"ean8", 68},    {"code39", 69}, {"itf", 70},
                                                {"codabar", 71}, {"code93", 72}, {"code128", 73}};
    return types;
}

// The position in this list is the value sent with GS H (none 0, above 1, below 2, both 3), so the
// order must stay.
const std::vector<std::string> &hriNames() {
    static const std::vector<std::string> names{"none", "above", "below", "both"};
    return names;
}

std::optional<std::string> barcodeJob(const std::string &type, const std::string &data, const BarcodeOptions &o,
                                      std::string &error) {
    const auto &types = barcodeTypes();
    const auto it = std::find_if(types.begin(), types.end(), [&](const BarcodeType &t) { return type == t.name; });
    if (it == types.end()) {
        error = "unknown barcode type \"" + type + "\"";
        return std::nullopt;
    }
    std::string d = data;
    // CODE128 data starts with its code set ({A, {B or {C); plain text is given code set B.
    if (it->m == 73 && (d.size() < 2 || d[0] != '{'))
        d = "{B" + d;
    // The length is sent as one byte, and it includes an added code set prefix: plain CODE128 text
    // can have 253 characters.
    if (d.empty() || d.size() > 255) {
        error = type + ": the data must be 1 to 255 bytes, not " + std::to_string(d.size());
        return std::nullopt;
    }
    if (const std::string problem = barcodeDataProblem(it->m, data); !problem.empty()) {
        error = type + " " + problem;
        return std::nullopt;
    }
    const auto hri = std::find(hriNames().begin(), hriNames().end(), o.hri) - hriNames().begin();
    std::string job = std::string("\x1dH", 2) + static_cast<char>(hri);
    job += std::string("\x1dh", 2) + static_cast<char>(o.height);
    job += std::string("\x1dw", 2) + static_cast<char>(o.width);
    // The printer reads as many data bytes as the length byte says, so the line feed is not part
    // of the code. CODE39 with AB12 starts 1d 6b 45 04.
    job += std::string("\x1dk", 2) + static_cast<char>(it->m) + static_cast<char>(d.size()) + d + "\n";
    return job;
}

std::optional<std::string> qrJob(const std::string &data, int moduleSize, char errorCorrection, std::string &error) {
    static const std::string levels = "LMQH";
    // Either case is accepted. The position in levels is also the value sent below, as an ASCII
    // digit: Q is at 2 and goes out as '2'.
    const auto level = levels.find(static_cast<char>(std::toupper(static_cast<unsigned char>(errorCorrection))));
    if (level == std::string::npos) {
        error = std::string("error correction \"") + errorCorrection + "\" is not L, M, Q or H";
        return std::nullopt;
    }
    if (data.empty() || data.size() > kQrMaxData) {
        error = "a QR code holds 1 to " + std::to_string(kQrMaxData) + " bytes, not " + std::to_string(data.size());
        return std::nullopt;
    }
    // Each command is this header, a two-byte length and that many bytes. The length counts the
    // function bytes too: ten bytes of data are stored with 10 + 3 = 13, sent as 0d 00.
    const std::string k = std::string("\x1d(k", 3);
    std::string job = k + u16(4) + "1A2" + '\0';                                         // model 2
    job += k + u16(3) + "1C" + static_cast<char>(moduleSize);                            // module size
    job += k + u16(3) + "1E" + static_cast<char>('0' + level);                           // error correction
    job += k + u16(data.size() + 3) + "1P0" + data;                                      // store the data
    job += k + u16(3) + "1Q0" + "\n";                                                    // print it
    return job;
}

} // namespace qzcli
