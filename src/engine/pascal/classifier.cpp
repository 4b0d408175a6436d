#include "engine/pascal/classifier.h"

#include "engine/changes/upgrademap.h"

#include <optional>

namespace engine {

namespace {

class Classifier {
public:
    explicit Classifier(const Code& code) : m_code(code) {}

    // The kind of the reference whose class name is token k and whose
    // qualifier, if any, begins at token q.
    ReferenceKind classify(qsizetype k, qsizetype q) const {
        const qsizetype p = q - 1;
        // A project's own class of the same name: "TADOQuery = class(...)"
        // or "TADOQuery = ADODB.TADOQuery;".
        if (q == k && m_code.isSymbol(k + 1, '=') &&
            (m_code.isSymbol(p, ';') || m_code.word(p) == Word::Type))
            return ReferenceKind::Declaration;
        // "X.ClassType = TADOQuery", "TADOQuery <> X.ClassType".
        if ((isComparison(p) && m_code.isIdentifier(p - 1) &&
             sameText(m_code.name(p - 1), "ClassType")) ||
            (isComparison(k + 1) && endsWithClassType(k + 2)))
            return ReferenceKind::ClassCompare;
        if (m_code.isSymbol(p, '(') && m_code.isIdentifier(p - 1) &&
            sameText(m_code.name(p - 1), "InheritsFrom"))
            return ReferenceKind::InheritsFrom;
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
    // "=" or "<>" at token k.
    bool isComparison(qsizetype k) const {
        return m_code.isSymbol(k, '=') ||
               (m_code.valid(k) && m_code.at(k).kind == PascalTokenKind::Symbol &&
                m_code.text(k) == "<>");
    }
    // Whether the dotted name that begins at token k ends in "ClassType".
    bool endsWithClassType(qsizetype k) const {
        if (!m_code.isIdentifier(k))
            return false;
        while (m_code.isSymbol(k + 1, '.') && m_code.isIdentifier(k + 2))
            k += 2;
        return sameText(m_code.name(k), "ClassType");
    }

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

    // What the walk back from a ":" has met: the section word met first
    // ("var", "const"), and the brackets and "end"s it passed. A parameter
    // list may hold section words too ("var Q: TADOQuery"), so the walk goes
    // on past them until the next structural word, or an open "(" that makes
    // it a parameter.
    struct SectionWalk {
        ReferenceKind section = ReferenceKind::Other;
        bool sectionFound = false;
        int parens = 0;
        int ends = 0;

        bool untouched() const { return parens == 0 && ends == 0 && !sectionFound; }
        void meetSection(ReferenceKind kind) {
            if (ends == 0 && !sectionFound) {
                sectionFound = true;
                section = kind;
            }
        }
    };
    using WalkEnd = std::optional<ReferenceKind>;

    // What a word means to the walk.
    enum class Role { None, Section, End, Block, Visibility, Routine, Heading };
    static Role roleOf(Word w) {
        switch (w) {
        case Word::Var:
        case Word::Threadvar:
        case Word::Const:
        case Word::Resourcestring:
            return Role::Section;
        case Word::End:
            return Role::End;
        case Word::Record:
        case Word::Object:
        case Word::Class:
        case Word::Interface:
        case Word::Dispinterface:
        case Word::Begin:
        case Word::Try:
        case Word::Asm:
        case Word::Case:
            return Role::Block;
        case Word::Private:
        case Word::Protected:
        case Word::Public:
        case Word::Published:
        case Word::Automated:
        case Word::Strict:
            return Role::Visibility;
        case Word::Procedure:
        case Word::Function:
        case Word::Constructor:
        case Word::Destructor:
        case Word::Operator:
        case Word::Property:
            return Role::Routine;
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
            return Role::Heading;
        default:
            return Role::None;
        }
    }

    ReferenceKind walkToSection(qsizetype colon) const {
        SectionWalk walk;
        for (qsizetype k = colon - 1; k >= 0 && colon - k < kLookBack; --k) {
            // Reaching the ":" of the last walk with nothing seen yet, this
            // walk goes on as that one did: the fields of a class ask once.
            if (k == m_lastColon && walk.untouched())
                return m_lastSection;
            const PascalTokenKind kind = m_code.at(k).kind;
            WalkEnd end;
            if (kind == PascalTokenKind::Symbol)
                end = passBracket(k, walk);
            else if (walk.parens == 0 && kind == PascalTokenKind::Identifier)
                end = passWord(k, walk);
            if (end)
                return *end;
        }
        return walk.section;
    }

    // The walk back passes the symbol at k: brackets are counted, and an
    // open one that encloses the ":" ends the walk.
    WalkEnd passBracket(qsizetype k, SectionWalk& walk) const {
        if (m_code.isSymbol(k, ')') || m_code.isSymbol(k, ']')) {
            ++walk.parens;
        } else if (m_code.isSymbol(k, '(') || m_code.isSymbol(k, '[')) {
            if (walk.parens == 0)
                // "case Tag: Integer of 0: (Q: TADOQuery)" is a record's
                // variant part.
                return m_code.isSymbol(k - 1, ':') ? ReferenceKind::Field
                                                   : ReferenceKind::Parameter;
            --walk.parens;
        }
        return {};
    }

    // The walk back passes the identifier at k, outside brackets.
    WalkEnd passWord(qsizetype k, SectionWalk& walk) const {
        const Word w = m_code.word(k);
        switch (roleOf(w)) {
        case Role::Section:
            walk.meetSection(w == Word::Const || w == Word::Resourcestring ? ReferenceKind::Constant
                             : m_code.word(k - 1) == Word::Class           ? ReferenceKind::Field
                                                                 : ReferenceKind::Variable);
            return {};
        case Role::End:
            if (walk.sectionFound)
                return walk.section;
            ++walk.ends;
            return {};
        case Role::Block:
            return passBlock(k, w, walk);
        case Role::Visibility:
            if (walk.sectionFound)
                return walk.section;
            return walk.ends == 0 ? WalkEnd(ReferenceKind::Field) : WalkEnd();
        case Role::Routine:
            return walk.sectionFound ? WalkEnd(walk.section) : WalkEnd();
        case Role::Heading:
            if (walk.sectionFound)
                return walk.section;
            return walk.ends == 0 ? WalkEnd(ReferenceKind::Other) : WalkEnd();
        case Role::None:
            break;
        }
        return {};
    }

    // The walk back passes the word w at k that may open a block: one whose
    // "end" the walk passed is left behind; one that encloses the ":" is a
    // structure (its fields) or a body.
    WalkEnd passBlock(qsizetype k, Word w, SectionWalk& walk) const {
        if (!opensBlock(k, w))
            return {};
        if (walk.sectionFound)
            return walk.section;
        if (walk.ends > 0) {
            --walk.ends;
            return {};
        }
        const bool structure = w == Word::Record || w == Word::Object || w == Word::Class ||
                               w == Word::Interface || w == Word::Dispinterface;
        return structure ? ReferenceKind::Field : ReferenceKind::Other;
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

// The map's entry for a text, or -1. Most identifiers fail on their length
// or their first bytes.
int classIndexOf(QByteArrayView name, const TUpgradeMap& map) {
    const QByteArrayView prefix = map.sharedPrefix();
    if (name.size() < map.shortestName() || name.size() > map.longestName())
        return -1;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (asciiLower(name[i]) != prefix[i])
            return -1;
    }
    return map.IndexOfUpgradeClass(name);
}

// The tokens q to last (identifiers and the dots between them) follow each
// other with nothing between them.
bool adjacent(const Code& code, qsizetype q, qsizetype last) {
    for (qsizetype j = q; j < last; ++j) {
        if (code.at(j).end() != code.at(j + 1).offset)
            return false;
    }
    return true;
}

// Adds the reference that the string at token k is, if it is one:
// 'TADOQuery', a class found by its name when the program runs.
void collectStringAt(const Code& code, const TUpgradeMap& map, qsizetype k,
                     std::vector<Reference>& out) {
    const PascalToken& t = code.at(k);
    if (t.length < map.shortestName() + 2 || t.length > map.longestName() + 2)
        return;
    const QByteArrayView text = code.text(k);
    if (text.front() != '\'' || text.back() != '\'')
        return;
    const int index = classIndexOf(text.sliced(1, text.size() - 2), map);
    if (index < 0)
        return;
    Reference r;
    r.offset = t.offset + 1;
    r.length = t.length - 2;
    r.classIndex = index;
    r.kind = ReferenceKind::StringLiteral;
    r.text = text.sliced(1, text.size() - 2).toByteArray();
    out.push_back(std::move(r));
}

// Adds the reference that the identifier at token k is, if it is one. An
// escaped name ("&TADOQuery") is the class it names: the reference is the
// name, and the "&" stays before it.
void collectNameAt(const Code& code, const TUpgradeMap& map, const Classifier& classifier,
                   qsizetype k, std::vector<Reference>& out) {
    const QByteArrayView name = code.name(k);
    const int index = classIndexOf(name, map);
    if (index < 0)
        return;
    Reference r;
    r.offset = code.nameOffset(k);
    r.length = name.size();
    r.classIndex = index;
    // Spelt as the map spells it (as it mostly is), the name shares the
    // map's bytes: a large project holds hundreds of thousands of them.
    const QByteArray mapped = map.name(index);
    r.text = name == QByteArrayView(mapped) ? mapped : name.toByteArray();
    // A dotted name before it. "ADODB" (or "Data.Win.ADODB") becomes
    // BexarinthUnit where it stands, as the target class lives there;
    // another qualifier stays. Comments and line breaks between the
    // qualifier and the name stay too; a unit name that is itself broken
    // up by them is left to the user.
    qsizetype q = k;
    while (code.isSymbol(q - 1, '.') && code.isIdentifier(q - 2))
        q -= 2;
    bool brokenQualifier = false;
    if (q < k && sameText(code.name(k - 2), kAdoUnitName)) {
        if (adjacent(code, q, k - 2)) {
            r.qualifierOffset = code.nameOffset(q);
            r.qualifierLength = code.at(k - 2).end() - r.qualifierOffset;
        } else {
            brokenQualifier = true;
        }
    }
    r.kind = brokenQualifier ? ReferenceKind::Uncertain : classifier.classify(k, q);
    out.push_back(std::move(r));
}

// Adds the reference that token k is, if it is one.
void collectAt(const Code& code, const TUpgradeMap& map, const Classifier& classifier, qsizetype k,
               std::vector<Reference>& out) {
    const PascalTokenKind kind = code.at(k).kind;
    if (kind == PascalTokenKind::String)
        collectStringAt(code, map, k, out);
    else if (kind == PascalTokenKind::Identifier)
        collectNameAt(code, map, classifier, k, out);
}

} // namespace

void collectReferences(const Code& code, const TUpgradeMap& map, std::vector<Reference>& out) {
    const Classifier classifier(code);
    for (qsizetype k = 0; k < code.size(); ++k)
        collectAt(code, map, classifier, k, out);
}

void collectReferences(const Code& code, const TUpgradeMap& map, const qsizetype* candidates,
                       qsizetype count, std::vector<Reference>& out) {
    const Classifier classifier(code);
    for (qsizetype i = 0; i < count; ++i)
        collectAt(code, map, classifier, candidates[i], out);
}

} // namespace engine
