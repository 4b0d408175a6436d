/*
 * Turns each step's statement of the units it needs into uses-clause edits. placeUnits reuses
 * edits a need already carries. Otherwise it asks unitReferenceEdit, retrying with a single-byte
 * code page when the answer is uncertain and the need allows it; only an Added outcome yields
 * edits. neededUnitEdits lets a reference need decide alone, or else joins every need's edits.
 * AddUnitReference meets the component need at once in a form's unit.
 */
#include "engine/changes/componentunits.h"

#include "engine/changes/changeset.h"
#include "engine/forms/formobj.h"

#include <algorithm>

namespace engine {

UnitNeed componentUnitNeed(const QList<QByteArray>& units) {
    UnitNeed need;
    need.step = EditStep::Component;
    need.kind = SourceKind::Unit;
    need.placement.clauseWithoutHeading = true;
    need.placement.units = units;
    need.singleByteWhenUncertain = true;
    return need;
}

std::vector<TextEdit> placeUnits(QByteArrayView bytes, const UnitNeed& need) {
    if (need.placed)
        return *need.placed;
    UnitReferenceEdit placed = unitReferenceEdit(bytes, need.kind, need.placement);
    // The retry keeps every other part of the placement and changes only the code page.
    if (placed.outcome == UnitReferenceEdit::Uncertain && need.singleByteWhenUncertain) {
        UnitPlacement singleByte = need.placement;
        singleByte.codePage = CodePage::SingleByte;
        placed = unitReferenceEdit(bytes, need.kind, singleByte);
    }
    if (placed.outcome != UnitReferenceEdit::Added)
        return {};
    return std::move(placed.edits);
}

std::vector<TextEdit> neededUnitEdits(QByteArrayView bytes, const std::vector<UnitNeed>& needs) {
    // The search runs from the end, so when several reference needs are listed the last one
    // decides.
    const auto references = std::find_if(needs.rbegin(), needs.rend(), [](const UnitNeed& n) {
        return n.step == EditStep::Reference;
    });
    if (references != needs.rend())
        return placeUnits(bytes, *references);
    std::vector<TextEdit> edits;
    for (const UnitNeed& need : needs) {
        std::vector<TextEdit> placed = placeUnits(bytes, need);
        edits.insert(edits.end(), std::make_move_iterator(placed.begin()),
                     std::make_move_iterator(placed.end()));
    }
    return edits;
}

void AddUnitReference(TFormObj* form, ChangeSet& changes, const QList<QByteArray>& units) {
    const TLineList& lines = form->UnitLines;
    if (lines.isEmpty())
        return;
    std::vector<TextEdit> edits = placeUnits(lines.bytes(), componentUnitNeed(units));
    if (edits.empty())
        return;
    // The entry is made only after edits exist, so a unit that needs nothing gets no entry.
    const size_t unit = changes.addFile(form->UnitFile, lines.bytes(), &form->UnitStamp, true);
    for (TextEdit& edit : edits)
        changes.addEdit(unit, std::move(edit), EditStep::UsesClause);
}

} // namespace engine
