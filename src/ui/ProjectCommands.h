#pragma once

// The window's two commands, the project scan and the upgrade run, over the
// core (project::ScanFolder, and the upgrade's pipeline: project::PlanUpgradeRun,
// project::WriteUpgradeRun): they keep the lists, the status window and the
// message boxes in step.

#include "engine/changes/leftreason.h"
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
// The reference search, in the status window: the folder entries examined
// while the folders are searched, then the files read.
inline const QString searchingReferences = QStringLiteral("正在查找代码引用：已检查 %1 个目录项");
inline const QString readingReferences = QStringLiteral("正在查找代码引用：已读取 %1/%2 个文件");
// The migration of the references, and what it did.
inline const QString migrating = QStringLiteral("正在迁移代码引用,请稍后...");
inline const QString migrated = QStringLiteral("已迁移 %1 处代码引用，分布在 %2 个文件中。");
inline const QString migratedRunTime =
    QStringLiteral("其中 %1 处在运行时会出错（as、is、强制类型转换和继承自 ADO 类的类），"
                   "请检查这些代码。");
inline const QString notMigratedUncertain =
    QStringLiteral("有 %1 处无法确定是代码还是注释（双字节编码的文件中），没有迁移，请手工检查。");
inline const QString migrationCancelled = QStringLiteral("已取消迁移代码引用，没有修改任何文件。");
inline const QString filesLeft = QStringLiteral("以下文件中的引用无法确定如何迁移，保持原样：");
// After a scan, in the status bar: the rule file in use and what it holds, or
// that there is none.
inline const QString rulesUsed =
    QStringLiteral("已使用规则文件“%1”：映射中共 %2 个类，%3 条属性规则，%4 个要删除的单元。");
inline const QString noRuleFile =
    QStringLiteral("工程目录中没有规则文件 ado2bexarinth.toml，只升级五个 ADO 类。");
// The units the rule file drops that files keep, and why.
inline const QString unitsKept =
    QStringLiteral("以下文件仍需要规则文件要删除的单元，保留在 uses 子句中：");
// Why a file's references, or a unit the rule file drops, are left as they
// are (engine::LeftReason); %1 names a unit or a name in the code.
inline const QString leftIncludeHoldsReferences =
    QStringLiteral("包含文件（.inc）中有引用，包含它的单元需要 %1");
inline const QString leftFragmentHoldsReferences =
    QStringLiteral("没有单元头的代码片段中有引用，包含它的文件需要 %1");
inline const QString leftIncludedFromNowhere =
    QStringLiteral("工程中没有能找到的单元或程序用 {$I} 或 {$INCLUDE} 包含它；包含它的文件需要 %1");
// %1 names the file (a path) that includes it.
inline const QString leftIncludedInUsesClause = QStringLiteral("它被包含在 %1 的 uses 子句之中");
// %1 names the file that includes it.
inline const QString leftIncluderTakesNoUnit =
    QStringLiteral("包含它的 %1 无法加入它的引用所需的单元");
inline const QString leftNoUsesClause = QStringLiteral("没有可以加入 %1 的 uses 子句");
inline const QString leftUsesClauseUncertain =
    QStringLiteral("uses 子句所在的文本按双字节编码读时含义不同");
inline const QString leftUsesClauseFromInclude =
    QStringLiteral("interface 部分的 uses 子句来自包含文件");
inline const QString leftUnitOnlyConditional = QStringLiteral("%1 只在条件编译指令之下列出");
inline const QString leftUnitHidesOwnClass =
    QStringLiteral("%1 列在一个自己声明了 ADO 同名类的单元之后，会遮住那个类");
inline const QString leftOverloadsCollide =
    QStringLiteral("一个例程的两个重载会变成同一个（一个用 ADO 类，一个用对应的 Bexarinth 类）");
inline const QString leftFormNotNamedDfm =
    QStringLiteral("扫描不读取的窗体文件（扩展名不是 .dfm）中有 ADO 类；请改名为 .dfm 后重新扫描");
inline const QString leftBinaryFormNotRead =
    QStringLiteral("二进制窗体文件的数据流无法完全读懂，其中有 ADO 类；"
                   "请在 Delphi 中另存为文本格式后重新扫描");
inline const QString leftEditsOverlap = QStringLiteral("其中两处改写会改动同一段字节");
inline const QString leftReferencesMeetComponents =
    QStringLiteral("改写代码引用和升级组件会改动同一段字节");
// A file whose new bytes did not read back as planned; the command line
// names where.
inline const QString leftNotReadBack =
    QStringLiteral("未写入（与它一同升级的文件也未写入）：写入前读回新内容，结果与计划不符；"
                   "ado2bexarinth-cli upgrade 会指出不符之处");
inline const QString leftTextFormNotRead =
    QStringLiteral("窗体文件的内容 Delphi 也无法读取，其中有 ADO 类；请改正后重新扫描");
inline const QString leftFormOfUnitNotRead =
    QStringLiteral("它的窗体文件是扫描不读取的文件（无法读懂的窗体文件，或扩展名不是 "
                   ".dfm），其中有 ADO 类");
inline const QString leftStillNamed = QStringLiteral("代码中仍使用 %1");
inline const QString leftConditionalInClause = QStringLiteral("uses 子句在这里有条件编译指令");
inline const QString ruleFileFault = QStringLiteral("规则文件有误：%1。");
// After a scan that passed over folders or files: each one and why; what
// they hold is not in the lists.
inline const QString passedOver =
    QStringLiteral("以下文件夹或文件没有扫描，其中的组件不在列表中：");
inline const QString folderNotListed = QStringLiteral("文件夹“%1”无法读取：%2");
inline const QString fileNotRead = QStringLiteral("文件“%1”无法读取：%2");
inline const QString formNotUnderstood =
    QStringLiteral("窗体文件“%1”无法识别，其中的组件不能升级（%2）");
inline const QString projectFolder = QStringLiteral("工程目录");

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
// all their components; then the status bar names the folder's rule file,
// or says there is none, and a note names each folder or file the scan
// passed over, with the reason (passedOverText). A rule file that is refused ends the command
// before anything is read.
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
// was left and why. Both reference searches show their progress in the
// status window and may be cancelled there: a cancelled search shows no
// second box, and a cancelled migration writes nothing. The property rules
// and the units to drop of rules go into both steps.
void RunUpgrade(ProjectView& view, const project::RuleSet& rules,
                const project::FormRecords& records);

// Runs a command; a failure goes to the view's standard error report, in
// the window's language (failureReport), and the answer is false.
bool RunCommand(ProjectView& view, const std::function<void()>& command);

// The text of the standard error report for a failure, in Chinese, with the
// file and the system's reason.
QString failureReport(const std::exception& failure);

// The report of what a scan passed over, in Chinese, one line each after
// texts::passedOver; empty when the list is.
QString passedOverText(const project::PassedOverList& passedOver);
// Why something is left as it is, in the window's language.
QString leftReasonText(const engine::LeftReason& reason);

// The component row's caption: ComponentName + "(" + FormClass + ")".
QString componentCaption(const engine::TCompObj& component);

} // namespace ui
