#pragma once

namespace engine {

class TCompObj;

// Rewrites, in memory, the component's object line in the form file and its
// field declaration in the form's class declaration in the unit, and marks
// the form modified.
void UpgradeComponent(TCompObj* component);

} // namespace engine
