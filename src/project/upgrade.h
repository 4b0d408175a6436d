#pragma once

// The upgrade without a window: a selection of components turned into a
// change set, and the change set written. Each function here is one step;
// project/pipeline.h runs them in their order for every caller.

#include "engine/changes/changeset.h"
#include "engine/changes/componentunits.h"
#include "engine/changes/leftreason.h"
#include "engine/changes/rules.h"
#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h"
#include "engine/disk/writer.h"
#include "engine/forms/formobj.h"
#include "engine/text/codepage.h"
#include "project/passedover.h"
#include "project/referencesearch.h"

#include <QHash>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace project {

class SourceStore;

// Raised when a live run holds the lock of the project folder, or of a
// folder above it: folder is the folder locked, holder the run holding it.
class ProjectBusyError : public engine::Failure {
public:
    ProjectBusyError(const QString& folder, const engine::LockHolder& holder);
    const QString& folder() const { return m_folder; }
    const engine::LockHolder& holder() const { return m_holder; }

private:
    QString m_folder;
    engine::LockHolder m_holder;
};

// Takes the run lock of the project folder, held until the lock is released
// or the process ends: one run at a time writes a project. Raises
// ProjectBusyError when another live run holds it or the lock of a folder
// above it (a run over a larger project that holds this one), and
// FileCreateError when the lock file cannot be made. A run over a folder
// below it shows only in what the run is to write: see CheckNoOtherRun.
engine::RunLock LockProject(const QString& folder);

// What an upgrade will write, and which components each group of it does.
struct UpgradePlan {
    engine::ChangeSet changes;
    // Per group of the change set: its forms and the components it upgrades,
    // in run order.
    std::vector<std::vector<engine::TFormObj*>> forms;
    std::vector<std::vector<engine::TCompObj*>> components;
    // What AddAllReferences read for the files it added, which their entries'
    // stamps point at.
    std::deque<engine::FileStamp> stamps;
    // The code references rewritten, and in how many files.
    qsizetype references = 0;
    qsizetype referenceFiles = 0;
    // The files whose references AddAllReferences left as they are, because
    // their sound migration is not plain (relative to the folder, in path
    // order), each with the reason.
    struct Unclear {
        QString path;
        engine::LeftReason reason;
    };
    std::vector<Unclear> unclear;
    // The files where AddAllReferences left uncertain references (relative
    // to the folder, in path order), and how many.
    struct Uncertain {
        QString path;
        qsizetype references = 0;
    };
    std::vector<Uncertain> uncertain;
    // What the reference search of AddAllReferences passed over: folders it
    // could not list and files it could not read, left as they are.
    PassedOverList passedOver;
    // What each step needs of the uses clauses of the files it changes, by
    // the file's entry in changes, in the order the steps stated it:
    // PlanUsesClauses makes each file's uses-clause edits from them once.
    QHash<size_t, std::vector<engine::UnitNeed>> unitNeeds;
    // The units that PlanUsesClauses left in a file that names them (full path),
    // each with what keeps it; conditional when a conditional directive
    // holds it rather than the code needing it.
    struct KeptUnit {
        QString path;
        QByteArray unit;
        engine::LeftReason reason;
        // Kept because a conditional directive holds it, not because the
        // code needs it.
        bool conditional = false;
    };
    std::vector<KeptUnit> keptUnits;
    // The project's files (full paths) that each Pascal file's include
    // directives name, as AddAllReferences found them: PlanUsesClauses reads their
    // text as part of the file's code.
    QHash<QString, QStringList> includedFiles;
    // The code page the Pascal files were read in, as the reference search
    // decided it (ReferenceSearch).
    engine::CodePage codePage = engine::CodePage::Unknown;
    QByteArray detectedCharset;
    qsizetype decidedFiles = 0;
};

// Builds the change set that upgrades the components of selection, given in
// run order (the window's list from the last row to the first): each
// component's object line and field declaration, the property rules of its
// class (engine/formproperties.h), and, as a need of each unit touched
// (plan.unitNeeds, met by PlanUsesClauses), the units of the classes its
// components become (BexarinthUnit). Each form is one group, written all or none, in the order
// of its first component; forms that share a file (two forms beside one unit on a case-sensitive
// file system) are one group, their edits merged into that file's one entry. Raises FileCreateError
// when two readings of a shared file differ.
UpgradePlan PlanUpgrade(const std::vector<engine::TCompObj*>& selection,
                        const engine::Rules& rules);

// Adds to the plan every code reference to the map's classes below folder
// (project::FindReferences: the Pascal files, and the form files' "inherited"
// and "inline" lines), each rewritten to its target class, with BexarinthUnit
// needed in each Pascal file that gets a rewritten reference (before a unit
// that declares a class of one of the five names, when the file uses one;
// plan.unitNeeds, met by PlanUsesClauses). A file the plan already writes (a
// form's unit) takes the edits into its entry and keeps its group, and its
// need of BexarinthUnit stands for the component step's; any other file is a
// group of its own, after the forms, and only the edited bytes change in it.
// Uncertain references and strings (see engine/references.h) are left as they
// are. The form files' "inherited" and "inline" components of a class with
// property rules get them too. An include file or a fragment is rewritten
// with the files that include it (resolved beside them, then in the folders
// the .dpr files and their .dproj files name), each of which gets the units
// its references need as if they stood at the directive; they are one group,
// joined to a form's group when one of them is a form's unit. A file whose
// sound migration is not plain (an include file that no file includes, or
// includes inside a uses clause, or includes and cannot take the units; the
// unit has no place in its uses clause, two overloads would become one, a
// form beside it is not read by the scan) is left whole and listed in
// plan.unclear: no file gets rewritten references without BexarinthUnit. The files are read in
// codePage, detected when Unknown (see ReferenceSearchOptions). A folder that cannot be listed and
// a file that cannot be read go to plan.passedOver, the files with uncertain references to
// plan.uncertain. progress goes to the search (FindReferences); when it stops the search, the
// answer is false and the plan is left as it was: a plan with only part of the project's references
// must not be written. Raises FileCreateError for a file that changed
// between the scan and this reading.
bool AddAllReferences(UpgradePlan& plan, const QString& folder, const engine::TUpgradeMap& map,
                      engine::CodePage codePage, const engine::Rules& rules,
                      const ReferenceProgressFn& progress = {});
// The same over the files of a run (FindReferences over files): a file the
// scan read through files is not read again, and the plan's entry for it
// was made from the very bytes the search reads.
bool AddAllReferences(UpgradePlan& plan, SourceStore& files, const engine::TUpgradeMap& map,
                      engine::CodePage codePage, const engine::Rules& rules,
                      const ReferenceProgressFn& progress = {});

// The uses-clause step, after every step that states needs: makes the
// uses-clause edits of every file the plan writes once, from every step's
// needs of it (plan.unitNeeds, engine::neededUnitEdits), tagged
// engine::EditStep::UsesClause, and takes rules.dropUnits out of the uses
// clauses of every Pascal file where the file as the plan leaves it needs
// them no more (engine::unitDropEdits, decided on the file as read and the
// edits planned on it, its own units put in among them); each one a file
// keeps goes to plan.keptUnits. The drop's edits are tagged
// engine::EditStep::UnitDrop; where one meets units put in, the two are made
// as one. The needs, met, are taken out of the plan.
void PlanUsesClauses(UpgradePlan& plan, const engine::TUpgradeMap& map, const engine::Rules& rules);

// Checks every file the plan writes by reading its new bytes back (see
// engine/readback.h): a form file must read as its old tree with exactly the
// planned changes, a Pascal file as its old tokens with the edits' tokens in
// place. A group with a file that fails is taken out of the plan, nothing of
// it written, and the file goes to plan.unclear (relative to folder) with the
// reason. Called once the plan is whole (the pipeline's last step).
void CheckReadBack(UpgradePlan& plan, const QString& folder);

// Raises ProjectBusyError, naming the folder, when a live run of another
// process holds the lock of a folder the plan writes in, or of a folder
// above one: a run over a part of the project (P/Sub while this run holds
// P), or over a larger one that began after this run's lock was taken.
// Called with the project's lock held, after the plan is made and before
// anything of it is written, so that two runs that overlap either way
// never both write.
void CheckNoOtherRun(const UpgradePlan& plan);

// Writes the plan (engine::writeChanges). Once a group is on disk, its
// entries let go of the bytes they were made against, its forms' line lists
// are read anew from the bytes written, written(group) is called
// while its component records still live, and then they are taken out of
// their forms and released. A failure raises as writeChanges does; groups
// written before it are done in full. A plan whose unit needs are not met
// (PlanUsesClauses not run after the steps that state them) raises
// std::logic_error and nothing is written.
void WriteUpgrade(UpgradePlan& plan, const std::function<void(size_t group)>& written = {},
                  qsizetype batchFiles = engine::kBatchFiles);

} // namespace project
