#include "jobs/barcode_jobs.h"

#include "jobs/command_texts.h"

#include <array>
#include <utility>

using CommandText::CrLf;
using CommandText::GS;

namespace Barcode {
namespace {

QByteArray cmd(char first, char second, std::initializer_list<int> params = {}) {
    QByteArray bytes;
    bytes += first;
    bytes += second;
    for (int p : params)
        bytes += char(p);
    return bytes;
}

QByteArray gs(char c, std::initializer_list<int> params) {
    return cmd(GS, c, params);
}
QByteArray line(const QByteArray &text) {
    return text + CrLf;
}

// GS k m data NUL: the NUL-terminated form (m = 0..6).
QByteArray nulTerminated(int m, const QByteArray &data) {
    return gs('k', {m}) + data + '\0';
}
// GS k m n data: the counted form (m = 65..73), n the number of data bytes.
QByteArray counted(int m, const QByteArray &data) {
    return gs('k', {m, int(data.size())}) + data;
}

QByteArray width(int w, const char *caption) {
    return gs('w', {w}) + line(caption);
}
QByteArray height(int h) {
    return gs('h', {h}) + line("*GS h select barcode height= " + QByteArray::number(h));
}

// Justification (except on the Code 93 page), then HRI font B below the bars.
QByteArray hriSettings() {
    return gs('f', {1}) + line("*GS f select HRI font = Font B 9 x 7") + gs('H', {50}) +
           line("*GS H select HRI char= below");
}
QByteArray leftOpening() {
    return cmd(CommandText::ESC, 'a', {0}) + hriSettings();
}

QByteArray closing(bool resetJustification) {
    QByteArray bytes = CrLf + CrLf + CrLf;
    if (resetJustification)
        bytes += cmd(CommandText::ESC, 'a', {0});
    return bytes + gs('V', {49});
}

QByteArray code39Pair() {
    return line(" CODE39 :") + nulTerminated(4, "*M123456B*") + CrLf + nulTerminated(4, "VPR2100145A") + CrLf;
}

QByteArray captionedCode128(const QByteArray &data) {
    return line(" CODE128 :" + data) + counted(73, data) + CrLf + CrLf;
}

std::optional<QByteArray> storeHeader(char cn, const QByteArray &data) {
    const qint64 k = qint64(data.size()) + 3;
    if (k > 0xFFFF)
        return std::nullopt;
    return gs('(', {'k', int(k % 256), int(k / 256), cn, 80, 48});
}

} // namespace

QByteArray code39Page() {
    QByteArray job = leftOpening();
    job += line("*GS k select barcode : 2/3/4");
    job += height(81);
    job += width(3, "*GS w select barcode width= Default");
    job += line(" EAN13 :") + ' ' + nulTerminated(2, "4710416273665") + CrLf;
    job += line(" EAN8 :") + ' ' + nulTerminated(3, "1234567") + CrLf;
    job += gs('f', {0}) + line("*GS f select HRI font = Font A 12 x 24");
    job += width(1, "*GS w select barcode width= 1");
    job += line(" CODE39 :") + nulTerminated(4, "*10104OL008950042121*") + CrLf;
    job += width(2, "*GS w select barcode width= 2") + code39Pair();
    job += width(3, "*GS w select barcode width= 3") + code39Pair();
    job += line(" CODE128 :") + counted(73, "{A123456789012") + CrLf + CrLf;
    job += width(2, "*GS w select barcode width= 2") + captionedCode128("{BVPR2100145A");
    job += width(3, "*GS w select barcode width= 3") + captionedCode128("{AVPR2100145A");
    return job + closing(true);
}

QByteArray code128Page() {
    QByteArray job = leftOpening();
    job += line("*GS k select barcode : I = Code 128");
    job += height(81);
    job += width(2, "*GS w select barcode width= 2");
    job += captionedCode128("93011004006208800012");
    job += captionedCode128("930110040062088000");
    for (const char *prefix : {"{A", "{B", "{C", "{S", "{1", "{2", "{3", "{4", "{{"})
        job += captionedCode128(QByteArray(prefix) + "930110040062088000");
    return job + closing(false);
}

QByteArray code93Page() {
    static const std::array<std::pair<const char *, QByteArray>, 10> Symbols{{
        {" CODE93 : Length=13", "SLF01S0003200"},
        {" CODE93 : Length=14", "SLF01S00032007"},
        {" CODE93 : Length=15", "SLF01S000320071"},
        {" CODE93 : Length=16", "SLF01S0003200712"},
        {" CODE93 : Length=19", "SLF01S0003200712260"},
        {" CODE93 : Length=21", "SLF01S000320071226000"},
        {" CODE93 : Length=23", "SLF01S00032007122600000"},
        {" CODE93 : Length=24", "SLF01S003200071226000000"},
        {" CODE93 : Length=25", "SLF01S0032000712260000001"},
        {" CODE93 :", QByteArray("CODE\r93")}, // full ASCII: the CR is barcode data
    }};
    QByteArray job = hriSettings();
    job += line("*GS k select barcode : H (Code93)");
    job += height(81);
    job += width(2, "*GS w select barcode width= Default");
    for (const auto &[caption, data] : Symbols)
        job += line(caption) + ' ' + counted(72, data) + CrLf;
    return job + closing(true);
}

QByteArray ean13Page() {
    const QByteArray symbol = line(" EAN13 : 912000010601") + ' ' + counted(67, "912000010601") + CrLf;
    QByteArray job = cmd(CommandText::ESC, 'a', {1}) + line("*** Centering ***") + hriSettings();
    job += gs('h', {80}) + line("*GS h select barcode height= 80") + CrLf;
    job += width(2, "*GS w select barcode width= 2,Default") + symbol;
    job += width(3, "*GS w select barcode width= 3") + symbol;
    return job + closing(true);
}

std::optional<QByteArray> QRStoreHeader(const QByteArray &data) {
    return storeHeader(49, data);
}
std::optional<QByteArray> PDF417StoreHeader(const QByteArray &data) {
    return storeHeader(48, data);
}

QByteArray qrJob() {
    const QByteArray data = QByteArray("Dravonix Vesk Series 2D-QRcode").leftJustified(30, ' ', true);
    const char model = '1';
    const char level = '0';
    QByteArray job = line("*** QZ4100 QR-Code ***") + CrLf;
    job += cmd(CommandText::ESC, 'a', {49});
    job += QByteArray("*GS ( k QR code - Mode= ") + model + " Level= " + level + CrLf;
    job += CrLf + data + CrLf + CrLf;
    job += QR_Model + model + '\0';
    job += QR_Level + level + '\0'; // the NUL after the level command is part of the page
    job += QR_CellSize + char(5);
    job += *QRStoreHeader(data) + data;
    job += QR_Print;
    return job + CrLf + CrLf + CrLf + CrLf + gs('V', {48});
}

QByteArray pdf417Job() {
    const QByteArray data = QByteArray("5769V6957K").leftJustified(10, ' ', true);
    QByteArray job = line("*** QZ4100 PDF417: " + data) + CrLf;
    job += cmd(CommandText::ESC, 'a', {49});
    job += PDF_Level + "04";      // by level (m 48), level 4
    job += PDF_Options + char(1); // truncated
    job += PDF_ModuleWidth + char(1);
    job += PDF_RowHeight + char(1);
    job += *PDF417StoreHeader(data) + data;
    job += PDF_Print;
    return job + CrLf + CrLf + CrLf + CrLf + gs('V', {48});
}

} // namespace Barcode
