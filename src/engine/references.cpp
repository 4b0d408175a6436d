#include "engine/references.h"

#include "engine/classifier.h"
#include "engine/pascalcode.h"
#include "engine/textrules.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

using Kind = PascalTokenKind;
using uchar = unsigned char;
using Tokens = std::vector<PascalToken>;

// The most tokens a thread's buffer keeps between files (24 MB).
constexpr size_t kKeptTokens = size_t(1) << 20;

// The offset of the last place where prefix (lower case, at least one byte)
// begins in any letter case, or -1. Every class name begins with the map's
// shared prefix: a file without one names no class, and none stands after
// the last one, so the reading can stop a little past it.
qsizetype lastMention(QByteArrayView bytes, QByteArrayView prefix) {
    const auto* s = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = prefix.size();
    auto at = [&](qsizetype i) {
        for (qsizetype j = 0; j < n; ++j) {
            if ((s[i + j] | (prefix[j] >= 'a' && prefix[j] <= 'z' ? 0x20 : 0)) != uchar(prefix[j]))
                return false;
        }
        return true;
    };
    // Eight starting places at a time: the first bytes of the prefix (up to
    // four) of all eight, lower-cased and compared at once, and only where
    // all may match is each place looked at. Every file is searched this
    // way, most of them to no avail.
    constexpr quint64 kOnes = 0x0101010101010101ull;
    const qsizetype wide = qMin(n, qsizetype(4));
    quint64 fold[4] = {};
    quint64 want[4] = {};
    for (qsizetype j = 0; j < wide; ++j) {
        const bool letter = prefix[j] >= 'a' && prefix[j] <= 'z';
        fold[j] = letter ? 0x20 * kOnes : 0;
        want[j] = uchar(prefix[j]) * kOnes;
    }
    auto word = [s](qsizetype i) {
        quint64 w;
        std::memcpy(&w, s + i, 8);
        return w;
    };
    qsizetype i = bytes.size() - n; // the last place the prefix can start
    // The widest read, eight bytes from first + wide - 1, ends at byte
    // i + wide - 1, inside the text as wide <= n.
    for (; i >= 7; i -= 8) {
        const qsizetype first = i - 7;
        quint64 diff = 0;
        for (qsizetype j = 0; j < wide; ++j)
            diff |= (word(first + j) | fold[j]) ^ want[j];
        if (((diff - kOnes) & ~diff & (0x80 * kOnes)) == 0)
            continue; // no byte of diff is zero: no place matches
        for (qsizetype j = i; j >= first; --j) {
            if (at(j))
                return j;
        }
    }
    for (; i >= 0; --i) {
        if (at(i))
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
        map.sharedPrefix().isEmpty() ? bytes.size() : lastMention(bytes, map.sharedPrefix());
    if (last < 0)
        return result;
    std::vector<Reference>& refs = result.references;
    {
        // One buffer per thread for the tokens of every file it reads; a
        // file of millions of tokens does not keep its share afterwards.
        thread_local std::vector<PascalToken> buffer;
        const qsizetype n =
            readPascalCode(bytes, ByteReading::SingleByte, buffer, last, kTokensPastLastMention);
        collectReferences(Code(bytes, buffer.data(), n), map, refs);
        if (buffer.size() > kKeptTokens)
            std::vector<PascalToken>().swap(buffer);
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
            const int index = map.IndexOfUpgradeClass(code.text(k));
            if (index >= 0)
                return lowerCased(map.value(index));
        }
        return lowerCased(code.text(k));
    };
    QByteArray sig = lowerCased(code.text(name));
    for (qsizetype k = name + 1; k < open; ++k)
        sig += lowerCased(code.text(k));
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
    const QByteArrayView targets = map.sharedTargetPrefix();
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
