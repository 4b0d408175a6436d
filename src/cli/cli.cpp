#include "cli/cli.h"

#include "cli/output.h"
#include "cli/progress.h"
#include "cli/refscommand.h"
#include "cli/report.h"
#include "cli/unifieddiff.h"
#include "engine/changes/changeset.h"
#include "engine/disk/failure.h"
#include "engine/forms/formobj.h"
#include "engine/text/textrules.h"
#include "project/displaytext.h"
#include "project/pipeline.h"
#include "project/props.h"
#include "project/rulefile.h"
#include "project/scan.h"
#include "project/sources.h"
#include "project/upgrade.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <algorithm>

#include <new>
#include <optional>
#include <stdexcept>

namespace cli {

namespace {

// The synopsis, as the manual's SYNOPSIS and the Windows bundle's README
// give it word for word (test_cli::usageTextIsOne checks both).
const char kSynopsis[] =
    "Usage: ado2bexarinth-cli scan [--json] [--rules FILE] [--quiet] DIR\n"
    "       ado2bexarinth-cli upgrade [--only FORMCLASS.COMPONENT]... [--dry-run] [--rules FILE] "
    "[--quiet] DIR\n"
    "       ado2bexarinth-cli upgrade --all-references [--dry-run | --json] [--code-page NAME] "
    "[--rules FILE] [--quiet] DIR\n"
    "       ado2bexarinth-cli refs [--json] [--code-page NAME] [--rules FILE] [--quiet] DIR\n"
    "       ado2bexarinth-cli props [--json] [--rules FILE] [--quiet] DIR\n"
    "       ado2bexarinth-cli --help | --version\n";

const char kDescription[] =
    "\n"
    "Upgrades the ADO components of a Delphi project's forms to Bexarinth components,\n"
    "as the window program does.\n"
    "\n"
    "  scan      list every upgradable component below DIR, one line each:\n"
    "            form file, form class, component, class, new class, line\n"
    "  upgrade   upgrade every component found, or those named by --only, and\n"
    "            write the changed forms back in place; with --all-references also\n"
    "            rewrite every reference that refs lists\n"
    "  refs      list every reference to the map's ADO classes in the Pascal files\n"
    "            and the form files' inherited and inline lines, one line each:\n"
    "            file, line, column, class, kind, new class, run-time mark\n"
    "  props     list every property the components of each class set in the form\n"
    "            files, one line each: class, property, components, example file, line\n"
    "\n"
    "The rule file (--rules, else DIR/ado2bexarinth.toml when there is one) adds\n"
    "classes to the map, removes or renames properties and drops units.\n"
    "\n"
    "Exit status: 0 done, 1 a failure (reported on standard error), 2 a usage error,\n"
    "3 something was passed over or left (a folder or file that cannot be read, a form\n"
    "file not understood, files or uncertain references left as they were, units kept\n"
    "under a conditional directive), each named on standard error.\n"
    "\n";

int usageError(const QString& message) {
    writeErr("ado2bexarinth-cli: " + message.toLocal8Bit() + '\n' + kSynopsis);
    return ExitUsage;
}

// A project scanned as the window scans it, with the map and the rules of
// its rule file.
struct Project {
    explicit Project(QString dir) : folder(std::move(dir)), files(folder) {}
    QString folder;
    // The run's one walk of the folder and one reading of each file.
    project::SourceStore files;
    engine::TUpgradeMap map;
    engine::Rules rules;
    project::FormRecords records;
    // What the scan passed over.
    project::PassedOverList passedOver;
};

void scan(Project& p, Progress& progress) {
    project::ScanCallbacks callbacks;
    callbacks.passedOver = &p.passedOver;
    if (progress.enabled()) {
        callbacks.progress = [&](const project::ScanProgress& at) {
            progress.update(QStringLiteral("scanning: %1 entries and forms examined, %2 forms "
                                           "with components")
                                .arg(at.entries + at.forms)
                                .arg(at.kept));
            return true;
        };
    }
    project::ScanFolder(p.files, p.map, p.records, callbacks);
    progress.finish();
}

// The properties set on the components of each class of the map.
int runProps(Project& p, bool json) {
    const project::PropertySurvey survey = project::SurveyProperties(p.files, p.map);
    writeOut(json ? propsReportJson(survey, p.map) : propsReportText(survey, p.map));
    writeErr(passedOverNotes(survey.passedOver));
    return survey.passedOver.empty() ? ExitDone : ExitUnclear;
}

int runScan(Project& p, bool json, bool quiet) {
    Progress progress(!quiet);
    scan(p, progress);
    writeOut(json ? scanReportJson(p.records, p.folder, p.passedOver)
                  : scanReportText(p.records, p.folder));
    writeErr(passedOverNotes(p.passedOver));
    return p.passedOver.empty() ? ExitDone : ExitUnclear;
}

// What the upgrade would write, without touching the project: the diff of
// each file's bytes now and the bytes the change set gives it, in the order
// the files would be written. A file the upgrade refuses to write fails here
// too.
void printDryRun(const Project& p, const project::UpgradePlan& plan) {
    // Nothing is printed unless every file can be written.
    QByteArray out;
    for (const std::vector<size_t>& group : plan.changes.groups()) {
        for (const size_t file : group) {
            const engine::FileChange& change = plan.changes.files()[file];
            out += unifiedDiff(change.base, engine::newBytes(change),
                               pathBytes(project::relativePath(p.folder, change.path)));
        }
    }
    writeOut(out);
}

struct UpgradeOptions {
    QList<QByteArray> onlyNames;
    bool dryRun = false;
    bool quiet = false;
    bool allReferences = false;
    bool json = false;
    engine::CodePage codePage = engine::CodePage::Unknown;
};

// A name of --only: FORMCLASS.COMPONENT, split at the last "."; the form
// class may be empty.
struct OnlyName {
    QByteArray formClass;
    QByteArray component;
};

// Splits each of names into only; a name without a dot is a usage error,
// whose exit status is the answer.
std::optional<int> splitOnlyNames(const QList<QByteArray>& names, QList<OnlyName>& only) {
    for (const QByteArray& name : names) {
        const qsizetype dot = name.lastIndexOf('.');
        if (dot < 0)
            return usageError(QStringLiteral("--only wants FORMCLASS.COMPONENT, not \"%1\"")
                                  .arg(QString::fromLocal8Bit(name)));
        only.append({name.left(dot), name.mid(dot + 1)});
    }
    return std::nullopt;
}

// The components to upgrade and how many forms they are in.
struct Selection {
    std::vector<engine::TCompObj*> components;
    qsizetype forms = 0;
};

// The components to upgrade, in the window's run order: its list from the
// last row to the first; all of them when only is empty. A name matches as
// Delphi names do, without regard to case, and may match several components;
// a name that matches none is a usage error, whose exit status is the answer.
std::optional<int> selectComponents(const project::FormRecords& records,
                                    const QList<OnlyName>& only, const QList<QByteArray>& names,
                                    Selection& selection) {
    QList<bool> used(only.size(), false);
    QSet<const engine::TFormObj*> forms;
    const std::vector<engine::TCompObj*> all = project::componentsToShow(records);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        engine::TCompObj* c = *it;
        bool chosen = only.isEmpty();
        for (qsizetype k = 0; k < only.size(); ++k) {
            if (engine::sameText(only[k].formClass, c->Form->FormClass) &&
                engine::sameText(only[k].component, c->ComponentName)) {
                used[k] = true;
                chosen = true;
            }
        }
        if (chosen) {
            selection.components.push_back(c);
            forms.insert(c->Form);
        }
    }
    for (qsizetype k = 0; k < only.size(); ++k) {
        if (!used[k])
            return usageError(QStringLiteral("--only %1 names no component")
                                  .arg(QString::fromLocal8Bit(names[k])));
    }
    selection.forms = forms.size();
    return std::nullopt;
}

// What a run leaves as it was, on standard error and in the JSON summary;
// the exit status tells a script.
struct LeftAsItWas {
    QList<std::pair<QString, QByteArray>> unclear;
    // What the scan and the reference search passed over, each once.
    project::PassedOverList passedOver;
    qsizetype uncertain = 0;
    // Exit status 0 only when the run left nothing it knows of: nothing
    // passed over, no file, no uncertain reference, and no unit that a
    // conditional directive keeps.
    int code = ExitDone;
};

LeftAsItWas leftAsItWas(const Project& p, const project::UpgradePlan& plan) {
    LeftAsItWas left;
    QSet<QString> unclearPaths;
    for (const project::UpgradePlan::Unclear& u : plan.unclear) {
        left.unclear.append({u.path, engine::englishText(u.reason)});
        unclearPaths.insert(u.path);
    }
    // A form file not understood that the rewrite names as left is named
    // there.
    for (const project::PassedOverList* list : {&p.passedOver, &plan.passedOver}) {
        for (const project::PassedOver& item : *list) {
            if (item.kind != project::PassedOver::FormNotUnderstood ||
                !unclearPaths.contains(item.path))
                project::addPassedOver(left.passedOver, item);
        }
    }
    for (const project::UpgradePlan::Uncertain& u : plan.uncertain)
        left.uncertain += u.references;
    const bool any =
        !left.passedOver.empty() || !left.unclear.isEmpty() || left.uncertain > 0 ||
        std::any_of(plan.keptUnits.begin(), plan.keptUnits.end(),
                    [](const project::UpgradePlan::KeptUnit& k) { return k.conditional; });
    left.code = any ? ExitUnclear : ExitDone;
    return left;
}

// The notes on standard error of what the run left, and of the code page
// detected.
void noteLeft(const Project& p, const project::UpgradePlan& plan, const LeftAsItWas& left,
              const UpgradeOptions& options) {
    if (!options.quiet && options.codePage == engine::CodePage::Unknown)
        writeErr(codePageNote(plan.codePage, plan.detectedCharset, plan.decidedFiles));
    writeErr(passedOverNotes(left.passedOver));
    for (const auto& [path, reason] : left.unclear)
        writeErr(unclearNote(path, reason));
    for (const project::UpgradePlan::Uncertain& u : plan.uncertain)
        writeErr(uncertainNote(u.path, u.references));
    for (const project::UpgradePlan::KeptUnit& k : plan.keptUnits)
        writeErr(keptUnitNote(project::relativePath(p.folder, k.path), k.unit,
                              engine::englishText(k.reason)));
}

// What a written run did, on standard output: one JSON document with -a and
// --json, else one line unless quiet, also when there was nothing to do.
void printSummary(const Project& p, const project::UpgradePlan& plan, const Selection& selection,
                  const LeftAsItWas& left, const UpgradeOptions& options) {
    const QByteArray components = QByteArray::number(qsizetype(selection.components.size()));
    const QByteArray forms = QByteArray::number(selection.forms);
    if (options.json) {
        writeOut("{\"components\":" + components + ",\"forms\":" + forms +
                 ",\"references\":" + QByteArray::number(plan.references) +
                 ",\"files\":" + QByteArray::number(plan.referenceFiles) + ",\"uncertain\":" +
                 QByteArray::number(left.uncertain) + ",\"unclear\":" + unclearJson(left.unclear) +
                 ",\"unitsKept\":" + keptUnitsJson(p.folder, plan.keptUnits) +
                 ",\"passedOver\":" + passedOverJson(left.passedOver) + "}\n");
    } else if (!options.quiet) {
        QByteArray summary = "upgraded " + components + " component(s) in " + forms + " form(s)";
        if (options.allReferences)
            summary += ", " + QByteArray::number(plan.references) + " reference(s) in " +
                       QByteArray::number(plan.referenceFiles) + " file(s)";
        writeOut(summary + '\n');
    }
}

// Writes the plan, the progress line counting the components of each group
// written.
void writePlan(project::UpgradePlan& plan, qsizetype components, Progress& progress) {
    qsizetype done = 0;
    project::WriteUpgradeRun(plan, [&](size_t group) {
        done += qsizetype(plan.components[group].size());
        if (progress.enabled())
            progress.update(
                QStringLiteral("upgrading: %1 of %2 components").arg(done).arg(components));
    });
    progress.finish();
}

int runUpgrade(Project& p, const UpgradeOptions& options) {
    QList<OnlyName> only;
    if (const std::optional<int> end = splitOnlyNames(options.onlyNames, only))
        return *end;

    // One run at a time writes a project: held from before the scan, so that
    // what this run reads is not half written by another.
    engine::RunLock lock;
    if (!options.dryRun)
        lock = project::LockProject(p.folder);

    Progress progress(!options.quiet);
    // The reference search reads every file again: the scan's bytes wait
    // for it.
    p.files.keepBytes(options.allReferences);
    scan(p, progress);
    Selection selection;
    if (const std::optional<int> end =
            selectComponents(p.records, only, options.onlyNames, selection))
        return *end;

    // The same plan as the window's, whether it is written or only shown.
    project::UpgradeInputs inputs(selection.components, p.folder, p.map, p.rules);
    inputs.allReferences = options.allReferences;
    inputs.codePage = options.codePage;
    inputs.searchProgress = referenceProgress(progress);
    inputs.files = &p.files;
    project::UpgradePlan plan;
    project::PlanUpgradeRun(plan, inputs);
    const LeftAsItWas left = leftAsItWas(p, plan);
    if (options.dryRun) {
        printDryRun(p, plan);
        noteLeft(p, plan, left, options);
        return left.code;
    }
    // The components' records are released as their groups are written.
    writePlan(plan, qsizetype(selection.components.size()), progress);
    printSummary(p, plan, selection, left, options);
    noteLeft(p, plan, left, options);
    return left.code;
}

// The command line: its options, as the parser read them, and the command.
struct CommandLine {
    QCommandLineParser parser;
    const QCommandLineOption json{
        QStringLiteral("json"),
        QStringLiteral("scan, refs, props, upgrade --all-references: print one JSON document "
                       "instead of lines.")};
    const QCommandLineOption only{
        QStringLiteral("only"),
        QStringLiteral("upgrade: upgrade only the components named FORMCLASS.COMPONENT "
                       "(letter case aside); may be given several times."),
        QStringLiteral("FORMCLASS.COMPONENT")};
    const QCommandLineOption dryRun{
        QStringLiteral("dry-run"),
        QStringLiteral("upgrade: write nothing; print the unified diff of every file the "
                       "upgrade would change.")};
    const QCommandLineOption quiet{QStringList{QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Show no progress and no summary line.")};
    const QCommandLineOption allReferences{
        QStringList{QStringLiteral("a"), QStringLiteral("all-references")},
        QStringLiteral("upgrade: upgrade every component and rewrite every reference that refs "
                       "lists, adding BexarinthUnit where it is wanted.")};
    const QCommandLineOption codePage{
        QStringLiteral("code-page"),
        QStringLiteral("refs, upgrade --all-references: the code page of the project's files "
                       "(windows-1252, gbk, big5, shift_jis, ...) instead of the one detected."),
        QStringLiteral("NAME")};
    const QCommandLineOption rules{
        QStringLiteral("rules"),
        QStringLiteral("The rule file to use instead of DIR/ado2bexarinth.toml."),
        QStringLiteral("FILE")};
    QString command;
    QString dir;

    bool isScan() const { return command == QLatin1String("scan"); }
    bool isRefs() const { return command == QLatin1String("refs"); }
    bool isProps() const { return command == QLatin1String("props"); }
    bool isUpgrade() const { return command == QLatin1String("upgrade"); }
};

// Reads arguments into line: the options, the command and its folder. The
// answer is the exit status when the run ends here: --help, --version, or a
// usage error.
std::optional<int> readArguments(CommandLine& line, const QStringList& arguments) {
    QCommandLineParser& parser = line.parser;
    parser.addOptions({line.json, line.only, line.dryRun, line.allReferences, line.codePage,
                       line.rules, line.quiet});
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("scan, upgrade, refs or props."),
                                 QStringLiteral("scan|upgrade|refs|props"));
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The project folder."));

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        const QString text = parser.helpText();
        const qsizetype options = text.indexOf(QLatin1String("Options:"));
        writeOut(QByteArray(kSynopsis) + kDescription + text.mid(options).toLocal8Bit());
        return ExitDone;
    }
    if (parser.isSet(version)) {
        writeOut(QCoreApplication::applicationName().toLocal8Bit() + ' ' +
                 QCoreApplication::applicationVersion().toLocal8Bit() + '\n');
        return ExitDone;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("a command is wanted: scan, upgrade, refs or props"));
    line.command = positional.first();
    if (!line.isScan() && !line.isUpgrade() && !line.isRefs() && !line.isProps())
        return usageError(QStringLiteral("unknown command \"%1\"").arg(line.command));
    if (positional.size() != 2)
        return usageError(QStringLiteral("%1 wants one project folder").arg(line.command));
    line.dir = positional.at(1);
    return std::nullopt;
}

// Checks that the options belong to the command, and reads the code page
// into page; the answer is the exit status of a usage error.
std::optional<int> checkOptions(const CommandLine& line, engine::CodePage& page) {
    const QCommandLineParser& parser = line.parser;
    if (!line.isUpgrade() &&
        (parser.isSet(line.only) || parser.isSet(line.dryRun) || parser.isSet(line.allReferences)))
        return usageError(
            QStringLiteral("--only, --dry-run and --all-references belong to upgrade"));
    // Renaming the code of a component that stays ADO would break it.
    if (parser.isSet(line.only) && parser.isSet(line.allReferences))
        return usageError(QStringLiteral("--only and --all-references cannot go together"));
    if (line.isUpgrade() && parser.isSet(line.json) &&
        (!parser.isSet(line.allReferences) || parser.isSet(line.dryRun)))
        return usageError(QStringLiteral(
            "--json belongs to scan, refs and upgrade --all-references without --dry-run"));
    if (!parser.isSet(line.codePage))
        return std::nullopt;
    if (!line.isRefs() && !(line.isUpgrade() && parser.isSet(line.allReferences)))
        return usageError(
            QStringLiteral("--code-page belongs to refs and upgrade --all-references"));
    page = engine::codePageNamed(parser.value(line.codePage).toLatin1());
    if (page == engine::CodePage::Unknown)
        return usageError(QStringLiteral("unknown code page \"%1\"; give one such as "
                                         "windows-1252, gbk, big5 or shift_jis")
                              .arg(parser.value(line.codePage)));
    return std::nullopt;
}

// Reads the project's rule file, or the one given, into p: before anything
// of the project. A refused rule file raises RuleFileError.
void loadRules(Project& p, const CommandLine& line) {
    const QCommandLineParser& parser = line.parser;
    const QString given = parser.isSet(line.rules)
                              ? engine::decodePath(parser.value(line.rules).toLatin1())
                              : QString();
    project::RuleSet set = project::LoadRules(p.folder, given);
    p.map = std::move(set.map);
    p.rules = std::move(set.rules);
    if (!set.path.isEmpty() && !parser.isSet(line.quiet))
        writeErr(rulesNote(set.path, p.map, p.rules));
}

int runCommand(const QStringList& arguments) {
    CommandLine line;
    if (const std::optional<int> end = readArguments(line, arguments))
        return *end;
    engine::CodePage page = engine::CodePage::Unknown;
    if (const std::optional<int> end = checkOptions(line, page))
        return *end;

    const QString dir = engine::decodePath(line.dir.toLatin1());
    if (!engine::isExistingFolder(dir))
        return usageError(QStringLiteral("\"%1\" is not a folder").arg(engine::displayPath(dir)));
    Project p(engine::absolutePath(dir));

    // The rules are read and checked before anything of the project. A
    // failure, theirs or the command's, goes up to run(), which reports it.
    loadRules(p, line);
    const QCommandLineParser& parser = line.parser;
    if (line.isProps())
        return runProps(p, parser.isSet(line.json));
    if (line.isRefs())
        return runRefs(p.folder, p.map, page, parser.isSet(line.json), parser.isSet(line.quiet));
    if (line.isScan())
        return runScan(p, parser.isSet(line.json), parser.isSet(line.quiet));
    UpgradeOptions options;
    for (const QString& name : parser.values(line.only))
        options.onlyNames.append(name.toLatin1());
    options.dryRun = parser.isSet(line.dryRun);
    options.quiet = parser.isSet(line.quiet);
    options.allReferences = parser.isSet(line.allReferences);
    options.json = parser.isSet(line.json);
    options.codePage = page;
    return runUpgrade(p, options);
}

QByteArray reportLine(const QString& text) {
    return engine::errorReportText(text).toLocal8Bit() + '\n';
}

} // namespace

FailureExit failureExit(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const project::RuleFileError& e) {
        return {"ado2bexarinth-cli: " + e.message().toLocal8Bit() + '\n', ExitUsage};
    } catch (const engine::Failure& e) {
        return {reportLine(e.message()), ExitFailure};
    } catch (const std::bad_alloc&) {
        return {reportLine(QStringLiteral("Not enough memory for the run")), ExitFailure};
    } catch (const std::logic_error& e) {
        return {reportLine(QStringLiteral("A fault of this program stopped the run: %1")
                               .arg(QString::fromLocal8Bit(e.what()))),
                ExitFailure};
    } catch (const std::exception& e) {
        return {reportLine(QString::fromLocal8Bit(e.what())), ExitFailure};
    } catch (...) {
        return {reportLine(QStringLiteral("The run stopped for an unknown reason")), ExitFailure};
    }
}

int run(const QStringList& arguments) {
    int code = ExitDone;
    try {
        code = runCommand(arguments);
    } catch (...) {
        // Every failure ends here, with its text: a command's own, and any
        // other, which would otherwise end the program with no word.
        const FailureExit exit = failureExit(std::current_exception());
        writeErr(exit.message);
        code = exit.code;
    }
    // A report cut short is a failure, whatever the command did.
    return finishOutput() ? code : ExitFailure;
}

} // namespace cli
