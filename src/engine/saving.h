#pragma once

#include "engine/fileaccess.h"
#include "engine/linelist.h"

#include <QList>
#include <optional>

namespace engine {

class TFormObj;

// The files SaveForm writes for a form, with BexarinthUnit added to the unit
// first: the form file, then the unit file when the unit has lines. Raises
// FileCreateError for a file whose reading stopped at a NUL byte, as writing
// it back would lose the bytes after it.
QList<FileContent> PrepareSave(TFormObj* form);

// Writes the form's line lists back over its form file and unit file, adding
// BexarinthUnit to the unit's uses clause first, and clears Modified. Both
// files are prepared before either is replaced: a file that cannot be
// written, or that has changed on disk since it was read, raises
// FileCreateError and leaves both files as they were. Once saved, the form's
// line lists are read anew from the bytes written, so lines taken from them
// with at() before the save are no longer valid.
void SaveForm(TFormObj* form);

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

// Adds BexarinthUnit to the first uses clause of the unit, where
// findUsesInsertPoint says. Changes at most one line.
void AddUnitReference(TFormObj* form);

} // namespace engine
