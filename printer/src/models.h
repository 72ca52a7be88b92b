#pragma once
// The models the virtual printer can answer as (GS I): the kit's printer list.
#include "interpreter.h"

#include <string>

namespace vp {

const PrinterIdentity *findModel(const std::string &name); // any case
std::string modelNames();                                  // "QZ4100, QZ3350, ..."

} // namespace vp
