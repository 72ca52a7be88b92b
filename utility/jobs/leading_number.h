#pragma once
// Reading the number a list or port text begins with.
#include <string_view>

namespace jobs {

// Leading blanks skipped, an optional sign, digits and a decimal part; no number gives 0. The
// decimal point is always "." (whatever the locale says).
double leadingNumber(std::string_view text);

} // namespace jobs
