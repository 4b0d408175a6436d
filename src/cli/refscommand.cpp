#include "cli/refscommand.h"

#include "cli/cli.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "engine/failure.h"
#include "engine/fileaccess.h"
#include "engine/formobj.h"
#include "project/referencesearch.h"

namespace cli {

QByteArray refsReportText(const project::ReferenceSearch& search, const engine::TUpgradeMap& map) {
    QByteArray out;
    for (const project::FileReferences& file : search.files) {
        const QByteArray path = pathBytes(file.path);
        for (const engine::Reference& r : file.references) {
            out += path + '\t' + QByteArray::number(r.line) + '\t' + QByteArray::number(r.column) +
                   '\t' + r.text + '\t' + engine::referenceKindName(r.kind) + '\t' +
                   map.value(r.classIndex) + '\t' +
                   (engine::misbehavesAtRunTime(r.kind) ? "run-time" : "-") + '\n';
        }
    }
    return out;
}

QByteArray refsReportJson(const project::ReferenceSearch& search, const engine::TUpgradeMap& map) {
    QByteArray out("{\"files\":[");
    bool firstFile = true;
    for (const project::FileReferences& file : search.files) {
        if (!firstFile)
            out += ',';
        firstFile = false;
        out += "{\"file\":" + jsonString(engine::displayPath(file.path)) + ",\"references\":[";
        bool first = true;
        for (const engine::Reference& r : file.references) {
            if (!first)
                out += ',';
            first = false;
            // Class names are ASCII: only ASCII letters match the five.
            out += "{\"line\":" + QByteArray::number(r.line) +
                   ",\"column\":" + QByteArray::number(r.column) +
                   ",\"class\":" + jsonString(QString::fromLatin1(r.text)) + ",\"kind\":\"" +
                   engine::referenceKindName(r.kind) +
                   "\",\"target\":" + jsonString(QString::fromLatin1(map.value(r.classIndex))) +
                   ",\"runTime\":" + (engine::misbehavesAtRunTime(r.kind) ? "true" : "false") + '}';
        }
        out += "]}";
    }
    out += "],\"summary\":{\"references\":" + QByteArray::number(search.references) +
           ",\"files\":" + QByteArray::number(search.filesWithReferences) +
           ",\"runTime\":" + QByteArray::number(search.runTime) +
           ",\"uncertain\":" + QByteArray::number(search.uncertain) + "}}\n";
    return out;
}

QByteArray refsSummary(const project::ReferenceSearch& search) {
    return QByteArray::number(search.references) + " reference(s) in " +
           QByteArray::number(search.filesWithReferences) + " file(s), " +
           QByteArray::number(search.runTime) + " run-time, " +
           QByteArray::number(search.uncertain) + " uncertain\n";
}

int runRefs(const QString& folder, bool json, bool quiet) {
    const engine::TUpgradeMap map;
    Progress progress(!quiet);
    project::ReferenceSearch search;
    try {
        search = project::FindReferences(
            folder, map, {}, [&progress](const project::ReferenceProgress& p) {
                if (progress.enabled())
                    progress.update(
                        p.filesTotal == 0
                            ? QStringLiteral("searching: %1 entries examined").arg(p.entries)
                            : QStringLiteral("reading: %1 of %2 files")
                                  .arg(p.filesDone)
                                  .arg(p.filesTotal));
                return true;
            });
    } catch (const engine::Failure& e) {
        progress.finish();
        writeErr(engine::errorReportText(e.message()).toLocal8Bit() + '\n');
        return ExitFailure;
    } catch (const std::exception& e) {
        progress.finish();
        writeErr(engine::errorReportText(QString::fromLocal8Bit(e.what())).toLocal8Bit() + '\n');
        return ExitFailure;
    }
    progress.finish();
    writeOut(json ? refsReportJson(search, map) : refsReportText(search, map));
    flushOut(); // the report before the summary, also when both go to one place
    if (!quiet)
        writeErr(refsSummary(search));
    return ExitDone;
}

} // namespace cli
