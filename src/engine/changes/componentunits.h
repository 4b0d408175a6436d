#pragma once

#include <QByteArray>
#include <QList>

namespace engine {

class ChangeSet;
class TFormObj;

// Adds to changes the edits that put units (none: BexarinthUnit) into the
// uses clause of the form's unit, placed as unitReferenceEdit (usesclause.h) places it for
// a unit whose interface names the classes, read one byte at a time where a
// double-byte reading would dispute the clause. A unit without lines, or one
// where the unit has no place or is named already, gets no entry. The edits
// are decided on the unit as read: the component upgrade never touches the
// uses clause, and two forms sharing a unit make the same edits, which the
// change set keeps once.
void AddUnitReference(TFormObj* form, ChangeSet& changes, const QList<QByteArray>& units = {});

} // namespace engine
