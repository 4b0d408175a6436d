#include "engine/forms/formproperties.h"

namespace engine {

namespace {

bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

QByteArray propertyName(QByteArrayView bytes, const TextFormProperty& p) {
    return valueWithoutBlanks(spanOf(bytes, p.nameFrom, p.nameTo));
}

// The bytes a removed property takes with it: from its line's start to past
// its value's line break when only blanks stand beside it there; otherwise
// its name and value with the blanks after them, or, at a line's end, with
// the blanks before them, so that the tokens around stay apart.
std::pair<qsizetype, qsizetype> removedSpan(QByteArrayView bytes, const TextFormProperty& p) {
    qsizetype from = p.nameFrom;
    while (from > 0 && isBlank(bytes[from - 1]) && !isLineBreak(bytes[from - 1]))
        --from;
    qsizetype to = p.valueTo;
    while (to < bytes.size() && isBlank(bytes[to]) && !isLineBreak(bytes[to]))
        ++to;
    const bool lineStart = from == 0 || isLineBreak(bytes[from - 1]);
    const bool lineEnd = to == bytes.size() || isLineBreak(bytes[to]);
    if (lineStart && lineEnd) {
        if (to < bytes.size() && bytes[to] == '\r')
            ++to;
        if (to < bytes.size() && bytes[to] == '\n')
            ++to;
        return {from, to};
    }
    if (lineEnd)
        return {from, p.valueTo};
    return {p.nameFrom, to};
}

} // namespace

std::vector<FormProperty> componentProperties(QByteArrayView bytes, const TextForm& form,
                                              qsizetype object) {
    const TextFormObject& o = form.objects.at(size_t(object));
    std::vector<FormProperty> properties;
    properties.reserve(size_t(o.propertyCount));
    for (qsizetype i = 0; i < o.propertyCount; ++i) {
        const TextFormProperty& p = form.properties[size_t(o.firstProperty + i)];
        properties.push_back({propertyName(bytes, p), p.line});
    }
    return properties;
}

std::vector<TextEdit> propertyRuleEdits(QByteArrayView bytes, const TextForm& form,
                                        qsizetype object, const ClassRules& rules) {
    std::vector<TextEdit> edits;
    const TextFormObject& o = form.objects.at(size_t(object));
    for (qsizetype i = 0; i < o.propertyCount; ++i) {
        const TextFormProperty& p = form.properties[size_t(o.firstProperty + i)];
        QByteArray to;
        switch (rules.actionFor(propertyName(bytes, p), &to)) {
        case ClassRules::Keep:
            break;
        case ClassRules::Rename:
            edits.push_back({p.nameFrom, p.nameTo - p.nameFrom, to});
            break;
        case ClassRules::Remove: {
            const auto [from, end] = removedSpan(bytes, p);
            edits.push_back({from, end - from, QByteArray()});
            break;
        }
        }
    }
    return edits;
}

} // namespace engine
