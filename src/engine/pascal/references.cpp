#include "engine/pascal/references.h"
#include "engine/disk/paths.h"

#include "engine/pascal/classifier.h"
#include "engine/pascal/pascalcode.h"
#include "engine/text/bytescan.h"
#include "engine/text/textrules.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

using Kind = PascalTokenKind;
using uchar = unsigned char;
using Tokens = std::vector<PascalToken>;

// The most tokens a thread's buffer keeps between files (24 MB).
constexpr size_t kKeptTokens = size_t(1) << 20;

inline bool isLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

// Whether one of beginnings (lower case) begins at a place of a text, in
// any letter case.
class Beginnings {
public:
    Beginnings(QByteArrayView bytes, const QList<QByteArray>& beginnings)
        : m_s(reinterpret_cast<const uchar*>(bytes.data())), m_size(bytes.size()),
          m_beginnings(beginnings) {
        for (const QByteArray& b : beginnings)
            m_longest = qMax(m_longest, b.size());
    }

    qsizetype longest() const { return m_longest; }
    const QList<QByteArray>& list() const { return m_beginnings; }

    bool at(qsizetype i) const {
        for (const QByteArray& b : m_beginnings) {
            if (i + b.size() > m_size)
                continue;
            qsizetype j = 0;
            while (j < b.size() && (m_s[i + j] | (isLowerLetter(b[j]) ? 0x20 : 0)) == uchar(b[j]))
                ++j;
            if (j == b.size())
                return true;
        }
        return false;
    }

private:
    const uchar* m_s;
    qsizetype m_size;
    const QList<QByteArray>& m_beginnings;
    qsizetype m_longest = 0;
};

#ifdef ADO2B_BYTESCAN_SSE2
// The last place from *i down to 15 where one of beginnings begins, sixteen
// places at a time: the first and the last byte of each beginning (at most
// eight of them) compared with the bytes at each place (letters lower-cased),
// and only where one may match is the place looked at. *i is left at the
// first place not looked at. The widest read ends at byte *i + longest - 1,
// which must lie inside the text.
qsizetype lastMentionSixteenAtATime(const uchar* s, const Beginnings& beginnings, qsizetype* i) {
    using namespace bytescan;
    struct Ends {
        __m128i first, last;
        __m128i foldFirst, foldLast;
        qsizetype lastAt;
    };
    Ends ends[8];
    const qsizetype count = qMin(beginnings.list().size(), qsizetype(8));
    for (qsizetype k = 0; k < count; ++k) {
        const QByteArray& b = beginnings.list()[k];
        ends[k] = {bytes16(uchar(b.front())), bytes16(uchar(b.back())),
                   bytes16(isLowerLetter(b.front()) ? 0x20 : 0),
                   bytes16(isLowerLetter(b.back()) ? 0x20 : 0), b.size() - 1};
    }
    for (; *i >= 15; *i -= 16) {
        const qsizetype first = *i - 15;
        const __m128i head = load16(s + first);
        __m128i found = _mm_setzero_si128();
        for (qsizetype k = 0; k < count; ++k) {
            const Ends& e = ends[k];
            const __m128i tail = load16(s + first + e.lastAt);
            found = _mm_or_si128(
                found, _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, e.foldFirst), e.first),
                                     _mm_cmpeq_epi8(_mm_or_si128(tail, e.foldLast), e.last)));
        }
        quint32 mask = quint32(_mm_movemask_epi8(found));
        while (mask != 0) {
            const int bit = 31 - qCountLeadingZeroBits(mask);
            if (beginnings.at(first + bit))
                return first + bit;
            mask &= ~(quint32(1) << bit);
        }
    }
    return -1;
}
#endif

// The offset of the last place where one of beginnings (lower case, one to
// four bytes each, at most eight: the map's nameBeginnings()) begins in any
// letter case, or -1. Every class name begins with one of them: a file
// without one names no class, and none stands after the last one, so the
// reading can stop a little past it. Every file is searched this way, most
// of them to no avail.
qsizetype lastMention(QByteArrayView bytes, const QList<QByteArray>& list) {
    const Beginnings beginnings(bytes, list);
    const qsizetype size = bytes.size();
    const qsizetype longest = beginnings.longest();
    if (longest == 0 || size == 0)
        return -1;
    qsizetype i = size - 1; // the next place to look at, going back
    // The last places, where the longest beginning does not fit, one by one.
    for (; i > size - longest && i >= 0; --i) {
        if (beginnings.at(i))
            return i;
    }
#ifdef ADO2B_BYTESCAN_SSE2
    const qsizetype found =
        lastMentionSixteenAtATime(reinterpret_cast<const uchar*>(bytes.data()), beginnings, &i);
    if (found >= 0)
        return found;
#endif
    for (; i >= 0; --i) {
        if (beginnings.at(i))
            return i;
    }
    return -1;
}

// How many code tokens are read past the last mention: the kind of a
// reference depends on the tokens right after it too ("TADOQuery.Create",
// "TADOQuery(x)", "class(TADOQuery, IFoo)").
constexpr int kTokensPastLastMention = 16;

// Sets line and column of each reference, sorted by offset.
void setLinesAndColumns(QByteArrayView bytes, std::vector<Reference>& refs) {
    LineCounter lines(bytes);
    for (Reference& r : refs) {
        r.line = lines.lineOf(r.offset);
        r.column = r.offset - lines.lineStart(r.offset) + 1;
    }
}

} // namespace

SourceKind sourceKindOf(const QString& path) {
    const QString ext = fileExtension(path);
    if (ext.size() != 4)
        return SourceKind::None;
    static const struct {
        const char* ext;
        SourceKind kind;
    } kinds[] = {{".dfm", SourceKind::Form},
                 {".pas", SourceKind::Unit},
                 {".dpr", SourceKind::Program},
                 {".dpk", SourceKind::Package},
                 {".inc", SourceKind::Include}};
    for (const auto& k : kinds) {
        if (sameFileName(ext, QLatin1String(k.ext)))
            return k.kind;
    }
    return SourceKind::None;
}

const char* referenceKindName(ReferenceKind kind) {
    switch (kind) {
    case ReferenceKind::Field:
        return "field";
    case ReferenceKind::Variable:
        return "variable";
    case ReferenceKind::Constant:
        return "constant";
    case ReferenceKind::Parameter:
        return "parameter";
    case ReferenceKind::Result:
        return "result";
    case ReferenceKind::ClassCall:
        return "class-call";
    case ReferenceKind::Is:
        return "is";
    case ReferenceKind::As:
        return "as";
    case ReferenceKind::HardCast:
        return "hard-cast";
    case ReferenceKind::Inheritance:
        return "inheritance";
    case ReferenceKind::ArrayOf:
        return "array-of";
    case ReferenceKind::Other:
        return "other";
    case ReferenceKind::Uncertain:
        return "uncertain";
    case ReferenceKind::Inherited:
        return "inherited";
    case ReferenceKind::Inline:
        return "inline";
    case ReferenceKind::Declaration:
        return "declaration";
    case ReferenceKind::ClassCompare:
        return "class-compare";
    case ReferenceKind::InheritsFrom:
        return "inherits-from";
    case ReferenceKind::StringLiteral:
        return "string";
    }
    return "other";
}

qsizetype lastNameBeginning(QByteArrayView bytes, const QList<QByteArray>& beginnings) {
    return lastMention(bytes, beginnings);
}

bool misbehavesAtRunTime(ReferenceKind kind) {
    switch (kind) {
    case ReferenceKind::As:
    case ReferenceKind::HardCast:
    case ReferenceKind::Is:
    case ReferenceKind::Inheritance:
    case ReferenceKind::ClassCompare:
    case ReferenceKind::InheritsFrom:
    case ReferenceKind::StringLiteral:
        return true;
    default:
        return false;
    }
}

PascalReferences findPascalReferences(QByteArrayView bytes, const TUpgradeMap& map, CodePage page) {
    PascalReferences result;
    const qsizetype last =
        map.nameBeginnings().isEmpty() ? bytes.size() : lastMention(bytes, map.nameBeginnings());
    if (last < 0)
        return result;
    std::vector<Reference>& refs = result.references;
    {
        // One buffer per thread for the tokens of every file it reads; a
        // file of millions of tokens does not keep its share afterwards.
        // The reader marks the identifiers and strings of a class name's
        // length (a string with its quotes), so only those are looked at.
        thread_local std::vector<PascalToken> buffer;
        thread_local std::vector<qsizetype> candidates;
        qsizetype marked = 0;
        const qsizetype n =
            readPascalCode(bytes, buffer, last, kTokensPastLastMention,
                           {map.shortestName(), map.longestName() + 2}, candidates, &marked);
        collectReferences(Code(bytes, buffer.data(), n), map, candidates.data(), marked, refs);
        if (buffer.size() > kKeptTokens) {
            std::vector<PascalToken>().swap(buffer);
            std::vector<qsizetype>().swap(candidates);
        }
    }

    if (page != CodePage::SingleByte && readingsMayDisagree(bytes)) {
        result.uncertainSpans = disputedSpans(bytes);
        const std::vector<ByteSpan>& spans = result.uncertainSpans;
        for (Reference& r : refs) {
            const qsizetype from = r.qualifierOffset >= 0 ? r.qualifierOffset : r.offset;
            if (inAnySpan(spans, from, r.offset + r.length))
                r.kind = ReferenceKind::Uncertain;
        }
        // A class name that only the double-byte reading takes for code.
        std::vector<Reference> other;
        const Tokens doubleByte = readPascalCode(bytes, ByteReading::DoubleByte);
        collectReferences(Code(bytes, doubleByte), map, other);
        for (Reference& r : other) {
            if (!inAnySpan(spans, r.offset, r.offset + r.length))
                continue;
            const bool known = std::any_of(refs.begin(), refs.end(), [&r](const Reference& x) {
                return x.offset == r.offset && x.length == r.length;
            });
            if (known)
                continue;
            r.kind = ReferenceKind::Uncertain;
            refs.push_back(std::move(r));
        }
        std::sort(refs.begin(), refs.end(),
                  [](const Reference& a, const Reference& b) { return a.offset < b.offset; });
    }
    setLinesAndColumns(bytes, refs);
    return result;
}

std::vector<TextEdit> referenceEdits(const std::vector<Reference>& references,
                                     const TUpgradeMap& map) {
    std::vector<TextEdit> edits;
    for (const Reference& r : references) {
        if (!r.rewritten())
            continue;
        if (r.qualifierOffset >= 0)
            edits.push_back({r.qualifierOffset, r.qualifierLength, map.unit(r.classIndex)});
        edits.push_back({r.offset, r.length, map.value(r.classIndex)});
    }
    return edits;
}

std::vector<TextEdit> referenceEdits(QByteArrayView bytes, const TUpgradeMap& map, CodePage page) {
    return referenceEdits(findPascalReferences(bytes, map, page).references, map);
}

namespace {

// A routine's heading as the compiler tells overloads apart: its name, and
// per group of parameters its kind, how many names it declares and its type,
// in lower case; mapped turns each of the map's classes into its target.
QByteArray signatureOf(const Code& code, qsizetype name, qsizetype open, qsizetype close,
                       const TUpgradeMap& map, bool mapped) {
    auto text = [&](qsizetype k) {
        if (mapped && code.isIdentifier(k)) {
            const int index = map.IndexOfUpgradeClass(code.name(k));
            if (index >= 0)
                return lowerCased(map.value(index));
        }
        return lowerCased(code.name(k));
    };
    QByteArray sig = lowerCased(code.name(name));
    for (qsizetype k = name + 1; k < open; ++k)
        sig += lowerCased(code.name(k));
    sig += '(';
    int names = 0;
    bool inType = false;
    bool inDefault = false;
    for (qsizetype k = open + 1; k < close; ++k) {
        if (code.isSymbol(k, ';')) {
            sig += QByteArray::number(names) + ';';
            names = 0;
            inType = inDefault = false;
        } else if (!inType) {
            if (code.isSymbol(k, ':')) {
                inType = true;
                sig += ':';
            } else if (code.isIdentifier(k)) {
                const Word w = code.word(k);
                if (w == Word::Var || w == Word::Const || w == Word::Out)
                    sig += text(k) + ' ';
                else
                    ++names;
            }
        } else if (code.isSymbol(k, '=')) {
            inDefault = true;
        } else if (!inDefault) {
            sig += text(k) + ' ';
        }
    }
    sig += QByteArray::number(names) + ')';
    return sig;
}

} // namespace

bool overloadsCollide(QByteArrayView bytes, const TUpgradeMap& map) {
    // Only a file that names a target class already can hold the other half.
    const QList<QByteArray>& targets = map.targetBeginnings();
    if (!targets.isEmpty() && lastMention(bytes, targets) < 0)
        return false;
    const Tokens tokens = readPascalCode(bytes);
    const Code code(bytes, tokens);
    qsizetype from = 0;
    if (code.word(0) == Word::Unit) {
        from = code.size();
        for (qsizetype k = 0; k < code.size(); ++k) {
            if (code.word(k) == Word::Implementation) {
                from = k;
                break;
            }
        }
    }
    std::vector<std::pair<QByteArray, QByteArray>> seen; // as written, as rewritten
    for (qsizetype k = from; k + 2 < code.size(); ++k) {
        const Word w = code.word(k);
        if (w != Word::Procedure && w != Word::Function && w != Word::Constructor &&
            w != Word::Destructor && w != Word::Operator)
            continue;
        qsizetype last = k + 1;
        if (!code.isIdentifier(last))
            continue;
        while (code.isSymbol(last + 1, '.') && code.isIdentifier(last + 2))
            last += 2;
        if (!code.isSymbol(last + 1, '('))
            continue;
        const qsizetype close = code.closerOf(last + 1);
        if (close < 0)
            continue;
        const QByteArray before = signatureOf(code, k + 1, last + 1, close, map, false);
        const QByteArray after = signatureOf(code, k + 1, last + 1, close, map, true);
        for (const auto& [b, a] : seen) {
            if (a == after && b != before)
                return true;
        }
        seen.emplace_back(before, after);
        k = close;
    }
    return false;
}

} // namespace engine
