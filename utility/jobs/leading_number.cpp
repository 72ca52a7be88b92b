/*
 * Parses by hand in one pass from left to right and ignores whatever follows the number: " -2.5x"
 * gives -2.5.
 */
#include "jobs/leading_number.h"

namespace jobs {

double leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    double sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        sign = text[i++] == '-' ? -1 : 1;
    const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    double value = 0;
    // Records that a digit was seen, before or after the point, so a lone "-" or "." yields plain
    // 0.
    bool any = false;
    for (; digit(i); ++i, any = true)
        value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; digit(i); ++i, scale /= 10, any = true)
            value += (text[i] - '0') * scale;
    }
    return any ? sign * value : 0.0;
}

} // namespace jobs
