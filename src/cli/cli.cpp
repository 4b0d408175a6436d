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

int runUpgrade(Project& p, const UpgradeOptions& options) {
    const QList<QByteArray>& onlyNames = options.onlyNames;
    const bool quiet = options.quiet;
    // FORMCLASS.COMPONENT, split at the last "."; the form class may be empty.
    QList<std::pair<QByteArray, QByteArray>> only;
    for (const QByteArray& name : onlyNames) {
        const qsizetype dot = name.lastIndexOf('.');
        if (dot < 0)
            return usageError(QStringLiteral("--only wants FORMCLASS.COMPONENT, not \"%1\"")
                                  .arg(QString::fromLocal8Bit(name)));
        only.append({name.left(dot), name.mid(dot + 1)});
    }

    // One run at a time writes a project: held from before the scan, so that
    // what this run reads is not half written by another.
    engine::RunLock lock;
    if (!options.dryRun)
        lock = project::LockProject(p.folder);

    Progress progress(!quiet);
    // The reference search reads every file again: the scan's bytes wait
    // for it.
    p.files.keepBytes(options.allReferences);
    scan(p, progress);

    // The components to upgrade, in the window's run order: its list from
    // the last row to the first. A name matches as Delphi names do, without
    // regard to case, and may match several components.
    QList<bool> used(only.size(), false);
    std::vector<engine::TCompObj*> selection;
    QSet<const engine::TFormObj*> forms;
    const std::vector<engine::TCompObj*> all = project::componentsToShow(p.records);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        engine::TCompObj* c = *it;
        bool chosen = only.isEmpty();
        for (qsizetype k = 0; k < only.size(); ++k) {
            if (engine::sameText(only[k].first, c->Form->FormClass) &&
                engine::sameText(only[k].second, c->ComponentName)) {
                used[k] = true;
                chosen = true;
            }
        }
        if (chosen) {
            selection.push_back(c);
            forms.insert(c->Form);
        }
    }
    for (qsizetype k = 0; k < only.size(); ++k) {
        if (!used[k])
            return usageError(QStringLiteral("--only %1 names no component")
                                  .arg(QString::fromLocal8Bit(onlyNames[k])));
    }
    const qsizetype components = qsizetype(selection.size());

    project::UpgradePlan plan = project::PlanUpgrade(selection, p.rules);
    if (options.allReferences)
        project::AddAllReferences(plan, p.files, p.map, options.codePage, p.rules,
                                  referenceProgress(progress));
    project::DropUnits(plan, p.map, p.rules);
    project::CheckReadBack(plan, p.folder);
    // The files left as they were, on standard error and in the JSON
    // summary; the exit status tells a script.
    QList<std::pair<QString, QByteArray>> unclear;
    QSet<QString> unclearPaths;
    for (const project::UpgradePlan::Unclear& u : plan.unclear) {
        unclear.append({u.path, engine::englishText(u.reason)});
        unclearPaths.insert(u.path);
    }
    // What the scan and the reference search passed over, each once; a form
    // file not understood that the rewrite names as left is named there.
    project::PassedOverList passedOver;
    for (const project::PassedOverList* list : {&p.passedOver, &plan.passedOver}) {
        for (const project::PassedOver& item : *list) {
            if (item.kind != project::PassedOver::FormNotUnderstood ||
                !unclearPaths.contains(item.path))
                project::addPassedOver(passedOver, item);
        }
    }
    qsizetype uncertain = 0;
    for (const project::UpgradePlan::Uncertain& u : plan.uncertain)
        uncertain += u.references;
    // Exit status 0 only when the run left nothing it knows of: nothing
    // passed over, no file, no uncertain reference, and no unit that a
    // conditional directive keeps.
    const bool left =
        !passedOver.empty() || !unclear.isEmpty() || uncertain > 0 ||
        std::any_of(plan.keptUnits.begin(), plan.keptUnits.end(),
                    [](const project::UpgradePlan::KeptUnit& k) { return k.conditional; });
    const int code = left ? ExitUnclear : ExitDone;
    auto noteUnclear = [&] {
        if (!quiet && options.codePage == engine::CodePage::Unknown)
            writeErr(codePageNote(plan.codePage, plan.detectedCharset, plan.decidedFiles));
        writeErr(passedOverNotes(passedOver));
        for (const auto& [path, reason] : std::as_const(unclear))
            writeErr(unclearNote(path, reason));
        for (const project::UpgradePlan::Uncertain& u : plan.uncertain)
            writeErr(uncertainNote(u.path, u.references));
        for (const project::UpgradePlan::KeptUnit& k : plan.keptUnits)
            writeErr(keptUnitNote(project::relativePath(p.folder, k.path), k.unit,
                                  engine::englishText(k.reason)));
    };
    if (options.dryRun) {
        printDryRun(p, plan);
        noteUnclear();
        return code;
    }
    // A run over a part of the project that holds a folder this one writes
    // in stops it here, before anything is written.
    project::CheckNoOtherRun(plan);
    qsizetype done = 0;
    project::WriteUpgrade(plan, [&](size_t group) {
        done += qsizetype(plan.components[group].size());
        if (progress.enabled())
            progress.update(
                QStringLiteral("upgrading: %1 of %2 components").arg(done).arg(components));
    });
    progress.finish();
    if (options.json) {
        writeOut("{\"components\":" + QByteArray::number(components) +
                 ",\"forms\":" + QByteArray::number(forms.size()) +
                 ",\"references\":" + QByteArray::number(plan.references) +
                 ",\"files\":" + QByteArray::number(plan.referenceFiles) + ",\"uncertain\":" +
                 QByteArray::number(uncertain) + ",\"unclear\":" + unclearJson(unclear) +
                 ",\"unitsKept\":" + keptUnitsJson(p.folder, plan.keptUnits) +
                 ",\"passedOver\":" + passedOverJson(passedOver) + "}\n");
    } else if (!quiet) {
        // Also when there was nothing to do: the line says so.
        QByteArray summary = "upgraded " + QByteArray::number(components) + " component(s) in " +
                             QByteArray::number(forms.size()) + " form(s)";
        if (options.allReferences)
            summary += ", " + QByteArray::number(plan.references) + " reference(s) in " +
                       QByteArray::number(plan.referenceFiles) + " file(s)";
        writeOut(summary + '\n');
    }
    noteUnclear();
    return code;
}

int runCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("scan, refs, props, upgrade --all-references: print one JSON document "
                       "instead of lines."));
    const QCommandLineOption only(
        QStringLiteral("only"),
        QStringLiteral("upgrade: upgrade only the components named FORMCLASS.COMPONENT "
                       "(letter case aside); may be given several times."),
        QStringLiteral("FORMCLASS.COMPONENT"));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("upgrade: write nothing; print the unified diff of every file the "
                       "upgrade would change."));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Show no progress and no summary line."));
    const QCommandLineOption allReferences(
        QStringList{QStringLiteral("a"), QStringLiteral("all-references")},
        QStringLiteral("upgrade: upgrade every component and rewrite every reference that refs "
                       "lists, adding BexarinthUnit where it is wanted."));
    const QCommandLineOption codePage(
        QStringLiteral("code-page"),
        QStringLiteral("refs, upgrade --all-references: the code page of the project's files "
                       "(windows-1252, gbk, big5, shift_jis, ...) instead of the one detected."),
        QStringLiteral("NAME"));
    const QCommandLineOption rules(
        QStringLiteral("rules"),
        QStringLiteral("The rule file to use instead of DIR/ado2bexarinth.toml."),
        QStringLiteral("FILE"));
    parser.addOptions({json, only, dryRun, allReferences, codePage, rules, quiet});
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
    const QString command = positional.first();
    if (command != QLatin1String("scan") && command != QLatin1String("upgrade") &&
        command != QLatin1String("refs") && command != QLatin1String("props"))
        return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
    if (positional.size() != 2)
        return usageError(QStringLiteral("%1 wants one project folder").arg(command));
    const bool isScan = command == QLatin1String("scan");
    const bool isRefs = command == QLatin1String("refs");
    const bool isProps = command == QLatin1String("props");
    if ((isScan || isRefs || isProps) &&
        (parser.isSet(only) || parser.isSet(dryRun) || parser.isSet(allReferences)))
        return usageError(
            QStringLiteral("--only, --dry-run and --all-references belong to upgrade"));
    // Renaming the code of a component that stays ADO would break it.
    if (parser.isSet(only) && parser.isSet(allReferences))
        return usageError(QStringLiteral("--only and --all-references cannot go together"));
    if (!isScan && !isRefs && !isProps && parser.isSet(json) &&
        (!parser.isSet(allReferences) || parser.isSet(dryRun)))
        return usageError(QStringLiteral(
            "--json belongs to scan, refs and upgrade --all-references without --dry-run"));

    engine::CodePage page = engine::CodePage::Unknown;
    if (parser.isSet(codePage)) {
        if (isScan || isProps || !(isRefs || parser.isSet(allReferences)))
            return usageError(
                QStringLiteral("--code-page belongs to refs and upgrade --all-references"));
        page = engine::codePageNamed(parser.value(codePage).toLatin1());
        if (page == engine::CodePage::Unknown)
            return usageError(QStringLiteral("unknown code page \"%1\"; give one such as "
                                             "windows-1252, gbk, big5 or shift_jis")
                                  .arg(parser.value(codePage)));
    }

    const QString dir = engine::decodePath(positional.at(1).toLatin1());
    if (!engine::isExistingFolder(dir))
        return usageError(QStringLiteral("\"%1\" is not a folder").arg(engine::displayPath(dir)));
    Project p(engine::absolutePath(dir));

    // The rules are read and checked before anything of the project. A
    // failure, theirs or the command's, goes up to run(), which reports it.
    const QString given =
        parser.isSet(rules) ? engine::decodePath(parser.value(rules).toLatin1()) : QString();
    project::RuleSet set = project::LoadRules(p.folder, given);
    p.map = std::move(set.map);
    p.rules = std::move(set.rules);
    if (!set.path.isEmpty() && !parser.isSet(quiet))
        writeErr(rulesNote(set.path, p.map, p.rules));
    if (isProps)
        return runProps(p, parser.isSet(json));
    if (isRefs)
        return runRefs(p.folder, p.map, page, parser.isSet(json), parser.isSet(quiet));
    if (isScan)
        return runScan(p, parser.isSet(json), parser.isSet(quiet));
    UpgradeOptions options;
    for (const QString& name : parser.values(only))
        options.onlyNames.append(name.toLatin1());
    options.dryRun = parser.isSet(dryRun);
    options.quiet = parser.isSet(quiet);
    options.allReferences = parser.isSet(allReferences);
    options.json = parser.isSet(json);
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
