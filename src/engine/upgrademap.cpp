/*
 * Splits each "Old=New" entry into parallel name and value lists, records the shortest and longest
 * old name, and finds a class name's index without regard to ASCII case.
 */
#include "engine/upgrademap.h"

#include "engine/textrules.h"

namespace engine {

TUpgradeMap::TUpgradeMap() {
    const char* const entries[] = {
        "TAdoConnection=TBexarinthConnection", "TAdoQuery=TBexarinthQuery",
        "TAdoTable=TBexarinthTable",           "TAdoStoredProc=TBexarinthStoredProc",
        "TAdoDataSet=TBexarinthDataSet",
    };
    for (const char* e : entries) {
        const QByteArray entry(e);
        const qsizetype eq = entry.indexOf('=');
        m_names.append(entry.left(eq));
        m_values.append(entry.mid(eq + 1));
    }
    m_prefix = lowerCased(m_names.first());
    // m_prefix shrinks to the lower-cased start every name shares; here all names begin "TAdo", so
    // it ends as "tado".
    m_shortest = m_longest = m_names.first().size();
    for (const QByteArray& name : std::as_const(m_names)) {
        m_shortest = qMin(m_shortest, name.size());
        m_longest = qMax(m_longest, name.size());
        qsizetype same = 0;
        while (same < m_prefix.size() && same < name.size() &&
               asciiLower(name[same]) == m_prefix[same])
            ++same;
        m_prefix.truncate(same);
    }
}

int TUpgradeMap::IndexOfUpgradeClass(QByteArrayView className) const {
    // A name shorter or longer than every entry cannot match, so it is rejected before any
    // comparison.
    if (className.size() < m_shortest || className.size() > m_longest)
        return -1;
    for (qsizetype k = 0; k < m_names.size(); ++k) {
        if (sameText(m_names[k], className))
            return int(k);
    }
    return -1;
}

} // namespace engine
