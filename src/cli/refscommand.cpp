/*
 * Turns a finished reference search into the refs command's output, and builds the notes that
 * other commands share. runRefs drives the run: it creates a Progress and hands FindReferences a
 * callback built from it. It then clears the progress line, writes the text or JSON report to
 * standard output, and puts the summary, the code page note, passed-over notes and unclear-file
 * notes on standard error. The report builders only read the search and the map, and each note
 * ends in a newline, so notes can be concatenated.
 */
#include "cli/refscommand.h"

#include "cli/cli.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h"
#include "engine/forms/formobj.h"
#include "project/displaytext.h"
#include "project/referencesearch.h"

#include <QDir>

namespace cli {

QByteArray unclearNote(const QString& path, const QByteArray& reason) {
    return "ado2bexarinth-cli: " + pathBytes(path) + " left as it is: " + reason + '\n';
}

// The note appears only when some files were decided and the detector chose a single-byte page;
// for zero files or any other page it is empty.
QByteArray codePageNote(engine::CodePage page, const QByteArray& charset, qsizetype files) {
    if (files == 0 || page != engine::CodePage::SingleByte)
        return QByteArray();
    return "ado2bexarinth-cli: " + QByteArray::number(files) + " file(s) read as " + charset +
           ", a single-byte code page, as detected; --code-page NAME reads them otherwise\n";
}

QByteArray unclearJson(const QList<std::pair<QString, QByteArray>>& unclear) {
    QByteArray out("[");
    for (const auto& [path, reason] : unclear) {
        // The size test stands in for a first-item flag: right after the opening bracket out has
        // size 1, so the first object gets no comma and every later one does.
        if (out.size() > 1)
            out += ',';
        out += "{\"file\":" + jsonString(engine::displayPath(path)) +
               ",\"reason\":" + jsonString(QString::fromLatin1(reason)) + '}';
    }
    return out + ']';
}

QByteArray passedOverNote(const project::PassedOver& item) {
    const QString path = item.path.isEmpty() ? QStringLiteral(".") : item.path;
    return "ado2bexarinth-cli: " + pathBytes(path) +
           " passed over: " + project::passedOverReason(item).toLocal8Bit() + '\n';
}

QByteArray passedOverNotes(const project::PassedOverList& list) {
    QByteArray out;
    for (const project::PassedOver& item : list)
        out += passedOverNote(item);
    return out;
}

QByteArray passedOverJson(const project::PassedOverList& list) {
    QByteArray out("[");
    for (const project::PassedOver& item : list) {
        if (out.size() > 1)
            out += ',';
        const QString path = item.path.isEmpty() ? QStringLiteral(".") : item.path;
        out += "{\"file\":" + jsonString(engine::displayPath(path)) +
               ",\"reason\":" + jsonString(project::passedOverReason(item)) + '}';
    }
    return out + ']';
}

QByteArray uncertainNote(const QString& path, qsizetype references) {
    return "ado2bexarinth-cli: " + pathBytes(path) + " keeps " + QByteArray::number(references) +
           " uncertain reference(s): they may be code or comment, so they are left as they are; "
           "check them by hand\n";
}

QByteArray keptUnitNote(const QString& path, const QByteArray& unit, const QByteArray& reason) {
    return "ado2bexarinth-cli: " + pathBytes(path) + " keeps " + unit + ": " + reason + '\n';
}

QByteArray keptUnitsJson(const QString& folder,
                         const std::vector<project::UpgradePlan::KeptUnit>& kept) {
    QByteArray out("[");
    for (const project::UpgradePlan::KeptUnit& k : kept) {
        if (out.size() > 1)
            out += ',';
        // Kept-unit paths are made relative to folder here, while the unclear and passed-over
        // lists use the paths as they are given.
        out +=
            "{\"file\":" + jsonString(engine::displayPath(project::relativePath(folder, k.path))) +
            ",\"unit\":" + jsonString(QString::fromLatin1(k.unit)) +
            ",\"reason\":" + jsonString(QString::fromLatin1(engine::englishText(k.reason))) + '}';
    }
    return out + ']';
}

QByteArray rulesNote(const QString& path, const engine::TUpgradeMap& map,
                     const engine::Rules& rules) {
    // The path goes out with native separators in the local 8-bit encoding, not as the raw
    // file-system bytes that pathBytes gives.
    return "ado2bexarinth-cli: rules from " +
           QDir::toNativeSeparators(engine::displayPath(path)).toLocal8Bit() + ": " +
           QByteArray::number(map.count()) + " class(es) in the map, " +
           QByteArray::number(rules.propertyRuleCount()) + " property rule(s), " +
           QByteArray::number(rules.dropUnits.size()) + " unit(s) to drop\n";
}

project::ReferenceProgressFn referenceProgress(Progress& progress) {
    // When the line is disabled no callback is made at all, so the search builds no texts. The
    // lambda holds a reference to progress, which must therefore outlive the search; in runRefs it
    // spans the whole FindReferences call.
    if (!progress.enabled())
        return {};
    return [&progress](const project::ReferenceProgress& p) {
        // A zero filesTotal marks the phase before the file list is known, when only entries can
        // be counted; after that the text reads, for example, "reading: 3 of 40 files".
        progress.update(
            p.filesTotal == 0
                ? QStringLiteral("searching: %1 entries examined").arg(p.entries)
                : QStringLiteral("reading: %1 of %2 files").arg(p.filesDone).arg(p.filesTotal));
        return true;
    };
}

namespace {

// Files in search order whose problem is non-empty, with the problem as English text. The JSON
// "unclear" array and the notes in runRefs both come from it, so they list the same files.
QList<std::pair<QString, QByteArray>> problemsOf(const project::ReferenceSearch& search) {
    QList<std::pair<QString, QByteArray>> problems;
    for (const project::FileReferences& file : search.files) {
        if (!file.problem.isEmpty())
            problems.append({file.path, engine::englishText(file.problem)});
    }
    return problems;
}

} // namespace

QByteArray refsReportText(const project::ReferenceSearch& search, const engine::TUpgradeMap& map) {
    QByteArray out;
    for (const project::FileReferences& file : search.files) {
        const QByteArray path = pathBytes(file.path);
        for (const engine::Reference& r : file.references) {
            // map.value(r.classIndex) turns the reference's class index into the target class
            // name; r.text goes out as the bytes found.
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
        // A file with no references still gets an object, with an empty "references" array.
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
    // The summary counts are taken from the search, not recounted from the lists. The unclear and
    // passedOver arrays come from the same helpers as the notes on standard error.
    out += "],\"summary\":{\"references\":" + QByteArray::number(search.references) +
           ",\"files\":" + QByteArray::number(search.filesWithReferences) +
           ",\"runTime\":" + QByteArray::number(search.runTime) +
           ",\"uncertain\":" + QByteArray::number(search.uncertain) +
           "},\"unclear\":" + unclearJson(problemsOf(search)) +
           ",\"passedOver\":" + passedOverJson(search.passedOver) + "}\n";
    return out;
}

QByteArray refsSummary(const project::ReferenceSearch& search) {
    return QByteArray::number(search.references) + " reference(s) in " +
           QByteArray::number(search.filesWithReferences) + " file(s), " +
           QByteArray::number(search.runTime) + " run-time, " +
           QByteArray::number(search.uncertain) + " uncertain\n";
}

int runRefs(const QString& folder, const engine::TUpgradeMap& map, engine::CodePage codePage,
            bool json, bool quiet) {
    Progress progress(!quiet);
    project::ReferenceSearchOptions options;
    options.codePage = codePage;
    // A failure goes up to the program's top, which reports it.
    const project::ReferenceSearch search =
        project::FindReferences(folder, map, options, referenceProgress(progress));
    // The progress line is cleared before any report is written, so the rewritten line does not
    // mix with the report on a shared terminal.
    progress.finish();
    writeOut(json ? refsReportJson(search, map) : refsReportText(search, map));
    flushOut(); // the report before the summary, also when both go to one place
    if (!quiet) {
        writeErr(refsSummary(search));
        // The note is considered only when no code page was given, so only a detected page is ever
        // reported.
        writeErr(codePage == engine::CodePage::Unknown
                     ? codePageNote(search.codePage, search.detectedCharset, search.decidedFiles)
                     : QByteArray());
    }
    // What the search could not list or read, and what the rewrite of all
    // references would leave, and why: either way the report holds less
    // than the project.
    writeErr(passedOverNotes(search.passedOver));
    const QList<std::pair<QString, QByteArray>> problems = problemsOf(search);
    for (const auto& [path, reason] : problems)
        writeErr(unclearNote(path, reason));
    // ExitDone only when nothing was passed over and no file had a problem. These notes are
    // written even under quiet, so any non-zero exit is explained on standard error.
    return search.passedOver.empty() && problems.isEmpty() ? ExitDone : ExitUnclear;
}

} // namespace cli
