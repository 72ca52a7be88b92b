#pragma once
// The models the virtual printer can be: how ESC t numbers its code pages and what it answers to
// GS I. `qz` is the kit's own printer (its code page list), `generic` the numbering most ESC/POS
// printers and client libraries share; the kit's printer names pick `qz` answering as that printer.
#include "charsets.h"
#include "interpreter.h"

#include <optional>
#include <string>
#include <vector>

namespace vp {

struct PrinterModel {
    std::string name;
    std::string description;
    CodePageNumbering codePages = CodePageNumbering::Kit;
    PrinterIdentity identity;
};

// The table of models, `qz` (the default) first.
const std::vector<PrinterModel> &printerModels();
// A model or a printer of the kit's list by name (any case).
std::optional<PrinterModel> findPrinterModel(const std::string &name);
// "qz, generic, QZ4100, QZ3350, ...": every name findPrinterModel takes.
std::string printerModelNames();

const PrinterIdentity *findModel(const std::string &name); // a printer of the kit's list, any case
std::string modelNames();                                  // "QZ4100, QZ3350, ..."

} // namespace vp
