#pragma once

// The upgrade without a window: a selection of components turned into a
// change set, and the change set written.

#include "engine/changeset.h"
#include "engine/formobj.h"
#include "engine/writer.h"

#include <functional>
#include <vector>

namespace project {

// What an upgrade will write, and which components each group of it does.
struct UpgradePlan {
    engine::ChangeSet changes;
    // Per group of the change set: its forms and the components it upgrades,
    // in run order.
    std::vector<std::vector<engine::TFormObj*>> forms;
    std::vector<std::vector<engine::TCompObj*>> components;
};

// Builds the change set that upgrades the components of selection, given in
// run order (the window's list from the last row to the first): each
// component's object line and field declaration, and BexarinthUnit in each
// unit touched. Each form is one group, written all or none, in the order of
// its first component; forms that share a file (two forms beside one unit
// on a case-sensitive file system) are one group, their edits merged into
// that file's one entry. Raises FileCreateError when two readings of a
// shared file differ.
UpgradePlan PlanUpgrade(const std::vector<engine::TCompObj*>& selection);

// Writes the plan (engine::writeChanges). Once a group is on disk, its forms'
// line lists are read anew from the bytes written, written(group) is called
// while its component records still live, and then they are taken out of
// their forms and released. A failure raises as writeChanges does; groups
// written before it are done in full.
void WriteUpgrade(UpgradePlan& plan, const std::function<void(size_t group)>& written = {},
                  qsizetype batchFiles = engine::kBatchFiles);

} // namespace project
