#pragma once

// The window's two commands, the project scan and the upgrade run, over the
// core (project::ScanFolder, project::PlanUpgrade, project::WriteUpgrade):
// they keep the lists, the status window and the message boxes in step.

#include "project/displaytext.h"
#include "project/scan.h"
#include "ui/ProjectView.h"

#include <QString>
#include <functional>

namespace ui {

using project::displayText;

// The texts the commands show.
namespace texts {
inline const QString allForms = QStringLiteral("所有");
inline const QString scanning = QStringLiteral("正在扫描窗体文件,请稍后...");
inline const QString upgrading = QStringLiteral("正在升级,请稍后...");
inline const QString upgradingComponent = QStringLiteral("正在升级 %1 - %2");
inline const QString chooseComponents = QStringLiteral("请选择要升级的组件。");
inline const QString finished = QStringLiteral("升级完成");
inline const QString note = QStringLiteral("提示:");
inline const QString referencesLeft =
    QStringLiteral("工程目录中还有 %1 处代码引用了 ADO 类，分布在 %2 个文件中。\n"
                   "运行 ado2bexarinth-cli refs 可列出这些引用，"
                   "运行 ado2bexarinth-cli upgrade -a 可迁移它们。");
} // namespace texts

// The project scan: lets the user choose the project folder, reads every form
// file below it, keeps the forms with upgradable components in records and
// lists them, and shows all their components.
void ScanProject(ProjectView& view, const engine::TUpgradeMap& map, project::FormRecords& records);

// The upgrade run: upgrades every ticked component of the components list,
// writing the forms in the order of their rows from the last to the first,
// each once, and removes the done components from the list and from their
// forms. After "升级完成", when the project's Pascal files still name the five
// ADO classes, a second box says how often and where to turn.
void RunUpgrade(ProjectView& view, const engine::TUpgradeMap& map);

// Runs a command; a failure goes to the view's standard error report, and
// the answer is false.
bool RunCommand(ProjectView& view, const std::function<void()>& command);

// The component row's caption: ComponentName + "(" + FormClass + ")".
QString componentCaption(const engine::TCompObj& component);

} // namespace ui
