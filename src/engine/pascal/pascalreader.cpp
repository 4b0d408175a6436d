#include "engine/pascal/pascalreader.h"

#include "engine/text/bytescan.h"

#include <QStringDecoder>
#include <cstring>

namespace engine {

namespace {

using Kind = PascalTokenKind;
using uchar = unsigned char;

// Byte classes, looked up once per byte in the hot loops.
enum : uchar {
    kSpace = 1,      // 0 to 32
    kIdentStart = 2, // isIdentifierStart
    kIdentPart = 4,  // isIdentifierByte
    kDigit = 8,
    kHexDigit = 16,
};

struct ByteTable {
    uchar bits[256] = {};
    constexpr ByteTable() {
        for (int c = 0; c < 256; ++c) {
            const char b = char(c);
            bits[c] = uchar((c <= 32 ? kSpace : 0) | (isIdentifierStart(b) ? kIdentStart : 0) |
                            (isIdentifierByte(b) ? kIdentPart : 0) |
                            (c >= '0' && c <= '9' ? kDigit | kHexDigit : 0) |
                            ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ? kHexDigit : 0));
        }
    }
};
constexpr ByteTable kBytes;

inline bool is(uchar c, uchar bits) {
    return (kBytes.bits[c] & bits) != 0;
}

// The first byte of a two-byte character in GBK and Big5, and the bytes that
// can follow it.
inline bool isLeadByte(uchar c) {
    return c >= 0x81 && c <= 0xFE;
}
inline bool isTrailByte(uchar c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

// The length of the character at i: 2 for a double-byte character in the
// double-byte reading, else 1.
template <bool DoubleByte> inline qsizetype charLength(const uchar* s, qsizetype n, qsizetype i) {
    if constexpr (DoubleByte) {
        if (isLeadByte(s[i]) && i + 1 < n && isTrailByte(s[i + 1]))
            return 2;
    }
    return 1;
}

// The index just after the first c at or after i, or n.
inline qsizetype pastByte(const uchar* s, qsizetype n, qsizetype i, uchar c) {
    if (i >= n)
        return n;
    const void* at = std::memchr(s + i, c, size_t(n - i));
    return at ? qsizetype(static_cast<const uchar*>(at) - s) + 1 : n;
}

// The index of the first CR or LF at or after i, or n.
inline qsizetype lineEnd(const uchar* s, qsizetype n, qsizetype i) {
    return bytescan::lineBreak(s, i, n);
}

// Past the "}" that closes a brace comment whose body starts at i. In the
// double-byte reading a "}" that is the second byte of a character closes
// nothing.
template <bool DoubleByte> qsizetype pastBraceComment(const uchar* s, qsizetype n, qsizetype i) {
    if constexpr (!DoubleByte) {
        return pastByte(s, n, i, '}');
    } else {
        while (i < n) {
            if (s[i] == '}')
                return i + 1;
            i += charLength<true>(s, n, i);
        }
        return n;
    }
}

// Past the "*)" that closes a comment whose body starts at i. Neither "*"
// nor ")" can be the second byte of a double-byte character, so both
// readings end it at the same place.
qsizetype pastParenComment(const uchar* s, qsizetype n, qsizetype i) {
    while (i < n) {
        i = pastByte(s, n, i, '*');
        if (i >= n)
            return n;
        if (s[i] == ')')
            return i + 1;
    }
    return n;
}

// Past a multi-line string whose opening quotes (count of them, an odd
// number of at least three) end at i, when only blanks follow them on their
// line; else -1. It ends after the first line that begins, past blanks, with
// as many quotes. Left open, it runs to the end of the text.
qsizetype pastMultiLineString(const uchar* s, qsizetype n, qsizetype i, qsizetype count) {
    auto blanks = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    };
    blanks();
    if (i < n && s[i] != '\r' && s[i] != '\n')
        return -1;
    while (i < n) {
        // At a line break: on to the next line's first byte.
        i += s[i] == '\r' && i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
        blanks();
        const qsizetype first = i;
        while (i < n && s[i] == '\'')
            ++i;
        if (i - first == count)
            return i;
        i = lineEnd(s, n, i);
    }
    return n;
}

// Past a run of quoted strings and #nn codes starting at i. A quoted string
// ends at its closing quote ('' inside it is a quote), or before the line
// break when it is left open. Neither the quote nor a line break can be the
// second byte of a double-byte character.
qsizetype pastString(const uchar* s, qsizetype n, qsizetype i) {
    while (i < n) {
        if (s[i] == '\'') {
            qsizetype quotes = i;
            while (quotes < n && s[quotes] == '\'')
                ++quotes;
            if (quotes - i >= 3 && (quotes - i) % 2 == 1) {
                const qsizetype end = pastMultiLineString(s, n, quotes, quotes - i);
                if (end >= 0) {
                    i = end;
                    continue;
                }
            }
            ++i;
            for (;;) {
                i = bytescan::quoteOrLineBreak(s, i, n);
                if (i < n && s[i] == '\'') {
                    ++i;
                    if (i < n && s[i] == '\'') {
                        ++i;
                        continue;
                    }
                }
                break;
            }
        } else if (s[i] == '#') {
            ++i;
            if (i < n && s[i] == '$') {
                ++i;
                while (i < n && is(s[i], kHexDigit))
                    ++i;
            } else {
                while (i < n && is(s[i], kDigit))
                    ++i;
            }
        } else {
            break;
        }
    }
    return i;
}

// Past a double-quoted string of an asm block starting at i: to its closing
// quote, or before the line break when it is left open.
qsizetype pastAsmString(const uchar* s, qsizetype n, qsizetype i) {
    ++i;
    while (i < n && s[i] != '"' && s[i] != '\r' && s[i] != '\n')
        ++i;
    return i < n && s[i] == '"' ? i + 1 : i;
}

// Whether the three bytes at s are word, in any letter case.
inline bool isWord3(const uchar* s, const char* word) {
    return (s[0] | 0x20) == word[0] && (s[1] | 0x20) == word[1] && (s[2] | 0x20) == word[2];
}

// Past a decimal number starting at the digit at i: digits (with "_"
// between them), a fraction when a digit follows the ".", an exponent when a
// digit follows the "e".
qsizetype pastDecimal(const uchar* s, qsizetype n, qsizetype i) {
    auto digits = [&] {
        while (i < n && (is(s[i], kDigit) || s[i] == '_'))
            ++i;
    };
    digits();
    if (i + 1 < n && s[i] == '.' && is(s[i + 1], kDigit)) {
        ++i;
        digits();
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < n && is(s[j], kDigit)) {
            i = j;
            digits();
        }
    }
    return i;
}

// Past the run of bytes 0 to 32 that begins at i. A single blank is the
// most common run; longer ones (a line break and the next line's indent)
// are searched sixteen bytes at a time.
Q_ALWAYS_INLINE qsizetype pastWhitespace(const uchar* s, qsizetype n, qsizetype i) {
    ++i;
    if (i < n && s[i] <= 32)
        i = bytescan::pastBlanks(s, i + 1, n);
    return i;
}

// Past the identifier whose first byte, an identifier start, is at i; in
// the double-byte reading a character of two bytes counts whole.
template <bool DoubleByte>
Q_ALWAYS_INLINE qsizetype pastIdentifier(const uchar* s, qsizetype n, qsizetype i) {
    i += charLength<DoubleByte>(s, n, i);
    while (i < n && is(s[i], kIdentPart))
        i += charLength<DoubleByte>(s, n, i);
    return i;
}

// Inside an asm block, from the word "asm" to the word "end", a "..." is a
// string: the identifier [start, end) turns the block on or off.
Q_ALWAYS_INLINE void followAsmBlock(const uchar* s, qsizetype start, qsizetype end, bool* inAsm) {
    if (end - start != 3)
        return;
    if (isWord3(s + start, "asm"))
        *inAsm = true;
    else if (isWord3(s + start, "end"))
        *inAsm = false;
}

// Past a comment or directive that begins at i with "{", "(*" or "//",
// with its kind in *kind; past the "(" or "/" alone when it begins none.
template <bool DoubleByte>
Q_ALWAYS_INLINE qsizetype pastComment(const uchar* s, qsizetype n, qsizetype i, Kind* kind) {
    const uchar next = i + 1 < n ? s[i + 1] : 0;
    if (s[i] == '{') {
        *kind = next == '$' ? Kind::Directive : Kind::Comment;
        return pastBraceComment<DoubleByte>(s, n, i + 1);
    }
    if (s[i] == '(' && next == '*') {
        *kind = i + 2 < n && s[i + 2] == '$' ? Kind::Directive : Kind::Comment;
        return pastParenComment(s, n, i + 2);
    }
    if (s[i] == '/' && next == '/') {
        *kind = Kind::Comment;
        return lineEnd(s, n, i + 2);
    }
    return i + 1;
}

// Past a number that a "$" (hexadecimal), "%" (binary) or "&" (octal) at i
// begins, digits and "_" after it, with Number in *kind; past the byte alone
// when no digit follows it.
Q_ALWAYS_INLINE qsizetype pastPrefixedNumber(const uchar* s, qsizetype n, qsizetype i, Kind* kind) {
    const uchar digits = s[i] == '$' ? kHexDigit : kDigit;
    ++i;
    if (i < n && is(s[i], digits)) {
        *kind = Kind::Number;
        while (i < n && (is(s[i], digits) || s[i] == '_'))
            ++i;
    }
    return i;
}

// Past the symbol at i: := <= >= <> and .. are one symbol each.
Q_ALWAYS_INLINE qsizetype pastSymbol(const uchar* s, qsizetype n, qsizetype i) {
    const uchar c = s[i];
    const uchar next = i + 1 < n ? s[i + 1] : 0;
    const bool pair = (next == '=' && (c == ':' || c == '<' || c == '>')) ||
                      (c == '<' && next == '>') || (c == '.' && next == '.');
    return i + (pair ? 2 : 1);
}

// Past the token at i whose first byte is no blank, no identifier start and
// no digit: a comment or directive, a string, a number with a prefix, an
// escaped identifier or a symbol, with its kind in *kind (left as it is,
// Symbol, for a symbol).
template <bool DoubleByte>
Q_ALWAYS_INLINE qsizetype pastOther(const uchar* s, qsizetype n, qsizetype i, bool inAsm,
                                    Kind* kind) {
    switch (s[i]) {
    case '{':
    case '(':
    case '/':
        return pastComment<DoubleByte>(s, n, i, kind);
    case '\'':
    case '#':
        *kind = Kind::String;
        return pastString(s, n, i);
    case '"':
        if (!inAsm)
            return i + 1;
        *kind = Kind::String;
        return pastAsmString(s, n, i);
    case kIdentifierEscape:
        // "&Type": an identifier that is spelt like a reserved word.
        if (i + 1 < n && beginsEscapedIdentifier(char(s[i]), char(s[i + 1]))) {
            *kind = Kind::Identifier;
            return pastIdentifier<DoubleByte>(s, n, i + 1);
        }
        return pastPrefixedNumber(s, n, i, kind);
    case '$':
    case '%':
        return pastPrefixedNumber(s, n, i, kind);
    default:
        return pastSymbol(s, n, i);
    }
}

// Calls sink(kind, offset, length) for every token of s[0, n), in order,
// until it answers false.
template <bool DoubleByte, typename Sink> void lex(const uchar* s, qsizetype n, Sink&& sink) {
    qsizetype i = 0;
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
        i = 3;
        if (!sink(Kind::Whitespace, 0, 3))
            return;
    }
    bool inAsm = false;
    while (i < n) {
        const qsizetype start = i;
        const uchar c = s[i];
        Kind kind = Kind::Symbol;
        if (is(c, kSpace)) {
            kind = Kind::Whitespace;
            i = pastWhitespace(s, n, i);
        } else if (is(c, kIdentStart)) {
            kind = Kind::Identifier;
            i = pastIdentifier<DoubleByte>(s, n, i);
            followAsmBlock(s, start, i, &inAsm);
        } else if (is(c, kDigit)) {
            kind = Kind::Number;
            i = pastDecimal(s, n, i);
        } else {
            i = pastOther<DoubleByte>(s, n, i, inAsm, &kind);
        }
        if (!sink(kind, start, i - start))
            return;
    }
}

// Collects tokens, all of them or the code only, into a vector. The token
// is written in place, with the vector's growth kept out of line: the lexer
// calls this for every token.
template <bool CodeOnly> struct Collect {
    std::vector<PascalToken>& tokens;

    Q_ALWAYS_INLINE bool operator()(Kind kind, qsizetype offset, qsizetype length) {
        if (CodeOnly &&
            (kind == Kind::Whitespace || kind == Kind::Comment || kind == Kind::Directive))
            return true;
        if (Q_UNLIKELY(tokens.size() == tokens.capacity()))
            tokens.reserve(tokens.capacity() * 2 + 16);
        tokens.emplace_back(offset, length, kind);
        return true;
    }
};

template <bool DoubleByte, bool CodeOnly> std::vector<PascalToken> tokensOf(QByteArrayView bytes) {
    std::vector<PascalToken> tokens;
    // About one code token in five bytes of Delphi source, one token in three.
    tokens.reserve(size_t(bytes.size() / (CodeOnly ? 5 : 3) + 16));
    lex<DoubleByte>(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(),
                    Collect<CodeOnly>{tokens});
    return tokens;
}

// Collects the code tokens into a buffer that is reused from call to call:
// it only ever grows, and each token's fields are written in place. With
// Candidates, the indices of the identifiers and strings of a length in
// [shortest, longest] go into a second such buffer as well.
template <bool Candidates> struct CollectCode {
    std::vector<PascalToken>& buffer;
    qsizetype until; // stop once tokensPast code tokens begin at or after this
    int tokensPast;
    std::vector<qsizetype>* marks = nullptr;
    qsizetype shortest = 0;
    qsizetype longest = -1;
    qsizetype count = 0;
    qsizetype room = qsizetype(buffer.size());
    qsizetype marked = 0;
    qsizetype markRoom = marks ? qsizetype(marks->size()) : 0;
    // The buffers' elements, held here: written through a reference to the
    // vector, its start would be loaded again for every token.
    PascalToken* out = buffer.data();
    qsizetype* outMarks = marks ? marks->data() : nullptr;

    Q_ALWAYS_INLINE bool operator()(Kind kind, qsizetype offset, qsizetype length) {
        if (kind == Kind::Whitespace || kind == Kind::Comment || kind == Kind::Directive)
            return true;
        if (Q_UNLIKELY(count == room))
            grow();
        if constexpr (Candidates) {
            if ((kind == Kind::Identifier || kind == Kind::String) &&
                quint64(length - shortest) <= quint64(longest - shortest)) {
                if (Q_UNLIKELY(marked == markRoom))
                    growMarks();
                outMarks[marked++] = count;
            }
        }
        PascalToken& t = out[count++];
        t.offset = offset;
        t.length = length;
        t.kind = kind;
        return offset < until || --tokensPast > 0;
    }
    Q_NEVER_INLINE void grow() {
        buffer.resize(buffer.size() * 2 + 1024);
        room = qsizetype(buffer.size());
        out = buffer.data();
    }
    Q_NEVER_INLINE void growMarks() {
        marks->resize(marks->size() * 2 + 256);
        markRoom = qsizetype(marks->size());
        outMarks = marks->data();
    }
};

template <bool DoubleByte> std::vector<PascalToken> allTokens(QByteArrayView bytes) {
    return tokensOf<DoubleByte, false>(bytes);
}

template <bool DoubleByte> std::vector<PascalToken> codeTokens(QByteArrayView bytes) {
    return tokensOf<DoubleByte, true>(bytes);
}

// An ASCII byte that is neither a letter, a digit nor "_" and yet can be the
// second byte of a double-byte character: where such a pair stands, the two
// readings may cut the text differently.
inline bool isSymbolTrailByte(uchar c) {
    return c >= 0x40 && c <= 0x7E && !is(c, kIdentPart);
}

bool isValidUtf8(QByteArrayView bytes) {
    // Qt's decoder is the judge; it runs only for files that passed the
    // cheap test before it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Where the two token lists (each covering every byte in order) cut the text
// differently.
std::vector<ByteSpan> compareReadings(const std::vector<PascalToken>& a,
                                      const std::vector<PascalToken>& b) {
    std::vector<ByteSpan> spans;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ++i;
            ++j;
            continue;
        }
        // Both lists are at the same offset here; run on until they meet at a
        // token boundary again.
        const qsizetype start = a[i].offset;
        qsizetype endA = a[i++].end();
        qsizetype endB = b[j++].end();
        while (endA != endB) {
            if (endA < endB)
                endA = a[i++].end();
            else
                endB = b[j++].end();
        }
        if (!spans.empty() && spans.back().end() == start)
            spans.back().length = endA - spans.back().offset;
        else
            spans.push_back({start, endA - start});
    }
    return spans;
}

} // namespace

std::vector<PascalToken> readPascalTokens(QByteArrayView bytes, ByteReading reading) {
    return reading == ByteReading::DoubleByte ? allTokens<true>(bytes) : allTokens<false>(bytes);
}

std::vector<PascalToken> readPascalCode(QByteArrayView bytes, ByteReading reading) {
    return reading == ByteReading::DoubleByte ? codeTokens<true>(bytes) : codeTokens<false>(bytes);
}

qsizetype readPascalCode(QByteArrayView bytes, ByteReading reading,
                         std::vector<PascalToken>& buffer, qsizetype until, int tokensPast) {
    CollectCode<false> sink{buffer, until < 0 ? bytes.size() : until, qMax(tokensPast, 1)};
    const auto* s = reinterpret_cast<const uchar*>(bytes.data());
    if (reading == ByteReading::DoubleByte)
        lex<true>(s, bytes.size(), sink);
    else
        lex<false>(s, bytes.size(), sink);
    return sink.count;
}

qsizetype readPascalCode(QByteArrayView bytes, std::vector<PascalToken>& buffer, qsizetype until,
                         int tokensPast, const CandidateLengths& lengths,
                         std::vector<qsizetype>& candidates, qsizetype* candidateCount) {
    CollectCode<true> sink{buffer,
                           until < 0 ? bytes.size() : until,
                           qMax(tokensPast, 1),
                           &candidates,
                           lengths.shortest,
                           lengths.longest};
    lex<false>(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(), sink);
    *candidateCount = sink.marked;
    return sink.count;
}

bool readingsMayDisagree(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    bool candidate = false;
    qsizetype i = 0;
    while (i + 1 < n && !candidate) {
        // Sixteen ASCII bytes at a time: most source files are all ASCII.
        i = bytescan::highByte(s, i, n - 1);
        if (i + 1 >= n)
            break;
        candidate = isLeadByte(s[i]) && isSymbolTrailByte(s[i + 1]);
        ++i;
    }
    return candidate && !isValidUtf8(bytes);
}

DisputedReading readBothWays(QByteArrayView bytes) {
    DisputedReading r;
    r.singleByte = allTokens<false>(bytes);
    if (!readingsMayDisagree(bytes))
        return r;
    r.doubleByte = allTokens<true>(bytes);
    r.spans = compareReadings(r.singleByte, r.doubleByte);
    return r;
}

std::vector<ByteSpan> disputedSpans(QByteArrayView bytes) {
    if (!readingsMayDisagree(bytes))
        return {};
    return compareReadings(allTokens<false>(bytes), allTokens<true>(bytes));
}

} // namespace engine
