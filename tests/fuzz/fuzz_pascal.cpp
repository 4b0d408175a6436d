// The Pascal reader and the rewrite of all references over arbitrary bytes:
// both readings' tokens cover every byte in order; the disputed spans are
// ordered and apart, and outside them the readings agree; the rewrite
// changes only class names (and an ADODB qualifier, which becomes
// BexarinthUnit) outside the disputed spans, adds BexarinthUnit in one of its
// forms, and a second rewrite of the result changes nothing. The same for a
// form file's lines.

#include "fuzzcheck.h"

#include "engine/changes/textedit.h"
#include "engine/forms/formobj.h"
#include "engine/forms/formreferences.h"
#include "engine/forms/textform.h"
#include "engine/pascal/pascalreader.h"
#include "engine/pascal/references.h"
#include "engine/pascal/usesclause.h"

#include <algorithm>
#include <set>
#include <tuple>

using engine::ByteSpan;
using engine::PascalToken;
using engine::PascalTokenKind;
using engine::TextEdit;

namespace {

const engine::TUpgradeMap& upgradeMap() {
    static const engine::TUpgradeMap map;
    return map;
}

// The map with classes that share only "t" with the five, as a rule file
// adds them: the search then looks for several beginnings at once.
const engine::TUpgradeMap& extendedMap() {
    static const engine::TUpgradeMap map = [] {
        engine::TUpgradeMap m;
        m.setEntry("TParameter", "TBexarinthParameter");
        m.setEntry("TCustomADODataSet", "TBexarinthCustomDataSet");
        m.setEntry("TRDSConnection", "TBexarinthRDSConnection");
        return m;
    }();
    return map;
}

void checkCover(const QByteArray& bytes, const std::vector<PascalToken>& tokens) {
    qsizetype at = 0;
    for (const PascalToken& t : tokens) {
        fuzz::check(t.offset == at && t.length > 0, "tokens do not cover every byte in order");
        at = t.end();
    }
    fuzz::check(at == bytes.size(), "tokens stop before the end");
}

bool isIdentifierByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           u >= 128;
}

void checkCode(const QByteArray& bytes, const std::vector<PascalToken>& all) {
    std::vector<PascalToken> code;
    for (const PascalToken& t : all) {
        if (t.kind != PascalTokenKind::Whitespace && t.kind != PascalTokenKind::Comment &&
            t.kind != PascalTokenKind::Directive)
            code.push_back(t);
        if (t.kind == PascalTokenKind::Identifier) {
            for (qsizetype i = t.offset; i < t.end(); ++i)
                fuzz::check(isIdentifierByte(bytes[i]) || (i == t.offset && bytes[i] == '&'),
                            "a byte in an identifier that cannot be");
        }
        if (t.kind == PascalTokenKind::Whitespace) {
            // A byte-order mark at the very start reads as a blank.
            const qsizetype from = t.offset == 0 ? engine::byteOrderMarkLength(bytes) : t.offset;
            for (qsizetype i = from; i < t.end(); ++i)
                fuzz::check(static_cast<unsigned char>(bytes[i]) <= 32, "a non-blank in a blank");
        }
    }
    fuzz::check(code == engine::readPascalCode(bytes), "the code tokens differ from the tokens");
}

bool inSpans(const std::vector<ByteSpan>& spans, qsizetype from, qsizetype to) {
    return std::any_of(spans.begin(), spans.end(),
                       [&](const ByteSpan& s) { return s.overlaps(from, to); });
}

void checkSpans(const QByteArray& bytes, const engine::DisputedReading& both) {
    qsizetype last = -1;
    for (const ByteSpan& s : both.spans) {
        fuzz::check(s.length > 0 && s.offset > last && s.end() <= bytes.size(),
                    "disputed spans out of order");
        last = s.end();
    }
    if (both.doubleByte.empty()) {
        fuzz::check(both.spans.empty() && !engine::readingsMayDisagree(bytes),
                    "spans without a second reading");
        return;
    }
    checkCover(bytes, both.doubleByte);
    // Outside the spans both readings cut the same tokens.
    auto outside = [&](const std::vector<PascalToken>& tokens) {
        std::vector<PascalToken> out;
        for (const PascalToken& t : tokens) {
            if (!inSpans(both.spans, t.offset, t.end()))
                out.push_back(t);
        }
        return out;
    };
    fuzz::check(outside(both.singleByte) == outside(both.doubleByte),
                "the readings disagree outside the disputed spans");
}

// An edit of a reference: from a token's start (or just past the "&" of an
// escaped name, which stays) to a class name's end, over identifiers and "."
// alone (and blanks between them), outside the spans.
void checkReferenceEdit(const QByteArray& bytes, const TextEdit& e,
                        const std::vector<PascalToken>& tokens,
                        const std::vector<ByteSpan>& spans) {
    fuzz::check(e.length > 0, "a reference edit inserts");
    fuzz::check(!inSpans(spans, e.offset, e.offset + e.length), "an edit in a disputed span");
    auto first =
        std::lower_bound(tokens.begin(), tokens.end(), e.offset,
                         [](const PascalToken& t, qsizetype offset) { return t.offset < offset; });
    if ((first == tokens.end() || first->offset != e.offset) && first != tokens.begin()) {
        const auto escaped = first - 1;
        if (escaped->kind == PascalTokenKind::Identifier && escaped->offset == e.offset - 1 &&
            bytes[escaped->offset] == '&')
            first = escaped;
    }
    fuzz::check(first != tokens.end() && (first->offset == e.offset || bytes[first->offset] == '&'),
                "an edit starts mid-token");
    auto it = first;
    for (; it != tokens.end() && it->end() <= e.offset + e.length; ++it) {
        const bool dot =
            it->kind == PascalTokenKind::Symbol && it->length == 1 && bytes[it->offset] == '.';
        fuzz::check(it->kind == PascalTokenKind::Identifier ||
                        it->kind == PascalTokenKind::Whitespace || dot,
                    "an edit covers more than a qualified class name");
    }
    const PascalToken& last = *(it - 1);
    fuzz::check(last.end() == e.offset + e.length && last.kind == PascalTokenKind::Identifier,
                "an edit ends mid-token");
    QByteArray name = bytes.mid(last.offset, last.length);
    if (name.startsWith('&')) // an escaped name is the name it escapes
        name.remove(0, 1);
    if (name.compare("ADODB", Qt::CaseInsensitive) == 0) {
        fuzz::check(e.text == "BexarinthUnit", "a qualifier's text is not the unit");
        return;
    }
    fuzz::check(first == it - 1, "a class name's edit covers more than the name");
    const int k = upgradeMap().IndexOfUpgradeClass(name);
    fuzz::check(k >= 0 && e.text == upgradeMap().value(k), "an edit's text is not the target");
}

void checkUnitEdit(const QByteArray& bytes, const TextEdit& e,
                   const std::vector<PascalToken>& tokens) {
    fuzz::check(e.length == 0, "the unit reference replaces bytes");
    const bool atBoundary =
        e.offset == bytes.size() ||
        std::any_of(tokens.begin(), tokens.end(), [&](const PascalToken& t) {
            return t.offset == e.offset || (t.kind == PascalTokenKind::Whitespace &&
                                            t.offset < e.offset && e.offset < t.end());
        });
    fuzz::check(atBoundary, "the unit reference goes inside a token");
    static const QByteArray clause("uses BexarinthUnit;");
    const bool known = e.text == ", BexarinthUnit" || e.text == "BexarinthUnit, " ||
                       (e.text.startsWith(clause) && e.text.size() <= clause.size() + 2) ||
                       (e.text.endsWith(clause) && e.text.size() <= clause.size() + 2);
    fuzz::check(known, "the unit reference is none of its forms", e.text);
}

// The 1-based line and column of offset, counted the plain way: the first
// line starts after a byte-order mark.
std::pair<qsizetype, qsizetype> lineAndColumn(const QByteArray& bytes, qsizetype offset) {
    qsizetype line = 1;
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (qsizetype i = 0; i < offset; ++i) {
        const bool crlf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if ((bytes[i] == '\r' && !crlf) || bytes[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return {line, offset - start + 1};
}

void checkPascal(const QByteArray& bytes, engine::SourceKind kind) {
    const engine::DisputedReading both = engine::readBothWays(bytes);
    checkCover(bytes, both.singleByte);
    checkCode(bytes, both.singleByte);
    checkSpans(bytes, both);
    fuzz::check(both.spans == engine::disputedSpans(bytes), "the spans differ between calls");

    const engine::PascalReferences refs = engine::findPascalReferences(bytes, upgradeMap());
    qsizetype last = -1;
    for (const engine::Reference& r : refs.references) {
        fuzz::check(r.offset > last, "references out of order");
        last = r.offset;
        fuzz::check(std::make_pair(r.line, r.column) == lineAndColumn(bytes, r.offset),
                    "line or column");
    }
    // More classes in the map find the same five classes at the same places.
    std::vector<qsizetype> five;
    for (const engine::Reference& r :
         engine::findPascalReferences(bytes, extendedMap()).references) {
        if (r.classIndex < upgradeMap().count())
            five.push_back(r.offset);
    }
    fuzz::check(
        five.size() == refs.references.size() &&
            std::equal(five.begin(), five.end(), refs.references.begin(),
                       [](qsizetype o, const engine::Reference& r) { return o == r.offset; }),
        "a map with more classes finds other references to the five");

    std::vector<TextEdit> edits = engine::allReferenceEdits(bytes, kind, upgradeMap());
    std::vector<TextEdit> copy = edits;
    fuzz::check(engine::normalizeEdits(copy) && copy == edits, "edits are not normalized");
    int unitEdits = 0;
    for (const TextEdit& e : edits) {
        if (e.length == 0) {
            ++unitEdits;
            checkUnitEdit(bytes, e, both.singleByte);
        } else if (e.text.isEmpty()) {
            // BexarinthUnit moved out of the implementation's clause.
            ++unitEdits;
            fuzz::check(bytes.mid(e.offset, e.length).contains("BexarinthUnit") ||
                            bytes.mid(e.offset, e.length).toLower().contains("bexarinthunit"),
                        "a removal takes out something else");
        } else {
            checkReferenceEdit(bytes, e, both.singleByte, both.spans);
        }
    }
    fuzz::check(unitEdits == 0 || unitEdits < int(edits.size()),
                "a unit reference without a rewritten reference");

    const QByteArray once = engine::applyEdits(bytes, edits);
    const std::vector<TextEdit> again = engine::allReferenceEdits(once, kind, upgradeMap());
    fuzz::check(again.empty(), "a second rewrite changes something", once);
}

// The inherited and inline objects of the map's classes that the form
// reader finds, each checked against the bytes: its keyword in any letter
// case where the object begins, its class a name of the map; offset, line
// and column (from the line's start, after a byte-order mark) of each class
// name, counted the plain way.
std::vector<std::tuple<qsizetype, qsizetype, qsizetype>>
expectedFormReferences(const QByteArray& bytes) {
    std::vector<std::tuple<qsizetype, qsizetype, qsizetype>> found;
    if (engine::isBinaryFormFile(bytes))
        return found;
    const engine::TextForm form = engine::readTextForm(bytes);
    if (!form.readable())
        return found;
    for (const engine::TextFormObject& o : form.objects) {
        if (o.kind == engine::TextFormObject::Object || o.nameFrom == o.nameTo)
            continue;
        const QByteArray keyword =
            o.kind == engine::TextFormObject::Inherited ? "inherited" : "inline";
        fuzz::check(fuzz::sameTextAscii(bytes.mid(o.from, keyword.size()), keyword),
                    "an object without its keyword");
        const QByteArray cls = bytes.mid(o.classFrom, o.classTo - o.classFrom);
        if (upgradeMap().IndexOfUpgradeClass(cls) < 0)
            continue;
        qsizetype lineStart = o.classFrom;
        while (lineStart > 0 && bytes[lineStart - 1] != '\n' && bytes[lineStart - 1] != '\r')
            --lineStart;
        if (lineStart == 0 && bytes.startsWith("\xEF\xBB\xBF"))
            lineStart = 3;
        found.emplace_back(o.classFrom, fuzz::lineOfByte(bytes, o.classFrom) + 1,
                           o.classFrom - lineStart + 1);
    }
    return found;
}

void checkForm(const QByteArray& bytes) {
    std::vector<std::tuple<qsizetype, qsizetype, qsizetype>> got;
    for (const engine::Reference& r : engine::findFormReferences(bytes, upgradeMap()))
        got.emplace_back(r.offset, r.line, r.column);
    fuzz::check(got == expectedFormReferences(bytes), "form references differ from the tree");

    std::vector<TextEdit> edits = engine::formReferenceEdits(bytes, upgradeMap(), engine::Rules());
    fuzz::check(engine::normalizeEdits(edits), "form edits overlap");
    for (const TextEdit& e : edits) {
        const QByteArray old = bytes.mid(e.offset, e.length);
        const int k = upgradeMap().IndexOfUpgradeClass(old);
        fuzz::check(k >= 0 && e.text == upgradeMap().value(k), "a form edit is not a class name");
    }
    const QByteArray once = engine::applyEdits(bytes, edits);
    fuzz::check(engine::formReferenceEdits(once, upgradeMap(), engine::Rules()).empty(),
                "a second form rewrite changes something");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const engine::SourceKind kinds[] = {
        engine::SourceKind::Unit, engine::SourceKind::Program, engine::SourceKind::Package,
        engine::SourceKind::Include};
    checkPascal(bytes, kinds[size % 4]);
    checkForm(bytes);
    return 0;
}
