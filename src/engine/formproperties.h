#pragma once

// The properties a component sets in a text form file, read as Delphi writes
// them: "Name = value" on the component's own lines, the value on one line or
// running over several (a "( ... )" list, a "< item ... end >" collection, a
// "{ ... }" binary block, a string continued with "+"). The lines of nested
// objects belong to them. The property rules' edits are made here.

#include "engine/linelist.h"
#include "engine/rules.h"
#include "engine/textedit.h"

#include <QByteArray>
#include <vector>

namespace engine {

// One property set on a component's own lines.
struct FormProperty {
    QByteArray name;        // as written, dotted names whole ("Font.Name")
    qsizetype line = 0;     // 0-based index of the line that names it
    qsizetype lastLine = 0; // the index of its value's last line
    // The name's bytes in its line: [nameFrom, nameTo).
    qsizetype nameFrom = 0;
    qsizetype nameTo = 0;
};

// The properties that the component whose object (or inherited, or inline)
// line stands at objectLine sets itself, in order, up to the "end" that
// closes it; the properties of the objects nested in it are theirs. A value
// that never closes ends the reading: what it read before is answered.
std::vector<FormProperty> componentProperties(const TLineList& lines, qsizetype objectLine);
// The same, read with a reader that stands just past the component's line
// (the list's table is not filled when the reader reads the bytes).
std::vector<FormProperty> componentProperties(TLineReader reader);

// The edits that apply rules to the properties of the component at
// objectLine: a removed property loses its whole value, every line from its
// name's to its value's last with their line breaks; a renamed one changes
// the bytes of its name and nothing else. Placed in lines.bytes().
std::vector<TextEdit> propertyRuleEdits(const TLineList& lines, qsizetype objectLine,
                                        const ClassRules& rules);

} // namespace engine
