#include "engine/rewrite.h"

#include "engine/formobj.h"
#include "engine/textrules.h"

namespace engine {

QByteArray upgradedObjectLine(QByteArrayView oldLine, const TCompObj& comp) {
    const qsizetype p = oldLine.indexOf("object");
    QByteArray line(p > 0 ? p : 0, ' ');
    line += "object " + comp.ComponentName + ": " + comp.TargetClass;
    const qsizetype colon = oldLine.indexOf(':');
    const qsizetype index = colon < 0 ? -1 : oldLine.indexOf('[', colon);
    if (index >= 0)
        line += ' ' + oldLine.sliced(index).toByteArray();
    return line;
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

static void upgradeFormLine(TFormObj& form, const TCompObj& comp) {
    form.FormLines.set(comp.LineIndex, upgradedObjectLine(form.FormLines.at(comp.LineIndex), comp));
}

// The class is replaced after the ":" of the declaration, so a component
// named after its class ('qryTADOQuery: TADOQuery;') keeps its name.
static QByteArray replaceDeclaredClass(const QByteArray& line, const TCompObj& comp) {
    const qsizetype colon = line.indexOf(':');
    const qsizetype at = indexOfIgnoringCase(line, comp.ComponentClass, colon + 1);
    if (at < 0)
        return line;
    QByteArray out = line;
    out.replace(at, comp.ComponentClass.size(), comp.TargetClass);
    return out;
}

static void upgradeDeclaration(TFormObj& form, const TCompObj& comp) {
    const QByteArray declaration = comp.ComponentName + ':' + comp.ComponentClass + ';';
    bool inClass = false;
    for (qsizetype i = 0; i < form.UnitLines.count(); ++i) {
        const QByteArray& line = form.UnitLines.at(i);
        const QByteArray t = spacesRemoved(line);
        if (sameText(t, "implementation"))
            return;
        if (!inClass) {
            if (startsClassDeclaration(t, form.FormClass))
                inClass = true;
            continue;
        }
        if (sameText(t, "end;"))
            return;
        if (sameText(t, declaration))
            form.UnitLines.set(i, replaceDeclaredClass(line, comp));
    }
}

void UpgradeComponent(TCompObj* component) {
    TFormObj& form = *component->Form;
    upgradeFormLine(form, *component);
    upgradeDeclaration(form, *component);
    form.Modified = true;
}

} // namespace engine
