#pragma once

// A reader for Delphi source (units, programs, packages, include files) that
// works on the bytes as they are: nothing is decoded, every token carries the
// offset and length of its bytes, and the tokens of a text cover every byte
// of it exactly once, in order.
//
// Text inside strings, comments and compiler directives is never taken for
// code. A file in a double-byte code page (GBK, Big5) may hold a character
// whose second byte is "}" (0x7D) or another ASCII symbol; read one byte at a
// time, that byte ends a "{ }" comment early. Such a file cannot be told from
// one in a single-byte code page by its bytes alone, so both readings are
// made, and where they disagree the span is disputed: nothing in it is
// certain.

#include "engine/text/identifier.h"

#include <QByteArrayView>
#include <vector>

namespace engine {

enum class PascalTokenKind : quint8 {
    Whitespace, // bytes 0 to 32, line breaks included, and a UTF-8 byte-order
                // mark at the very start
    Identifier, // as engine/text/identifier.h has it; with a "&" before it, an
                // escaped name ("&Type"), whose name identifierName() gives
    Number,     // 12, 1.5e3, $FF, %1010, &17
    String,     // a run of '...' (with '' inside) and #nn / #$hh codes; a
                // multi-line string from ''' at a line's end to the line
                // that begins with as many quotes; "..." inside an asm block
    Comment,    // { }, (* *) and // up to the line break
    Directive,  // {$ } and (*$ *)
    Symbol,     // punctuation; := .. <= >= <> are one symbol each
};

struct PascalToken {
    qsizetype offset = 0;
    qsizetype length = 0;
    PascalTokenKind kind = PascalTokenKind::Whitespace;

    PascalToken() = default;
    PascalToken(qsizetype o, qsizetype l, PascalTokenKind k) : offset(o), length(l), kind(k) {}

    qsizetype end() const { return offset + length; }
    friend bool operator==(const PascalToken& a, const PascalToken& b) {
        return a.offset == b.offset && a.length == b.length && a.kind == b.kind;
    }
};

// How bytes above 127 are read.
enum class ByteReading {
    SingleByte, // each byte is a character of its own (Windows-1252, UTF-8, ...)
    DoubleByte, // a byte 0x81-0xFE followed by a byte 0x40-0x7E or 0x80-0xFE is
                // one character of two bytes (GBK, Big5)
};

// A run of bytes: offset and length.
struct ByteSpan {
    qsizetype offset = 0;
    qsizetype length = 0;

    qsizetype end() const { return offset + length; }
    bool overlaps(qsizetype from, qsizetype to) const { return from < end() && offset < to; }
    friend bool operator==(const ByteSpan& a, const ByteSpan& b) {
        return a.offset == b.offset && a.length == b.length;
    }
};

// 3 when bytes begin with a UTF-8 byte-order mark, else 0. The reader takes
// the mark for whitespace, and columns count from after it.
inline qsizetype byteOrderMarkLength(QByteArrayView bytes) {
    return bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

// Every token of bytes, in order. A comment or string left open runs to the
// end of the text (a string to the end of its line).
std::vector<PascalToken> readPascalTokens(QByteArrayView bytes,
                                          ByteReading reading = ByteReading::SingleByte);

// The tokens that are code: identifiers, numbers, strings and symbols, in
// order; whitespace, comments and directives left out.
std::vector<PascalToken> readPascalCode(QByteArrayView bytes,
                                        ByteReading reading = ByteReading::SingleByte);
// The same into buffer, which the caller keeps for the next file: its first
// n elements are the tokens, n the answer; it grows as needed and never
// shrinks, so reading many files allocates almost nothing. With until >= 0,
// reading stops once tokensPast code tokens that begin at or after until
// have been read (or at the end).
qsizetype readPascalCode(QByteArrayView bytes, ByteReading reading,
                         std::vector<PascalToken>& buffer, qsizetype until = -1,
                         int tokensPast = 1);

// The same, read one byte a character, with the indices of the identifiers
// and strings whose length lies in [shortest, longest] (the tokens that can
// name a class of a map) put into candidates, which is kept and grows the
// same way; their count goes to *candidateCount.
struct CandidateLengths {
    qsizetype shortest = 0;
    qsizetype longest = -1;
};
qsizetype readPascalCode(QByteArrayView bytes, std::vector<PascalToken>& buffer, qsizetype until,
                         int tokensPast, const CandidateLengths& lengths,
                         std::vector<qsizetype>& candidates, qsizetype* candidateCount);

// Whether the single-byte and the double-byte reading can differ at all: the
// bytes are not valid UTF-8 and a byte 0x81-0xFE is followed by an ASCII byte
// that is neither a letter, a digit nor "_" (such as "}", "{", "[" or "\").
// Cheap; when false, disputedSpans() is empty.
bool readingsMayDisagree(QByteArrayView bytes);

// The spans where the single-byte and the double-byte reading of bytes cut
// different tokens, in order and apart from each other. Each runs from the
// first byte where the readings part to the first token boundary where they
// meet again. Empty for valid UTF-8.
std::vector<ByteSpan> disputedSpans(QByteArrayView bytes);

// Both readings and the disputed spans, read once.
struct DisputedReading {
    std::vector<PascalToken> singleByte;
    std::vector<PascalToken> doubleByte; // empty when the readings cannot disagree
    std::vector<ByteSpan> spans;
};
DisputedReading readBothWays(QByteArrayView bytes);

} // namespace engine
