#include "jobs/code_page_text.h"

#include <QList>
#include <QStringView>
#include <cerrno>
#include <iconv.h>

namespace CodePages {
namespace {

// One iconv conversion from UTF-8, closed at the end of the scope.
class Converter {
public:
    explicit Converter(const QByteArray &charset)
        : m_cd(charset.isEmpty() ? iconv_t(-1) : iconv_open(charset.constData(), "UTF-8")) {}
    ~Converter() {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool valid() const { return m_cd != iconv_t(-1); }

    // One character; nothing when the character set lacks it.
    QByteArray convert(char32_t code) {
        const QByteArray in = QString::fromUcs4(&code, 1).toUtf8();
        char out[16];
        char *inPtr = const_cast<char *>(in.constData());
        size_t inLeft = size_t(in.size());
        char *outPtr = out;
        size_t outLeft = sizeof out;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // a fresh shift state per character
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
            return {};
        return QByteArray(out, int(outPtr - out));
    }

private:
    iconv_t m_cd;
};

} // namespace

QByteArray charsetOf(const QString &entry) {
    const qsizetype dash = entry.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return {};
    const QString name = entry.mid(dash + 1).trimmed().section(QLatin1Char(' '), 0, 0);
    if (name.isEmpty())
        return {};
    for (const QChar c : name)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    return "CP" + name.toLatin1();
}

bool hasConverter(const QString &entry) {
    return Converter(charsetOf(entry)).valid();
}

QByteArray encodeText(const QString &text, const QString &entry) {
    Converter converter(charsetOf(entry));
    QByteArray out;
    out.reserve(text.size());
    for (const uint code : QStringView(text).toUcs4()) {
        if (code < 0x80) {
            out += char(code);
            continue;
        }
        const QByteArray converted = converter.valid() ? converter.convert(code) : QByteArray();
        out += converted.isEmpty() ? QByteArray("?") : converted;
    }
    return out;
}

} // namespace CodePages
