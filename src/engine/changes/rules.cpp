/*
 * Answers lookups on a rule file's contents: what one class's rules do to a property name, which
 * class has rules, and how many property rules there are. Every name comparison goes through
 * sameText, and a trailing "*" in a pattern matches by prefix.
 */
#include "engine/changes/rules.h"

#include "engine/text/textrules.h"

namespace engine {

ClassRules::Action ClassRules::actionFor(QByteArrayView name, QByteArray* to) const {
    // Removals are checked before renames, so a name listed in both is removed.
    for (const QByteArray& r : remove) {
        if (sameText(r, name))
            return Remove;
    }
    for (const PropertyRename& r : rename) {
        if (sameText(r.from, name)) {
            if (to)
                *to = r.to;
            return Rename;
        }
    }
    return Keep;
}

const ClassRules* Rules::forClass(QByteArrayView className) const {
    for (const ClassRules& c : classes) {
        if (sameText(c.className, className))
            return &c;
    }
    return nullptr;
}

qsizetype Rules::propertyRuleCount() const {
    qsizetype n = 0;
    for (const ClassRules& c : classes)
        n += c.remove.size() + qsizetype(c.rename.size());
    return n;
}

bool matchesName(QByteArrayView pattern, QByteArrayView name) {
    // For example, "Ado*" has the stem "Ado" and matches "AdoQuery"; a lone "*" has an empty stem
    // and matches every name.
    if (pattern.endsWith('*')) {
        const QByteArrayView stem = pattern.chopped(1);
        return name.size() >= stem.size() && sameText(name.first(stem.size()), stem);
    }
    return sameText(pattern, name);
}

} // namespace engine
