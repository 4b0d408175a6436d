#pragma once

#include "engine/linelist.h"

#include <optional>

namespace engine {

class ChangeSet;
class TFormObj;

// Where ", BexarinthUnit" goes in a unit: before the ";" that ends its first
// uses clause, at column (0-based) of line. The unit is read as Pascal from
// line 0, passing over comments and quoted strings: the clause starts at the
// word "uses" and ends at its first ";". Nothing when the word "type" comes
// first (only the interface's clause is extended), when no clause ends, or
// when the clause already names BexarinthUnit anywhere in it.
struct UsesInsertPoint {
    qsizetype line = 0;
    qsizetype column = 0;
};
std::optional<UsesInsertPoint> findUsesInsertPoint(const TLineList& lines);

// Adds to changes the edit that puts BexarinthUnit into the first uses
// clause of the form's unit where findUsesInsertPoint says. A unit without lines gets no entry. The
// edit is decided on the unit as read: the component upgrade never touches the uses clause, and two
// forms sharing a unit make the same edit, which the change set keeps once.
void AddUnitReference(TFormObj* form, ChangeSet& changes);

} // namespace engine
