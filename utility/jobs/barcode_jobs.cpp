/*
 * Builds each test page as one byte string: small helpers return a single command or text line,
 * and the page builders join them in printing order. Bar width, height and HRI font stay in force
 * until the next such command, so moving an append changes the look of the symbols after it. The
 * two-dimensional jobs set the symbol's parameters, store its data and only then print it. Nothing
 * is sent from here.
 */
#include "jobs/barcode_jobs.h"

#include "jobs/command_texts.h"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>

using jobs::CommandText::CrLf;
using jobs::CommandText::GS;

namespace jobs::Barcode {
namespace {

// Each parameter is cut to its low eight bits, so callers must split larger numbers themselves, as
// storeHeader does.
Bytes cmd(char first, char second, std::initializer_list<int> params = {}) {
    Bytes bytes;
    bytes += first;
    bytes += second;
    for (int p : params)
        bytes += char(p);
    return bytes;
}

Bytes gs(char c, std::initializer_list<int> params) {
    return cmd(GS, c, params);
}
Bytes line(const Bytes &text) {
    return text + CrLf;
}

// GS k m data NUL: the NUL-terminated form (m = 0..6).
Bytes nulTerminated(int m, const Bytes &data) {
    // The data must hold no NUL, as the printer takes the first one for the end.
    return gs('k', {m}) + data + '\0';
}
// GS k m n data: the counted form (m = 65..73), n the number of data bytes.
Bytes counted(int m, const Bytes &data) {
    // The count is a single byte, so data may have at most 255 bytes. The 12 digits of the EAN-13
    // page with m = 67 give 1D 6B 43 0C and then the digits.
    return gs('k', {m, int(data.size())}) + data;
}

Bytes width(int w, const char *caption) {
    return gs('w', {w}) + line(caption);
}
Bytes height(int h) {
    return gs('h', {h}) + line("*GS h select barcode height= " + std::to_string(h));
}

// Justification (except on the Code 93 page), then HRI font B below the bars.
Bytes hriSettings() {
    // 50 is the character '2', which ESC/POS takes like the number 2; the 49 given to ESC a and GS
    // V is '1' in the same way.
    return gs('f', {1}) + line("*GS f select HRI font = Font B 9 x 7") + gs('H', {50}) +
           line("*GS H select HRI char= below");
}
Bytes leftOpening() {
    return cmd(CommandText::ESC, 'a', {0}) + hriSettings();
}

Bytes closing(bool resetJustification) {
    // The line ends come first because ESC a takes effect only at the start of a line.
    Bytes bytes = CrLf + CrLf + CrLf;
    if (resetJustification)
        bytes += cmd(CommandText::ESC, 'a', {0});
    return bytes + gs('V', {49});
}

Bytes code39Pair() {
    return line(" CODE39 :") + nulTerminated(4, "*M123456B*") + CrLf + nulTerminated(4, "VPR2100145A") + CrLf;
}

Bytes captionedCode128(const Bytes &data) {
    return line(" CODE128 :" + data) + counted(73, data) + CrLf + CrLf;
}

std::optional<Bytes> storeHeader(char cn, const Bytes &data) {
    // The count covers cn, fn and m as well, so data may have up to 65532 bytes. For 300 bytes k
    // is 303, sent as pL = 47 and pH = 1.
    const long long k = (long long)data.size() + 3;
    if (k > 0xFFFF)
        return std::nullopt;
    return gs('(', {'k', int(k % 256), int(k / 256), cn, 80, 48});
}

// Text padded with spaces or cut to exactly width characters.
Bytes justified(const char *text, std::size_t width) {
    // Cutting first means that width - out.size() cannot wrap below zero. Both texts used below
    // fill their width exactly, so neither is cut or padded.
    Bytes out = Bytes(text).substr(0, width);
    return out + Bytes(width - out.size(), ' ');
}

} // namespace

Bytes code39Page() {
    Bytes job = leftOpening();
    job += line("*GS k select barcode : 2/3/4");
    job += height(81);
    job += width(3, "*GS w select barcode width= Default");
    // This sample carries its own check digit, 5 (weighted sum 85, up to 90); the EAN-8 sample has
    // seven digits and leaves the eighth to the printer.
    job += line(" EAN13 :") + ' ' + nulTerminated(2, "4710416273665") + CrLf;
    job += line(" EAN8 :") + ' ' + nulTerminated(3, "1234567") + CrLf;
    // Replaces the Font B of hriSettings() for the rest of the page.
    job += gs('f', {0}) + line("*GS f select HRI font = Font A 12 x 24");
    job += width(1, "*GS w select barcode width= 1");
    job += line(" CODE39 :") + nulTerminated(4, "*10104OL008950042121*") + CrLf;
    job += width(2, "*GS w select barcode width= 2") + code39Pair();
    job += width(3, "*GS w select barcode width= 3") + code39Pair();
    // The prefix is part of the counted data: 2 + 12 gives n = 14.
    job += line(" CODE128 :") + counted(73, "{A123456789012") + CrLf + CrLf;
    job += width(2, "*GS w select barcode width= 2") + captionedCode128("{BVPR2100145A");
    job += width(3, "*GS w select barcode width= 3") + captionedCode128("{AVPR2100145A");
    return job + closing(true);
}

Bytes code128Page() {
    Bytes job = leftOpening();
    job += line("*GS k select barcode : I = Code 128");
    job += height(81);
    job += width(2, "*GS w select barcode width= 2");
    job += captionedCode128("93011004006208800012");
    job += captionedCode128("930110040062088000");
    // In ESC/POS {A, {B and {C choose the code set, {S is the shift, {1 to {4 are the function
    // characters and {{ stands for a brace.
    for (const char *prefix : {"{A", "{B", "{C", "{S", "{1", "{2", "{3", "{4", "{{"})
        job += captionedCode128(Bytes(prefix) + "930110040062088000");
    // No reset is needed: leftOpening() set the justification to 0 and nothing on this page
    // changes it.
    return job + closing(false);
}

Bytes code93Page() {
    // The lengths in the captions are typed by hand while the count sent comes from the data, so
    // change both together.
    static const std::array<std::pair<const char *, Bytes>, 10> Symbols{{
        {" CODE93 : Length=13", "SLF01S0003200"},
        {" CODE93 : Length=14", "SLF01S00032007"},
        {" CODE93 : Length=15", "SLF01S000320071"},
        {" CODE93 : Length=16", "SLF01S0003200712"},
        {" CODE93 : Length=19", "SLF01S0003200712260"},
        {" CODE93 : Length=21", "SLF01S000320071226000"},
        {" CODE93 : Length=23", "SLF01S00032007122600000"},
        {" CODE93 : Length=24", "SLF01S003200071226000000"},
        {" CODE93 : Length=25", "SLF01S0032000712260000001"},
        {" CODE93 :", Bytes("CODE\r93")}, // full ASCII: the CR is barcode data
    }};
    // No ESC a here, so the page prints with whatever justification is in force.
    Bytes job = hriSettings();
    job += line("*GS k select barcode : H (Code93)");
    job += height(81);
    job += width(2, "*GS w select barcode width= Default");
    for (const auto &[caption, data] : Symbols)
        job += line(caption) + ' ' + counted(72, data) + CrLf;
    return job + closing(true);
}

Bytes ean13Page() {
    // Twelve digits leave the check digit to the printer: 11 + 3 x 9 = 38 makes it 2.
    const Bytes symbol = line(" EAN13 : 912000010601") + ' ' + counted(67, "912000010601") + CrLf;
    Bytes job = cmd(CommandText::ESC, 'a', {1}) + line("*** Centering ***") + hriSettings();
    job += gs('h', {80}) + line("*GS h select barcode height= 80") + CrLf;
    job += width(2, "*GS w select barcode width= 2,Default") + symbol;
    job += width(3, "*GS w select barcode width= 3") + symbol;
    // The reset matters here, as the centring would otherwise carry over to the next job.
    return job + closing(true);
}

std::optional<Bytes> QRStoreHeader(const Bytes &data) {
    return storeHeader(49, data);
}
std::optional<Bytes> PDF417StoreHeader(const Bytes &data) {
    return storeHeader(48, data);
}

Bytes qrJob() {
    const Bytes data = justified("Dravonix Vesk Series 2D-QRcode", 30);
    const char model = '1';
    const char level = '0';
    Bytes job = line("*** QZ4100 QR-Code ***") + CrLf;
    job += cmd(CommandText::ESC, 'a', {49});
    job += Bytes("*GS ( k QR code - Mode= ") + model + " Level= " + level + CrLf;
    job += CrLf + data + CrLf + CrLf;
    // The prefix announces four bytes, cn, fn and two parameters, so this NUL is the second
    // parameter.
    job += QR_Model + model + '\0';
    job += QR_Level + level + '\0'; // the NUL after the level command is part of the page
    job += QR_CellSize + char(5);
    // Dereferenced without a test because the text is fixed at 30 bytes: the count is 33, sent as
    // pL = 33 and pH = 0.
    job += *QRStoreHeader(data) + data;
    job += QR_Print;
    return job + CrLf + CrLf + CrLf + CrLf + gs('V', {48});
}

Bytes pdf417Job() {
    const Bytes data = justified("5769V6957K", 10);
    Bytes job = line("*** QZ4100 PDF417: " + data) + CrLf;
    job += cmd(CommandText::ESC, 'a', {49});
    job += PDF_Level + "04";      // by level (m 48), level 4
    job += PDF_Options + char(1); // truncated
    job += PDF_ModuleWidth + char(1);
    job += PDF_RowHeight + char(1);
    // Ten bytes of data make the count 13, so the header is always there.
    job += *PDF417StoreHeader(data) + data;
    job += PDF_Print;
    return job + CrLf + CrLf + CrLf + CrLf + gs('V', {48});
}

} // namespace jobs::Barcode
