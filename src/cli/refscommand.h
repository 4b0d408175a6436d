#pragma once

// ado2bexarinth-cli refs DIR [--json] [--quiet]: every reference to the five
// ADO classes in the project's Pascal files and form files that the
// component upgrade leaves alone.

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

#include "engine/changes/rules.h"
#include "engine/text/codepage.h"
#include "project/upgrade.h"

#include <vector>

namespace engine {
class TUpgradeMap;
} // namespace engine

namespace project {
struct ReferenceSearch;
} // namespace project

namespace cli {

class Progress;

// Searches folder, prints the report on standard output and, unless quiet,
// progress and the summary line on standard error. The exit code: 0 done,
// 3 something passed over (a folder that cannot be listed, a file that
// cannot be read) or a file that the rewrite of all references would leave,
// each named on standard error.
int runRefs(const QString& folder, const engine::TUpgradeMap& map, engine::CodePage codePage,
            bool json, bool quiet);

// One line per reference, files in the order of their paths, references in
// file order, fields separated by tabs: the file relative to the folder, the
// 1-based line and column, the class as written, the kind, the target
// class, and "run-time" for a kind that misbehaves at run time, else "-".
QByteArray refsReportText(const project::ReferenceSearch& search, const engine::TUpgradeMap& map);

// The same as one JSON document on one line:
// {"files":[{"file":…,"references":[{"line":…,"column":…,"class":…,"kind":…,
// "target":…,"runTime":…}]}],"summary":{"references":…,"files":…,"runTime":…,
// "uncertain":…},"unclear":[…],"passedOver":[…]}.
QByteArray refsReportJson(const project::ReferenceSearch& search, const engine::TUpgradeMap& map);

// "N reference(s) in M file(s), R run-time, U uncertain".
QByteArray refsSummary(const project::ReferenceSearch& search);

// One line on standard error for a file whose references the rewrite of all
// references leaves alone: "ado2bexarinth-cli: FILE left as it is: REASON".
QByteArray unclearNote(const QString& path, const QByteArray& reason);

// When the detector found a single-byte code page for files that a
// double-byte reading would read otherwise, so that nothing of them is
// disputed: "ado2bexarinth-cli: N file(s) read as CHARSET, a single-byte code
// page, as detected; --code-page NAME reads them otherwise". Empty otherwise.
QByteArray codePageNote(engine::CodePage page, const QByteArray& charset, qsizetype files);

// The same as a JSON array: [{"file":…,"reason":…}].
QByteArray unclearJson(const QList<std::pair<QString, QByteArray>>& unclear);

// One line on standard error for a unit that the rule file drops and that a
// file keeps: "ado2bexarinth-cli: FILE keeps UNIT: REASON".
QByteArray keptUnitNote(const QString& path, const QByteArray& unit, const QByteArray& reason);

// The same as a JSON array, paths relative to folder:
// [{"file":…,"unit":…,"reason":…}].
QByteArray keptUnitsJson(const QString& folder,
                         const std::vector<project::UpgradePlan::KeptUnit>& kept);

// One line on standard error for what a run passed over:
// "ado2bexarinth-cli: PATH passed over: REASON", the project folder itself
// as ".".
QByteArray passedOverNote(const project::PassedOver& item);

// Every one of them, one line each.
QByteArray passedOverNotes(const project::PassedOverList& list);

// The same as a JSON array: [{"file":…,"reason":…}].
QByteArray passedOverJson(const project::PassedOverList& list);

// One line on standard error for a file whose uncertain references the
// rewrite of all references leaves alone: "ado2bexarinth-cli: FILE keeps N
// uncertain reference(s): ...".
QByteArray uncertainNote(const QString& path, qsizetype references);

// The reference search's part of the progress line: the entries examined
// while the folders are searched, then the files read. Empty when the line
// is not shown.
project::ReferenceProgressFn referenceProgress(Progress& progress);

// The rule file in use, on standard error: "ado2bexarinth-cli: rules from
// FILE: N class(es) in the map, R property rule(s), U unit(s) to drop".
QByteArray rulesNote(const QString& path, const engine::TUpgradeMap& map,
                     const engine::Rules& rules);

} // namespace cli
