/*
 * Keeps the class map as three parallel lists: names, targets and units. After every change it
 * recomputes summaries that let lookups reject most texts without comparing names. The constructor
 * and setEntry both end in measure(), so the summaries always match the entries.
 */
#include "engine/changes/upgrademap.h"

#include "engine/text/textrules.h"

namespace engine {

namespace {

// The lower-cased prefix that every text of texts begins with.
QByteArray sharedLowerPrefix(const QList<QByteArray>& texts) {
    // texts must not be empty; the map always holds the five built-in entries, and setEntry only
    // adds or overwrites.
    QByteArray prefix = lowerCased(texts.first());
    for (const QByteArray& text : texts) {
        qsizetype same = 0;
        // For example, "TAdoQuery" and "TAdoTable" share "tado", and any text with fewer matching
        // bytes shortens the prefix.
        while (same < prefix.size() && same < text.size() && asciiLower(text[same]) == prefix[same])
            ++same;
        prefix.truncate(same);
    }
    return prefix;
}

// The distinct lower-cased beginnings of texts, at most eight of them, each
// as long as it can be up to four bytes (see nameBeginnings()).
QList<QByteArray> distinctBeginnings(const QList<QByteArray>& texts) {
    constexpr qsizetype kMostBeginnings = 8;
    // The five built-in names all begin "tado", so length 4 already gives a single beginning.
    for (qsizetype length = 4; length > 0; --length) {
        QList<QByteArray> beginnings;
        for (const QByteArray& text : texts) {
            const QByteArray b = lowerCased(text.left(length));
            if (!b.isEmpty() && !beginnings.contains(b))
                beginnings.append(b);
        }
        if (beginnings.size() <= kMostBeginnings)
            return beginnings;
    }
    return {};
}

} // namespace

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
        m_units.append(kUnitName.toByteArray());
    }
    measure();
}

void TUpgradeMap::setEntry(const QByteArray& className, const QByteArray& target,
                           const QByteArray& unit) {
    qsizetype k = 0;
    while (k < m_names.size() && !sameText(m_names[k], className))
        ++k;
    if (k == m_names.size()) {
        m_names.append(className);
        m_values.append(target);
        m_units.append(unit);
    } else {
        m_values[k] = target;
        m_units[k] = unit;
    }
    measure();
}

void TUpgradeMap::measure() {
    // Safe to read first(): setEntry never removes a name.
    m_shortest = m_longest = m_names.first().size();
    m_lengths = 0;
    for (const QByteArray& name : std::as_const(m_names)) {
        m_shortest = qMin(m_shortest, name.size());
        m_longest = qMax(m_longest, name.size());
        // Names of 64 bytes or more set no bit; IndexOfUpgradeClass skips the mask test for such
        // lengths.
        if (name.size() < 64)
            m_lengths |= quint64(1) << name.size();
    }
    m_prefix = sharedLowerPrefix(m_names);
    m_targetPrefix = sharedLowerPrefix(m_values);
    m_nameBeginnings = distinctBeginnings(m_names);
    m_targetBeginnings = distinctBeginnings(m_values);
}

int TUpgradeMap::IndexOfUpgradeClass(QByteArrayView className) const {
    // With the built-in names the lengths run from 9 to 14, so "TForm1" (6 bytes) is rejected
    // here.
    if (className.size() < m_shortest || className.size() > m_longest)
        return -1;
    // Most texts that get this far have no name's length.
    if (className.size() < 64 && (m_lengths & (quint64(1) << className.size())) == 0)
        return -1;
    for (qsizetype k = 0; k < m_names.size(); ++k) {
        if (sameText(m_names[k], className))
            return int(k);
    }
    return -1;
}

} // namespace engine
