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
    for (auto &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

const PrinterIdentity *findModel(const std::string &name) {
    for (const auto &m : kModels)
        if (upper(m.model) == upper(name))
            return &m;
    return nullptr;
}

std::string modelNames() {
    std::string out;
    for (const auto &m : kModels)
        out += (out.empty() ? "" : ", ") + m.model;
    return out;
}

} // namespace vp
