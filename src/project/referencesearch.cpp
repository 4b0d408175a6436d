#include "project/referencesearch.h"

#include "engine/disk/paths.h"
#include "engine/forms/binaryform.h"
#include "engine/forms/formobj.h"
#include "engine/forms/formreferences.h"
#include "engine/pascal/usesclause.h"
#include "engine/text/textrules.h"
#include "project/displaytext.h"
#include "project/formsearch.h"
#include "project/sources.h"
#include "project/threadpool.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <memory>

namespace project {

qsizetype FileReferences::certainCount() const {
    return std::count_if(references.begin(), references.end(),
                         [](const engine::Reference& r) { return r.certain(); });
}

qsizetype FileReferences::rewrittenCount() const {
    return std::count_if(references.begin(), references.end(),
                         [](const engine::Reference& r) { return r.rewritten(); });
}

namespace {

// The path without its extension, in lower case: a form and its unit share it.
QString stemOf(const QString& path) {
    const QString ext = engine::fileExtension(path);
    return path.left(path.size() - ext.size()).toLower();
}

// How much of the lines with bytes above 127 the code page detector gets,
// of one file and of all.
constexpr qsizetype kSampleBytes = 64 * 1024;
constexpr qsizetype kProjectSampleBytes = 1024 * 1024;

// Whether bytes may hold an include directive: "$I" followed by a blank or
// by "NCLUDE". Cheap, so that only such files are read for their
// directives.
bool mayInclude(const QByteArray& bytes) {
    for (qsizetype at = engine::indexOfIgnoringCase(bytes, "$I"); at >= 0;
         at = engine::indexOfIgnoringCase(bytes, "$I", at + 2)) {
        const qsizetype next = at + 2;
        if (next < bytes.size() && static_cast<unsigned char>(bytes[next]) <= 32)
            return true;
        if (engine::sameText(bytes.mid(next, 6), "NCLUDE"))
            return true;
    }
    return false;
}

// Finds the references of one file, read as stamp. With sample, a file that
// a double-byte reading may read otherwise gives its lines with bytes above
// 127. A file with anything to tell keeps its path, and its stamp with
// keepBytes.
FileReferences referencesIn(const QString& path, engine::FileStamp stamp,
                            const engine::TUpgradeMap& map, bool keepBytes, engine::CodePage page,
                            QByteArray* sample) {
    FileReferences file;
    file.kind = engine::sourceKindOf(path);
    const QByteArray& bytes = stamp.bytes;
    if (file.kind == engine::SourceKind::Form) {
        QByteArray notRead;
        file.references = engine::findFormReferences(bytes, map, &notRead);
        // The scan reads form files named ".dfm" that the form reader reads;
        // any other holds components that no upgrade changes.
        engine::LeftReason problem;
        if (engine::fileExtension(path) != QLatin1String(".dfm"))
            problem.kind = engine::LeftReason::Kind::FormNotNamedDfm;
        else if (!notRead.isEmpty())
            problem = {engine::isBinaryFormFile(bytes) ? engine::LeftReason::Kind::BinaryFormNotRead
                                                       : engine::LeftReason::Kind::TextFormNotRead,
                       {},
                       notRead};
        if (!problem.isEmpty() && engine::namesAClassOf(bytes, map))
            file.problem = problem;
    } else {
        engine::PascalReferences found = engine::findPascalReferences(bytes, map, page);
        file.references = std::move(found.references);
        file.uncertainSpans = std::move(found.uncertainSpans);
        if (sample && !file.uncertainSpans.empty())
            *sample = engine::highByteLines(bytes, kSampleBytes);
        if (mayInclude(bytes))
            file.includes = engine::includeDirectives(bytes);
        for (const engine::Reference& r : file.references) {
            if (r.kind == engine::ReferenceKind::Declaration) {
                file.declaringUnit = engine::declaredUnitName(bytes);
                break;
            }
        }
    }
    // The references of every file are held until the rewrite is planned:
    // none keeps the room its vector grew into.
    file.references.shrink_to_fit();
    if (!file.references.empty() || !file.problem.isEmpty() || !file.includes.empty()) {
        file.path = QDir::fromNativeSeparators(path);
        if (keepBytes)
            file.stamp = std::move(stamp);
    }
    return file;
}

// Below this many files one thread does it all.
constexpr qsizetype kFilesPerThread = 64;

// What the search made of one file of the walk.
struct Searched {
    bool read = false;
    FileReferences file;
    std::unique_ptr<PassedOver> unread; // when it could not be read
    // Its lines with bytes above 127, when the code page is to be detected
    // and a double-byte reading may read it otherwise.
    QByteArray sample;
    // Then also what was read, for a second reading once the page is known.
    engine::FileStamp again;
    QString identity; // which file it is, whatever name reached it (fileIdentity)
};

// Reads one file of the walk and finds its references. The search is the
// last step of a run that reads every file: the store lets go of its bytes.
void searchOne(SourceStore& files, qsizetype file, const engine::TUpgradeMap& map,
               const ReferenceSearchOptions& options, Searched& into) {
    const QString& path = files.path(file);
    try {
        engine::FileStamp stamp = files.read(file);
        files.release(file);
        into.identity = engine::stampIdentity(stamp);
        if (into.identity.isEmpty())
            into.identity = engine::fileIdentity(joinPath(files.folder(), path));
        const bool detect = options.codePage == engine::CodePage::Unknown;
        const engine::FileStamp kept = detect ? stamp : engine::FileStamp();
        into.file = referencesIn(path, std::move(stamp), map, options.keepBytes, options.codePage,
                                 detect ? &into.sample : nullptr);
        if (!into.file.uncertainSpans.empty())
            into.again = kept;
        into.read = true;
    } catch (const engine::FileFailure& e) {
        into.unread = std::make_unique<PassedOver>(fileNotRead(files.folder(), e));
    }
}

// Reads the files on a few threads, each taking the next one not yet
// taken; the calling thread takes its share too and is the only one to call
// progress. False when progress stopped the search.
bool searchAll(SourceStore& files, const std::vector<qsizetype>& chosen,
               const engine::TUpgradeMap& map, const ReferenceSearchOptions& options,
               const ReferenceProgressFn& progress, ReferenceProgress& state,
               std::vector<Searched>& found) {
    const qsizetype total = qsizetype(chosen.size());
    found.resize(size_t(total));
    std::atomic<qsizetype> done{0};
    bool stopped = false;
    runOnThreads(total, threadsFor(total, kFilesPerThread), [&](qsizetype i, int worker) {
        searchOne(files, chosen[size_t(i)], map, options, found[size_t(i)]);
        const qsizetype finished = ++done;
        if (worker != 0 || !progress)
            return true;
        state.filesDone = finished;
        stopped = !progress(state);
        return !stopped;
    });
    return !stopped;
}

// One file under two names (a link beside its target) is read, counted and
// rewritten once, under the first of its names in the walk's order.
void dropSecondNames(std::vector<Searched>& found) {
    QSet<QString> seen;
    for (Searched& s : found) {
        if (!s.read)
            continue;
        if (seen.contains(s.identity)) {
            s = Searched();
            continue;
        }
        seen.insert(s.identity);
    }
}

// The project's code page, from the files it decides. A single-byte one
// reads them again, one byte at a time, from what was read: then nothing is
// disputed.
void decideCodePage(std::vector<Searched>& found, const engine::TUpgradeMap& map,
                    const ReferenceSearchOptions& options, ReferenceSearch& result) {
    QByteArray sample;
    for (const Searched& s : found) {
        result.decidedFiles += s.sample.isEmpty() ? 0 : 1;
        if (sample.size() < kProjectSampleBytes)
            sample += s.sample.left(kProjectSampleBytes - sample.size());
    }
    if (!sample.isEmpty())
        result.codePage = engine::detectCodePage(sample, &result.detectedCharset);
    for (Searched& s : found) {
        if (result.codePage == engine::CodePage::SingleByte && s.read &&
            !s.file.uncertainSpans.empty()) {
            const QString path = s.file.path;
            s.file = referencesIn(path, std::move(s.again), map, options.keepBytes,
                                  engine::CodePage::SingleByte, nullptr);
            s.file.path = path;
        }
        s.sample.clear();
        s.again = engine::FileStamp();
    }
}

// Puts the files read into result, in the walk's order: those with
// references, the includers, the units that declare classes of the five
// names and the counts.
void gather(std::vector<Searched>& found, const SourceStore& files,
            const std::vector<qsizetype>& chosen, ReferenceSearch& result) {
    // The units beside the form files the scan does not read.
    QSet<QString> formsNotRead;
    for (const Searched& s : found) {
        if (s.file.kind == engine::SourceKind::Form && !s.file.problem.isEmpty())
            formsNotRead.insert(stemOf(s.file.path));
    }
    for (size_t i = 0; i < found.size(); ++i) {
        if (!found[i].read)
            continue;
        ++result.filesSearched;
        result.sourcePaths.append(QDir::fromNativeSeparators(files.path(chosen[i])));
        FileReferences& file = found[i].file;
        if (file.kind == engine::SourceKind::Unit && !file.references.empty() &&
            formsNotRead.contains(stemOf(file.path)))
            file.problem.kind = engine::LeftReason::Kind::FormOfUnitNotRead;
        if (!file.declaringUnit.isEmpty() && !result.declaringUnits.contains(file.declaringUnit))
            result.declaringUnits.append(file.declaringUnit);
        if (file.references.empty() && file.problem.isEmpty()) {
            if (!file.includes.empty())
                result.includers.push_back(std::move(file));
            continue;
        }
        const qsizetype certain = file.certainCount();
        result.references += certain;
        result.filesWithReferences += certain > 0 ? 1 : 0;
        result.uncertain += qsizetype(file.references.size()) - certain;
        for (const engine::Reference& r : file.references)
            result.runTime += r.certain() && engine::misbehavesAtRunTime(r.kind) ? 1 : 0;
        result.files.push_back(std::move(file));
    }
}

} // namespace

ReferenceSearch FindReferences(const QString& folder, const engine::TUpgradeMap& map,
                               const ReferenceSearchOptions& options,
                               const ReferenceProgressFn& progress) {
    SourceStore files(folder);
    return FindReferences(files, map, options, progress);
}

ReferenceSearch FindReferences(SourceStore& files, const engine::TUpgradeMap& map,
                               const ReferenceSearchOptions& options,
                               const ReferenceProgressFn& progress) {
    ReferenceSearch result;
    ReferenceProgress state;
    // The walk lists each folder in the order of its names, so a report is
    // the same on every machine.
    const bool walked = files.walk(
        [&] {
            ++state.entries;
            result.stopped = result.stopped || (progress && !progress(state));
            return !result.stopped;
        },
        &result.passedOver);
    if (!walked || result.stopped) {
        result.stopped = true;
        return result;
    }
    const std::vector<qsizetype> chosen = files.files(
        options.formFiles ? SourceStore::Files::PascalAndForms : SourceStore::Files::Pascal);
    state.filesTotal = qsizetype(chosen.size());
    std::vector<Searched> found;
    result.stopped = !searchAll(files, chosen, map, options, progress, state, found);
    dropSecondNames(found);
    result.codePage = options.codePage;
    for (Searched& s : found) {
        if (s.unread)
            addPassedOver(result.passedOver, std::move(*s.unread));
    }
    if (options.codePage == engine::CodePage::Unknown)
        decideCodePage(found, map, options, result);
    gather(found, files, chosen, result);
    return result;
}

} // namespace project
