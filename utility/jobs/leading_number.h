#pragma once
// Reading the number a list or port text begins with.
#include <QString>

// Leading blanks skipped, an optional sign, digits and a decimal part; no number gives 0.
double leadingNumber(const QString &text);
