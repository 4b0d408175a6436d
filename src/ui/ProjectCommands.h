#pragma once

// The window's two commands, the project scan and the upgrade run, over the
// core (project::ScanFolder, project::PlanUpgrade, project::WriteUpgrade):
// they keep the lists, the status window and the message boxes in step.

#include "project/displaytext.h"
#include "project/rulefile.h"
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
// After 升级完成, when the project still names the five classes: how often
// (as ado2bexarinth-cli refs counts them), the commands that list and
// migrate them, each on a line of its own that never wraps, and the offer
// to migrate them at once, or why it cannot be made.
inline const QString referencesLeft =
    QStringLiteral("<p>工程目录中还有 %1 处代码引用了 ADO 类，分布在 %2 个文件中"
                   "（包括窗体文件中的 inherited 和 inline 行），其中 %3 处在运行时会出错"
                   "（as、is、强制类型转换和继承自 ADO 类的类）。</p>");
inline const QString uncertainLeft =
    QStringLiteral("<p>另有 %1 处无法确定是代码还是注释，不会自动迁移，请手工检查。</p>");
inline const QString commandsForReferences = QStringLiteral(
    "<p>列出这些引用的命令：</p>"
    "<p style=\"white-space:pre\">ado2bexarinth-cli refs &lt;工程目录&gt;</p>"
    "<p>迁移这些引用的命令：</p>"
    "<p style=\"white-space:pre\">ado2bexarinth-cli upgrade -a &lt;工程目录&gt;</p>");
inline const QString migrateNow = QStringLiteral("<p>是否现在就迁移这些引用？</p>");
inline const QString componentsLeft =
    QStringLiteral("<p>还有 %1 个组件没有升级；全部组件升级之后才能迁移这些引用。</p>");
// The migration of the references, and what it did.
inline const QString migrating = QStringLiteral("正在迁移代码引用,请稍后...");
inline const QString migrated = QStringLiteral("已迁移 %1 处代码引用，分布在 %2 个文件中。");
inline const QString migratedRunTime =
    QStringLiteral("其中 %1 处在运行时会出错（as、is、强制类型转换和继承自 ADO 类的类），"
                   "请检查这些代码。");
inline const QString notMigratedUncertain =
    QStringLiteral("有 %1 处无法确定是代码还是注释（双字节编码的文件中），没有迁移，请手工检查。");
inline const QString filesLeft =
    QStringLiteral("以下文件中的引用无法确定如何迁移，保持原样（原因用英文写出）：");
// After a scan with a rule file: which file, and what it holds.
inline const QString rulesUsed =
    QStringLiteral("已使用规则文件“%1”：映射中共 %2 个类，%3 条属性规则，%4 个要删除的单元。");
// The units the rule file drops that files keep, and why.
inline const QString unitsKept =
    QStringLiteral("以下文件仍需要规则文件要删除的单元，保留在 uses 子句中（原因用英文写出）：");
inline const QString ruleFileFault = QStringLiteral("规则文件有误：%1。");

// The standard error report of the window's own failures, with the file and
// the system's reason.
inline const QString cannotOpen = QStringLiteral("无法打开文件“%1”：%2。");
inline const QString cannotWrite = QStringLiteral("无法写入文件“%1”：%2。");
inline const QString changedOnDisk = QStringLiteral("文件在读取之后已被修改，请重新扫描工程目录");
inline const QString readOnly = QStringLiteral("文件是只读的");
inline const QString nulByte = QStringLiteral("文件中含有 NUL 字节，写回会丢失它之后的内容");
inline const QString nameNotUtf8 =
    QStringLiteral("文件名不是有效的 UTF-8，请重命名文件后重新扫描工程目录");
inline const QString notRegularFile = QStringLiteral("不是普通文件");
inline const QString projectBusy =
    QStringLiteral("另一个程序正在升级工程目录“%1”（%2，进程 %3，主机 %4），"
                   "请等它结束后再试。");
inline const QString listIndex = QStringLiteral("列表索引越界（%1）。");
inline const QString failedBecause = QStringLiteral("命令失败：%1。");
inline const QString failedUnknown = QStringLiteral("命令因未知原因失败。");
inline const QString outOfMemory = QStringLiteral("内存不足，命令已停止。");
} // namespace texts

// The project scan: lets the user choose the project folder, reads its rule
// file (project::LoadRules) into rules, reads every form file below it, keeps
// the forms with upgradable components in records and lists them, and shows
// all their components; then, when the folder has a rule file, says so. A
// rule file that is refused ends the command before anything is read.
void ScanProject(ProjectView& view, project::RuleSet& rules, project::FormRecords& records);

// The upgrade run: upgrades every ticked component of the components list,
// writing the forms in the order of their rows from the last to the first,
// each once, and removes the done components from the list and from their
// forms. After "升级完成", when the project still holds references to the
// five ADO classes (those ado2bexarinth-cli refs lists), a second box says
// how many and how many of them misbehave at run time, and, once no
// component of records is left to upgrade, offers to migrate them at once:
// on yes, the same step as ado2bexarinth-cli upgrade -a, through the same
// core and writer, ending with a box that says what was migrated and what
// was left and why. The property rules and the units to drop of rules go
// into both steps.
void RunUpgrade(ProjectView& view, const project::RuleSet& rules,
                const project::FormRecords& records);

// Runs a command; a failure goes to the view's standard error report, in
// the window's language (failureReport), and the answer is false.
bool RunCommand(ProjectView& view, const std::function<void()>& command);

// The text of the standard error report for a failure, in Chinese, with the
// file and the system's reason.
QString failureReport(const std::exception& failure);

// The component row's caption: ComponentName + "(" + FormClass + ")".
QString componentCaption(const engine::TCompObj& component);

} // namespace ui
