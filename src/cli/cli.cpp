#include "cli/cli.h"

#include "cli/progress.h"
#include "cli/refscommand.h"
#include "cli/report.h"
#include "cli/unifieddiff.h"
#include "engine/failure.h"
#include "engine/fileaccess.h"
#include "engine/formobj.h"
#include "engine/saving.h"
#include "engine/textrules.h"
#include "project/headlessview.h"
#include "project/projectcommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cstdio>
#include <memory>

namespace cli {

namespace {

const char kSynopsis[] =
    "Usage: ado2bexarinth-cli scan [--json] [--quiet] DIR\n"
    "       ado2bexarinth-cli upgrade [--only FORMCLASS.COMPONENT]... [--dry-run] [--quiet] DIR\n"
    "       ado2bexarinth-cli refs [--json] [--quiet] DIR\n"
    "       ado2bexarinth-cli --help | --version\n";

const char kDescription[] =
    "\n"
    "Upgrades the ADO components of a Delphi project's forms to Bexarinth components,\n"
    "as the window program does.\n"
    "\n"
    "  scan      list every upgradable component below DIR, one line each:\n"
    "            form file, form class, component, class, new class, line\n"
    "  upgrade   upgrade every component found, or those named by --only, and\n"
    "            write the changed forms back in place\n"
    "  refs      list every reference to the five ADO classes in the Pascal files\n"
    "            and the form files' inherited and inline lines, one line each:\n"
    "            file, line, column, class, kind, new class, run-time mark\n"
    "\n"
    "Exit status: 0 done, 1 a failure (reported on standard error), 2 a usage error.\n"
    "\n";

void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void writeErr(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

int usageError(const QString& message) {
    writeErr("ado2bexarinth-cli: " + message.toLocal8Bit() + '\n' + kSynopsis);
    return ExitUsage;
}

// The scan's records and the in-memory view the project commands talk to.
struct Project {
    explicit Project(QString dir) : folder(std::move(dir)) {}
    QString folder;
    engine::TUpgradeMap map;
    project::FormRecords records;
    project::HeadlessView view{records};

    // Reports the failures the view was shown; the answer is the exit code.
    int reportFailure() const {
        for (const QString& error : view.errors)
            writeErr(error.toLocal8Bit() + '\n');
        return ExitFailure;
    }
};

// The project scan, as the window runs it on the chosen folder.
bool scan(Project& p, Progress& progress) {
    qsizetype steps = 0;
    p.view.onYield = [&] {
        ++steps;
        if (progress.enabled())
            progress.update(QStringLiteral("scanning: %1 entries and forms examined, %2 forms "
                                           "with components")
                                .arg(steps)
                                .arg(p.records.size()));
    };
    p.view.browseAnswer = p.folder;
    const bool ok =
        project::RunCommand(p.view, [&p] { project::ScanProject(p.view, p.map, p.records); });
    p.view.onYield = nullptr;
    progress.finish();
    return ok;
}

int runScan(Project& p, bool json, bool quiet) {
    Progress progress(!quiet);
    if (!scan(p, progress))
        return p.reportFailure();
    writeOut(json ? scanReportJson(p.view, p.folder) : scanReportText(p.view, p.folder));
    return ExitDone;
}

// What the upgrade run would write, without touching the project: the very
// same run (project::RunUpgrade) hands each form to a save that keeps the
// bytes engine::SaveForm would write, and each is compared with the
// project's own file. A form the run refuses to write fails here too.
int runDryUpgrade(Project& p) {
    QHash<QString, QByteArray> written;
    const bool ok = project::RunCommand(p.view, [&] {
        project::RunUpgrade(p.view, [&written](engine::TFormObj* form) {
            for (const engine::FileContent& file : engine::PrepareSave(form))
                written.insert(file.path, file.bytes);
            form->Modified = false;
        });
        // In the forms list's order, each form file before its unit.
        for (const auto& record : p.records) {
            for (const QString* path : {&record->FormFile, &record->UnitFile}) {
                const auto it = written.constFind(*path);
                if (it != written.cend())
                    writeOut(unifiedDiff(engine::readWholeFile(*path), *it,
                                         pathBytes(relativePath(p.folder, *path))));
            }
        }
    });
    return ok ? ExitDone : p.reportFailure();
}

int runUpgrade(Project& p, const QList<QByteArray>& onlyNames, bool dryRun, bool quiet) {
    // FORMCLASS.COMPONENT, split at the last "."; the form class may be empty.
    QList<std::pair<QByteArray, QByteArray>> only;
    for (const QByteArray& name : onlyNames) {
        const qsizetype dot = name.lastIndexOf('.');
        if (dot < 0)
            return usageError(QStringLiteral("--only wants FORMCLASS.COMPONENT, not \"%1\"")
                                  .arg(QString::fromLocal8Bit(name)));
        only.append({name.left(dot), name.mid(dot + 1)});
    }

    Progress progress(!quiet);
    if (!scan(p, progress))
        return p.reportFailure();

    // Tick the rows to upgrade; a name matches as Delphi names do, without
    // regard to case, and may match several rows.
    QList<bool> used(only.size(), false);
    int components = 0;
    QSet<const engine::TFormObj*> forms;
    for (project::HeadlessView::ComponentRow& row : p.view.componentRows) {
        const engine::TCompObj& c = *row.component;
        for (qsizetype k = 0; k < only.size(); ++k) {
            if (engine::sameText(only[k].first, c.Form->FormClass) &&
                engine::sameText(only[k].second, c.ComponentName)) {
                used[k] = true;
                row.ticked = true;
            }
        }
        row.ticked = row.ticked || only.isEmpty();
        if (row.ticked) {
            ++components;
            forms.insert(c.Form);
        }
    }
    for (qsizetype k = 0; k < only.size(); ++k) {
        if (!used[k])
            return usageError(QStringLiteral("--only %1 names no component")
                                  .arg(QString::fromLocal8Bit(onlyNames[k])));
    }

    int done = 0;
    p.view.onYield = [&] {
        ++done;
        if (progress.enabled())
            progress.update(
                QStringLiteral("upgrading: %1 of %2 components").arg(done).arg(components));
    };
    if (dryRun) {
        const int code = runDryUpgrade(p);
        progress.finish();
        return code;
    }
    const bool ok = project::RunCommand(p.view, [&p] { project::RunUpgrade(p.view); });
    progress.finish();
    if (!ok)
        return p.reportFailure();
    if (!quiet)
        writeOut(QByteArray("upgraded ") + QByteArray::number(components) + " component(s) in " +
                 QByteArray::number(forms.size()) + " form(s)\n");
    return ExitDone;
}

} // namespace

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("scan, refs: print one JSON document instead of lines."));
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
    parser.addOptions({json, only, dryRun, quiet});
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("scan, upgrade or refs."),
                                 QStringLiteral("scan|upgrade|refs"));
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
        return usageError(QStringLiteral("a command is wanted: scan, upgrade or refs"));
    const QString command = positional.first();
    if (command != QLatin1String("scan") && command != QLatin1String("upgrade") &&
        command != QLatin1String("refs"))
        return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
    if (positional.size() != 2)
        return usageError(QStringLiteral("%1 wants one project folder").arg(command));
    const bool isScan = command == QLatin1String("scan");
    const bool isRefs = command == QLatin1String("refs");
    if ((isScan || isRefs) && (parser.isSet(only) || parser.isSet(dryRun)))
        return usageError(QStringLiteral("--only and --dry-run belong to upgrade"));
    if (!isScan && !isRefs && parser.isSet(json))
        return usageError(QStringLiteral("--json belongs to scan and refs"));

    const QString dir = QFile::decodeName(positional.at(1).toLatin1());
    if (!QFileInfo(dir).isDir())
        return usageError(QStringLiteral("\"%1\" is not a folder").arg(dir));
    Project p(QDir::cleanPath(QFileInfo(dir).absoluteFilePath()));

    int code = ExitDone;
    if (isRefs) {
        code = runRefs(p.folder, parser.isSet(json), parser.isSet(quiet));
    } else if (isScan) {
        code = runScan(p, parser.isSet(json), parser.isSet(quiet));
    } else {
        QList<QByteArray> onlyNames;
        for (const QString& name : parser.values(only))
            onlyNames.append(name.toLatin1());
        code = runUpgrade(p, onlyNames, parser.isSet(dryRun), parser.isSet(quiet));
    }
    std::fflush(stdout);
    return code;
}

} // namespace cli
