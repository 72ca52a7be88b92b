/*
 * Resolves a printer name, whatever its case, to a model and its identity. Names are tried first
 * against the two base models, then against the identity table; a hit there comes back as a copy
 * of the first base model with its identity replaced. The name lists are built from the same two
 * tables, so a row added to either is both found and listed.
 */
#include "models.h"

#include <cctype>

namespace vp {

namespace {

PrinterIdentity model(const char *name, int id, int type) {
    PrinterIdentity p;
    p.model = name;
    p.modelId = id;
    p.typeId = type;
    return p;
}

// Type 0x02: a receipt printer with an auto cutter; the 2-inch models have none (0x00).
const PrinterIdentity kModels[] = {
    model("QZ4100", 0x20, 0x02),  model("QZ3350", 0x21, 0x02), model("QZ3240", 0x22, 0x02),
    model("QZ3170", 0x23, 0x02),  model("QZ2460", 0x24, 0x00), model("QZ2530", 0x25, 0x02),
    model("QZ1720", 0x26, 0x02),  model("QZ1650", 0x27, 0x02), model("QZ1310", 0x28, 0x00),
    model("KW-6600", 0x29, 0x02),
};

std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char above 0x7f can be, so each byte
    // goes through unsigned char.
    for (auto &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// The pointer leads into the static table, so callers neither free it nor outlive it.
const PrinterIdentity *findModel(const std::string &name) {
    for (const auto &m : kModels)
        if (upper(m.model) == upper(name))
            return &m;
    return nullptr;
}

const std::vector<PrinterModel> &printerModels() {
    // Built on the first call and then shared. The order matters, because findPrinterModel takes
    // the front entry for names from the identity table.
    static const std::vector<PrinterModel> models = [] {
        PrinterModel qz{"qz", "the kit's printers: ESC t reads the kit's code page list", CodePageNumbering::Kit, {}};
        PrinterModel generic{"generic",
                             "a common ESC/POS printer: ESC t reads the numbering client libraries use "
                             "(16 WPC1252, 46 WPC1251, 36 PC862, ...)",
                             CodePageNumbering::Common, {}};
        generic.identity.maker = "Generic";
        generic.identity.model = "GENERIC";
        return std::vector<PrinterModel>{qz, generic};
    }();
    return models;
}

std::optional<PrinterModel> findPrinterModel(const std::string &name) {
    for (const auto &m : printerModels())
        if (upper(m.name) == upper(name))
            return m;
    // For example "qz3240" matches no base model, so the result keeps the name "qz" and its code
    // page numbering but carries model id 0x22.
    if (const PrinterIdentity *id = findModel(name)) {
        PrinterModel m = printerModels().front();
        m.identity = *id;
        return m;
    }
    return std::nullopt;
}

std::string printerModelNames() {
    std::string out;
    for (const auto &m : printerModels())
        out += m.name + ", ";
    return out + modelNames();
}

std::string modelNames() {
    std::string out;
    for (const auto &m : kModels)
        out += (out.empty() ? "" : ", ") + m.model;
    return out;
}

} // namespace vp
