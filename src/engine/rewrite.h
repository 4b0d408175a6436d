#pragma once

namespace engine {

class ChangeSet;
class TCompObj;

// Adds to changes the edits that upgrade the component: its object line in
// the form file and its field declaration in the form's class declaration in
// the unit. The form file and, when it has lines, the unit get their entries
// (written as line lists) even when no declaration matches.
void UpgradeComponent(TCompObj* component, ChangeSet& changes);

} // namespace engine
