#pragma once
// Expected job bytes written the way a page is read: numbers are byte values, texts stand
// for their characters. Failures print both sides as hex.
#include <QByteArray>
#include <initializer_list>

struct ByteItem {
    QByteArray bytes;
    ByteItem(int value) : bytes(1, char(value)) {}
    ByteItem(const char *text) : bytes(text) {}
    ByteItem(const QByteArray &text) : bytes(text) {}
};

inline QByteArray bytes(std::initializer_list<ByteItem> items) {
    QByteArray out;
    for (const ByteItem &item : items)
        out += item.bytes;
    return out;
}

inline QByteArray hex(const QByteArray &b) {
    return b.toHex(' ');
}
