#include "engine/forms/formreferences.h"

#include "engine/forms/binaryform.h"
#include "engine/forms/formproperties.h"
#include "engine/forms/textform.h"
#include "engine/pascal/pascalcode.h"
#include "engine/text/textrules.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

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
// names.
std::vector<Reference> binaryFormReferences(const BinaryForm& form, const TUpgradeMap& map) {
    std::vector<Reference> refs;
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
        r.objectIndex = qsizetype(i);
        refs.push_back(std::move(r));
    }
    return refs;
}

// Whether bytes hold "inh" or "inl" anywhere, in any letter case: a text form
// without them has no inherited or inline object, and is not read further.
bool mayHoldInheritedOrInline(QByteArrayView bytes) {
    bool found = false;
    forEachInheritedOrInline(bytes, [&found](qsizetype) { found = true; });
    return found;
}

// The inherited and inline objects of a text form whose class the map names.
std::vector<Reference> textFormReferences(QByteArrayView bytes, const TextForm& form,
                                          const TUpgradeMap& map) {
    std::vector<Reference> refs;
    if (!form.readable())
        return refs;
    for (size_t i = 0; i < form.objects.size(); ++i) {
        const TextFormObject& object = form.objects[i];
        if (object.kind == TextFormObject::Object || object.nameFrom == object.nameTo)
            continue;
        const QByteArrayView name = spanOf(bytes, object.classFrom, object.classTo);
        const int index = map.IndexOfUpgradeClass(name);
        if (index < 0)
            continue;
        Reference r;
        r.offset = object.classFrom;
        r.length = name.size();
        r.line = object.classLine + 1;
        r.column = object.classColumn;
        r.classIndex = index;
        r.kind = object.kind == TextFormObject::Inherited ? ReferenceKind::Inherited
                                                          : ReferenceKind::Inline;
        r.text = name.toByteArray();
        r.objectIndex = qsizetype(i);
        refs.push_back(std::move(r));
    }
    return refs;
}

// A form file read for the property rules of its objects: read on the first
// object asked for, once.
class FormForRules {
public:
    explicit FormForRules(QByteArrayView bytes) : m_bytes(bytes) {}

    // The edits that apply rules to the object at index.
    std::vector<TextEdit> propertyEdits(qsizetype index, const ClassRules& rules) {
        if (isBinaryFormFile(m_bytes)) {
            if (!m_binary)
                m_binary = std::make_unique<BinaryForm>(readBinaryForm(m_bytes));
            return binaryPropertyEdits(objectAt(m_binary->objects, index), rules);
        }
        if (!m_text)
            m_text = std::make_unique<TextForm>(readTextForm(m_bytes));
        objectAt(m_text->objects, index);
        return propertyRuleEdits(m_bytes, *m_text, index, rules);
    }

private:
    template <typename Object>
    static const Object& objectAt(const std::vector<Object>& objects, qsizetype index) {
        if (index < 0 || size_t(index) >= objects.size())
            throw std::logic_error("a form reference names an object its form file lacks");
        return objects[size_t(index)];
    }

    QByteArrayView m_bytes;
    std::unique_ptr<BinaryForm> m_binary;
    std::unique_ptr<TextForm> m_text;
};

} // namespace

std::vector<TextEdit> formReferenceEdits(QByteArrayView bytes,
                                         const std::vector<Reference>& references,
                                         const TUpgradeMap& map, const Rules& rules,
                                         std::vector<PlannedObject>* planned) {
    std::vector<TextEdit> edits;
    // In a binary form file the class goes with its length byte: the
    // stream's length changes, which the file's entry, marked as a binary
    // form, makes right.
    const bool binary = isBinaryFormFile(bytes);
    FormForRules form(bytes);
    for (const Reference& r : references) {
        const QByteArray& target = map.value(r.classIndex);
        edits.push_back(binary ? binaryClassEdit(r.offset - 1, r.length, target)
                               : TextEdit{r.offset, r.length, target});
        const ClassRules* own = rules.forClass(r.text);
        if (own) {
            const std::vector<TextEdit> more = form.propertyEdits(r.objectIndex, *own);
            edits.insert(edits.end(), more.begin(), more.end());
        }
        if (planned)
            planned->push_back({r.objectIndex, target, own ? *own : ClassRules()});
    }
    return edits;
}

std::vector<TextEdit> formReferenceEdits(QByteArrayView bytes, const TUpgradeMap& map,
                                         const Rules& rules, std::vector<PlannedObject>* planned) {
    return formReferenceEdits(bytes, findFormReferences(bytes, map), map, rules, planned);
}

std::vector<Reference> findFormReferences(QByteArrayView bytes, const TUpgradeMap& map,
                                          QByteArray* problem) {
    if (isBinaryFormFile(bytes)) {
        const BinaryForm form = readBinaryForm(bytes);
        if (problem)
            *problem = form.problem;
        return binaryFormReferences(form, map);
    }
    // Only a form that names a class of the map is read whole when it holds
    // no inherited or inline object: its problem, if any, matters then.
    const bool objects = mayHoldInheritedOrInline(bytes);
    if (!objects && !(problem && namesAClassOf(bytes, map)))
        return {};
    const TextForm form = readTextForm(bytes);
    if (problem)
        *problem = form.problem;
    return textFormReferences(bytes, form, map);
}

bool namesAClassOf(QByteArrayView bytes, const TUpgradeMap& map) {
    auto nameAt = [&](qsizetype at) {
        for (qsizetype k = 0; k < map.count(); ++k) {
            const QByteArray name = map.name(k);
            if (at + name.size() <= bytes.size() && sameText(bytes.sliced(at, name.size()), name))
                return true;
        }
        return false;
    };
    // Every name begins with one of the map's beginnings, all of one length
    // as a rule: the names are compared only where one begins, each place
    // found sixteen at a time from the end, and a text without any (most
    // files once upgraded) is passed over after one search.
    const QList<QByteArray>& beginnings = map.nameBeginnings();
    const qsizetype length = beginnings.isEmpty() ? 0 : beginnings.front().size();
    const bool oneLength =
        length > 0 && std::all_of(beginnings.begin(), beginnings.end(),
                                  [length](const QByteArray& b) { return b.size() == length; });
    if (oneLength) {
        // The next search takes the text up to just before the place found,
        // so that no beginning there fits and every earlier one does.
        qsizetype end = bytes.size();
        for (qsizetype at; (at = lastNameBeginning(bytes.first(end), beginnings)) >= 0;) {
            if (nameAt(at))
                return true;
            end = at + length - 1;
        }
        return false;
    }
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        if (nameAt(at))
            return true;
    }
    return false;
}

} // namespace engine
