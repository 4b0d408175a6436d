#include "engine/readback.h"

#include "engine/binaryform.h"
#include "engine/textform.h"

#include <algorithm>

namespace engine {

namespace {

const PlannedObject* plannedFor(const std::vector<PlannedObject>& planned, qsizetype object) {
    for (const PlannedObject& p : planned) {
        if (p.object == object)
            return &p;
    }
    return nullptr;
}

// A property as both readings must agree on it: its name and its value.
struct PropertyFacts {
    QByteArray name;
    QByteArray value;
    friend bool operator==(const PropertyFacts& a, const PropertyFacts& b) {
        return a.name == b.name && a.value == b.value;
    }
};

// What the rules leave of properties: removed ones left out, renamed ones
// under their new names.
std::vector<PropertyFacts> afterRules(std::vector<PropertyFacts> properties,
                                      const ClassRules& rules) {
    std::vector<PropertyFacts> kept;
    for (PropertyFacts& p : properties) {
        QByteArray to;
        switch (rules.actionFor(p.name, &to)) {
        case ClassRules::Keep:
            kept.push_back(std::move(p));
            break;
        case ClassRules::Rename:
            p.name = to;
            kept.push_back(std::move(p));
            break;
        case ClassRules::Remove:
            break;
        }
    }
    return kept;
}

// An object as both readings must agree on it.
struct ObjectFacts {
    int kind = 0;
    qsizetype depth = 0;
    QByteArray name;
    QByteArray className;
    QByteArray index;
    std::vector<PropertyFacts> properties;
};

QByteArray describe(const ObjectFacts& o) {
    return o.name.isEmpty() ? "the object of class " + o.className : "the object " + o.name;
}

// Compares what the old bytes give, with the planned changes made, to what
// the new bytes give.
QByteArray compareObjects(std::vector<ObjectFacts> expected, const std::vector<ObjectFacts>& found,
                          const std::vector<PlannedObject>& planned) {
    for (const PlannedObject& p : planned) {
        if (p.object < 0 || p.object >= qsizetype(expected.size()))
            return "a planned change names an object the form does not hold";
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (const PlannedObject* p = plannedFor(planned, qsizetype(i))) {
            expected[i].className = p->newClass;
            expected[i].properties = afterRules(std::move(expected[i].properties), p->rules);
        }
    }
    if (expected.size() != found.size())
        return "the new bytes hold " + QByteArray::number(qsizetype(found.size())) +
               " objects where " + QByteArray::number(qsizetype(expected.size())) +
               " were expected";
    for (size_t i = 0; i < expected.size(); ++i) {
        const ObjectFacts& e = expected[i];
        const ObjectFacts& f = found[i];
        if (e.kind != f.kind || e.depth != f.depth || e.name != f.name || e.index != f.index)
            return describe(e) + " does not read back as it was";
        if (e.className != f.className)
            return describe(e) + " reads back with the class " + f.className + " where " +
                   e.className + " was planned";
        if (e.properties.size() != f.properties.size())
            return describe(e) + " reads back with " +
                   QByteArray::number(qsizetype(f.properties.size())) + " properties where " +
                   QByteArray::number(qsizetype(e.properties.size())) + " were planned";
        for (size_t k = 0; k < e.properties.size(); ++k) {
            if (!(e.properties[k] == f.properties[k]))
                return "the property " + e.properties[k].name + " of " + describe(e) +
                       " does not read back as planned";
        }
    }
    return QByteArray();
}

std::vector<ObjectFacts> textFacts(QByteArrayView bytes, const TextForm& form) {
    std::vector<ObjectFacts> facts;
    facts.reserve(form.objects.size());
    for (const TextFormObject& o : form.objects) {
        ObjectFacts f;
        f.kind = o.kind;
        f.depth = o.depth;
        f.name = spanOf(bytes, o.nameFrom, o.nameTo).toByteArray();
        f.className = spanOf(bytes, o.classFrom, o.classTo).toByteArray();
        f.index = valueWithoutBlanks(spanOf(bytes, o.indexFrom, o.indexTo));
        for (qsizetype k = 0; k < o.propertyCount; ++k) {
            const TextFormProperty& p = form.properties[size_t(o.firstProperty + k)];
            f.properties.push_back({valueWithoutBlanks(spanOf(bytes, p.nameFrom, p.nameTo)),
                                    valueWithoutBlanks(spanOf(bytes, p.valueFrom, p.valueTo))});
        }
        facts.push_back(std::move(f));
    }
    return facts;
}

std::vector<ObjectFacts> binaryFacts(QByteArrayView bytes, const BinaryForm& form) {
    std::vector<ObjectFacts> facts;
    facts.reserve(form.objects.size());
    for (const BinaryObject& o : form.objects) {
        ObjectFacts f;
        f.kind = o.flags;
        f.depth = o.depth;
        f.name = o.name;
        f.className = o.className;
        for (const BinaryProperty& p : o.properties) {
            // The value: what follows the name's length byte and bytes.
            const qsizetype name = 1 + p.name.size();
            f.properties.push_back(
                {p.name, bytes.sliced(p.offset + name, p.length - name).toByteArray()});
        }
        facts.push_back(std::move(f));
    }
    return facts;
}

} // namespace

QByteArray formReadBackProblem(QByteArrayView before, QByteArrayView after,
                               const std::vector<PlannedObject>& planned) {
    if (isBinaryFormFile(before)) {
        const BinaryForm old = readBinaryForm(before);
        if (!old.readable())
            return "the form file was not understood before the change: " + old.problem;
        if (!isBinaryFormFile(after))
            return "the new bytes are no binary form stream";
        const BinaryForm now = readBinaryForm(after);
        if (!now.readable())
            return "the new bytes do not read as a form: " + now.problem;
        return compareObjects(binaryFacts(before, old), binaryFacts(after, now), planned);
    }
    const TextForm old = readTextForm(before);
    if (!old.readable())
        return "the form file was not understood before the change: " + old.problem;
    if (isBinaryFormFile(after))
        return "the new bytes are no text form";
    const TextForm now = readTextForm(after);
    if (!now.readable())
        return "the new bytes do not read as a form: " + now.problem;
    return compareObjects(textFacts(before, old), textFacts(after, now), planned);
}

namespace {

// A token's bytes as both readings must agree on them: a line list ends its
// lines in CR LF, which may change the line breaks inside a comment or a
// string that runs over lines.
QByteArray tokenText(QByteArrayView bytes, const PascalToken& t) {
    QByteArray text = bytes.sliced(t.offset, t.length).toByteArray();
    if (t.kind != PascalTokenKind::Identifier && t.kind != PascalTokenKind::Symbol &&
        t.kind != PascalTokenKind::Number) {
        text.removeIf([](char c) { return c == '\r' || c == '\n'; });
    }
    return text;
}

struct TokenFacts {
    PascalTokenKind kind;
    QByteArray text;
};

} // namespace

// The index of the token that holds pos strictly inside it (it begins
// before pos and ends after it), or -1.
static qsizetype tokenAround(const std::vector<PascalToken>& tokens, qsizetype pos) {
    const auto it =
        std::upper_bound(tokens.begin(), tokens.end(), pos,
                         [](qsizetype p, const PascalToken& t) { return p < t.offset; });
    if (it == tokens.begin())
        return -1;
    const PascalToken& t = *(it - 1);
    return t.offset < pos && pos < t.end() ? qsizetype(it - 1 - tokens.begin()) : -1;
}

QByteArray unitReadBackProblem(QByteArrayView before, const std::vector<TextEdit>& edits,
                               QByteArrayView after, ByteReading reading) {
    const std::vector<PascalToken> old = readPascalTokens(before, reading);
    // The tokens expected: the old ones, where each edit gives way to the
    // tokens of its new text. An edit that begins or ends inside a token is
    // widened to that whole token, so that a name partly replaced is read
    // whole; a token beside an edit is not, so that new text that joins it
    // shows as a token that was not planned.
    std::vector<TokenFacts> expected;
    size_t t = 0;
    for (size_t e = 0; e < edits.size();) {
        qsizetype from = edits[e].offset;
        if (const qsizetype around = tokenAround(old, from); around >= 0)
            from = old[size_t(around)].offset;
        while (t < old.size() && old[t].end() <= from) {
            if (old[t].kind != PascalTokenKind::Whitespace)
                expected.push_back({old[t].kind, tokenText(before, old[t])});
            ++t;
        }
        QByteArray text = before.sliced(from, edits[e].offset - from).toByteArray();
        qsizetype to = 0;
        for (;;) {
            text += edits[e].text;
            const qsizetype end = edits[e].offset + edits[e].length;
            to = end;
            if (const qsizetype around = tokenAround(old, end); around >= 0)
                to = old[size_t(around)].end();
            ++e;
            // Edits that fall into the widened span are read with it.
            if (e < edits.size() && edits[e].offset < to) {
                text += before.sliced(end, edits[e].offset - end);
                continue;
            }
            text += before.sliced(end, to - end);
            break;
        }
        const std::vector<PascalToken> own = readPascalTokens(text, reading);
        for (const PascalToken& token : own) {
            if (token.kind != PascalTokenKind::Whitespace)
                expected.push_back({token.kind, tokenText(text, token)});
        }
        while (t < old.size() && old[t].offset < to)
            ++t;
    }
    for (; t < old.size(); ++t) {
        if (old[t].kind != PascalTokenKind::Whitespace)
            expected.push_back({old[t].kind, tokenText(before, old[t])});
    }

    const std::vector<PascalToken> now = readPascalTokens(after, reading);
    size_t k = 0;
    for (const PascalToken& token : now) {
        if (token.kind == PascalTokenKind::Whitespace)
            continue;
        if (k >= expected.size())
            return "the new bytes hold more tokens than planned, from byte " +
                   QByteArray::number(token.offset);
        if (expected[k].kind != token.kind || expected[k].text != tokenText(after, token))
            return "the new bytes read otherwise than planned at byte " +
                   QByteArray::number(token.offset) + " (\"" + tokenText(after, token).left(40) +
                   "\" where \"" + expected[k].text.left(40) + "\" was planned)";
        ++k;
    }
    if (k != expected.size())
        return "the new bytes end before the tokens planned";
    return QByteArray();
}

} // namespace engine
