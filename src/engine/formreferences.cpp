#include "engine/references.h"

#include "engine/binaryform.h"
#include "engine/formline.h"
#include "engine/pascalcode.h"
#include "engine/textrules.h"

#include <cstring>

namespace engine {

namespace {

using uchar = unsigned char;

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

} // namespace

namespace {

// The inherited and inline objects of a binary form file whose class the map
// names, with the index of each one's object.
std::vector<std::pair<Reference, size_t>> binaryFormReferences(const BinaryForm& form,
                                                               const TUpgradeMap& map) {
    std::vector<std::pair<Reference, size_t>> refs;
    if (!form.readable())
        return refs;
    for (size_t i = 0; i < form.objects.size(); ++i) {
        const BinaryObject& object = form.objects[i];
        if (object.isPlainObject())
            continue;
        const int index = map.IndexOfUpgradeClass(object.className);
        if (index < 0)
            continue;
        Reference r;
        r.offset = object.classOffset + 1;
        r.length = object.className.size();
        // A binary form file has no lines: line 0, and the byte's place in
        // the file as its column.
        r.line = 0;
        r.column = r.offset + 1;
        r.classIndex = index;
        r.kind = (object.flags & BinaryObject::Inherited) ? ReferenceKind::Inherited
                                                          : ReferenceKind::Inline;
        r.text = object.className;
        refs.emplace_back(std::move(r), i);
    }
    return refs;
}

} // namespace

std::vector<TextEdit> formReferenceEdits(QByteArrayView bytes, const TUpgradeMap& map) {
    if (!isBinaryFormFile(bytes))
        return referenceEdits(findFormReferences(bytes, map), map);
    // The class and the length byte before it: the stream's length changes,
    // which the file's entry, marked as a binary form, makes right.
    const BinaryForm form = readBinaryForm(bytes);
    std::vector<TextEdit> edits;
    for (const auto& [r, object] : binaryFormReferences(form, map))
        edits.push_back(binaryClassEdit(form.objects[object], map.value(r.classIndex)));
    return edits;
}

std::vector<Reference> findFormReferences(QByteArrayView bytes, const TUpgradeMap& map) {
    std::vector<Reference> refs;
    if (isBinaryFormFile(bytes)) {
        for (auto& found : binaryFormReferences(readBinaryForm(bytes), map))
            refs.push_back(std::move(found.first));
        return refs;
    }
    const auto* s = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    LineCounter lines(bytes);
    qsizetype lastLine = -1;
    // Only a line whose first word is "inherited" or "inline" can hold one:
    // such lines are found by the word's first three letters, written
    // together as Delphi writes the word whole, and only they are read, as
    // the component upgrade reads its object lines.
    forEachInheritedOrInline(bytes, [&](qsizetype i) {
        const qsizetype start = lines.lineStart(i);
        if (start == lastLine)
            return;
        for (qsizetype b = start; b < i; ++b) {
            if (s[b] != ' ')
                return;
        }
        lastLine = start;
        qsizetype end = i;
        while (end < n && s[end] != '\r' && s[end] != '\n')
            ++end;
        const FormLine line = readFormLine(bytes.sliced(start, end - start));
        if ((line.kind != FormLine::Inherited && line.kind != FormLine::Inline) || !line.hasColon ||
            line.name.isEmpty() || !isClassAndIndex(line.afterColon))
            return;
        const QByteArrayView name = classBeforeIndex(line.afterColon);
        const qsizetype from = start + line.classFrom;
        // A class name with spaces inside it is no name.
        if (name.isEmpty() || bytes.sliced(from, name.size()) != name)
            return;
        const int index = map.IndexOfUpgradeClass(name);
        if (index < 0)
            return;
        Reference r;
        r.offset = from;
        r.length = name.size();
        r.line = lines.lineOf(from);
        r.column = from - start + 1;
        r.classIndex = index;
        r.kind =
            line.kind == FormLine::Inherited ? ReferenceKind::Inherited : ReferenceKind::Inline;
        r.text = name.toByteArray();
        refs.push_back(std::move(r));
    });
    return refs;
}

} // namespace engine
