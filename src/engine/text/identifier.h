#pragma once

// The one rule for Pascal identifiers, which the Pascal reader, the form
// reader and the edits all ask: an identifier begins with a letter, "_" or
// a byte above 127 (a letter of the file's code page, or a byte of one),
// and goes on with those and digits. With a "&" before it, it is an escaped
// name: "&Type" is the name Type, spelt like a reserved word.

#include <QByteArrayView>

namespace engine {

// A byte that can begin an identifier.
constexpr bool isIdentifierStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 128;
}
// A byte that can be part of an identifier: a start byte or a digit.
constexpr bool isIdentifierByte(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// The byte that escapes an identifier.
constexpr char kIdentifierEscape = '&';

// Whether c and the byte after it, next, begin an escaped identifier.
constexpr bool beginsEscapedIdentifier(char c, char next) {
    return c == kIdentifierEscape && isIdentifierStart(next);
}

// The name an identifier token stands for: its bytes past the "&" of an
// escaped name ("&Type" is the name Type, "&TADOQuery" the class TADOQuery).
inline QByteArrayView identifierName(QByteArrayView token) {
    return token.startsWith(kIdentifierEscape) ? token.sliced(1) : token;
}

// The rule as a table of the 256 bytes, for the readers' inner loops, which
// look each byte up once.
class IdentifierBytes {
public:
    constexpr IdentifierBytes() {
        for (int c = 0; c < 256; ++c)
            m_class[c] = quint8((isIdentifierStart(char(c)) ? kStart : 0) |
                                (isIdentifierByte(char(c)) ? kPart : 0));
    }
    constexpr bool start(unsigned char c) const { return m_class[c] & kStart; }
    constexpr bool part(unsigned char c) const { return m_class[c] & kPart; }

private:
    enum : quint8 { kStart = 1, kPart = 2 };
    quint8 m_class[256] = {};
};
inline constexpr IdentifierBytes kIdentifierBytes;

} // namespace engine
