#pragma once

namespace engine {

class ChangeSet;
class TFormObj;

// Adds to changes the edit that puts BexarinthUnit into the first uses
// clause of the form's unit, before its first "type" line, unless the clause
// already names it. A unit without lines gets no entry. The edit is decided
// on the unit as read: the component upgrade never touches the uses clause,
// and two forms sharing a unit make the same edit, which the change set
// keeps once.
void AddUnitReference(TFormObj* form, ChangeSet& changes);

} // namespace engine
