#pragma once

// What the steps of an upgrade need of a Pascal file's uses clauses, and the
// edits that meet it. A step states its need; the uses-clause step makes
// each file's edits once, from every step's needs (neededUnitEdits).

#include "engine/changes/textedit.h"
#include "engine/pascal/usesclause.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>
#include <vector>

namespace engine {

class ChangeSet;
class TFormObj;

// The units one step needs in a Pascal file, and where they go.
struct UnitNeed {
    EditStep step = EditStep::Component; // the step that needs them
    SourceKind kind = SourceKind::Unit;
    UnitPlacement placement;
    // Where the place lies in text a double-byte reading disputes, the units
    // go where a reading one byte at a time puts them (the component
    // upgrade's reading of a form's unit, as it always has).
    bool singleByteWhenUncertain = false;
    // The edits that meet the need, when the step that states it asked for
    // them already (the reference step asks, to know whether the file can
    // take the units): they are not asked for again.
    std::optional<std::vector<TextEdit>> placed;
};

// The component step's need in a form's unit: units (none: BexarinthUnit),
// placed as in a unit whose interface names the classes; a unit file
// without a heading that begins with a uses clause takes them there.
UnitNeed componentUnitNeed(const QList<QByteArray>& units);

// The edits that put need's units into bytes (unitReferenceEdit), tagged
// EditStep::UsesClause; none when the file has no place for them or names
// them already.
std::vector<TextEdit> placeUnits(QByteArrayView bytes, const UnitNeed& need);

// A file's uses-clause edits, decided once from every step's needs of it.
// The reference step's need, where it states one, decides the clause alone:
// it holds the units of every rewritten reference in the file (the
// components' field declarations among them), in the order they stand, and
// knows the project's own units that declare a class of the five names.
// Otherwise each component need's edits are made (two forms sharing a unit
// need the same edits, which count once).
std::vector<TextEdit> neededUnitEdits(QByteArrayView bytes, const std::vector<UnitNeed>& needs);

// The component step's need in the form's unit met at once, for a form
// upgraded by itself: adds to changes the edits that put units (none:
// BexarinthUnit) into its uses clause (placeUnits of componentUnitNeed). A
// unit without lines, or one where the unit has no place or is named
// already, gets no entry. The edits are decided on the unit as read: the
// component upgrade never touches the uses clause, and two forms sharing a
// unit make the same edits, which the change set keeps once.
void AddUnitReference(TFormObj* form, ChangeSet& changes, const QList<QByteArray>& units = {});

} // namespace engine
