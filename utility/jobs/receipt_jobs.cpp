#include "jobs/receipt_jobs.h"

#include "jobs/code_page_text.h"
#include "jobs/command_texts.h"

#include <array>
#include <limits>

using namespace CommandText;

namespace Receipt {
namespace {

constexpr int NameWidth = 21;
constexpr int AmountWidth = 9;

struct Line {
    const char *name;
    const char *amount;
};

constexpr std::array<Line, 15> Items{{
    {"1. SODA POP", "$3.25"},
    {"2. PAPAYA JUICE", "$2.50"},
    {"3. MILK SHAKE", "$1.75"},
    {"4. COCA COLA", "$2.50"},
    {"6. CREAM SODA", "$5.25"},
    {"7. GUAVA JUICE", "$0.50"},
    {"8. ALMOND SYRUP", "$0.50"},
    {"9. SODA POP", "$3.25"},
    {"10. PAPAYA JUICE", "$2.50"},
    {"11. MILK SHAKE", "$1.75"},
    {"12. COCA COLA", "$2.50"},
    {"13. CREAM SODA", "$5.25"},
    {"14. GUAVA JUICE", "$0.50"},
    {"15. ALMOND SYRUP", "$0.50"},
    {"16. SODA POP", "$3.25"},
}};

constexpr std::array<Line, 3> Totals{{
    {"TOTAL  :", "$19.50"},
    {"CASH   :", "$20.00"},
    {"CHANGE :", "$0.50"},
}};

QByteArray spaces(int n) {
    return QByteArray(std::max(n, 0), ' ');
}

QByteArray row(const Line &line, const QByteArray &middle, int cpl) {
    const QByteArray s1 = spaces((cpl - 31) / 2);
    const QByteArray s2 = spaces((cpl - 32) / 2);
    return QByteArray(line.name).leftJustified(NameWidth, ' ', true) + s1 + middle + s2 +
           QByteArray(line.amount).rightJustified(AmountWidth, ' ', true) + CrLf;
}

QByteArray modelBytes(const QString &model) {
    return model.toLatin1();
}

} // namespace

int charsPerLine(const QString &model, bool font8x16, bool dots576) {
    if (model == QLatin1String("QZ1310"))
        return font8x16 ? 48 : 35;
    if (model == QLatin1String("KW-6600 Printer"))
        return font8x16 ? 42 : 32;
    if (dots576)
        return font8x16 ? 64 : 48;
    return font8x16 ? 56 : 42;
}

QByteArray previewText(int cpl) {
    QByteArray text;
    for (int i = 1; i <= cpl; ++i)
        text += char('0' + i % 10);
    text += CrLf;
    for (const Line &item : Items)
        text += row(item, "*1", cpl);
    text += QByteArray(cpl, '-') + CrLf;
    for (const Line &total : Totals)
        text += row(total, "  ", cpl);
    return text;
}

QString toEditorText(const QByteArray &jobText) {
    return QString::fromLatin1(jobText).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

static QString withCrLf(const QString &editorText) {
    QString text = editorText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

QByteArray fromEditorText(const QString &editorText) {
    return withCrLf(editorText).toLatin1();
}

QByteArray fromEditorText(const QString &editorText, const QString &codePageEntry) {
    return CodePages::encodeText(withCrLf(editorText), codePageEntry);
}

QByteArray dateTimeLine(const QDateTime &now, int cpl) {
    return "DATE:" + now.toString(QStringLiteral("MM-dd-yyyy")).toLatin1() + spaces(cpl - 28) +
           "TIME:" + now.toString(QStringLiteral("HH:mm:ss")).toLatin1();
}

QByteArray counterText(qint16 pi) {
    return QByteArray::number(int(pi) + 1);
}

qint16 nextCounter(qint16 pi, bool sent) {
    if (sent)
        return pi == std::numeric_limits<qint16>::max() ? pi : qint16(pi + 1);
    return pi == std::numeric_limits<qint16>::min() ? pi : qint16(pi - 1);
}

QByteArray preLogoBanner(const QString &model, qint16 pi) {
    return "< DRAVONIX " + modelBytes(model) + " NV-BMP DEMO > --" + counterText(pi) + CrLf;
}

QByteArray receiptJob(const Input &in) {
    QByteArray job = Justify_Centering + printNvImage(1) + CrLf;
    job += Justify_Left + (in.font8x16 ? Font_8x16 : Font_12x24);
    job += "<DRAVONIX " + modelBytes(in.model) + " NV-BMP DEMO> --" + counterText(in.pi) + CrLf;
    job += dateTimeLine(in.now, in.cpl) + CrLf + CrLf;
    job += in.text1;
    for (int image = 2; image <= 5; ++image)
        job += printNvImage(image);
    job += CrLf + GS + "V1"; // GS V 49: partial cut
    return job;
}

QByteArray preLogoJob(const Input &in) {
    QByteArray job = Justify_Centering + Bold_On + Feed_Lines + char(1);
    job += preLogoBanner(in.model, in.pi);
    job += Justify_Left + Bold_Off + Feed_Lines + char(2);
    job += dateTimeLine(in.now, in.cpl) + CrLf + CrLf;
    job += in.text1 + CrLf + CrLf;
    job += Justify_Left + printNvImage(1) + Justify_Left;
    job += QByteArray(1, GS) + "V0" + CrLf; // GS V 48: full cut
    return job;
}

} // namespace Receipt
