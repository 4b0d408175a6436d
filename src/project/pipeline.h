#pragma once

// The upgrade as every caller runs it (the command line's upgrade, its dry
// run, the window's upgrade button and its offer to migrate the references):
// the same inputs, the same steps in the same order, written in one place.

#include "engine/changes/rules.h"
#include "engine/changes/upgrademap.h"
#include "engine/disk/writer.h"
#include "engine/forms/formobj.h"
#include "engine/text/codepage.h"
#include "project/referencesearch.h"
#include "project/sources.h"
#include "project/upgrade.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace project {

// The steps of an upgrade's plan, in the order they run (kUpgradeSteps in
// pipeline.cpp holds the order; this names them for the callers).
enum class UpgradeStep {
    Components,  // each selected component and its form's unit (PlanUpgrade)
    References,  // every code reference below the folder, when asked (AddAllReferences)
    UsesClauses, // each file's uses clause, from every step's needs, with the rule
                 // file's units dropped (PlanUsesClauses)
    ReadBack,    // each new file read back before anything is written (CheckReadBack)
};

// What an upgrade is made from. The map and the rules are held as values
// (plain lists, shared until changed), so that a caller may pass
// engine::Rules() for no rules; none is left out by default.
struct UpgradeInputs {
    UpgradeInputs(std::vector<engine::TCompObj*> selection, QString folder, engine::TUpgradeMap map,
                  engine::Rules rules)
        : selection(std::move(selection)), folder(std::move(folder)), map(std::move(map)),
          rules(std::move(rules)) {}

    // The components to upgrade, in run order (the window's list from the
    // last row to the first).
    std::vector<engine::TCompObj*> selection;
    // The project folder: what the references are searched below and what
    // the files left are named relative to.
    QString folder;
    engine::TUpgradeMap map;
    engine::Rules rules;
    // Also rewrite every code reference to the map's classes below folder.
    bool allReferences = false;
    // The code page of the Pascal files the references are read in; Unknown
    // detects it.
    engine::CodePage codePage = engine::CodePage::Unknown;
    // The source files of the run, when the scan read the selection through
    // them: the reference search takes every file from them, reading none
    // again. Null: the search walks folder and reads its files itself.
    SourceStore* files = nullptr;
    // The reference search's progress; false stops the search, and the run.
    ReferenceProgressFn searchProgress;
    // Called after each step with the step done; false stops the run there.
    std::function<bool(UpgradeStep done)> stepDone;
};

// Plans the upgrade of inputs: runs each step of kUpgradeSteps on plan in
// turn, from an empty plan. The answer is false when searchProgress or
// stepDone stopped the run: then the plan is not whole and must not be
// written. Raises what the steps raise (FileCreateError for a file changed
// since the scan).
bool PlanUpgradeRun(UpgradePlan& plan, const UpgradeInputs& inputs);

// Writes a whole plan, with the project's run lock held: first stops when
// another run holds a folder the plan writes in (CheckNoOtherRun), then
// writes it group by group (WriteUpgrade, which calls written(group) once a
// group is on disk).
void WriteUpgradeRun(UpgradePlan& plan, const std::function<void(size_t group)>& written = {},
                     qsizetype batchFiles = engine::kBatchFiles);

} // namespace project
