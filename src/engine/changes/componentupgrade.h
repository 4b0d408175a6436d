#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace engine {

class ChangeSet;
class TCompObj;

// The component's object header as the upgrade writes it, in place of the
// header from its keyword to its class (or its creation-order index): "object
// ", the name, ": " and the target class; when the header carries a
// creation-order index ("[20]"), a space and the index as written follow.
// The blanks before and after the header stay as they are.
QByteArray upgradedObjectHeader(const TCompObj& comp, QByteArrayView index);

// Whether a unit line, with its spaces removed, starts the form's class
// declaration: it begins with the class name, compared without regard to
// case, followed by a byte that is no identifier byte or by the line's end
// ("TForm10=class(TForm)" does not start TForm1's). An empty class starts at
// any line.
bool startsClassDeclaration(QByteArrayView spacesRemovedLine, QByteArrayView formClass);

// Adds to changes the edits that upgrade the component: its object line in
// the form file (see upgradedObjectHeader) and its field declaration in the
// form's class declaration in the unit. The declaration is every line after
// the one that starts the class declaration, up to the first "end;" and
// before "implementation", that reads name ":" class ";" once its spaces and
// the "&" of escaped names ("&Qry: &TADOQuery;") are removed (compared
// without regard to case); the class after its ":" gives way to the target
// class, an "&" before it kept. The class's own line is found so too
// ("&TMainForm = class(TForm)"). The form file and, when it has lines, the unit get
// their entries (written as line lists) even when no declaration matches. In a
// binary form file the class name of the component's object is rewritten in
// the stream, every other byte kept, and the file is marked as a binary form
// so that its resource header's size follows the stream's new length.
void UpgradeComponent(TCompObj* component, ChangeSet& changes);

} // namespace engine
