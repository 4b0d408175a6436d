#include "engine/changes/readback.h"

#include "engine/forms/binaryform.h"
#include "engine/forms/textform.h"

#include <algorithm>
#include <deque>

namespace engine {

namespace {

using uchar = unsigned char;

// Whether a and b hold the same tokens: equal but for the blanks outside
// strings (bytes 0 to 32), which a form file may place as it likes. Compared
// in place, without copies: the check reads every value of every form.
bool sameTokens(QByteArrayView a, QByteArrayView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    bool inString = false;
    for (;;) {
        if (!inString) {
            while (i < a.size() && uchar(a[i]) <= 32)
                ++i;
            while (j < b.size() && uchar(b[j]) <= 32)
                ++j;
        }
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i] != b[j])
            return false;
        if (a[i] == '\'')
            inString = !inString;
        ++i;
        ++j;
    }
}

// A property as a reading gives it: its name and value, as views.
struct PropertyFacts {
    QByteArrayView name;
    QByteArrayView value;
    QByteArray renamed; // the name a rule gives it, when one does
    QByteArrayView shownName() const { return renamed.isEmpty() ? name : renamed; }
};

// An object as a reading gives it.
struct ObjectFacts {
    int kind = 0;
    qsizetype depth = 0;
    QByteArrayView name;
    QByteArrayView className;
    QByteArrayView index;
    std::vector<PropertyFacts> properties;
};

QByteArray describe(const ObjectFacts& o) {
    return o.name.isEmpty() ? "the object of class " + o.className.toByteArray()
                            : "the object " + o.name.toByteArray();
}

// What the rules leave of properties: removed ones left out, renamed ones
// under their new names.
void applyRules(std::vector<PropertyFacts>& properties, const ClassRules& rules) {
    if (rules.remove.isEmpty() && rules.rename.empty())
        return;
    std::vector<PropertyFacts> kept;
    for (PropertyFacts& p : properties) {
        // A dotted name may hold blanks around its dots.
        const QByteArray name = valueWithoutBlanks(p.name);
        QByteArray to;
        switch (rules.actionFor(name, &to)) {
        case ClassRules::Keep:
            kept.push_back(std::move(p));
            break;
        case ClassRules::Rename:
            p.renamed = to;
            kept.push_back(std::move(p));
            break;
        case ClassRules::Remove:
            break;
        }
    }
    properties = std::move(kept);
}

// How two readings' property names and values must agree: a text form's
// as tokens, blanks aside; a binary stream's byte for byte, as every byte of
// a binary value is its own.
enum class Agree { AsTokens, ByteForByte };

// Compares what the old bytes give, with the planned changes made, to what
// the new bytes give.
QByteArray compareObjects(std::vector<ObjectFacts>& expected, const std::vector<ObjectFacts>& found,
                          const std::vector<PlannedObject>& planned, Agree agree) {
    auto same = [agree](QByteArrayView a, QByteArrayView b) {
        return agree == Agree::AsTokens ? sameTokens(a, b) : a == b;
    };
    for (const PlannedObject& p : planned) {
        if (p.object < 0 || p.object >= qsizetype(expected.size()))
            return "a planned change names an object the form does not hold";
        expected[size_t(p.object)].className = p.newClass;
        applyRules(expected[size_t(p.object)].properties, p.rules);
    }
    if (expected.size() != found.size())
        return "the new bytes hold " + QByteArray::number(qsizetype(found.size())) +
               " objects where " + QByteArray::number(qsizetype(expected.size())) +
               " were expected";
    for (size_t i = 0; i < expected.size(); ++i) {
        const ObjectFacts& e = expected[i];
        const ObjectFacts& f = found[i];
        if (e.kind != f.kind || e.depth != f.depth || e.name != f.name || !same(e.index, f.index))
            return describe(e) + " does not read back as it was";
        if (e.className != f.className)
            return describe(e) + " reads back with the class " + f.className.toByteArray() +
                   " where " + e.className.toByteArray() + " was planned";
        if (e.properties.size() != f.properties.size())
            return describe(e) + " reads back with " +
                   QByteArray::number(qsizetype(f.properties.size())) + " properties where " +
                   QByteArray::number(qsizetype(e.properties.size())) + " were planned";
        for (size_t k = 0; k < e.properties.size(); ++k) {
            const PropertyFacts& ep = e.properties[k];
            const PropertyFacts& fp = f.properties[k];
            if (!same(ep.shownName(), fp.name) || !same(ep.value, fp.value))
                return "the property " + ep.shownName().toByteArray() + " of " + describe(e) +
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
        f.name = spanOf(bytes, o.nameFrom, o.nameTo);
        f.className = spanOf(bytes, o.classFrom, o.classTo);
        f.index = spanOf(bytes, o.indexFrom, o.indexTo);
        f.properties.reserve(size_t(o.propertyCount));
        for (qsizetype k = 0; k < o.propertyCount; ++k) {
            const TextFormProperty& p = form.properties[size_t(o.firstProperty + k)];
            f.properties.push_back({spanOf(bytes, p.nameFrom, p.nameTo),
                                    spanOf(bytes, p.valueFrom, p.valueTo), QByteArray()});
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
            // The value: what follows the name's length byte and bytes. A
            // value's bytes hold no blanks to pass over: they are compared
            // as a string of one token would be, quotes aside.
            const qsizetype name = 1 + p.name.size();
            f.properties.push_back(
                {p.name, bytes.sliced(p.offset + name, p.length - name), QByteArray()});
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
        std::vector<ObjectFacts> expected = binaryFacts(before, old);
        return compareObjects(expected, binaryFacts(after, now), planned, Agree::ByteForByte);
    }
    const TextForm old = readTextForm(before);
    if (!old.readable())
        return "the form file was not understood before the change: " + old.problem;
    if (isBinaryFormFile(after))
        return "the new bytes are no text form";
    const TextForm now = readTextForm(after);
    if (!now.readable())
        return "the new bytes do not read as a form: " + now.problem;
    std::vector<ObjectFacts> expected = textFacts(before, old);
    return compareObjects(expected, textFacts(after, now), planned, Agree::AsTokens);
}

namespace {

// A token as both readings must agree on it: its kind and bytes, a view
// into the text that holds it.
struct TokenView {
    PascalTokenKind kind;
    QByteArrayView text;
};

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// Whether two tokens are the same: of one kind and with the same bytes, but
// for the line breaks inside a comment or a string that runs over lines,
// which a line list ends in CR LF.
bool sameToken(const TokenView& a, const TokenView& b) {
    if (a.kind != b.kind)
        return false;
    if (a.text == b.text)
        return true;
    if (a.kind == PascalTokenKind::Identifier || a.kind == PascalTokenKind::Symbol ||
        a.kind == PascalTokenKind::Number)
        return false;
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        while (i < a.text.size() && isLineBreak(a.text[i]))
            ++i;
        while (j < b.text.size() && isLineBreak(b.text[j]))
            ++j;
        if (i == a.text.size() || j == b.text.size())
            return i == a.text.size() && j == b.text.size();
        if (a.text[i++] != b.text[j++])
            return false;
    }
}

// The index of the token that holds pos strictly inside it (it begins
// before pos and ends after it), or -1.
qsizetype tokenAround(const std::vector<PascalToken>& tokens, qsizetype pos) {
    const auto it =
        std::upper_bound(tokens.begin(), tokens.end(), pos,
                         [](qsizetype p, const PascalToken& t) { return p < t.offset; });
    if (it == tokens.begin())
        return -1;
    const PascalToken& t = *(it - 1);
    return t.offset < pos && pos < t.end() ? qsizetype(it - 1 - tokens.begin()) : -1;
}

void appendToken(QByteArrayView bytes, const PascalToken& t, std::vector<TokenView>& out) {
    if (t.kind != PascalTokenKind::Whitespace)
        out.push_back({t.kind, bytes.sliced(t.offset, t.length)});
}

QByteArray shown(QByteArrayView text) {
    return text.first(std::min<qsizetype>(text.size(), 40)).toByteArray();
}

} // namespace

namespace {

// Whether a and b hold the same bytes, a line break ("\r\n", "\r" or "\n")
// counting the same as any other, and b perhaps ending in one more: what a
// line list makes of a text when it writes it back.
bool sameButLineBreaks(QByteArrayView a, QByteArrayView b) {
    auto breakAt = [](QByteArrayView t, qsizetype i) {
        if (i >= t.size() || (t[i] != '\r' && t[i] != '\n'))
            return qsizetype(0);
        return t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n' ? qsizetype(2) : qsizetype(1);
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const qsizetype x = breakAt(a, i);
        const qsizetype y = breakAt(b, j);
        if (x > 0 || y > 0) {
            if (x == 0 || y == 0)
                return false;
            i += x;
            j += y;
            continue;
        }
        // Between line breaks the bytes must be the same.
        qsizetype n = 0;
        const qsizetype most = std::min(a.size() - i, b.size() - j);
        while (n < most && a[i + n] == b[j + n] && a[i + n] != '\r' && a[i + n] != '\n')
            ++n;
        if (n == 0)
            return false;
        i += n;
        j += n;
    }
    return i == a.size() && (j == b.size() || breakAt(b, j) == b.size() - j);
}

// The tokens of text's first limit bytes that the rest cannot change: those
// that end some bytes before the cut (the reader looks a few bytes ahead),
// all of them when nothing is cut.
std::vector<PascalToken> tokensBefore(QByteArrayView text, qsizetype limit, ByteReading reading) {
    std::vector<PascalToken> tokens = readPascalTokens(text.first(limit), reading);
    if (limit < text.size()) {
        constexpr qsizetype kLookAhead = 8;
        while (!tokens.empty() && tokens.back().end() > limit - kLookAhead)
            tokens.pop_back();
    }
    return tokens;
}

constexpr qsizetype kPastLastEdit = 512;

} // namespace

namespace {

// The old text's tokens, read only a little past the last edit: once a token
// after it has come out the same in both readings, the reader stands in the
// same state in both (it has read the same tokens), and when the bytes after
// that token are the same too, line breaks aside, so are the tokens they
// give. Where no such token is found near the edit, the old text is read
// further, up to all of it. limit gets how far it was read.
std::vector<PascalToken> oldTokensPastLastEdit(QByteArrayView before, qsizetype lastEnd,
                                               ByteReading reading, qsizetype* limit) {
    qsizetype oldLimit = std::min(before.size(), lastEnd + kPastLastEdit);
    for (;;) {
        std::vector<PascalToken> old = tokensBefore(before, oldLimit, reading);
        const bool pastEdit =
            !old.empty() && old.back().offset >= lastEnd &&
            std::any_of(old.rbegin(), old.rend(), [lastEnd](const PascalToken& t) {
                return t.offset >= lastEnd && t.kind != PascalTokenKind::Whitespace;
            });
        if (oldLimit == before.size() || pastEdit) {
            *limit = oldLimit;
            return old;
        }
        oldLimit = std::min(before.size(), oldLimit * 2);
    }
}

// The tokens the new text must give: the old ones, where each edit gives way
// to the tokens of its new text.
struct ExpectedTokens {
    std::vector<TokenView> tokens;
    std::deque<QByteArray> texts; // the edits' texts, which tokens point into
    qsizetype grown = 0;          // how much longer the edits make the text, at most
    qsizetype meetOld = -1;       // where the old text goes on past its last token read
};

// Adds to expected the tokens of edits[e] and of the edits that fall into its
// span, which is widened to the whole token where it begins or ends inside
// one, so that a name partly replaced is read whole; a token beside an edit
// is not, so that new text that joins it shows as a token that was not
// planned. Answers the edit after them, and t the old token after the span.
size_t expectEdits(QByteArrayView before, const std::vector<PascalToken>& old,
                   const std::vector<TextEdit>& edits, size_t e, ByteReading reading, size_t& t,
                   ExpectedTokens& expected) {
    qsizetype from = edits[e].offset;
    if (const qsizetype around = tokenAround(old, from); around >= 0)
        from = old[size_t(around)].offset;
    for (; t < old.size() && old[t].end() <= from; ++t)
        appendToken(before, old[t], expected.tokens);
    QByteArray text = before.sliced(from, edits[e].offset - from).toByteArray();
    qsizetype to = 0;
    for (;;) {
        text += edits[e].text;
        expected.grown += edits[e].text.size();
        const qsizetype end = edits[e].offset + edits[e].length;
        to = end;
        if (const qsizetype around = tokenAround(old, end); around >= 0)
            to = old[size_t(around)].end();
        ++e;
        if (e < edits.size() && edits[e].offset < to) {
            text += before.sliced(end, edits[e].offset - end);
            continue;
        }
        text += before.sliced(end, to - end);
        break;
    }
    expected.texts.push_back(std::move(text));
    const QByteArray& own = expected.texts.back();
    for (const PascalToken& token : readPascalTokens(own, reading))
        appendToken(own, token, expected.tokens);
    while (t < old.size() && old[t].offset < to)
        ++t;
    return e;
}

ExpectedTokens expectedTokens(QByteArrayView before, const std::vector<PascalToken>& old,
                              const std::vector<TextEdit>& edits, ByteReading reading) {
    ExpectedTokens expected;
    expected.tokens.reserve(old.size());
    size_t t = 0;
    for (size_t e = 0; e < edits.size();)
        e = expectEdits(before, old, edits, e, reading, t, expected);
    // The old tokens after the edits, up to the last one read: the token the
    // two readings meet at when the old text was not read to its end.
    for (; t < old.size(); ++t) {
        appendToken(before, old[t], expected.tokens);
        if (old[t].kind != PascalTokenKind::Whitespace)
            expected.meetOld = old[t].end();
    }
    return expected;
}

} // namespace

QByteArray unitReadBackProblem(QByteArrayView before, const std::vector<TextEdit>& edits,
                               QByteArrayView after, ByteReading reading) {
    const qsizetype lastEnd = edits.empty() ? 0 : edits.back().offset + edits.back().length;
    qsizetype oldLimit = 0;
    const std::vector<PascalToken> old = oldTokensPastLastEdit(before, lastEnd, reading, &oldLimit);
    const ExpectedTokens expected = expectedTokens(before, old, edits, reading);
    const bool whole = oldLimit == before.size();
    const qsizetype meetOld = expected.meetOld;

    // The new text, read as far as the tokens expected can reach in it: each
    // line break may have grown by a byte, each edit by its text.
    qsizetype newLimit = after.size();
    if (!whole) {
        const qsizetype breaks = std::count(before.begin(), before.begin() + meetOld, '\n') +
                                 std::count(before.begin(), before.begin() + meetOld, '\r');
        newLimit = std::min(after.size(), meetOld + expected.grown + breaks + kPastLastEdit);
    }
    const std::vector<PascalToken> now = tokensBefore(after, newLimit, reading);
    size_t k = 0;
    qsizetype meetNew = -1;
    for (const PascalToken& token : now) {
        if (token.kind == PascalTokenKind::Whitespace)
            continue;
        const TokenView found{token.kind, after.sliced(token.offset, token.length)};
        if (k >= expected.tokens.size()) {
            if (!whole)
                break;
            return "the new bytes hold more tokens than planned, from byte " +
                   QByteArray::number(token.offset);
        }
        if (!sameToken(expected.tokens[k], found))
            return "the new bytes read otherwise than planned at byte " +
                   QByteArray::number(token.offset) + " (\"" + shown(found.text) + "\" where \"" +
                   shown(expected.tokens[k].text) + "\" was planned)";
        ++k;
        meetNew = token.end();
    }
    if (k != expected.tokens.size())
        return "the new bytes end before the tokens planned";
    if (!whole && !sameButLineBreaks(before.sliced(meetOld), after.sliced(meetNew)))
        return "the new bytes differ from the old ones after the last edit, from byte " +
               QByteArray::number(meetNew);
    return QByteArray();
}

} // namespace engine
