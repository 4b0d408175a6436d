#pragma once

// The ADO classes and the Bexarinth classes they become, each with the unit
// that declares it. The map is a value: it is built once by whoever runs a
// command (the five built-in entries, extended by a rule file) and passed to
// everything that asks.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace engine {

// The unit that declares the Bexarinth classes, unless an entry names another.
inline constexpr QByteArrayView kUnitName("BexarinthUnit");
// The unit that declares the ADO classes, as a qualifier ("ADODB.TADOQuery").
inline constexpr QByteArrayView kAdoUnitName("ADODB");

// Which component classes can be upgraded, and into which class: an ordered
// list of "name=value" entries.
class TUpgradeMap {
public:
    // The five ADO classes and their Bexarinth counterparts.
    TUpgradeMap();

    // Sends className to target, declared in unit: the entry of that name
    // (letter case aside) takes the new target and unit, or a new entry is
    // appended.
    void setEntry(const QByteArray& className, const QByteArray& target,
                  const QByteArray& unit = kUnitName.toByteArray());

    qsizetype count() const { return m_names.size(); }
    // The class entry k becomes (the text after its "=").
    QByteArray value(qsizetype k) const { return m_values.at(k); }
    // The ADO class of entry k (the text before its "=").
    QByteArray name(qsizetype k) const { return m_names.at(k); }
    // The unit that declares the class entry k becomes.
    QByteArray unit(qsizetype k) const { return m_units.at(k); }
    // The index of the first entry whose name equals className without regard
    // to case, or -1.
    int IndexOfUpgradeClass(QByteArrayView className) const;

    // The lengths of the shortest and the longest name, and the lower-cased
    // prefix every name shares (may be empty): a text shorter, longer or
    // without the prefix names no class, and a file without the prefix
    // anywhere holds no reference.
    qsizetype shortestName() const { return m_shortest; }
    qsizetype longestName() const { return m_longest; }
    QByteArrayView sharedPrefix() const { return m_prefix; }
    // The same for the classes they become.
    QByteArrayView sharedTargetPrefix() const { return m_targetPrefix; }
    // The names' distinct beginnings, lower-cased: the first four bytes of
    // each (fewer when a name is shorter), or the first three, two or one
    // when that gives at most eight; every name begins with one of them, so
    // a text where none begins names no class. Empty when even the first
    // bytes are more than eight. The shared prefix can be as short as "t"
    // once a rule file adds classes; these stay selective.
    const QList<QByteArray>& nameBeginnings() const { return m_nameBeginnings; }
    // The same for the classes they become.
    const QList<QByteArray>& targetBeginnings() const { return m_targetBeginnings; }

private:
    void measure();

    QList<QByteArray> m_names;
    QList<QByteArray> m_values;
    QList<QByteArray> m_units;
    qsizetype m_shortest = 0;
    qsizetype m_longest = 0;
    QByteArray m_prefix;
    QByteArray m_targetPrefix;
    QList<QByteArray> m_nameBeginnings;
    QList<QByteArray> m_targetBeginnings;
    quint64 m_lengths = 0; // bit k set when a name is k bytes long (k < 64)
};

} // namespace engine
