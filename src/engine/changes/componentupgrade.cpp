#include "engine/changes/componentupgrade.h"

#include "engine/changes/changeset.h"
#include "engine/forms/formobj.h"
#include "engine/text/identifier.h"
#include "engine/text/textrules.h"

#include <stdexcept>

namespace engine {

QByteArray upgradedObjectHeader(const TCompObj& comp, QByteArrayView index) {
    QByteArray header = "object " + comp.ComponentName + ": " + comp.TargetClass;
    if (!index.isEmpty())
        header += ' ' + index.toByteArray();
    return header;
}

bool startsClassDeclaration(QByteArrayView spacesRemovedLine, QByteArrayView formClass) {
    const QByteArrayView t = spacesRemovedLine;
    if (!sameText(firstChars(t, formClass.size()), formClass))
        return false;
    // An empty class (a form whose first line names none) is on from line 0,
    // and declarations are looked for from line 1 to the first "end;".
    return formClass.isEmpty() || t.size() == formClass.size() ||
           !isIdentifierByte(t[formClass.size()]);
}

namespace {

// The offset in the file's bytes at which line index begins.
qsizetype lineOffset(const TLineList& lines, qsizetype index) {
    const qsizetype at = lines.offsetOf(index);
    if (at < 0)
        throw std::logic_error("a line edited in memory cannot be placed in the file");
    return at;
}

TextEdit formHeaderEdit(TFormObj& form, const TCompObj& comp) {
    const TextFormObject& object = form.TextTree().objects.at(size_t(comp.ObjectIndex));
    const QByteArrayView index = spanOf(form.FormLines.bytes(), object.indexFrom, object.indexTo);
    return {object.from, object.headerTo - object.from, upgradedObjectHeader(comp, index)};
}

// text without the "&" that escapes a name ("&Qry: &TADOQuery;" reads
// "Qry: TADOQuery;"); an "&" before anything but a name's first byte (a
// blank, a digit) stays.
QByteArray escapesRemoved(const QByteArray& text) {
    if (!text.contains('&'))
        return text;
    QByteArray plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : ' ';
        if (!beginsEscapedIdentifier(text[i], next))
            plain += text[i];
    }
    return plain;
}

// The class is replaced after the ":" of the declaration, so a component
// named after its class ('qryTADOQuery: TADOQuery;') keeps its name.
void addDeclarationEdits(const TFormObj& form, const TCompObj& comp, ChangeSet& changes,
                         size_t unit) {
    const QByteArray declaration = comp.ComponentName + ':' + comp.ComponentClass + ';';
    bool inClass = false;
    for (qsizetype i = 0; i < form.UnitLines.count(); ++i) {
        const QByteArray line = form.UnitLines.at(i);
        const QByteArray t = spacesRemoved(escapesRemoved(line));
        if (sameText(t, "implementation"))
            return;
        if (!inClass) {
            if (startsClassDeclaration(t, form.FormClass))
                inClass = true;
            continue;
        }
        if (sameText(t, "end;"))
            return;
        if (!sameText(t, declaration))
            continue;
        const qsizetype at = indexOfIgnoringCase(line, comp.ComponentClass, line.indexOf(':') + 1);
        if (at >= 0)
            changes.addEdit(unit, {lineOffset(form.UnitLines, i) + at, comp.ComponentClass.size(),
                                   comp.TargetClass});
    }
}

} // namespace

void UpgradeComponent(TCompObj* component, ChangeSet& changes) {
    TFormObj& form = *component->Form;
    if (form.Binary) {
        // Only the class's bytes in the stream change, its length byte
        // included; the header's size follows when the file is written.
        const size_t formFile =
            changes.addFile(form.FormFile, form.FormStamp.bytes, &form.FormStamp, false);
        changes.files()[formFile].binaryForm = true;
        changes.addEdit(formFile,
                        binaryClassEdit(form.Binary->objects.at(size_t(component->ObjectIndex)),
                                        component->TargetClass));
    } else {
        const size_t formFile =
            changes.addFile(form.FormFile, form.FormLines.bytes(), &form.FormStamp, true);
        changes.addEdit(formFile, formHeaderEdit(form, *component));
    }
    if (form.UnitLines.isEmpty())
        return;
    const size_t unit =
        changes.addFile(form.UnitFile, form.UnitLines.bytes(), &form.UnitStamp, true);
    addDeclarationEdits(form, *component, changes, unit);
}

} // namespace engine
