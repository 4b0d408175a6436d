#include "ui/ProjectCommands.h"

#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h"
#include "project/pipeline.h"
#include "project/referencesearch.h"
#include "project/upgrade.h"

#include <QDir>
#include <QHash>
#include <QScopeGuard>

#include <new>

namespace ui {

using engine::TCompObj;
using engine::TFormObj;

namespace {

// Restores the windows when a command ends in a failure: the main window is
// enabled again and the status window hidden.
auto restoreOnFailure(ProjectView& view) {
    return qScopeGuard([&view] {
        view.setMainEnabled(true);
        view.hideStatus();
    });
}

} // namespace

void ScanProject(ProjectView& view, project::RuleSet& rules, project::FormRecords& records) {
    const std::optional<QString> chosen = view.browseForFolder(view.projectPath());
    if (!chosen)
        return;
    view.setProjectPath(*chosen);
    const QString folder = view.projectPath();
    if (!engine::isExistingFolder(folder))
        return;
    rules = project::LoadRules(folder);

    auto restore = restoreOnFailure(view);
    view.setMainEnabled(false);
    view.clearProject();
    view.setStatusText(texts::scanning);
    view.showStatus();
    view.addFormRow(texts::allForms, 0, nullptr);

    project::ScanCallbacks callbacks;
    callbacks.progress = [&view](const project::ScanProgress&) {
        view.yield();
        return true;
    };
    callbacks.kept = [&view](TFormObj& form) {
        view.addFormRow(displayText(form.FormClass), 1, &form);
    };
    project::PassedOverList passedOver;
    callbacks.passedOver = &passedOver;
    project::ScanFolder(folder, rules.map, records, callbacks);

    view.setMainEnabled(true);
    view.selectAllFormsRow();
    view.hideStatus();
    restore.dismiss();
    // The rule file shapes every list and upgrade that follows, so the
    // status bar names it for as long as the scan's lists stand.
    view.setStatusBarText(rules.path.isEmpty()
                              ? texts::noRuleFile
                              : texts::rulesUsed.arg(QDir::toNativeSeparators(rules.path))
                                    .arg(rules.map.count())
                                    .arg(rules.rules.propertyRuleCount())
                                    .arg(rules.rules.dropUnits.size()));
    // What the scan passed over, in a note after it.
    const QString skipped = passedOverText(passedOver);
    if (!skipped.isEmpty())
        view.showInformation(skipped, texts::note);
}

namespace {

// The units the rule file drops that the plan's files keep, each with its
// reason, after texts::unitsKept; empty when there are none.
QString keptUnitsText(const QString& folder, const project::UpgradePlan& plan) {
    if (plan.keptUnits.empty())
        return QString();
    QString text = u'\n' + texts::unitsKept;
    for (const project::UpgradePlan::KeptUnit& k : plan.keptUnits)
        text +=
            u'\n' +
            QDir::toNativeSeparators(engine::displayPath(project::relativePath(folder, k.path))) +
            QStringLiteral("：") + displayText(k.unit) + QStringLiteral("：") +
            leftReasonText(k.reason);
    return text;
}

// The files the plan leaves as they were, each with the reason; empty when
// there are none.
QString filesLeftText(const project::UpgradePlan& plan) {
    if (plan.unclear.empty())
        return QString();
    QString text = u'\n' + texts::filesLeft;
    for (const project::UpgradePlan::Unclear& u : plan.unclear)
        text += u'\n' + QDir::toNativeSeparators(engine::displayPath(u.path)) +
                QStringLiteral("：") + leftReasonText(u.reason);
    return text;
}

// The reference search's progress in the status window, yielding for each
// step; false, which stops the search, once the cancel button is clicked.
project::ReferenceProgressFn searchProgress(ProjectView& view) {
    return [&view](const project::ReferenceProgress& p) {
        view.setStatusText(p.filesTotal == 0
                               ? texts::searchingReferences.arg(p.entries)
                               : texts::readingReferences.arg(p.filesDone).arg(p.filesTotal));
        view.yield();
        return !view.cancelRequested();
    };
}

// The migration's stop after the reference search: a click on the cancel
// button while the edits were made after the search still counts, as nothing
// is written yet; from then on the cancel button goes, since the files are
// written next and a run stopped halfway would leave part of the project's
// code migrated.
std::function<bool(project::UpgradeStep)> stopAfterSearch(ProjectView& view) {
    return [&view](project::UpgradeStep done) {
        if (done != project::UpgradeStep::References)
            return true;
        view.yield();
        if (view.cancelRequested())
            return false;
        view.offerCancel(false);
        view.setStatusText(texts::migrating);
        view.yield();
        return true;
    };
}

// What a migration did, and what it left and why.
QString migratedText(const QString& folder, const project::UpgradePlan& plan,
                     const project::ReferenceSearch& found) {
    QString text = texts::migrated.arg(plan.references).arg(plan.referenceFiles);
    // Every certain reference is rewritten, those that misbehave at run time
    // too; the uncertain ones stay as they are.
    if (found.runTime > 0)
        text += u'\n' + texts::migratedRunTime.arg(found.runTime);
    if (found.uncertain > 0)
        text += u'\n' + texts::notMigratedUncertain.arg(found.uncertain);
    text += filesLeftText(plan);
    text += keptUnitsText(folder, plan);
    return text;
}

// Migrates every reference to the five classes below folder, as
// ado2bexarinth-cli upgrade -a does once the components are upgraded: the
// same pipeline (project::PlanUpgradeRun, with every component upgraded
// already) and the same writer, with the status window; then says what was
// migrated, and what was left and why.
void MigrateReferences(ProjectView& view, const project::RuleSet& rules, const QString& folder,
                       const project::ReferenceSearch& found) {
    auto restore = restoreOnFailure(view);
    view.setMainEnabled(false);
    view.setStatusText(texts::searchingReferences.arg(0));
    view.showStatus();
    view.offerCancel(true);
    view.yield();
    project::UpgradeInputs inputs({}, folder, rules.map, rules.rules);
    inputs.allReferences = true;
    inputs.searchProgress = searchProgress(view);
    inputs.stepDone = stopAfterSearch(view);
    project::UpgradePlan plan;
    if (!project::PlanUpgradeRun(plan, inputs)) {
        view.hideStatus();
        view.setMainEnabled(true);
        restore.dismiss();
        view.showInformation(texts::migrationCancelled, texts::note);
        return;
    }
    // Still under the lock RunUpgrade took.
    project::WriteUpgradeRun(plan, [&view](size_t) { view.yield(); });
    view.hideStatus();
    view.setMainEnabled(true);
    restore.dismiss();
    view.showInformation(migratedText(folder, plan, found), texts::note);
}

// After an upgrade: the references the project still holds, counted as
// ado2bexarinth-cli refs counts them, and the offer to migrate them once no
// component is left to upgrade (migrating the code of a component that stays
// ADO would break it). The search shows its progress in the status window
// and may be cancelled there. A file that cannot be read takes nothing from
// the upgrade just done: then, as after a cancelled search, nothing is shown.
void noteReferencesLeft(ProjectView& view, const project::RuleSet& rules,
                        const project::FormRecords& records) {
    const QString folder = view.scannedFolder();
    if (folder.isEmpty())
        return;
    project::ReferenceSearch left;
    {
        // The windows come back however the search ends.
        auto restore = restoreOnFailure(view);
        view.setMainEnabled(false);
        view.setStatusText(texts::searchingReferences.arg(0));
        view.showStatus();
        view.offerCancel(true);
        view.yield();
        try {
            left = project::FindReferences(folder, rules.map, {}, searchProgress(view));
        } catch (const engine::Failure&) {
            return;
        }
    }
    if (left.stopped || left.references == 0)
        return;
    QString text =
        texts::referencesLeft.arg(left.references).arg(left.filesWithReferences).arg(left.runTime);
    if (left.uncertain > 0)
        text += texts::uncertainLeft.arg(left.uncertain);
    text += texts::commandsForReferences;
    const qsizetype components = qsizetype(project::componentsToShow(records).size());
    if (components > 0) {
        view.showInformation(text + texts::componentsLeft.arg(components), texts::note);
        return;
    }
    if (view.askQuestion(text + texts::migrateNow, texts::note))
        MigrateReferences(view, rules, folder, left);
}

} // namespace

namespace {

// The ticked rows from the last to the first: the run's order; rowOf gets
// each one's row.
std::vector<TCompObj*> tickedComponents(const ProjectView& view,
                                        QHash<const TCompObj*, int>& rowOf) {
    std::vector<TCompObj*> selection;
    for (int r = view.componentRowCount() - 1; r >= 0; --r) {
        if (view.isComponentRowTicked(r)) {
            TCompObj* c = view.componentRowData(r);
            selection.push_back(c);
            rowOf.insert(c, r);
        }
    }
    return selection;
}

// Upgrades selection through the pipeline, as ado2bexarinth-cli upgrade does,
// naming each component in the status window as its form is written and
// adding its row to done. The answer is what the run left: the files and the
// units kept, with their reasons.
QString upgradeComponents(ProjectView& view, const project::RuleSet& rules,
                          std::vector<TCompObj*> selection,
                          const QHash<const TCompObj*, int>& rowOf, std::vector<int>& done) {
    const project::UpgradeInputs inputs(std::move(selection), view.scannedFolder(), rules.map,
                                        rules.rules);
    project::UpgradePlan plan;
    project::PlanUpgradeRun(plan, inputs);
    const QString kept = filesLeftText(plan) + keptUnitsText(view.scannedFolder(), plan);
    project::WriteUpgradeRun(plan, [&](size_t group) {
        for (const TCompObj* c : plan.components[group]) {
            view.setStatusText(texts::upgradingComponent.arg(displayText(c->Form->FormClass),
                                                             displayText(c->ComponentName)));
            view.yield();
            done.push_back(rowOf.value(c));
        }
    });
    return kept;
}

} // namespace

void RunUpgrade(ProjectView& view, const project::RuleSet& rules,
                const project::FormRecords& records) {
    if (view.componentRowCount() == 0)
        return;
    QHash<const TCompObj*, int> rowOf;
    std::vector<TCompObj*> selection = tickedComponents(view, rowOf);
    if (selection.empty()) {
        view.showInformation(texts::chooseComponents, texts::note);
        return;
    }

    // One run at a time writes a project, this window's or another program's.
    engine::RunLock lock;
    if (!view.scannedFolder().isEmpty())
        lock = project::LockProject(view.scannedFolder());

    // The main window stays disabled for the run, so nothing can touch the
    // rows and records while the run yields.
    auto restore = restoreOnFailure(view);
    view.setMainEnabled(false);
    view.setStatusText(texts::upgrading);
    view.showStatus();

    // A form's rows leave the list once its files are written, all in one go
    // when the run ends, whether it succeeds or not: after a failure the list
    // shows exactly the components whose files were not written. Until then
    // the rows of the records already released stay in the disabled window,
    // where nothing reads a row's record.
    std::vector<int> done;
    QString kept;
    {
        auto deleteDone = qScopeGuard([&] { view.deleteComponentRows(done); });
        kept = upgradeComponents(view, rules, std::move(selection), rowOf, done);
    }

    view.hideStatus();
    view.setMainEnabled(true);
    restore.dismiss();
    view.showInformation(texts::finished + kept, texts::note);
    noteReferencesLeft(view, rules, records);
}

namespace {

// A system's reason as part of a sentence: without the full stop it may end in.
QString reasonInSentence(QString reason) {
    while (reason.endsWith(u'.') || reason.endsWith(u'。') || reason.endsWith(u' '))
        reason.chop(1);
    return reason;
}

QString reasonText(const engine::FileFailure& f) {
    switch (f.reason()) {
    case engine::FailureReason::System:
        break;
    case engine::FailureReason::ChangedOnDisk:
        return texts::changedOnDisk;
    case engine::FailureReason::ReadOnly:
        return texts::readOnly;
    case engine::FailureReason::NulByte:
        return texts::nulByte;
    case engine::FailureReason::NameNotUtf8:
        return texts::nameNotUtf8;
    case engine::FailureReason::NotRegularFile:
        return texts::notRegularFile;
    }
    return reasonInSentence(f.systemReason());
}

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(engine::displayPath(path));
}

} // namespace

QString passedOverText(const project::PassedOverList& passedOver) {
    if (passedOver.empty())
        return QString();
    QString text = texts::passedOver;
    for (const project::PassedOver& item : passedOver) {
        const QString path = item.path.isEmpty() ? texts::projectFolder : shownPath(item.path);
        switch (item.kind) {
        case project::PassedOver::FolderNotListed:
            text += u'\n' + texts::folderNotListed.arg(path, reasonInSentence(item.reason));
            break;
        case project::PassedOver::FileNotRead: {
            const engine::FileOpenError failure =
                item.failure == engine::FailureReason::System
                    ? engine::FileOpenError(item.path, item.reason)
                    : engine::FileOpenError(item.path, item.failure);
            text += u'\n' + texts::fileNotRead.arg(path, reasonText(failure));
            break;
        }
        case project::PassedOver::FormNotUnderstood:
            text += u'\n' + texts::formNotUnderstood.arg(path, reasonInSentence(item.reason));
            break;
        }
    }
    return text;
}

QString failureReport(const std::exception& failure) {
    if (const auto* f = dynamic_cast<const engine::FileFailure*>(&failure)) {
        const QString& text =
            f->operation() == engine::FileFailure::Open ? texts::cannotOpen : texts::cannotWrite;
        return text.arg(shownPath(f->path()), reasonText(*f));
    }
    if (const auto* busy = dynamic_cast<const project::ProjectBusyError*>(&failure)) {
        return texts::projectBusy.arg(shownPath(busy->folder()), busy->holder().program)
            .arg(busy->holder().pid)
            .arg(busy->holder().host);
    }
    if (const auto* rule = dynamic_cast<const project::RuleFileError*>(&failure))
        return texts::ruleFileFault.arg(reasonInSentence(rule->message()));
    if (const auto* index = dynamic_cast<const engine::ListIndexError*>(&failure))
        return texts::listIndex.arg(index->index());
    if (const auto* other = dynamic_cast<const engine::Failure*>(&failure))
        return texts::failedBecause.arg(reasonInSentence(other->message()));
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return texts::outOfMemory;
    return texts::failedBecause.arg(reasonInSentence(QString::fromLocal8Bit(failure.what())));
}

bool RunCommand(ProjectView& view, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        view.showError(failureReport(e));
    } catch (...) {
        view.showError(texts::failedUnknown);
    }
    return false;
}

QString leftReasonText(const engine::LeftReason& reason) {
    using Kind = engine::LeftReason::Kind;
    const QString name = displayText(reason.name);
    switch (reason.kind) {
    case Kind::None:
        break;
    case Kind::IncludeHoldsReferences:
        return texts::leftIncludeHoldsReferences.arg(name);
    case Kind::FragmentHoldsReferences:
        return texts::leftFragmentHoldsReferences.arg(name);
    case Kind::IncludedFromNowhere:
        return texts::leftIncludedFromNowhere.arg(name);
    case Kind::IncludedInUsesClause:
        return texts::leftIncludedInUsesClause.arg(name);
    case Kind::IncluderTakesNoUnit:
        return texts::leftIncluderTakesNoUnit.arg(name);
    case Kind::NoUsesClause:
        return texts::leftNoUsesClause.arg(name);
    case Kind::UsesClauseUncertain:
        return texts::leftUsesClauseUncertain;
    case Kind::UsesClauseFromInclude:
        return texts::leftUsesClauseFromInclude;
    case Kind::UnitOnlyConditional:
        return texts::leftUnitOnlyConditional.arg(name);
    case Kind::UnitHidesOwnClass:
        return texts::leftUnitHidesOwnClass.arg(name);
    case Kind::OverloadsCollide:
        return texts::leftOverloadsCollide;
    case Kind::FormNotNamedDfm:
        return texts::leftFormNotNamedDfm;
    case Kind::BinaryFormNotRead:
        return texts::leftBinaryFormNotRead;
    case Kind::TextFormNotRead:
        return texts::leftTextFormNotRead;
    case Kind::FormOfUnitNotRead:
        return texts::leftFormOfUnitNotRead;
    case Kind::EditsOverlap:
        return texts::leftEditsOverlap;
    case Kind::ReferencesMeetComponents:
        return texts::leftReferencesMeetComponents;
    case Kind::NotReadBack:
        return texts::leftNotReadBack;
    case Kind::StillNamed:
        return texts::leftStillNamed.arg(name);
    case Kind::ConditionalInClause:
        return texts::leftConditionalInClause;
    }
    return QString();
}

QString componentCaption(const TCompObj& component) {
    return displayText(component.ComponentName) + u'(' + displayText(component.Form->FormClass) +
           u')';
}

} // namespace ui
