#include "ui/ProjectCommands.h"

#include "engine/failure.h"
#include "engine/fileaccess.h"
#include "project/referencesearch.h"
#include "project/upgrade.h"

#include <QHash>
#include <QScopeGuard>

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

void ScanProject(ProjectView& view, const engine::TUpgradeMap& map, project::FormRecords& records) {
    const std::optional<QString> chosen = view.browseForFolder(view.projectPath());
    if (!chosen)
        return;
    view.setProjectPath(*chosen);
    const QString folder = view.projectPath();
    if (!engine::isExistingFolder(folder))
        return;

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
    project::ScanFolder(folder, map, records, callbacks);

    view.setMainEnabled(true);
    view.selectAllFormsRow();
    view.hideStatus();
    restore.dismiss();
}

namespace {

// Tells, after an upgrade, how many references to the five classes the
// project's Pascal files still hold. Only those files are read, and a file
// that cannot be read takes nothing from the upgrade just done: then the box
// is not shown.
void noteReferencesLeft(ProjectView& view, const engine::TUpgradeMap& map) {
    if (view.scannedFolder().isEmpty())
        return;
    project::ReferenceSearchOptions options;
    options.formFiles = false;
    project::ReferenceSearch left;
    try {
        left = project::FindReferences(view.scannedFolder(), map, options);
    } catch (const engine::Failure&) {
        return;
    }
    if (left.references > 0)
        view.showInformation(
            texts::referencesLeft.arg(left.references).arg(left.filesWithReferences), texts::note);
}

} // namespace

void RunUpgrade(ProjectView& view, const engine::TUpgradeMap& map) {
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
    {
        auto deleteDone = qScopeGuard([&] { view.deleteComponentRows(done); });
        project::UpgradePlan plan = project::PlanUpgrade(selection);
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
    view.showInformation(texts::finished, texts::note);
    noteReferencesLeft(view, map);
}

bool RunCommand(ProjectView& view, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const engine::Failure& e) {
        view.showError(engine::errorReportText(e.message()));
    } catch (const std::exception& e) {
        view.showError(engine::errorReportText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        view.showError(QStringLiteral("The command failed for an unknown reason."));
    }
    return false;
}

QString componentCaption(const TCompObj& component) {
    return displayText(component.ComponentName) + u'(' + displayText(component.Form->FormClass) +
           u')';
}

} // namespace ui
