#include "engine/references.h"

#include "engine/formobj.h"
#include "engine/textrules.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace engine {

namespace {

using Kind = PascalTokenKind;
using uchar = unsigned char;
using Tokens = std::vector<PascalToken>;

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

const WordName kWords[] = {
    {Word::Abstract, "abstract"},
    {Word::Array, "array"},
    {Word::As, "as"},
    {Word::Asm, "asm"},
    {Word::Automated, "automated"},
    {Word::Begin, "begin"},
    {Word::Case, "case"},
    {Word::Class, "class"},
    {Word::Const, "const"},
    {Word::Constructor, "constructor"},
    {Word::Destructor, "destructor"},
    {Word::Dispinterface, "dispinterface"},
    {Word::End, "end"},
    {Word::Finalization, "finalization"},
    {Word::Function, "function"},
    {Word::Implementation, "implementation"},
    {Word::Initialization, "initialization"},
    {Word::Interface, "interface"},
    {Word::Is, "is"},
    {Word::Label, "label"},
    {Word::Library, "library"},
    {Word::Object, "object"},
    {Word::Of, "of"},
    {Word::Operator, "operator"},
    {Word::Out, "out"},
    {Word::Package, "package"},
    {Word::Private, "private"},
    {Word::Procedure, "procedure"},
    {Word::Program, "program"},
    {Word::Property, "property"},
    {Word::Protected, "protected"},
    {Word::Public, "public"},
    {Word::Published, "published"},
    {Word::Record, "record"},
    {Word::Resourcestring, "resourcestring"},
    {Word::Sealed, "sealed"},
    {Word::Strict, "strict"},
    {Word::Threadvar, "threadvar"},
    {Word::Try, "try"},
    {Word::Type, "type"},
    {Word::Unit, "unit"},
    {Word::Uses, "uses"},
    {Word::Var, "var"},
};

constexpr qsizetype kLongestWord = 14;

// kWords by the length of their text.
const std::array<std::vector<const WordName*>, kLongestWord + 1>& wordsOfLength() {
    static const auto table = [] {
        std::array<std::vector<const WordName*>, kLongestWord + 1> t;
        for (const WordName& w : kWords)
            t[size_t(w.text.size())].push_back(&w);
        return t;
    }();
    return table;
}

const QByteArrayView kUnitName("BexarinthUnit");

// A byte of an identifier: letter, digit, "_" or above 127.
bool isIdentifierByte(uchar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 128;
}

// The most tokens a thread's buffer keeps between files (24 MB).
constexpr size_t kKeptTokens = size_t(1) << 20;

// How far a classification looks back from a reference, in code tokens.
constexpr qsizetype kLookBack = 20000;

// The offset of the last "tado" in any letter case, or -1. Every class name
// begins with it: a file without one names no class, and none stands after
// the last one, so the reading can stop a little past it.
qsizetype lastMention(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const uchar*>(bytes.data());
    auto at = [s](qsizetype i) {
        return (s[i] | 0x20) == 't' && (s[i + 1] | 0x20) == 'a' && (s[i + 2] | 0x20) == 'd' &&
               (s[i + 3] | 0x20) == 'o';
    };
    // Eight starting places at a time: the four letters' bytes of all eight,
    // lower-cased and compared at once, and only where all four may match
    // is each place looked at. Every file is searched this way, most of them
    // to no avail.
    constexpr quint64 kOnes = 0x0101010101010101ull;
    constexpr quint64 kCase = 0x20 * kOnes;
    auto word = [s](qsizetype i) {
        quint64 w;
        std::memcpy(&w, s + i, 8);
        return w | kCase;
    };
    qsizetype i = bytes.size() - 4; // the last place "tado" can start
    for (; i >= 7; i -= 8) {
        const qsizetype first = i - 7;
        const quint64 diff = (word(first) ^ ('t' * kOnes)) | (word(first + 1) ^ ('a' * kOnes)) |
                             (word(first + 2) ^ ('d' * kOnes)) | (word(first + 3) ^ ('o' * kOnes));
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

// The map's entry for an identifier, or -1. The names are 9 to 14 bytes long
// and begin with "tado"; most identifiers fail on their length.
int classIndexOf(QByteArrayView name, const TUpgradeMap& map) {
    if (name.size() < 9 || name.size() > 14)
        return -1;
    if ((name[0] | 0x20) != 't' || (name[1] | 0x20) != 'a' || (name[2] | 0x20) != 'd' ||
        (name[3] | 0x20) != 'o')
        return -1;
    return map.IndexOfUpgradeClass(name);
}

// The code tokens of one reading, with the questions the classification and
// the uses clause ask of them. Indices outside the list answer "no".
class Code {
public:
    Code(QByteArrayView bytes, const PascalToken* tokens, qsizetype count)
        : m_bytes(bytes), m_tokens(tokens), m_count(count) {}
    Code(QByteArrayView bytes, const Tokens& tokens)
        : Code(bytes, tokens.data(), qsizetype(tokens.size())) {}

    qsizetype size() const { return m_count; }
    const PascalToken& at(qsizetype k) const { return m_tokens[k]; }
    QByteArrayView text(qsizetype k) const { return m_bytes.sliced(at(k).offset, at(k).length); }
    bool valid(qsizetype k) const { return k >= 0 && k < size(); }

    bool isIdentifier(qsizetype k) const { return valid(k) && at(k).kind == Kind::Identifier; }
    bool isSymbol(qsizetype k, char c) const {
        return valid(k) && at(k).kind == Kind::Symbol && at(k).length == 1 &&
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
                if (static_cast<uchar>(m_bytes[i]) > 32)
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

class Classifier {
public:
    explicit Classifier(const Code& code) : m_code(code) {}

    // The kind of the reference whose class name is token k and whose
    // qualifier, if any, begins at token q.
    ReferenceKind classify(qsizetype k, qsizetype q) const {
        const qsizetype p = q - 1;
        const Word prev = m_code.word(p);
        if (prev == Word::Is)
            return ReferenceKind::Is;
        if (prev == Word::As)
            return ReferenceKind::As;
        if (m_code.isSymbol(p, '(')) {
            qsizetype c = p - 1;
            if (m_code.word(c) == Word::Sealed || m_code.word(c) == Word::Abstract)
                --c;
            if (m_code.word(c) == Word::Class)
                return ReferenceKind::Inheritance;
        }
        if (prev == Word::Of) {
            qsizetype a = p - 1;
            if (m_code.isSymbol(a, ']'))
                a = m_code.openerOf(a) - 1;
            return m_code.word(a) == Word::Array ? ReferenceKind::ArrayOf : ReferenceKind::Other;
        }
        if (m_code.isSymbol(k + 1, '.'))
            return ReferenceKind::ClassCall;
        if (m_code.isSymbol(k + 1, '('))
            return ReferenceKind::HardCast;
        if (m_code.isSymbol(p, ':'))
            return declared(p);
        return ReferenceKind::Other;
    }

private:
    // A type after the ":" at token colon: what is declared with it.
    ReferenceKind declared(qsizetype colon) const {
        // A function's result or a property's type: the ":" follows the
        // routine's or property's name, or the list of its parameters.
        qsizetype j = colon - 1;
        if (m_code.isSymbol(j, ')') || m_code.isSymbol(j, ']'))
            j = m_code.openerOf(j) - 1;
        const Word w = m_code.word(j);
        if (w == Word::Function || w == Word::Operator)
            return ReferenceKind::Result;
        if (m_code.isIdentifier(j) && w == Word::None) {
            while (m_code.isSymbol(j - 1, '.') && m_code.isIdentifier(j - 2))
                j -= 2;
            const Word before = m_code.word(j - 1);
            if (before == Word::Function || before == Word::Operator)
                return ReferenceKind::Result;
            if (before == Word::Property)
                return ReferenceKind::Field;
        }
        return declaredInSection(colon);
    }

    // Walks back from the ":" to what encloses the declaration: an open
    // parameter list, a var or const section, a class or record.
    ReferenceKind declaredInSection(qsizetype colon) const {
        const ReferenceKind kind = walkToSection(colon);
        m_lastColon = colon;
        m_lastSection = kind;
        return kind;
    }

    ReferenceKind walkToSection(qsizetype colon) const {
        // The section word met first ("var", "const"): a parameter list may
        // hold them too ("var Q: TADOQuery"), so the walk goes on until the
        // next structural word, or an open "(" that makes it a parameter.
        ReferenceKind section = ReferenceKind::Other;
        bool sectionFound = false;
        int parens = 0;
        int ends = 0;
        for (qsizetype k = colon - 1; k >= 0 && colon - k < kLookBack; --k) {
            // Reaching the ":" of the last walk with nothing seen yet, this
            // walk goes on as that one did: the fields of a class ask once.
            if (k == m_lastColon && parens == 0 && ends == 0 && !sectionFound)
                return m_lastSection;
            const PascalToken& t = m_code.at(k);
            if (t.kind == Kind::Symbol) {
                if (m_code.isSymbol(k, ')') || m_code.isSymbol(k, ']')) {
                    ++parens;
                } else if (m_code.isSymbol(k, '(') || m_code.isSymbol(k, '[')) {
                    if (parens == 0)
                        // "case Tag: Integer of 0: (Q: TADOQuery)" is a
                        // record's variant part.
                        return m_code.isSymbol(k - 1, ':') ? ReferenceKind::Field
                                                           : ReferenceKind::Parameter;
                    --parens;
                }
                continue;
            }
            if (parens > 0 || t.kind != Kind::Identifier)
                continue;
            const Word w = m_code.word(k);
            switch (w) {
            case Word::Var:
            case Word::Threadvar:
                if (ends == 0 && !sectionFound) {
                    sectionFound = true;
                    section = m_code.word(k - 1) == Word::Class ? ReferenceKind::Field
                                                                : ReferenceKind::Variable;
                }
                break;
            case Word::Const:
            case Word::Resourcestring:
                if (ends == 0 && !sectionFound) {
                    sectionFound = true;
                    section = ReferenceKind::Constant;
                }
                break;
            case Word::End:
                if (sectionFound)
                    return section;
                ++ends;
                break;
            case Word::Record:
            case Word::Object:
            case Word::Class:
            case Word::Interface:
            case Word::Dispinterface:
            case Word::Begin:
            case Word::Try:
            case Word::Asm:
            case Word::Case: {
                if (!opensBlock(k, w))
                    break;
                if (sectionFound)
                    return section;
                if (ends > 0) {
                    --ends;
                    break;
                }
                const bool structure = w == Word::Record || w == Word::Object || w == Word::Class ||
                                       w == Word::Interface || w == Word::Dispinterface;
                return structure ? ReferenceKind::Field : ReferenceKind::Other;
            }
            case Word::Private:
            case Word::Protected:
            case Word::Public:
            case Word::Published:
            case Word::Automated:
            case Word::Strict:
                if (sectionFound)
                    return section;
                if (ends == 0)
                    return ReferenceKind::Field;
                break;
            case Word::Procedure:
            case Word::Function:
            case Word::Constructor:
            case Word::Destructor:
            case Word::Operator:
            case Word::Property:
                if (sectionFound)
                    return section;
                break;
            case Word::Type:
            case Word::Implementation:
            case Word::Unit:
            case Word::Program:
            case Word::Library:
            case Word::Package:
            case Word::Uses:
            case Word::Label:
            case Word::Initialization:
            case Word::Finalization:
                if (sectionFound)
                    return section;
                if (ends == 0)
                    return ReferenceKind::Other;
                break;
            default:
                break;
            }
        }
        return section;
    }

    // Whether the word at k opens a block that an "end" closes: "class" in
    // "class function", "class of", "class;" or "class(TBase);" does not, nor
    // "object" in "of object", nor "interface" as a unit's section.
    bool opensBlock(qsizetype k, Word w) const {
        switch (w) {
        case Word::Class: {
            const qsizetype n = k + 1;
            switch (m_code.word(n)) {
            case Word::Function:
            case Word::Procedure:
            case Word::Constructor:
            case Word::Destructor:
            case Word::Operator:
            case Word::Var:
            case Word::Threadvar:
            case Word::Property:
            case Word::Of:
                return false;
            default:
                break;
            }
            if (m_code.isSymbol(n, ';'))
                return false;
            if (m_code.isSymbol(n, '(')) {
                const qsizetype c = m_code.closerOf(n);
                return c < 0 || !m_code.isSymbol(c + 1, ';');
            }
            return true;
        }
        case Word::Object:
            return m_code.word(k - 1) != Word::Of;
        case Word::Interface:
        case Word::Dispinterface:
            return m_code.isSymbol(k - 1, '=') && !m_code.isSymbol(k + 1, ';');
        default:
            return true;
        }
    }

    const Code& m_code;
    // The last walk back from a ":" and what it found.
    mutable qsizetype m_lastColon = -1;
    mutable ReferenceKind m_lastSection = ReferenceKind::Other;
};

// Lines and columns of offsets asked for in increasing order, counting the
// line breaks once: CR LF, a lone CR and a lone LF each end a line. Each
// byte is looked at a bounded number of times, so one line of many
// references costs no more than many lines.
class LineCounter {
public:
    explicit LineCounter(QByteArrayView bytes)
        : m_s(reinterpret_cast<const uchar*>(bytes.data())) {}

    // The 1-based line of offset (< the text's size, not before the last
    // offset asked for).
    qsizetype lineOf(qsizetype offset) {
        advance(offset);
        return m_line;
    }
    // The offset of the first byte of offset's line (same rules).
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
        for (qsizetype j = m_at; j < offset; ++j)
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
    qsizetype m_start = 0; // of the line m_at is on
};

// Sets line and column of each reference, sorted by offset.
void setLinesAndColumns(QByteArrayView bytes, std::vector<Reference>& refs) {
    LineCounter lines(bytes);
    for (Reference& r : refs) {
        r.line = lines.lineOf(r.offset);
        r.column = r.offset - lines.lineStart(r.offset) + 1;
    }
}

// Every place where "inh" or "inl" begins, in any letter case, in order:
// eight places are tested at once, and only where one may match is each
// looked at.
template <typename Visit> void forEachInheritedOrInline(QByteArrayView bytes, Visit&& visit) {
    const auto* s = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    auto at = [s](qsizetype i) {
        const uchar third = s[i + 2] | 0x20;
        return (s[i] | 0x20) == 'i' && (s[i + 1] | 0x20) == 'n' && (third == 'h' || third == 'l');
    };
    constexpr quint64 kOnes = 0x0101010101010101ull;
    auto word = [s](qsizetype i) {
        quint64 w;
        std::memcpy(&w, s + i, 8);
        return w | (0x20 * kOnes);
    };
    auto anyZero = [](quint64 v) { return ((v - kOnes) & ~v & (0x80 * kOnes)) != 0; };
    qsizetype i = 0;
    for (; i + 10 <= n; i += 8) {
        const quint64 in = (word(i) ^ ('i' * kOnes)) | (word(i + 1) ^ ('n' * kOnes));
        const quint64 third = word(i + 2);
        if (!anyZero(in | (third ^ ('h' * kOnes))) && !anyZero(in | (third ^ ('l' * kOnes))))
            continue;
        for (qsizetype j = i; j < i + 8; ++j) {
            if (at(j))
                visit(j);
        }
    }
    for (; i + 3 <= n; ++i) {
        if (at(i))
            visit(i);
    }
}

// The references in one reading's code tokens.
void collectReferences(const Code& code, const TUpgradeMap& map, std::vector<Reference>& out) {
    const Classifier classifier(code);
    for (qsizetype k = 0; k < code.size(); ++k) {
        if (code.at(k).kind != Kind::Identifier)
            continue;
        const int index = classIndexOf(code.text(k), map);
        if (index < 0)
            continue;
        Reference r;
        r.offset = code.at(k).offset;
        r.length = code.at(k).length;
        r.replaceFrom = r.offset;
        r.classIndex = index;
        r.text = code.text(k).toByteArray();
        // A dotted name before it: "ADODB." (or "Data.Win.ADODB.") goes with
        // the class, as the target class lives in another unit; another
        // qualifier stays.
        qsizetype q = k;
        if (code.isSymbol(k - 1, '.') && code.isIdentifier(k - 2) && code.blankBetween(k - 2, k)) {
            q = k - 2;
            while (code.isSymbol(q - 1, '.') && code.isIdentifier(q - 2) &&
                   code.blankBetween(q - 2, q))
                q -= 2;
            if (sameText(code.text(k - 2), "ADODB"))
                r.replaceFrom = code.at(q).offset;
        }
        r.kind = classifier.classify(k, q);
        out.push_back(std::move(r));
    }
}

bool inAnySpan(const std::vector<ByteSpan>& spans, qsizetype from, qsizetype to) {
    for (const ByteSpan& s : spans) {
        if (s.overlaps(from, to))
            return true;
    }
    return false;
}

QByteArray lineBreakAt(QByteArrayView bytes, qsizetype i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
        return QByteArray("\r\n");
    return QByteArray(1, bytes[i]);
}

// The file's first line break, or CR LF when it has none.
QByteArray firstLineBreak(QByteArrayView bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n')
            return lineBreakAt(bytes, i);
    }
    return QByteArray("\r\n");
}

// A uses clause: from the "uses" token to the ";" that ends it.
struct UsesClause {
    bool exists = false;
    bool complete = false; // its ";" was found
    bool namesUnit = false;
    qsizetype first = -1; // token index of "uses"
    qsizetype end = -1;   // token index of the ";"
};

// The clause that begins at token k, when token k is "uses". Strings (file
// names after "in") are single tokens and comments are no tokens at all, so
// neither is taken for a name or for the clause's end. A dotted name counts
// only as a whole.
UsesClause usesClauseAt(const Code& code, qsizetype k) {
    UsesClause clause;
    if (code.word(k) != Word::Uses)
        return clause;
    clause.exists = true;
    clause.first = k;
    for (qsizetype j = k + 1; j < code.size(); ++j) {
        if (code.isSymbol(j, ';')) {
            clause.complete = true;
            clause.end = j;
            return clause;
        }
        switch (code.word(j)) {
        case Word::Type:
        case Word::Const:
        case Word::Var:
        case Word::Implementation:
        case Word::Begin:
        case Word::Procedure:
        case Word::Function:
        case Word::Interface:
        case Word::End:
            return clause; // not a clause that ends where it should
        default:
            break;
        }
        if (!code.isIdentifier(j) || code.isSymbol(j - 1, '.'))
            continue;
        qsizetype last = j;
        while (code.isSymbol(last + 1, '.') && code.isIdentifier(last + 2))
            last += 2;
        if (last == j && sameText(code.text(j), kUnitName))
            clause.namesUnit = true;
        j = last;
    }
    return clause;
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
    }
    return "other";
}

bool misbehavesAtRunTime(ReferenceKind kind) {
    return kind == ReferenceKind::As || kind == ReferenceKind::HardCast ||
           kind == ReferenceKind::Is || kind == ReferenceKind::Inheritance;
}

PascalReferences findPascalReferences(QByteArrayView bytes, const TUpgradeMap& map) {
    PascalReferences result;
    const qsizetype last = lastMention(bytes);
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

    if (readingsMayDisagree(bytes)) {
        result.uncertainSpans = disputedSpans(bytes);
        const std::vector<ByteSpan>& spans = result.uncertainSpans;
        for (Reference& r : refs) {
            if (inAnySpan(spans, r.replaceFrom, r.offset + r.length))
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
            r.replaceFrom = r.offset;
            refs.push_back(std::move(r));
        }
        std::sort(refs.begin(), refs.end(),
                  [](const Reference& a, const Reference& b) { return a.offset < b.offset; });
    }
    setLinesAndColumns(bytes, refs);
    return result;
}

std::vector<Reference> findFormReferences(QByteArrayView bytes, const TUpgradeMap& map) {
    std::vector<Reference> refs;
    // A binary form file has no lines to read.
    if (bytes.startsWith("TPF0"))
        return refs;
    const auto* s = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    auto blank = [&](qsizetype i) { return s[i] == ' ' || s[i] == '\t'; };
    auto identifierEnd = [&](qsizetype i, qsizetype end) {
        while (i < end && isIdentifierByte(s[i]))
            ++i;
        return i;
    };
    LineCounter lines(bytes);
    // Only a line whose first word is "inherited" or "inline" can hold one:
    // such lines are found by that word, and only they are read.
    forEachInheritedOrInline(bytes, [&](qsizetype i) {
        const qsizetype start = lines.lineStart(i);
        for (qsizetype b = start; b < i; ++b) {
            if (!blank(b))
                return;
        }
        qsizetype end = i;
        while (end < n && s[end] != '\r' && s[end] != '\n')
            ++end;
        qsizetype j = identifierEnd(i, end);
        const QByteArrayView word = bytes.sliced(i, j - i);
        const bool isInherited = sameText(word, "inherited");
        if (!(isInherited || sameText(word, "inline")) || j == end || !blank(j))
            return;
        i = j;
        while (i < end && blank(i))
            ++i;
        j = identifierEnd(i, end); // the component's name
        qsizetype k = j;
        while (k < end && blank(k))
            ++k;
        if (j == i || k == end || s[k] != ':')
            return;
        ++k;
        while (k < end && blank(k))
            ++k;
        const qsizetype classEnd = identifierEnd(k, end);
        qsizetype rest = classEnd;
        while (rest < end && blank(rest))
            ++rest;
        // A creation-order index: "[3]".
        if (rest < end && s[rest] == '[') {
            qsizetype d = rest + 1;
            while (d < end && s[d] >= '0' && s[d] <= '9')
                ++d;
            if (d > rest + 1 && d < end && s[d] == ']') {
                rest = d + 1;
                while (rest < end && blank(rest))
                    ++rest;
            }
        }
        const QByteArrayView name = bytes.sliced(k, classEnd - k);
        const int index = rest == end ? classIndexOf(name, map) : -1;
        if (index < 0)
            return;
        Reference r;
        r.offset = k;
        r.length = classEnd - k;
        r.replaceFrom = k;
        r.line = lines.lineOf(k);
        r.column = k - start + 1;
        r.classIndex = index;
        r.kind = isInherited ? ReferenceKind::Inherited : ReferenceKind::Inline;
        r.text = name.toByteArray();
        refs.push_back(std::move(r));
    });
    return refs;
}

std::vector<TextEdit> referenceEdits(const std::vector<Reference>& references,
                                     const TUpgradeMap& map) {
    std::vector<TextEdit> edits;
    for (const Reference& r : references) {
        if (r.certain())
            edits.push_back(
                {r.replaceFrom, r.offset + r.length - r.replaceFrom, map.value(r.classIndex)});
    }
    return edits;
}

std::vector<TextEdit> referenceEdits(QByteArrayView bytes, const TUpgradeMap& map) {
    return referenceEdits(findPascalReferences(bytes, map).references, map);
}

std::vector<TextEdit> formReferenceEdits(QByteArrayView bytes, const TUpgradeMap& map) {
    return referenceEdits(findFormReferences(bytes, map), map);
}

UnitReferenceEdit unitReferenceEdit(QByteArrayView bytes, SourceKind kind) {
    UnitReferenceEdit result;
    if (kind == SourceKind::Include) {
        result.outcome = UnitReferenceEdit::NotWanted;
        return result;
    }
    if (!isPascalSource(kind))
        return result;
    const Tokens tokens = readPascalCode(bytes);
    const Code code(bytes, tokens);

    // The token after which a new clause would go, and the clauses to look at.
    qsizetype anchor = -1;
    UsesClause own;
    UsesClause other;
    if (kind == SourceKind::Unit) {
        for (qsizetype k = 0; k < code.size() && anchor < 0; ++k) {
            if (code.word(k) == Word::Interface && code.isSymbol(k - 1, ';'))
                anchor = k;
        }
        if (anchor < 0)
            return result;
        own = usesClauseAt(code, anchor + 1);
        for (qsizetype k = anchor + 1; k < code.size(); ++k) {
            if (code.word(k) == Word::Implementation) {
                other = usesClauseAt(code, k + 1);
                break;
            }
        }
    } else {
        // "program Name;", "library Name;", "package Name;"
        const Word heading = code.word(0);
        if (heading != Word::Program && heading != Word::Library && heading != Word::Package)
            return result;
        for (qsizetype k = 1; k < code.size() && anchor < 0; ++k) {
            if (code.isSymbol(k, ';'))
                anchor = k;
        }
        if (anchor < 0)
            return result;
        own = usesClauseAt(code, anchor + 1);
    }
    if (own.namesUnit || other.namesUnit) {
        result.outcome = UnitReferenceEdit::AlreadyNamed;
        return result;
    }

    const std::vector<ByteSpan> spans = disputedSpans(bytes);
    if (own.exists) {
        if (!own.complete)
            return result;
        const PascalToken& semicolon = code.at(own.end);
        if (inAnySpan(spans, code.at(own.first).offset, semicolon.end())) {
            result.outcome = UnitReferenceEdit::Uncertain;
            return result;
        }
        result.outcome = UnitReferenceEdit::Added;
        result.edit = {semicolon.offset, 0, QByteArray(", ") + kUnitName.toByteArray()};
        return result;
    }
    if (kind == SourceKind::Package)
        return result;

    // A new clause. When the rest of the anchor's line is blank or a "//"
    // comment, the clause gets a line of its own after it, ended by the same
    // line break; otherwise it goes right after the anchor, on a new line
    // begun with the file's first line break. Either way the file's line
    // ending style is kept and no other byte moves.
    const QByteArray clause = "uses " + kUnitName.toByteArray() + ';';
    const qsizetype after = code.at(anchor).end();
    qsizetype p = after;
    while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t'))
        ++p;
    if (p + 1 < bytes.size() && bytes[p] == '/' && bytes[p + 1] == '/') {
        while (p < bytes.size() && bytes[p] != '\r' && bytes[p] != '\n')
            ++p;
    }
    TextEdit edit;
    if (p < bytes.size() && (bytes[p] == '\r' || bytes[p] == '\n')) {
        const QByteArray lineBreak = lineBreakAt(bytes, p);
        edit = {p + lineBreak.size(), 0, clause + lineBreak};
    } else {
        edit = {after, 0, firstLineBreak(bytes) + clause};
    }
    if (inAnySpan(spans, code.at(anchor).offset, edit.offset)) {
        result.outcome = UnitReferenceEdit::Uncertain;
        return result;
    }
    result.outcome = UnitReferenceEdit::Added;
    result.edit = edit;
    return result;
}

std::vector<TextEdit> allReferenceEdits(QByteArrayView bytes, SourceKind kind,
                                        const TUpgradeMap& map) {
    std::vector<TextEdit> edits = referenceEdits(bytes, map);
    if (!edits.empty()) {
        const UnitReferenceEdit unit = unitReferenceEdit(bytes, kind);
        if (unit.outcome == UnitReferenceEdit::Added)
            edits.push_back(unit.edit);
    }
    normalizeEdits(edits);
    return edits;
}

} // namespace engine
