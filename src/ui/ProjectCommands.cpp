#include "ui/ProjectCommands.h"

#include "engine/failure.h"
#include "engine/fileaccess.h"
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
    project::ScanFolder(folder, rules.map, records, callbacks);

    view.setMainEnabled(true);
    view.selectAllFormsRow();
    view.hideStatus();
    restore.dismiss();
    if (!rules.path.isEmpty())
        view.showInformation(texts::rulesUsed.arg(QDir::toNativeSeparators(rules.path))
                                 .arg(rules.map.count())
                                 .arg(rules.rules.propertyRuleCount())
                                 .arg(rules.rules.dropUnits.size()),
                             texts::note);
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
            QStringLiteral("：") + QString::fromLatin1(k.unit + ": " + k.reason);
    return text;
}

// Migrates every reference to the five classes below folder, as
// ado2bexarinth-cli upgrade -a does once the components are upgraded: the
// same core (project::AddAllReferences) and the same writer, with the status
// window; then says what was migrated, and what was left and why.
void MigrateReferences(ProjectView& view, const project::RuleSet& rules, const QString& folder,
                       const project::ReferenceSearch& found) {
    auto restore = restoreOnFailure(view);
    view.setMainEnabled(false);
    view.setStatusText(texts::migrating);
    view.showStatus();
    view.yield();
    project::UpgradePlan plan = project::PlanUpgrade({}, rules.rules);
    project::AddAllReferences(plan, folder, rules.map, engine::CodePage::Unknown, rules.rules);
    project::DropUnits(plan, rules.map, rules.rules);
    // Still under the lock RunUpgrade took.
    project::CheckNoOtherRun(plan);
    project::WriteUpgrade(plan, [&view](size_t) { view.yield(); });
    view.hideStatus();
    view.setMainEnabled(true);
    restore.dismiss();

    QString text = texts::migrated.arg(plan.references).arg(plan.referenceFiles);
    // Every certain reference is rewritten, those that misbehave at run time
    // too; the uncertain ones stay as they are.
    if (found.runTime > 0)
        text += u'\n' + texts::migratedRunTime.arg(found.runTime);
    if (found.uncertain > 0)
        text += u'\n' + texts::notMigratedUncertain.arg(found.uncertain);
    if (!plan.unclear.empty()) {
        text += u'\n' + texts::filesLeft;
        for (const project::UpgradePlan::Unclear& u : plan.unclear)
            text += u'\n' + QDir::toNativeSeparators(engine::displayPath(u.path)) +
                    QStringLiteral("：") + QString::fromLatin1(u.reason);
    }
    text += keptUnitsText(folder, plan);
    view.showInformation(text, texts::note);
}

// After an upgrade: the references the project still holds, counted as
// ado2bexarinth-cli refs counts them, and the offer to migrate them once no
// component is left to upgrade (migrating the code of a component that stays
// ADO would break it). A file that cannot be read takes nothing from the
// upgrade just done: then nothing is shown.
void noteReferencesLeft(ProjectView& view, const project::RuleSet& rules,
                        const project::FormRecords& records) {
    const QString folder = view.scannedFolder();
    if (folder.isEmpty())
        return;
    project::ReferenceSearch left;
    try {
        left = project::FindReferences(folder, rules.map);
    } catch (const engine::Failure&) {
        return;
    }
    if (left.references == 0)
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

void RunUpgrade(ProjectView& view, const project::RuleSet& rules,
                const project::FormRecords& records) {
    const int rows = view.componentRowCount();
    if (rows == 0)
        return;
    // The ticked rows from the last to the first: the run's order.
    std::vector<TCompObj*> selection;
    QHash<const TCompObj*, int> rowOf;
    for (int r = rows - 1; r >= 0; --r) {
        if (view.isComponentRowTicked(r)) {
            TCompObj* c = view.componentRowData(r);
            selection.push_back(c);
            rowOf.insert(c, r);
        }
    }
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
        project::UpgradePlan plan = project::PlanUpgrade(selection, rules.rules);
        project::DropUnits(plan, rules.map, rules.rules);
        kept = keptUnitsText(view.scannedFolder(), plan);
        project::CheckNoOtherRun(plan);
        project::WriteUpgrade(plan, [&](size_t group) {
            for (const TCompObj* c : plan.components[group]) {
                view.setStatusText(texts::upgradingComponent.arg(displayText(c->Form->FormClass),
                                                                 displayText(c->ComponentName)));
                view.yield();
                done.push_back(rowOf.value(c));
            }
        });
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

QString componentCaption(const TCompObj& component) {
    return displayText(component.ComponentName) + u'(' + displayText(component.Form->FormClass) +
           u')';
}

} // namespace ui
