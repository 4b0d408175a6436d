#pragma once

// The properties a component sets in a text form file, as the form reader
// (textform.h) reads them, and the property rules' edits made on them.

#include "engine/changes/rules.h"
#include "engine/changes/textedit.h"
#include "engine/forms/textform.h"

#include <QByteArray>
#include <vector>

namespace engine {

// One property set by an object itself (those of its nested objects and
// collection items are theirs).
struct FormProperty {
    QByteArray name;    // dotted names whole ("Font.Name"), blanks left out
    qsizetype line = 0; // 0-based index of the line that names it
};

// The properties that object (an index into form.objects) sets, in order.
std::vector<FormProperty> componentProperties(QByteArrayView bytes, const TextForm& form,
                                              qsizetype object);

// The edits that apply rules to the properties of object: a removed property
// loses its name and its whole value, and, when nothing else stands on their
// lines, those lines with their line breaks; a renamed one changes the bytes
// of its name and nothing else. Placed in bytes, which form was read from.
std::vector<TextEdit> propertyRuleEdits(QByteArrayView bytes, const TextForm& form,
                                        qsizetype object, const ClassRules& rules);

} // namespace engine
