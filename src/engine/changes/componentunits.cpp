#include "engine/changes/componentunits.h"

#include "engine/changes/changeset.h"
#include "engine/forms/formobj.h"
#include "engine/pascal/usesclause.h"

namespace engine {

void AddUnitReference(TFormObj* form, ChangeSet& changes, const QList<QByteArray>& units) {
    const TLineList& lines = form->UnitLines;
    if (lines.isEmpty())
        return;
    UnitPlacement placement;
    placement.clauseWithoutHeading = true;
    placement.units = units;
    UnitReferenceEdit placed = unitReferenceEdit(lines.bytes(), SourceKind::Unit, placement);
    if (placed.outcome == UnitReferenceEdit::Uncertain) {
        // The component upgrade has rewritten the fields already: the unit
        // goes where a reading one byte at a time puts it, as it always has.
        placement.codePage = CodePage::SingleByte;
        placed = unitReferenceEdit(lines.bytes(), SourceKind::Unit, placement);
    }
    if (placed.outcome != UnitReferenceEdit::Added)
        return;
    const size_t unit = changes.addFile(form->UnitFile, lines.bytes(), &form->UnitStamp, true);
    for (TextEdit& edit : placed.edits)
        changes.addEdit(unit, std::move(edit), EditStep::UsesClause);
}

} // namespace engine
