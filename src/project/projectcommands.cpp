/*
 * Runs the window's project commands: the scan that picks a folder and loads the forms holding
 * components of the map, and the upgrade of the ticked component rows. Both disable the main
 * window and show the status window while they work, and a RestoreOnFailure guard undoes that if
 * they end in an exception. RunCommand wraps a command so any failure becomes an error report.
 * Helpers pick the components shown for a forms-list row and turn paths and 8-bit names into
 * display text.
 */
#include "project/projectcommands.h"

#include "engine/failure.h"
#include "engine/fileaccess.h"
#include "engine/formobj.h"
#include "engine/rewrite.h"
#include "engine/saving.h"
#include "project/formsearch.h"

#include <QDir>
#include <QStringDecoder>

namespace project {

using engine::TCompObj;
using engine::TFormObj;

namespace {

// Restores the windows when a command ends in a failure: the main window is
// enabled again and the status window hidden.
class RestoreOnFailure {
public:
    // Armed from construction; the destructor re-enables the main window and hides the status
    // window unless disarm was called, so a command that throws part-way leaves the window usable.
    explicit RestoreOnFailure(ProjectView& view) : m_view(view) {}
    ~RestoreOnFailure() {
        if (m_armed) {
            m_view.setMainEnabled(true);
            m_view.hideStatus();
        }
    }
    void disarm() { m_armed = false; }

private:
    ProjectView& m_view;
    bool m_armed = true;
};

} // namespace

void ScanProject(ProjectView& view, const engine::TUpgradeMap& map, FormRecords& records) {
    const std::optional<QString> chosen = view.browseForFolder(view.projectPath());
    // A cancelled folder choice returns before anything in the view changes.
    if (!chosen)
        return;
    view.setProjectPath(*chosen);
    const QString folder = view.projectPath();
    // The chosen path is kept even when it is not an existing folder; the old list is then left as
    // it was.
    if (!engine::isExistingFolder(folder))
        return;

    RestoreOnFailure restore(view);
    view.setMainEnabled(false);
    view.clearProject();
    view.setStatusText(texts::scanning);
    view.showStatus();
    // The row with a null form stands for every record: componentsToShow lists all forms for it.
    view.addFormRow(texts::allForms, 0, nullptr);

    QStringList paths;
    FindFormFiles(folder, paths, [&view] { view.yield(); });
    for (const QString& path : paths) {
        auto form = std::make_unique<TFormObj>();
        form->FormFile = folder + QDir::separator() + path;
        form->LoadFiles();
        // Only forms that hold components of the map are kept; any other is freed when form leaves
        // scope at the end of the iteration.
        if (form->FindComponents(map)) {
            view.addFormRow(displayText(form->FormClass), 1, form.get());
            records.push_back(std::move(form));
        }
        view.yield();
    }
    paths.clear();
    view.setMainEnabled(true);
    view.selectAllFormsRow();
    view.hideStatus();
    // Reached only when the scan completes, so the guard restores nothing.
    restore.disarm();
}

void RunUpgrade(ProjectView& view, const SaveFormFn& save) {
    const int rows = view.componentRowCount();
    if (rows == 0)
        return;
    int ticked = 0;
    // Counts ticked rows only to tell the user when none is chosen.
    for (int r = 0; r < rows; ++r)
        ticked += view.isComponentRowTicked(r) ? 1 : 0;
    if (ticked == 0) {
        view.showInformation(texts::chooseComponents, texts::note);
        return;
    }

    // The main window stays disabled for the run, so nothing can touch the
    // rows and records while the run yields.
    RestoreOnFailure restore(view);
    view.setMainEnabled(false);
    view.setStatusText(texts::upgrading);
    view.showStatus();

    // The rows of the form in hand leave the list, and their records the
    // form, only once the form has been written: after a failed write the
    // list still shows every component whose files were not written, and a
    // second run writes them.
    TFormObj* current = nullptr;
    std::vector<std::pair<int, TCompObj*>> pending;
    // Saves the form in hand when the upgrade changed it, then drops its done rows. The pending
    // rows were collected from the bottom up, so deleting each leaves the indexes of the rows
    // still to be deleted valid.
    auto finishForm = [&] {
        if (current != nullptr && current->Modified)
            save ? save(current) : engine::SaveForm(current);
        for (const auto& [row, component] : pending) {
            TFormObj::RemoveComponent(component).reset();
            view.deleteComponentRow(row);
        }
        pending.clear();
    };
    for (int r = rows - 1; r >= 0; --r) {
        if (!view.isComponentRowTicked(r))
            continue;
        TCompObj* c = view.componentRowData(r);
        view.setStatusText(texts::upgradingComponent.arg(displayText(c->Form->FormClass),
                                                         displayText(c->ComponentName)));
        view.yield();
        engine::UpgradeComponent(c);
        // A form is finished when the run reaches a component of a different form; ticked rows of
        // one form separated by another form's rows finish it more than once.
        if (c->Form != current) {
            finishForm();
            current = c->Form;
        }
        pending.emplace_back(r, c);
    }
    // Finishes the last form, which the loop never reaches a different form for.
    finishForm();

    view.hideStatus();
    view.setMainEnabled(true);
    restore.disarm();
    view.showInformation(texts::finished, texts::note);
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

std::vector<TCompObj*> componentsToShow(const FormRecords& records, const TFormObj* form) {
    std::vector<TCompObj*> shown;
    auto add = [&shown](const TFormObj& f) {
        for (const auto& pair : f.Components)
            shown.push_back(pair.second.get());
    };
    if (form != nullptr) {
        add(*form);
    } else {
        for (const auto& record : records)
            add(*record);
    }
    return shown;
}

QString componentCaption(const TCompObj& component) {
    return displayText(component.ComponentName) + u'(' + displayText(component.Form->FormClass) +
           u')';
}

QString relativePath(const QString& folder, const QString& path) {
    QString top = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (!top.endsWith(u'/'))
        top += u'/';
    const QString file = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // For folder "C:\proj" and path "C:\proj\a\b.dfm", top is "C:/proj/" and the answer is
    // "a/b.dfm". The added "/" keeps "C:/project/x" from matching. A path outside folder comes
    // back whole, cleaned, and the comparison is case-sensitive.
    return file.startsWith(top) ? file.mid(top.size()) : file;
}

QString displayText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // One invalid UTF-8 sequence anywhere makes the whole text Latin-1, one character per byte.
    return QString::fromLatin1(bytes);
}

} // namespace project
