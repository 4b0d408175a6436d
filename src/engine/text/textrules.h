#pragma once

// Text rules over 8-bit text. Every operation works on bytes; only the ASCII
// letters A-Z and a-z are ever folded, so text in any code page keeps its
// bytes and its length.

// isIdentifierByte and the rest of the identifier rule.
#include "engine/text/identifier.h"

#include <QByteArray>
#include <QByteArrayView>

namespace engine {

inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
inline char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

// Equal when ASCII letters are compared without regard to case.
bool sameText(QByteArrayView a, QByteArrayView b);
// ASCII letters turned to lower case, every other byte unchanged.
QByteArray lowerCased(QByteArrayView text);
// Leading and trailing bytes with codes 0 to 32 removed.
QByteArray trimmed(QByteArrayView text);
// Every space (code 32) deleted; tabs and other bytes stay.
QByteArray spacesRemoved(QByteArrayView text);
// The first n bytes, or the whole text when it is shorter.
inline QByteArrayView firstChars(QByteArrayView text, qsizetype n) {
    return text.first(qMin(n, text.size()));
}
// Index of the first occurrence of needle in text, comparing without regard
// to case, from index from on; -1 when there is none.
qsizetype indexOfIgnoringCase(QByteArrayView text, QByteArrayView needle, qsizetype from = 0);

} // namespace engine
