#include "engine/pascal/usesclause.h"

#include "engine/changes/upgrademap.h"
#include "engine/pascal/pascalcode.h"

#include <algorithm>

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
                                        UnitReferenceEdit::Outcome* outcome) {
    const PascalReferences found = findPascalReferences(bytes, map, placement.codePage);
    std::vector<TextEdit> edits = referenceEdits(found.references, map);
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

UnitReferenceEdit unitReferenceEdit(QByteArrayView bytes, SourceKind kind,
                                    const UnitPlacement& placement) {
    UnitReferenceEdit result;
    if (kind == SourceKind::Include) {
        result.outcome = UnitReferenceEdit::NotWanted;
        return result;
    }
    if (!isPascalSource(kind))
        return result;
    const ConditionalCode cc = readConditionalCode(bytes);
    const Code code(bytes, cc.tokens);

    // The token after which the clauses stand (or a new one would go).
    qsizetype anchor = -1;
    std::vector<UsesClause> own;
    std::vector<UsesClause> other;
    qsizetype implementation = bytes.size();
    if (kind == SourceKind::Unit && code.word(0) != Word::Unit) {
        if (!placement.clauseWithoutHeading || code.word(0) != Word::Uses) {
            result.outcome = UnitReferenceEdit::NoHeading;
            return result;
        }
        own = clausesFrom(code, cc.depth, 0);
        anchor = 0;
    } else if (kind == SourceKind::Unit) {
        for (qsizetype k = 0; k < code.size() && anchor < 0; ++k) {
            if (code.word(k) == Word::Interface && code.isSymbol(k - 1, ';'))
                anchor = k;
        }
        if (anchor < 0)
            return result;
        own = clausesFrom(code, cc.depth, anchor + 1);
    }
    if (kind == SourceKind::Unit) {
        for (qsizetype k = anchor + 1; k < code.size(); ++k) {
            if (code.word(k) == Word::Implementation) {
                implementation = code.at(k).offset;
                other = clausesFrom(code, cc.depth, k + 1);
                break;
            }
        }
    } else {
        // "program Name;", "library Name;", "package Name;"
        const Word heading = code.word(0);
        if (heading != Word::Program && heading != Word::Library && heading != Word::Package) {
            result.outcome = UnitReferenceEdit::NoHeading;
            return result;
        }
        for (qsizetype k = 1; k < code.size() && anchor < 0; ++k) {
            if (code.isSymbol(k, ';'))
                anchor = k;
        }
        if (anchor < 0)
            return result;
        own = clausesFrom(code, cc.depth, anchor + 1);
    }
    const QList<QByteArray> units =
        placement.units.isEmpty() ? QList<QByteArray>{kUnitName.toByteArray()} : placement.units;
    for (const std::vector<UsesClause>* clauses : {&own, &other}) {
        for (const UsesClause& c : *clauses) {
            if (!c.complete)
                return result;
            for (const QByteArray& unit : units) {
                if (c.namesUnitConditionally(unit)) {
                    result.outcome = UnitReferenceEdit::Conditional;
                    return result;
                }
            }
        }
    }

    // Named after a unit that declares its own class of one of the names,
    // the unit would hide that class.
    for (const std::vector<UsesClause>* clauses : {&own, &other}) {
        for (const UsesClause& c : *clauses) {
            bool before = false;
            for (const UsesEntry& e : c.entries) {
                for (const QByteArray& unit : units) {
                    if (sameText(e.name, unit) && before) {
                        result.outcome = UnitReferenceEdit::HidesOwnClass;
                        return result;
                    }
                }
                for (const QByteArray& name : placement.before)
                    before = before || sameText(e.name, name);
            }
        }
    }

    // The units the interface's clauses lack, each with the implementation's
    // clause that names it (it moves), if any. A unit named only in the
    // implementation's clause is enough when no reference stands before it.
    QList<QByteArray> wanted;
    std::vector<const UsesClause*> movedFrom;
    for (const QByteArray& unit : units) {
        bool ownNamed = !own.empty();
        for (const UsesClause& c : own)
            ownNamed = ownNamed && c.namesUnit(unit);
        if (ownNamed)
            continue;
        const UsesClause* otherNaming = nullptr;
        for (const UsesClause& c : other) {
            if (c.namesUnit(unit))
                otherNaming = &c;
        }
        if (otherNaming && placement.firstReference >= implementation)
            continue;
        wanted.append(unit);
        movedFrom.push_back(otherNaming);
    }
    if (wanted.isEmpty()) {
        result.outcome = UnitReferenceEdit::AlreadyNamed;
        return result;
    }

    const std::vector<ByteSpan> spans =
        placement.codePage == CodePage::SingleByte ? std::vector<ByteSpan>() : disputedSpans(bytes);
    std::vector<TextEdit> edits;
    if (!own.empty()) {
        for (const UsesClause& c : own) {
            if (inAnySpan(spans, code.at(c.first).offset, code.at(c.end).end())) {
                result.outcome = UnitReferenceEdit::Uncertain;
                return result;
            }
            QList<QByteArray> missing;
            for (const QByteArray& unit : wanted) {
                if (!c.namesUnit(unit))
                    missing.append(unit);
            }
            if (!missing.isEmpty())
                edits.push_back(clauseEdit(code, c, placement.before, missing));
        }
    } else {
        if (kind == SourceKind::Package)
            return result;
        // Text that an include directive brings in where the clause would
        // stand may hold a clause already.
        const qsizetype from = code.at(anchor).end();
        const qsizetype to = anchor + 1 < code.size() ? code.at(anchor + 1).offset : bytes.size();
        for (const qsizetype at : cc.includes) {
            if (at >= from && at < to) {
                result.outcome = UnitReferenceEdit::FromInclude;
                return result;
            }
        }
        const TextEdit edit = newClauseEdit(bytes, code.at(anchor), wanted);
        if (inAnySpan(spans, code.at(anchor).offset, edit.offset)) {
            result.outcome = UnitReferenceEdit::Uncertain;
            return result;
        }
        edits.push_back(edit);
    }
    for (qsizetype u = 0; u < wanted.size(); ++u) {
        const UsesClause* otherNaming = movedFrom[size_t(u)];
        if (!otherNaming)
            continue;
        // Named in both clauses, the unit would be declared twice.
        if (inAnySpan(spans, code.at(otherNaming->first).offset, code.at(otherNaming->end).end())) {
            result.outcome = UnitReferenceEdit::Uncertain;
            return result;
        }
        edits.push_back(removalEdit(code, *otherNaming, wanted[u]));
    }
    // Two units that move out of one clause may touch the same bytes: such
    // a clause is left to the user.
    if (!normalizeEdits(edits))
        return result;
    result.outcome = UnitReferenceEdit::Added;
    result.edits = std::move(edits);
    return result;
}

} // namespace engine

namespace engine {

namespace {

// Whether the bytes hold a compiler directive.
bool holdsDirective(QByteArrayView bytes) {
    return bytes.contains("{$") || bytes.contains("(*$");
}

// The first name of code that keeps the dropped units, or empty. Tokens
// inside the clauses, [from, to) each, are passed over.
QByteArray keepingName(const Code& code, const std::vector<ByteSpan>& clauses,
                       const TUpgradeMap& map, const Rules& rules) {
    for (qsizetype k = 0; k < code.size(); ++k) {
        if (!code.isIdentifier(k) || inAnySpan(clauses, code.at(k).offset, code.at(k).end()))
            continue;
        const QByteArrayView name = code.name(k);
        if (map.IndexOfUpgradeClass(name) >= 0)
            return name.toByteArray();
        for (const QByteArray& pattern : rules.unmapped) {
            if (matchesName(pattern, name))
                return name.toByteArray();
        }
        for (const QByteArray& unit : rules.dropUnits) {
            if (sameText(unit, name) ||
                (unit.contains('.') && sameText(unit.split('.').last(), name)))
                return name.toByteArray();
        }
    }
    return QByteArray();
}

bool isDropped(const Rules& rules, QByteArrayView name) {
    for (const QByteArray& unit : rules.dropUnits) {
        if (sameText(unit, name))
            return true;
    }
    return false;
}

} // namespace

UnitDrop unitDropEdits(QByteArrayView bytes, SourceKind kind, const TUpgradeMap& map,
                       const Rules& rules, CodePage codePage) {
    UnitDrop result;
    if (rules.dropUnits.isEmpty() || !isPascalSource(kind) || kind == SourceKind::Include)
        return result;
    const ConditionalCode cc = readConditionalCode(bytes);
    const Code code(bytes, cc.tokens);
    std::vector<UsesClause> clauses;
    std::vector<ByteSpan> spans;
    for (qsizetype k = 0; k < code.size(); ++k) {
        UsesClause c = usesClauseAt(code, cc.depth, k);
        if (!c.exists || !c.complete)
            continue;
        k = c.end;
        spans.push_back({code.at(c.first).offset, code.at(c.end).end() - code.at(c.first).offset});
        clauses.push_back(std::move(c));
    }
    auto named = [&](const UsesClause& c) {
        std::vector<size_t> dropped;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            if (isDropped(rules, c.entries[i].name))
                dropped.push_back(i);
        }
        return dropped;
    };
    auto keepAll = [&](const LeftReason& reason) {
        for (const UsesClause& c : clauses) {
            for (const size_t i : named(c)) {
                const QByteArray& unit = c.entries[i].name;
                const bool listed =
                    std::any_of(result.kept.begin(), result.kept.end(),
                                [&](const UnitDrop::Kept& k) { return sameText(k.unit, unit); });
                if (!listed)
                    result.kept.push_back({unit, reason});
            }
        }
    };

    QByteArray keeper = keepingName(code, spans, map, rules);
    const bool disputed = codePage != CodePage::SingleByte && readingsMayDisagree(bytes);
    std::vector<ByteSpan> disputedText;
    if (keeper.isEmpty() && disputed) {
        // What a double-byte reading takes for code counts too.
        const std::vector<PascalToken> doubleByte = readPascalCode(bytes, ByteReading::DoubleByte);
        keeper = keepingName(Code(bytes, doubleByte), spans, map, rules);
        disputedText = disputedSpans(bytes);
    }
    if (!keeper.isEmpty()) {
        keepAll({LeftReason::Kind::StillNamed, keeper, {}});
        return result;
    }
    for (const UsesClause& c : clauses) {
        const std::vector<size_t> dropped = named(c);
        if (dropped.empty())
            continue;
        const std::vector<UsesEntry>& entries = c.entries;
        const qsizetype clauseFrom = code.at(c.first).offset;
        const qsizetype clauseTo = code.at(c.end).end();
        bool plain = !inAnySpan(disputedText, clauseFrom, clauseTo);
        for (const size_t i : dropped)
            plain = plain && entries[i].depth == c.depth;
        std::vector<TextEdit> edits;
        if (plain && dropped.size() == entries.size()) {
            edits.push_back({clauseFrom, clauseTo - clauseFrom, QByteArray()});
        } else if (plain) {
            // Each run of dropped entries goes with the "," after it, or, at
            // the clause's end, with the "," before it.
            for (size_t i = 0; i < entries.size();) {
                if (!isDropped(rules, entries[i].name)) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < entries.size() && isDropped(rules, entries[j].name))
                    ++j;
                const qsizetype from = j < entries.size() ? code.at(entries[i].first).offset
                                                          : code.at(entries[i - 1].last).end();
                const qsizetype to = j < entries.size() ? code.at(entries[j].first).offset
                                                        : code.at(entries[j - 1].last).end();
                edits.push_back({from, to - from, QByteArray()});
                i = j;
            }
        }
        for (const TextEdit& e : edits)
            plain = plain && !holdsDirective(bytes.sliced(e.offset, e.length));
        if (!plain) {
            for (const size_t i : dropped)
                result.kept.push_back(
                    {entries[i].name, {LeftReason::Kind::ConditionalInClause, {}, {}}, true});
            continue;
        }
        result.edits.insert(result.edits.end(), edits.begin(), edits.end());
    }
    if (!normalizeEdits(result.edits)) {
        // Two different edits of the same bytes: the clauses stay whole.
        result.edits.clear();
        keepAll({LeftReason::Kind::EditsOverlap, {}, {}});
    }
    return result;
}

} // namespace engine
