#include "project/pipeline.h"

namespace project {

namespace {

// One step of the plan: adds to the plan, or checks it; false stops the run.
using StepFn = bool (*)(UpgradePlan& plan, const UpgradeInputs& inputs);

bool planComponents(UpgradePlan& plan, const UpgradeInputs& inputs) {
    plan = PlanUpgrade(inputs.selection, inputs.rules);
    return true;
}

bool addReferences(UpgradePlan& plan, const UpgradeInputs& inputs) {
    if (!inputs.allReferences)
        return true;
    if (inputs.files != nullptr)
        return AddAllReferences(plan, *inputs.files, inputs.map, inputs.codePage, inputs.rules,
                                inputs.searchProgress);
    return AddAllReferences(plan, inputs.folder, inputs.map, inputs.codePage, inputs.rules,
                            inputs.searchProgress);
}

bool planUsesClauses(UpgradePlan& plan, const UpgradeInputs& inputs) {
    PlanUsesClauses(plan, inputs.map, inputs.rules);
    return true;
}

bool readBack(UpgradePlan& plan, const UpgradeInputs& inputs) {
    CheckReadBack(plan, inputs.folder);
    return true;
}

struct Step {
    UpgradeStep name;
    StepFn run;
};

// The steps of every upgrade, in the order they run. A step that needs units
// in a file's uses clause states it (plan.unitNeeds) and comes before
// UsesClauses, which makes each file's uses-clause edits once from every
// step's needs and edits planned on it, the rule file's units dropped; the
// read-back checks the whole plan, so it comes last.
constexpr Step kUpgradeSteps[] = {
    {UpgradeStep::Components, planComponents},
    {UpgradeStep::References, addReferences},
    {UpgradeStep::UsesClauses, planUsesClauses},
    {UpgradeStep::ReadBack, readBack},
};

} // namespace

bool PlanUpgradeRun(UpgradePlan& plan, const UpgradeInputs& inputs) {
    for (const Step& step : kUpgradeSteps) {
        if (!step.run(plan, inputs))
            return false;
        if (inputs.stepDone && !inputs.stepDone(step.name))
            return false;
    }
    return true;
}

void WriteUpgradeRun(UpgradePlan& plan, const std::function<void(size_t group)>& written,
                     qsizetype batchFiles) {
    CheckNoOtherRun(plan);
    WriteUpgrade(plan, written, batchFiles);
}

} // namespace project
