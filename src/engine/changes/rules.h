#pragma once

// What a rule file asks of an upgrade beyond the class map: per class, the
// properties its components lose or rename in the form files, and the units
// taken out of the uses clauses. A plain value; names are compared as Delphi
// compares them, without regard to the case of ASCII letters.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <vector>

namespace engine {

struct PropertyRename {
    QByteArray from;
    QByteArray to;
};

// The property rules of one class of the map.
struct ClassRules {
    QByteArray className; // the class as the rule file names it
    // Property names as a form file writes them, dotted names whole
    // ("Font.Name"); a collection by its name ("Parameters").
    QList<QByteArray> remove;
    std::vector<PropertyRename> rename;

    enum Action { Keep, Remove, Rename };
    // What becomes of the property name; *to gets the new name of a rename.
    Action actionFor(QByteArrayView name, QByteArray* to = nullptr) const;
};

struct Rules {
    std::vector<ClassRules> classes;
    // Units taken out of the uses clauses of the units the upgrade writes,
    // where nothing there needs them any more.
    QList<QByteArray> dropUnits;
    // Names the dropped units declare that the map does not replace; a name
    // ending in "*" stands for every name that begins with the rest. A unit
    // whose code still names one keeps the dropped units.
    QList<QByteArray> unmapped;

    // The rules of className, or null.
    const ClassRules* forClass(QByteArrayView className) const;
    // The number of property rules, removals and renames.
    qsizetype propertyRuleCount() const;
};

// Whether name matches pattern: the same text, or, for a pattern ending in
// "*", a name that begins with the rest.
bool matchesName(QByteArrayView pattern, QByteArrayView name);

} // namespace engine
