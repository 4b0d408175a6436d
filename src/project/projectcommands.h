#pragma once

#include "engine/formobj.h"
#include "project/projectview.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace engine {
class TUpgradeMap;
} // namespace engine

namespace project {

// The form records kept by the last scan, in scan order.
using FormRecords = std::vector<std::unique_ptr<engine::TFormObj>>;

// The texts the commands show.
namespace texts {
inline const QString allForms = QStringLiteral("所有");
inline const QString scanning = QStringLiteral("正在扫描窗体文件,请稍后...");
inline const QString upgrading = QStringLiteral("正在升级,请稍后...");
inline const QString upgradingComponent = QStringLiteral("正在升级 %1 - %2");
inline const QString chooseComponents = QStringLiteral("请选择要升级的组件。");
inline const QString finished = QStringLiteral("升级完成");
inline const QString note = QStringLiteral("提示:");
} // namespace texts

// The project scan: lets the user choose the project folder, reads every form
// file below it, keeps the forms with upgradable components in records and
// lists them, and shows all their components.
void ScanProject(ProjectView& view, const engine::TUpgradeMap& map, FormRecords& records);

// Writes a changed form's files and clears its Modified.
using SaveFormFn = std::function<void(engine::TFormObj* form)>;

// The upgrade run: upgrades every ticked component of the components list
// from the last row to the first, writes each changed form once through save
// (engine::SaveForm when empty), and removes the done components from the
// list and from their forms.
void RunUpgrade(ProjectView& view, const SaveFormFn& save = {});

// Runs a command; a failure goes to the view's standard error report, and
// the answer is false.
bool RunCommand(ProjectView& view, const std::function<void()>& command);

// The components that the components list shows for a selection of the forms
// list: those of form, or, when form is null (the "所有" row), those of every
// record in order; each form's in the order of its Components.
std::vector<engine::TCompObj*> componentsToShow(const FormRecords& records,
                                                const engine::TFormObj* form);

// The component row's caption: ComponentName + "(" + FormClass + ")".
QString componentCaption(const engine::TCompObj& component);
// path relative to folder, with "/" between its parts: the rest of path
// after folder and a separator. Text only; the file system is not asked.
QString relativePath(const QString& folder, const QString& path);
// Shows 8-bit text from a form or unit file: as UTF-8 when it is valid UTF-8,
// else byte by byte as Latin-1, so no byte is lost from sight.
QString displayText(const QByteArray& bytes);

} // namespace project
