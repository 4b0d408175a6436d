#include "engine/pascal/usesclause.h"

#include "engine/changes/upgrademap.h"
#include "engine/pascal/pascalcode.h"

#include <algorithm>
#include <deque>

namespace engine {

namespace {

// The code tokens of a file, each with the depth of the conditional
// directives ({$IF...} to {$ENDIF}/{$IFEND}) it stands in, and the offsets of
// the include directives ({$I name}, {$INCLUDE name}).
struct ConditionalCode {
    std::vector<PascalToken> tokens;
    std::vector<int> depth;
    std::vector<qsizetype> includes;
};

// The directive's name in upper case: "IFDEF" for "{$IFDEF X}", and whether
// a name or a file follows it ("{$I+}" switches I/O checks, "{$I a.inc}"
// includes).
QByteArray directiveName(QByteArrayView text, bool* argument) {
    qsizetype i = text.startsWith("{$") ? 2 : 3;
    QByteArray name;
    while (i < text.size() && (text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z')
        name += asciiUpper(text[i++]);
    *argument = i < text.size() && static_cast<unsigned char>(text[i]) <= 32;
    return name;
}

ConditionalCode readConditionalCode(QByteArrayView bytes) {
    ConditionalCode c;
    int depth = 0;
    for (const PascalToken& t : readPascalTokens(bytes)) {
        switch (t.kind) {
        case PascalTokenKind::Whitespace:
        case PascalTokenKind::Comment:
            break;
        case PascalTokenKind::Directive: {
            bool argument = false;
            const QByteArray name = directiveName(bytes.sliced(t.offset, t.length), &argument);
            if (name == "IF" || name == "IFDEF" || name == "IFNDEF" || name == "IFOPT")
                ++depth;
            else if ((name == "ENDIF" || name == "IFEND") && depth > 0)
                --depth;
            else if ((name == "I" && argument) || name == "INCLUDE")
                c.includes.push_back(t.offset);
            break;
        }
        default:
            c.tokens.push_back(t);
            c.depth.push_back(depth);
            break;
        }
    }
    return c;
}

// One unit named in a clause: its name's tokens, and its whole entry up to
// the "," or ";" after it ("A in 'A.pas' {Form}").
struct UsesEntry {
    qsizetype first = -1; // token index of the name's first identifier
    qsizetype last = -1;  // token index of the entry's last token
    QByteArray name;      // the dotted name, without blanks and escapes ("&A.B" is A.B)
    int depth = 0;
};

// A uses clause: from the "uses" token to the ";" that ends it.
struct UsesClause {
    bool exists = false;
    bool complete = false; // its ";" was found
    qsizetype first = -1;  // token index of "uses"
    qsizetype end = -1;    // token index of the ";"
    int depth = 0;
    std::vector<UsesEntry> entries;

    // Whether it names unit outside any conditional directive of its own,
    // and whether it names it only inside one.
    bool namesUnit(QByteArrayView unit) const {
        for (const UsesEntry& e : entries) {
            if (e.depth == depth && sameText(e.name, unit))
                return true;
        }
        return false;
    }
    bool namesUnitConditionally(QByteArrayView unit) const {
        for (const UsesEntry& e : entries) {
            if (e.depth != depth && sameText(e.name, unit))
                return !namesUnit(unit);
        }
        return false;
    }
};

// The clause that begins at token k, when token k is "uses". Strings (file
// names after "in") are single tokens and comments are no tokens at all, so
// neither is taken for a name or for the clause's end.
UsesClause usesClauseAt(const Code& code, const std::vector<int>& depth, qsizetype k) {
    UsesClause clause;
    if (code.word(k) != Word::Uses)
        return clause;
    clause.exists = true;
    clause.first = k;
    clause.depth = depth[size_t(k)];
    bool expectName = true;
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
        if (code.isSymbol(j, ',')) {
            expectName = true;
            continue;
        }
        if (expectName && code.isIdentifier(j)) {
            UsesEntry e;
            e.first = j;
            e.depth = depth[size_t(j)];
            e.name = code.name(j).toByteArray();
            qsizetype last = j;
            while (code.isSymbol(last + 1, '.') && code.isIdentifier(last + 2)) {
                e.name += '.' + code.name(last + 2).toByteArray();
                last += 2;
            }
            e.last = last;
            clause.entries.push_back(std::move(e));
            expectName = false;
            j = last;
            continue;
        }
        if (!clause.entries.empty())
            clause.entries.back().last = j;
    }
    return clause;
}

// The clauses that follow each other from token k on: one, or one in each
// branch of a conditional directive. Empty when token k is no "uses". The
// last one may be incomplete.
std::vector<UsesClause> clausesFrom(const Code& code, const std::vector<int>& depth, qsizetype k) {
    std::vector<UsesClause> clauses;
    for (;;) {
        UsesClause c = usesClauseAt(code, depth, k);
        if (!c.exists)
            return clauses;
        const bool complete = c.complete;
        k = c.end + 1;
        clauses.push_back(std::move(c));
        if (!complete)
            return clauses;
    }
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

// The edit that puts the units into clause: before the first entry that
// names one of the units in before, else before its ";".
TextEdit clauseEdit(const Code& code, const UsesClause& clause, const QList<QByteArray>& before,
                    const QList<QByteArray>& units) {
    const QByteArray names = units.join(", ");
    for (const UsesEntry& e : clause.entries) {
        for (const QByteArray& name : before) {
            if (sameText(e.name, name))
                return {code.at(e.first).offset, 0, names + ", "};
        }
    }
    return {code.at(clause.end).offset, 0, ", " + names};
}

// The edit that takes unit's entry out of clause: with the "," that joins it
// to its neighbour, or the whole clause when it is the only entry.
TextEdit removalEdit(const Code& code, const UsesClause& clause, QByteArrayView unit) {
    const std::vector<UsesEntry>& entries = clause.entries;
    size_t i = 0;
    while (!(entries[i].depth == clause.depth && sameText(entries[i].name, unit)))
        ++i;
    qsizetype from = 0;
    qsizetype to = 0;
    if (entries.size() == 1) {
        from = code.at(clause.first).offset;
        to = code.at(clause.end).end();
    } else if (i + 1 < entries.size()) {
        from = code.at(entries[i].first).offset;
        to = code.at(entries[i + 1].first).offset;
    } else {
        from = code.at(entries[i - 1].last).end();
        to = code.at(entries[i].last).end();
    }
    return {from, to - from, QByteArray()};
}

// A new clause after the token anchor. When the rest of the anchor's line is
// blank or a "//" comment, the clause gets a line of its own after it, ended
// by the same line break; otherwise it goes right after the anchor, on a new
// line begun with the file's first line break. Either way the file's line
// ending style is kept and no other byte moves.
TextEdit newClauseEdit(QByteArrayView bytes, const PascalToken& anchor,
                       const QList<QByteArray>& units) {
    const QByteArray clause = "uses " + units.join(", ") + ';';
    const qsizetype after = anchor.end();
    qsizetype p = after;
    while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t'))
        ++p;
    if (p + 1 < bytes.size() && bytes[p] == '/' && bytes[p + 1] == '/') {
        while (p < bytes.size() && bytes[p] != '\r' && bytes[p] != '\n')
            ++p;
    }
    if (p < bytes.size() && (bytes[p] == '\r' || bytes[p] == '\n')) {
        const QByteArray lineBreak = lineBreakAt(bytes, p);
        return {p + lineBreak.size(), 0, clause + lineBreak};
    }
    return {after, 0, firstLineBreak(bytes) + clause};
}

} // namespace

QByteArray declaredUnitName(QByteArrayView bytes) {
    std::vector<PascalToken> tokens;
    readPascalCode(bytes, ByteReading::SingleByte, tokens, 0, 40);
    const Code code(bytes, tokens.data(), qMin(qsizetype(tokens.size()), qsizetype(40)));
    if (code.word(0) != Word::Unit || !code.isIdentifier(1))
        return QByteArray();
    QByteArray name = code.name(1).toByteArray();
    for (qsizetype k = 1; code.isSymbol(k + 1, '.') && code.isIdentifier(k + 2); k += 2)
        name += '.' + code.name(k + 2).toByteArray();
    return name;
}

std::vector<TextEdit> allReferenceEdits(QByteArrayView bytes, SourceKind kind,
                                        const TUpgradeMap& map, const UnitPlacement& placement,
                                        UnitReferenceEdit::Outcome* outcome,
                                        UnitPlacement* unitsPlaced) {
    const PascalReferences found = findPascalReferences(bytes, map, placement.codePage);
    std::vector<TextEdit> edits = referenceEdits(found.references, map);
    for (TextEdit& e : edits)
        e.step = EditStep::Reference;
    if (outcome)
        *outcome = UnitReferenceEdit::Added;
    if (!edits.empty() || placement.includedAt >= 0) {
        UnitPlacement at = placement;
        at.firstReference = placement.includedAt >= 0 ? placement.includedAt : bytes.size();
        for (const Reference& r : found.references) {
            if (!r.rewritten())
                continue;
            at.firstReference =
                qMin(at.firstReference, r.qualifierOffset >= 0 ? r.qualifierOffset : r.offset);
            const QByteArray unit = map.unit(r.classIndex);
            if (!std::any_of(at.units.begin(), at.units.end(),
                             [&unit](const QByteArray& u) { return sameText(u, unit); }))
                at.units.append(unit);
        }
        const UnitReferenceEdit unit = unitReferenceEdit(bytes, kind, at);
        if (outcome)
            *outcome = unit.outcome;
        if (unitsPlaced)
            *unitsPlaced = at;
        edits.insert(edits.end(), unit.edits.begin(), unit.edits.end());
    }
    // Two different edits of the same bytes cannot both be made: the file
    // stays as it is, and the outcome says why.
    if (!normalizeEdits(edits)) {
        edits.clear();
        if (outcome)
            *outcome = UnitReferenceEdit::Overlap;
    }
    return edits;
}

namespace {

// The file a directive's text names ("{$I Common.inc}", "{$INCLUDE 'My
// File.inc'}", "(*$I Sub\A.inc*)"), or empty.
QByteArray includedName(QByteArrayView text) {
    qsizetype i = text.startsWith("{$") ? 2 : 3;
    const qsizetype end = text.size() - (text.startsWith("{$") ? 1 : 2);
    while (i < end && (text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z')
        ++i;
    while (i < end && static_cast<unsigned char>(text[i]) <= 32)
        ++i;
    if (i < end && text[i] == '\'') {
        const qsizetype close = text.indexOf('\'', i + 1);
        return close < 0 || close > end ? QByteArray()
                                        : text.sliced(i + 1, close - i - 1).toByteArray();
    }
    qsizetype j = i;
    while (j<end&& static_cast<unsigned char>(text[j])> 32)
        ++j;
    const QByteArray name = text.sliced(i, j - i).toByteArray();
    return name.startsWith('%') ? QByteArray() : name;
}

} // namespace

std::vector<IncludeDirective> includeDirectives(QByteArrayView bytes) {
    std::vector<IncludeDirective> found;
    bool inUses = false;
    for (const PascalToken& t : readPascalTokens(bytes)) {
        const QByteArrayView text = bytes.sliced(t.offset, t.length);
        if (t.kind == PascalTokenKind::Identifier) {
            if (sameText(text, "uses"))
                inUses = true;
        } else if (t.kind == PascalTokenKind::Symbol) {
            if (text == ";")
                inUses = false;
        } else if (t.kind == PascalTokenKind::Directive) {
            bool argument = false;
            const QByteArray name = directiveName(text, &argument);
            if (!((name == "I" && argument) || name == "INCLUDE"))
                continue;
            IncludeDirective d;
            d.offset = t.offset;
            d.length = t.length;
            d.name = includedName(text);
            d.inUsesClause = inUses;
            if (!d.name.isEmpty())
                found.push_back(std::move(d));
        }
    }
    return found;
}

LeftReason unitPlacementProblem(UnitReferenceEdit::Outcome outcome, QByteArrayView unitName) {
    LeftReason reason;
    reason.name = unitName.toByteArray();
    switch (outcome) {
    case UnitReferenceEdit::Added:
    case UnitReferenceEdit::AlreadyNamed:
        return LeftReason();
    case UnitReferenceEdit::NotWanted:
        reason.kind = LeftReason::Kind::IncludeHoldsReferences;
        break;
    case UnitReferenceEdit::NoPlace:
        reason.kind = LeftReason::Kind::NoUsesClause;
        break;
    case UnitReferenceEdit::Uncertain:
        reason.kind = LeftReason::Kind::UsesClauseUncertain;
        break;
    case UnitReferenceEdit::FromInclude:
        reason.kind = LeftReason::Kind::UsesClauseFromInclude;
        break;
    case UnitReferenceEdit::Conditional:
        reason.kind = LeftReason::Kind::UnitOnlyConditional;
        break;
    case UnitReferenceEdit::HidesOwnClass:
        reason.kind = LeftReason::Kind::UnitHidesOwnClass;
        break;
    case UnitReferenceEdit::Overlap:
        reason.kind = LeftReason::Kind::EditsOverlap;
        break;
    case UnitReferenceEdit::NoHeading:
        reason.kind = LeftReason::Kind::FragmentHoldsReferences;
        break;
    }
    return reason;
}

namespace {

// Where the units go in one Pascal source file: the clauses that count, and
// the edits that put the units there.
class UnitPlacer {
public:
    UnitPlacer(QByteArrayView bytes, SourceKind kind, const UnitPlacement& placement)
        : m_bytes(bytes), m_kind(kind), m_placement(placement), m_cc(readConditionalCode(bytes)),
          m_code(bytes, m_cc.tokens), m_implementation(bytes.size()),
          m_units(placement.units.isEmpty() ? QList<QByteArray>{kUnitName.toByteArray()}
                                            : placement.units) {}

    // Finds the anchor and the clauses of the interface (own) and of the
    // implementation (other); false, with the outcome, when the file has
    // no place for the units.
    bool findClauses(UnitReferenceEdit& result);
    // False, with the outcome, when a clause is incomplete, names a unit only
    // conditionally, or names one after a unit whose own class it would hide.
    bool clausesTakeUnits(UnitReferenceEdit& result) const;
    // The units the interface's clauses lack, each with the implementation's
    // clause that names it (it moves), if any; false when none is wanted.
    bool findWanted();
    // The edits that put the wanted units in and take the moved ones out.
    void makeEdits(UnitReferenceEdit& result) const;

private:
    bool findUnitClauses();
    bool findProgramClauses(UnitReferenceEdit& result);
    bool clausesEdits(const std::vector<ByteSpan>& spans, UnitReferenceEdit& result,
                      std::vector<TextEdit>& edits) const;
    bool newClause(const std::vector<ByteSpan>& spans, UnitReferenceEdit& result,
                   std::vector<TextEdit>& edits) const;

    QByteArrayView m_bytes;
    SourceKind m_kind;
    const UnitPlacement& m_placement;
    const ConditionalCode m_cc;
    const Code m_code;
    qsizetype m_anchor = -1; // the token after which the clauses stand (or a new one would go)
    std::vector<UsesClause> m_own;
    std::vector<UsesClause> m_other;
    qsizetype m_implementation; // the offset of "implementation", or the file's size
    const QList<QByteArray> m_units;
    QList<QByteArray> m_wanted;
    std::vector<const UsesClause*> m_movedFrom;
};

bool UnitPlacer::findUnitClauses() {
    for (qsizetype k = 0; k < m_code.size() && m_anchor < 0; ++k) {
        if (m_code.word(k) == Word::Interface && m_code.isSymbol(k - 1, ';'))
            m_anchor = k;
    }
    if (m_anchor < 0)
        return false;
    m_own = clausesFrom(m_code, m_cc.depth, m_anchor + 1);
    return true;
}

// "program Name;", "library Name;", "package Name;"
bool UnitPlacer::findProgramClauses(UnitReferenceEdit& result) {
    const Word heading = m_code.word(0);
    if (heading != Word::Program && heading != Word::Library && heading != Word::Package) {
        result.outcome = UnitReferenceEdit::NoHeading;
        return false;
    }
    for (qsizetype k = 1; k < m_code.size() && m_anchor < 0; ++k) {
        if (m_code.isSymbol(k, ';'))
            m_anchor = k;
    }
    if (m_anchor < 0)
        return false;
    m_own = clausesFrom(m_code, m_cc.depth, m_anchor + 1);
    return true;
}

bool UnitPlacer::findClauses(UnitReferenceEdit& result) {
    if (m_kind != SourceKind::Unit)
        return findProgramClauses(result);
    if (m_code.word(0) != Word::Unit) {
        if (!m_placement.clauseWithoutHeading || m_code.word(0) != Word::Uses) {
            result.outcome = UnitReferenceEdit::NoHeading;
            return false;
        }
        m_own = clausesFrom(m_code, m_cc.depth, 0);
        m_anchor = 0;
    } else if (!findUnitClauses()) {
        return false;
    }
    for (qsizetype k = m_anchor + 1; k < m_code.size(); ++k) {
        if (m_code.word(k) == Word::Implementation) {
            m_implementation = m_code.at(k).offset;
            m_other = clausesFrom(m_code, m_cc.depth, k + 1);
            break;
        }
    }
    return true;
}

bool UnitPlacer::clausesTakeUnits(UnitReferenceEdit& result) const {
    for (const std::vector<UsesClause>* clauses : {&m_own, &m_other}) {
        for (const UsesClause& c : *clauses) {
            if (!c.complete)
                return false;
            for (const QByteArray& unit : m_units) {
                if (c.namesUnitConditionally(unit)) {
                    result.outcome = UnitReferenceEdit::Conditional;
                    return false;
                }
            }
        }
    }
    // Named after a unit that declares its own class of one of the names,
    // the unit would hide that class.
    for (const std::vector<UsesClause>* clauses : {&m_own, &m_other}) {
        for (const UsesClause& c : *clauses) {
            bool before = false;
            for (const UsesEntry& e : c.entries) {
                for (const QByteArray& unit : m_units) {
                    if (sameText(e.name, unit) && before) {
                        result.outcome = UnitReferenceEdit::HidesOwnClass;
                        return false;
                    }
                }
                for (const QByteArray& name : m_placement.before)
                    before = before || sameText(e.name, name);
            }
        }
    }
    return true;
}

// A unit named only in the implementation's clause is enough when no
// reference stands before it.
bool UnitPlacer::findWanted() {
    for (const QByteArray& unit : m_units) {
        bool ownNamed = !m_own.empty();
        for (const UsesClause& c : m_own)
            ownNamed = ownNamed && c.namesUnit(unit);
        if (ownNamed)
            continue;
        const UsesClause* otherNaming = nullptr;
        for (const UsesClause& c : m_other) {
            if (c.namesUnit(unit))
                otherNaming = &c;
        }
        if (otherNaming && m_placement.firstReference >= m_implementation)
            continue;
        m_wanted.append(unit);
        m_movedFrom.push_back(otherNaming);
    }
    return !m_wanted.isEmpty();
}

bool UnitPlacer::clausesEdits(const std::vector<ByteSpan>& spans, UnitReferenceEdit& result,
                              std::vector<TextEdit>& edits) const {
    for (const UsesClause& c : m_own) {
        if (inAnySpan(spans, m_code.at(c.first).offset, m_code.at(c.end).end())) {
            result.outcome = UnitReferenceEdit::Uncertain;
            return false;
        }
        QList<QByteArray> missing;
        for (const QByteArray& unit : m_wanted) {
            if (!c.namesUnit(unit))
                missing.append(unit);
        }
        if (!missing.isEmpty())
            edits.push_back(clauseEdit(m_code, c, m_placement.before, missing));
    }
    return true;
}

bool UnitPlacer::newClause(const std::vector<ByteSpan>& spans, UnitReferenceEdit& result,
                           std::vector<TextEdit>& edits) const {
    if (m_kind == SourceKind::Package)
        return false;
    // Text that an include directive brings in where the clause would stand
    // may hold a clause already.
    const qsizetype from = m_code.at(m_anchor).end();
    const qsizetype to =
        m_anchor + 1 < m_code.size() ? m_code.at(m_anchor + 1).offset : m_bytes.size();
    for (const qsizetype at : m_cc.includes) {
        if (at >= from && at < to) {
            result.outcome = UnitReferenceEdit::FromInclude;
            return false;
        }
    }
    const TextEdit edit = newClauseEdit(m_bytes, m_code.at(m_anchor), m_wanted);
    if (inAnySpan(spans, m_code.at(m_anchor).offset, edit.offset)) {
        result.outcome = UnitReferenceEdit::Uncertain;
        return false;
    }
    edits.push_back(edit);
    return true;
}

void UnitPlacer::makeEdits(UnitReferenceEdit& result) const {
    const std::vector<ByteSpan> spans = m_placement.codePage == CodePage::SingleByte
                                            ? std::vector<ByteSpan>()
                                            : disputedSpans(m_bytes);
    std::vector<TextEdit> edits;
    if (!(m_own.empty() ? newClause(spans, result, edits) : clausesEdits(spans, result, edits)))
        return;
    for (qsizetype u = 0; u < m_wanted.size(); ++u) {
        const UsesClause* otherNaming = m_movedFrom[size_t(u)];
        if (!otherNaming)
            continue;
        // Named in both clauses, the unit would be declared twice.
        if (inAnySpan(spans, m_code.at(otherNaming->first).offset,
                      m_code.at(otherNaming->end).end())) {
            result.outcome = UnitReferenceEdit::Uncertain;
            return;
        }
        edits.push_back(removalEdit(m_code, *otherNaming, m_wanted[u]));
    }
    // Two units that move out of one clause may touch the same bytes: such
    // a clause is left to the user.
    if (!normalizeEdits(edits))
        return;
    for (TextEdit& e : edits)
        e.step = EditStep::UsesClause;
    result.outcome = UnitReferenceEdit::Added;
    result.edits = std::move(edits);
}

} // namespace

UnitReferenceEdit unitReferenceEdit(QByteArrayView bytes, SourceKind kind,
                                    const UnitPlacement& placement) {
    UnitReferenceEdit result;
    if (kind == SourceKind::Include) {
        result.outcome = UnitReferenceEdit::NotWanted;
        return result;
    }
    if (!isPascalSource(kind))
        return result;
    UnitPlacer placer(bytes, kind, placement);
    if (!placer.findClauses(result) || !placer.clausesTakeUnits(result))
        return result;
    if (!placer.findWanted()) {
        result.outcome = UnitReferenceEdit::AlreadyNamed;
        return result;
    }
    placer.makeEdits(result);
    return result;
}

} // namespace engine

namespace engine {

namespace {

// Whether the bytes hold a compiler directive.
bool holdsDirective(QByteArrayView bytes) {
    return bytes.contains("{$") || bytes.contains("(*$");
}

bool isDropped(const Rules& rules, QByteArrayView name) {
    for (const QByteArray& unit : rules.dropUnits) {
        if (sameText(unit, name))
            return true;
    }
    return false;
}

// Whether name keeps the dropped units: a class of the map, a name of
// rules.unmapped, or a dropped unit (as a qualifier).
bool keepsUnits(QByteArrayView name, const TUpgradeMap& map, const Rules& rules) {
    if (map.IndexOfUpgradeClass(name) >= 0)
        return true;
    for (const QByteArray& pattern : rules.unmapped) {
        if (matchesName(pattern, name))
            return true;
    }
    for (const QByteArray& unit : rules.dropUnits) {
        if (sameText(unit, name) || (unit.contains('.') && sameText(unit.split('.').last(), name)))
            return true;
    }
    return false;
}

bool inUsesClause(const TextEdit& edit) {
    return edit.step == EditStep::UsesClause || edit.step == EditStep::UnitDrop;
}

// One text the drop reads as code, with what it knows of its uses clauses:
// its code tokens, its complete clauses and their spans.
struct DropText {
    explicit DropText(const PlannedText& planned)
        : text(planned), cc(readConditionalCode(planned.bytes)), code(planned.bytes, cc.tokens) {
        for (qsizetype k = 0; k < code.size(); ++k) {
            UsesClause c = usesClauseAt(code, cc.depth, k);
            if (!c.exists || !c.complete)
                continue;
            k = c.end;
            spans.push_back(
                {code.at(c.first).offset, code.at(c.end).end() - code.at(c.first).offset});
            clauses.push_back(std::move(c));
        }
        for (const TextEdit& e : text.edits) {
            if (!inUsesClause(e) && e.length > 0)
                replaced.push_back({e.offset, e.length});
        }
    }
    // The first name of code, read from tokens, that keeps the dropped units,
    // or empty: the text as the planned edits leave it, outside the uses
    // clauses. A name a planned edit replaces keeps nothing; the names of an
    // edit's new text are read in its place.
    QByteArray keepingName(const std::vector<PascalToken>& tokens, const TUpgradeMap& map,
                           const Rules& rules) const;

    const PlannedText& text;
    ConditionalCode cc;
    Code code;
    std::vector<UsesClause> clauses;
    std::vector<ByteSpan> spans;    // of the clauses
    std::vector<ByteSpan> replaced; // by the planned edits outside the clauses
};

QByteArray DropText::keepingName(const std::vector<PascalToken>& tokens, const TUpgradeMap& map,
                                 const Rules& rules) const {
    const Code read(text.bytes, tokens);
    size_t next = 0; // the next planned edit whose text is read
    auto editsBefore = [&](qsizetype offset) -> QByteArray {
        for (; next < text.edits.size() && text.edits[next].offset <= offset; ++next) {
            const TextEdit& e = text.edits[next];
            if (inUsesClause(e) || inAnySpan(spans, e.offset, e.offset + qMax(e.length, 1)))
                continue;
            const std::vector<PascalToken> own = readPascalCode(e.text);
            const Code added(e.text, own);
            for (qsizetype k = 0; k < added.size(); ++k) {
                if (added.isIdentifier(k) && keepsUnits(added.name(k), map, rules))
                    return added.name(k).toByteArray();
            }
        }
        return QByteArray();
    };
    for (qsizetype k = 0; k < read.size(); ++k) {
        const PascalToken& t = read.at(k);
        QByteArray name = editsBefore(t.offset);
        if (!name.isEmpty())
            return name;
        if (!read.isIdentifier(k) || inAnySpan(spans, t.offset, t.end()) ||
            inAnySpan(replaced, t.offset, t.end()))
            continue;
        if (keepsUnits(read.name(k), map, rules))
            return read.name(k).toByteArray();
    }
    return editsBefore(text.bytes.size());
}

// A clause as the planned edits leave it, and what dropping units does to
// it. Its items are the clause's entries that stay and the units a planned
// edit puts in, in order; runs of dropped entries go as they would go from
// that clause: each with the "," after it, or, at the clause's end, with the
// "," before it; the whole clause when nothing else is left in it. The
// edits are made on the clause as read: where a run meets units put in, the
// planned insertion loses the ", " the run takes with it.
class ClauseDrop {
public:
    ClauseDrop(QByteArrayView bytes, const Code& code, const UsesClause& clause,
               std::vector<TextEdit>& uses, std::vector<char>& absorbed, const Rules& rules)
        : m_bytes(bytes), m_code(code), m_clause(clause), m_uses(uses), m_absorbed(absorbed) {
        from = code.at(clause.first).offset;
        to = code.at(clause.end).end();
        gone = std::any_of(uses.begin(), uses.end(), [this](const TextEdit& e) {
            return e.length > 0 && e.offset <= from && e.offset + e.length >= to;
        });
        if (!gone)
            readItems(rules);
    }

    // The dropped entries, in order.
    std::vector<const UsesEntry*> dropped() const {
        std::vector<const UsesEntry*> found;
        for (const Item& item : m_items) {
            if (item.dropped)
                found.push_back(item.entry);
        }
        return found;
    }
    // The edits that drop them, made on the planned uses-clause edits as
    // well (the removals they take in go, insertions lose their ", "), or
    // false when the clause keeps them: they stand under a conditional
    // directive, in disputed text, or what would go holds a directive.
    bool drop(const std::vector<ByteSpan>& disputed, std::vector<TextEdit>& edits);

    bool gone = false; // a planned edit takes the whole clause out
    qsizetype from = 0;
    qsizetype to = 0;

private:
    struct Item {
        const UsesEntry* entry = nullptr; // or, for units put in:
        qsizetype insertion = -1;         // the planned edit's index in m_uses
        bool dropped = false;
    };
    void readItems(const Rules& rules);
    TextEdit runEdit(size_t first, size_t end);
    qsizetype firstOf(const UsesEntry& e) const { return m_code.at(e.first).offset; }
    qsizetype endOf(const UsesEntry& e) const { return m_code.at(e.last).end(); }

    QByteArrayView m_bytes;
    const Code& m_code;
    const UsesClause& m_clause;
    std::vector<TextEdit>& m_uses;
    std::vector<char>& m_absorbed;   // per edit of m_uses: a dropped run takes it in
    std::vector<TextEdit> m_changed; // m_uses as the drop leaves it
    std::vector<Item> m_items;
};

void ClauseDrop::readItems(const Rules& rules) {
    auto insertionAt = [this](qsizetype offset) -> qsizetype {
        for (size_t i = 0; i < m_uses.size(); ++i) {
            if (m_uses[i].length == 0 && m_uses[i].offset == offset)
                return qsizetype(i);
        }
        return -1;
    };
    auto removed = [this](const UsesEntry& e) {
        return std::any_of(m_uses.begin(), m_uses.end(), [&](const TextEdit& u) {
            return u.length > 0 && u.offset <= firstOf(e) && u.offset + u.length >= endOf(e);
        });
    };
    for (const UsesEntry& e : m_clause.entries) {
        const qsizetype before = insertionAt(firstOf(e));
        if (before >= 0)
            m_items.push_back({nullptr, before, false});
        if (!removed(e))
            m_items.push_back({&e, -1, isDropped(rules, e.name)});
    }
    const qsizetype atEnd = insertionAt(m_code.at(m_clause.end).offset);
    if (atEnd >= 0)
        m_items.push_back({nullptr, atEnd, false});
}

// The edit that takes out items [first, end), all dropped entries.
TextEdit ClauseDrop::runEdit(size_t first, size_t end) {
    qsizetype at = 0;
    qsizetype until = 0;
    if (end < m_items.size()) {
        const Item& next = m_items[end];
        at = firstOf(*m_items[first].entry);
        if (next.entry) {
            until = firstOf(*next.entry);
        } else {
            TextEdit& insertion = m_changed[size_t(next.insertion)];
            until = insertion.offset;
            // Units put in before the ";": the run takes their ", ".
            if (until == m_code.at(m_clause.end).offset)
                insertion.text.remove(0, 2);
        }
    } else {
        const Item& previous = m_items[first - 1];
        until = endOf(*m_items[end - 1].entry);
        if (previous.entry) {
            at = endOf(*previous.entry);
        } else {
            // Units put in before the run: the run takes their ", ".
            TextEdit& insertion = m_changed[size_t(previous.insertion)];
            insertion.text.chop(2);
            at = insertion.offset;
        }
    }
    return {at, until - at, QByteArray(), EditStep::UnitDrop};
}

bool ClauseDrop::drop(const std::vector<ByteSpan>& disputed, std::vector<TextEdit>& edits) {
    const std::vector<const UsesEntry*> entries = dropped();
    bool plain = !inAnySpan(disputed, from, to);
    for (const UsesEntry* e : entries)
        plain = plain && e->depth == m_clause.depth;
    if (!plain)
        return false;
    m_changed = m_uses;
    std::vector<TextEdit> made;
    if (entries.size() == m_items.size()) {
        made.push_back({from, to - from, QByteArray(), EditStep::UnitDrop});
    } else {
        for (size_t i = 0; i < m_items.size();) {
            if (!m_items[i].dropped) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < m_items.size() && m_items[j].dropped)
                ++j;
            made.push_back(runEdit(i, j));
            i = j;
        }
    }
    for (const TextEdit& e : made) {
        if (holdsDirective(m_bytes.sliced(e.offset, e.length)))
            return false;
    }
    // The planned removals a dropped run takes in go with it.
    for (size_t u = 0; u < m_changed.size(); ++u) {
        const TextEdit& removal = m_changed[u];
        for (const TextEdit& e : made) {
            if (removal.length > 0 && removal.offset >= e.offset &&
                removal.offset + removal.length <= e.offset + e.length)
                m_absorbed[u] = 1;
        }
    }
    m_uses = std::move(m_changed);
    edits.insert(edits.end(), made.begin(), made.end());
    return true;
}

} // namespace

namespace {

// Every text the drop reads for one file, each with its clauses and its
// planned uses-clause edits: the file first, then the text its include
// directives bring in.
class UnitDropper {
public:
    UnitDropper(const PlannedText& file, const std::vector<PlannedText>& included,
                const Rules& rules)
        : m_rules(rules) {
        m_texts.emplace_back(file);
        for (const PlannedText& t : included)
            m_texts.emplace_back(t);
        m_uses.resize(m_texts.size());
        for (size_t i = 0; i < m_texts.size(); ++i) {
            for (const TextEdit& e : m_texts[i].text.edits) {
                if (e.step == EditStep::UsesClause)
                    m_uses[i].push_back(e);
            }
        }
        m_absorbed.resize(m_texts.size());
        m_clauses.resize(m_texts.size());
        for (size_t i = 0; i < m_texts.size(); ++i) {
            const DropText& t = m_texts[i];
            m_absorbed[i].assign(m_uses[i].size(), 0);
            for (const UsesClause& c : t.clauses)
                m_clauses[i].emplace_back(t.text.bytes, t.code, c, m_uses[i], m_absorbed[i], rules);
        }
    }

    // The first name that keeps the dropped units, read one byte a character,
    // then, unless the code page is single-byte, as a double-byte reading
    // takes the text; in that case disputed() holds each text's disputed
    // spans.
    QByteArray keepingName(const TUpgradeMap& map, CodePage codePage);
    // Every dropped unit a clause names, each once, kept for reason.
    void keepAll(const LeftReason& reason, UnitDrop& result) const;
    // Drops the units from every clause, into result; false when a clause of
    // the included text would lose one, which the file cannot make.
    bool drop(UnitDrop& result);
    // The file's planned uses-clause edits as the drop leaves them.
    std::vector<TextEdit> fileUses() const {
        std::vector<TextEdit> uses;
        for (size_t u = 0; u < m_uses.front().size(); ++u) {
            if (!m_absorbed.front()[u])
                uses.push_back(m_uses.front()[u]);
        }
        return uses;
    }

private:
    const Rules& m_rules;
    std::deque<DropText> m_texts;
    std::vector<std::vector<TextEdit>> m_uses;
    std::vector<std::vector<char>> m_absorbed;
    std::vector<std::deque<ClauseDrop>> m_clauses;
    std::vector<std::vector<ByteSpan>> m_disputed;
};

QByteArray UnitDropper::keepingName(const TUpgradeMap& map, CodePage codePage) {
    m_disputed.resize(m_texts.size());
    for (const DropText& t : m_texts) {
        const QByteArray name = t.keepingName(t.cc.tokens, map, m_rules);
        if (!name.isEmpty())
            return name;
    }
    const bool disputed = codePage != CodePage::SingleByte &&
                          std::any_of(m_texts.begin(), m_texts.end(), [](const DropText& t) {
                              return readingsMayDisagree(t.text.bytes);
                          });
    if (!disputed)
        return QByteArray();
    // What a double-byte reading takes for code counts too.
    for (const DropText& t : m_texts) {
        const std::vector<PascalToken> doubleByte =
            readPascalCode(t.text.bytes, ByteReading::DoubleByte);
        const QByteArray name = t.keepingName(doubleByte, map, m_rules);
        if (!name.isEmpty())
            return name;
    }
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_disputed[i] = disputedSpans(m_texts[i].text.bytes);
    return QByteArray();
}

void UnitDropper::keepAll(const LeftReason& reason, UnitDrop& result) const {
    for (const std::deque<ClauseDrop>& clauses : m_clauses) {
        for (const ClauseDrop& c : clauses) {
            for (const UsesEntry* e : c.dropped()) {
                const bool listed =
                    std::any_of(result.kept.begin(), result.kept.end(),
                                [&](const UnitDrop::Kept& k) { return sameText(k.unit, e->name); });
                if (!listed)
                    result.kept.push_back({e->name, reason});
            }
        }
    }
}

bool UnitDropper::drop(UnitDrop& result) {
    for (size_t i = 0; i < m_texts.size(); ++i) {
        for (ClauseDrop& c : m_clauses[i]) {
            const std::vector<const UsesEntry*> dropped = c.dropped();
            if (dropped.empty())
                continue;
            std::vector<TextEdit> edits;
            if (!c.drop(m_disputed[i], edits)) {
                for (const UsesEntry* e : dropped)
                    result.kept.push_back(
                        {e->name, {LeftReason::Kind::ConditionalInClause, {}, {}}, true});
                continue;
            }
            if (i > 0)
                return false;
            result.edits.insert(result.edits.end(), edits.begin(), edits.end());
        }
    }
    return true;
}

} // namespace

UnitDrop unitDropEdits(PlannedText& file, SourceKind kind, const std::vector<PlannedText>& included,
                       const TUpgradeMap& map, const Rules& rules, CodePage codePage) {
    UnitDrop result;
    if (rules.dropUnits.isEmpty() || !isPascalSource(kind) || kind == SourceKind::Include)
        return result;
    UnitDropper dropper(file, included, rules);
    const QByteArray keeper = dropper.keepingName(map, codePage);
    if (!keeper.isEmpty()) {
        dropper.keepAll({LeftReason::Kind::StillNamed, keeper, {}}, result);
        return result;
    }
    if (!dropper.drop(result))
        return UnitDrop();
    // The uses clause as every step leaves it: the units put in and the
    // units dropped, none of them over another's bytes.
    std::vector<TextEdit> clause = dropper.fileUses();
    clause.insert(clause.end(), result.edits.begin(), result.edits.end());
    if (!normalizeEdits(clause) || !normalizeEdits(result.edits)) {
        // Two different edits of the same bytes: the clauses stay whole.
        result.edits.clear();
        dropper.keepAll({LeftReason::Kind::EditsOverlap, {}, {}}, result);
        return result;
    }
    std::vector<TextEdit>& edits = file.edits;
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                               [](const TextEdit& e) { return e.step == EditStep::UsesClause; }),
                edits.end());
    const std::vector<TextEdit> uses = dropper.fileUses();
    edits.insert(edits.end(), uses.begin(), uses.end());
    return result;
}

UnitDrop unitDropEdits(QByteArrayView bytes, SourceKind kind, const TUpgradeMap& map,
                       const Rules& rules, CodePage codePage) {
    PlannedText file{bytes, {}};
    return unitDropEdits(file, kind, {}, map, rules, codePage);
}

} // namespace engine
