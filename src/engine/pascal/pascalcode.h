#pragma once

// The code tokens of a Pascal source file and the questions that the
// reference classification and the uses clause reader ask of them. Used
// inside the engine only.

#include "engine/pascal/pascalreader.h"
#include "engine/text/bytescan.h"
#include "engine/text/textrules.h"

#include <QByteArrayView>
#include <array>
#include <vector>

namespace engine {

// The words the classification looks at. Only identifiers are compared, so
// a word inside a string or comment is never one of them.
enum class Word {
    None,
    Abstract,
    Array,
    As,
    Asm,
    Automated,
    Begin,
    Case,
    Class,
    Const,
    Constructor,
    Destructor,
    Dispinterface,
    End,
    Finalization,
    Function,
    Implementation,
    Initialization,
    Interface,
    Is,
    Label,
    Library,
    Object,
    Of,
    Operator,
    Out,
    Package,
    Private,
    Procedure,
    Program,
    Property,
    Protected,
    Public,
    Published,
    Record,
    Resourcestring,
    Sealed,
    Strict,
    Threadvar,
    Try,
    Type,
    Unit,
    Uses,
    Var,
};

struct WordName {
    Word word;
    QByteArrayView text;
};

constexpr qsizetype kLongestWord = 14;

// The words of each length.
const std::array<std::vector<const WordName*>, kLongestWord + 1>& wordsOfLength();

// How far a walk over the tokens looks back or ahead, in code tokens.
constexpr qsizetype kLookBack = 20000;

// The code tokens of one reading, with the questions the classification and
// the uses clause ask of them. Indices outside the list answer "no".
class Code {
public:
    Code(QByteArrayView bytes, const PascalToken* tokens, qsizetype count)
        : m_bytes(bytes), m_tokens(tokens), m_count(count) {}
    Code(QByteArrayView bytes, const std::vector<PascalToken>& tokens)
        : Code(bytes, tokens.data(), qsizetype(tokens.size())) {}

    qsizetype size() const { return m_count; }
    const PascalToken& at(qsizetype k) const { return m_tokens[k]; }
    QByteArrayView text(qsizetype k) const { return m_bytes.sliced(at(k).offset, at(k).length); }
    // The name identifier k stands for, past the "&" of an escaped name; the
    // text of any other token. Names are compared so; word() alone reads the
    // text, as an escaped word ("&Type") is a name and no word.
    QByteArrayView name(qsizetype k) const { return identifierName(text(k)); }
    // Where name(k) begins in the bytes.
    qsizetype nameOffset(qsizetype k) const {
        return at(k).offset + (at(k).length - name(k).size());
    }
    bool valid(qsizetype k) const { return k >= 0 && k < size(); }

    bool isIdentifier(qsizetype k) const {
        return valid(k) && at(k).kind == PascalTokenKind::Identifier;
    }
    bool isSymbol(qsizetype k, char c) const {
        return valid(k) && at(k).kind == PascalTokenKind::Symbol && at(k).length == 1 &&
               m_bytes[at(k).offset] == c;
    }
    Word word(qsizetype k) const {
        if (!isIdentifier(k) || at(k).length < 2 || at(k).length > kLongestWord)
            return Word::None;
        // The words of the identifier's length, compared in lower case; the
        // walks back from a reference ask this of every identifier they pass.
        const QByteArrayView t = text(k);
        char lower[kLongestWord];
        for (qsizetype i = 0; i < t.size(); ++i)
            lower[i] = asciiLower(t[i]);
        for (const WordName* w : wordsOfLength()[size_t(t.size())]) {
            if (w->text[0] == lower[0] && w->text == QByteArrayView(lower, t.size()))
                return w->word;
        }
        return Word::None;
    }

    // The "(" or "[" that the ")" or "]" at k closes, or -1.
    qsizetype openerOf(qsizetype k) const {
        int depth = 0;
        for (qsizetype j = k; j >= 0 && k - j < kLookBack; --j) {
            if (isSymbol(j, ')') || isSymbol(j, ']'))
                ++depth;
            else if ((isSymbol(j, '(') || isSymbol(j, '[')) && --depth == 0)
                return j;
        }
        return -1;
    }
    // The ")" or "]" that closes the "(" or "[" at k, or -1.
    qsizetype closerOf(qsizetype k) const {
        int depth = 0;
        for (qsizetype j = k; j < size() && j - k < kLookBack; ++j) {
            if (isSymbol(j, '(') || isSymbol(j, '['))
                ++depth;
            else if ((isSymbol(j, ')') || isSymbol(j, ']')) && --depth == 0)
                return j;
        }
        return -1;
    }

    // Only blanks between the tokens a and b (a < b), apart from the tokens
    // between them.
    bool blankBetween(qsizetype a, qsizetype b) const {
        for (qsizetype k = a; k < b; ++k) {
            for (qsizetype i = at(k).end(); i < at(k + 1).offset; ++i) {
                if (static_cast<unsigned char>(m_bytes[i]) > 32)
                    return false;
            }
        }
        return true;
    }

private:
    QByteArrayView m_bytes;
    const PascalToken* m_tokens;
    qsizetype m_count;
};

// Whether any of spans overlaps [from, to).
bool inAnySpan(const std::vector<ByteSpan>& spans, qsizetype from, qsizetype to);

// Lines and columns of offsets asked for in increasing order, counting the
// line breaks once: CR LF, a lone CR and a lone LF each end a line. Each
// byte is looked at a bounded number of times, so one line of many
// references costs no more than many lines.
class LineCounter {
public:
    explicit LineCounter(QByteArrayView bytes)
        : m_s(reinterpret_cast<const uchar*>(bytes.data())), m_start(byteOrderMarkLength(bytes)) {}

    // The 1-based line of offset (< the text's size, not before the last
    // offset asked for).
    qsizetype lineOf(qsizetype offset) {
        advance(offset);
        return m_line;
    }
    // The offset of the first byte of offset's line (same rules); the first
    // line starts after a byte-order mark, so that columns count characters
    // of the text.
    qsizetype lineStart(qsizetype offset) {
        advance(offset);
        return m_start;
    }

private:
    void advance(qsizetype offset) {
        // Counted without a branch, so that the compiler can count many
        // bytes at once; a CR counts unless an LF follows it, and as offset
        // is inside the text, the byte after each counted one is there.
        qsizetype breaks = 0;
        qsizetype j = m_at;
#ifdef ADO2B_BYTESCAN_SSE2
        // Sixteen bytes at a time: an LF, or a CR whose next byte (read
        // one further on) is not an LF.
        for (; j + 16 <= offset; j += 16) {
            using namespace bytescan;
            const __m128i v = load16(m_s + j);
            const __m128i next = load16(m_s + j + 1);
            const __m128i lf = _mm_cmpeq_epi8(v, bytes16('\n'));
            const __m128i cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, bytes16('\n')),
                                                _mm_cmpeq_epi8(v, bytes16('\r')));
            // Each break a 1 byte, summed by the byte sums of each half.
            const __m128i ones = _mm_and_si128(_mm_or_si128(lf, cr), bytes16(1));
            const __m128i sums = _mm_sad_epu8(ones, _mm_setzero_si128());
            breaks += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        }
#endif
        for (; j < offset; ++j)
            breaks += qsizetype((m_s[j] == '\n') | ((m_s[j] == '\r') & (m_s[j + 1] != '\n')));
        if (breaks > 0) {
            // The line starts after the last break byte, which lies between
            // the last offset and this one.
            qsizetype start = offset;
            while (m_s[start - 1] != '\n' && m_s[start - 1] != '\r')
                --start;
            m_start = start;
        }
        m_line += breaks;
        m_at = offset;
    }

    const uchar* m_s;
    qsizetype m_at = 0;
    qsizetype m_line = 1;
    qsizetype m_start; // of the line m_at is on
};

} // namespace engine
