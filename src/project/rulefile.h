#pragma once

// The rule file: a TOML file that extends the class map, gives the property
// rules of the form files and the units to drop (engine/rules.h). It is read
// whole and checked before a command reads anything of the project.

#include "engine/changes/rules.h"
#include "engine/changes/upgrademap.h"
#include "engine/disk/failure.h"

#include <QString>

namespace project {

// The rule file a project folder may hold at its root.
inline const QString kRuleFileName = QStringLiteral("ado2bexarinth.toml");

// A rule file refused: the file, the 1-based line and column of the fault,
// and what is wrong there. message() is "FILE:LINE:COLUMN: TEXT", the file
// with the system's separators.
class RuleFileError : public engine::Failure {
public:
    RuleFileError(const QString& path, qsizetype line, qsizetype column, const QString& text);
    const QString& path() const { return m_path; }
    qsizetype line() const { return m_line; }
    qsizetype column() const { return m_column; }
    const QString& text() const { return m_text; }

private:
    QString m_path;
    qsizetype m_line;
    qsizetype m_column;
    QString m_text;
};

// The map and the rules a run works with, and the file they came from
// (empty: the built-in map alone).
struct RuleSet {
    QString path;
    engine::TUpgradeMap map;
    engine::Rules rules;
};

// Reads the rule file at path over the built-in map. Raises FileOpenError
// for a file that cannot be read and RuleFileError for one that is not
// valid TOML, has a key this format does not know, a value of the wrong
// kind, or a name that is not a Pascal identifier (a dotted one for units
// and properties), a class given twice (letter case aside), a class sent to
// a class the map moves too (a chain or a cycle, the built-in entries
// counted), property rules for a class the map does not hold, or "*" alone
// among the unmapped names.
RuleSet ReadRuleFile(const QString& path);

// The rules of a run: the file given, else kRuleFileName at the root of
// folder when there is one, else the built-in map alone.
RuleSet LoadRules(const QString& folder, const QString& given = QString());

} // namespace project
