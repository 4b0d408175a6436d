#include "project/referencesearch.h"

#include "engine/disk/paths.h"
#include "engine/forms/binaryform.h"
#include "engine/forms/formobj.h"
#include "engine/forms/formreferences.h"
#include "engine/pascal/usesclause.h"
#include "engine/text/textrules.h"
#include "project/displaytext.h"
#include "project/formsearch.h"

#include <QDir>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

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

// Reads one file and finds its references. With sample, a file that a
// double-byte reading may read otherwise gives its lines with bytes above 127.
// With identity, sets it to the file's key (fileIdentity), taken from the
// reading itself.
FileReferences referencesOf(const QString& root, const QString& path,
                            const engine::TUpgradeMap& map, bool keepBytes, engine::CodePage page,
                            QByteArray* sample, QString* identity = nullptr) {
    FileReferences file;
    file.kind = engine::sourceKindOf(path);
    engine::FileStamp stamp;
    const QByteArray bytes = engine::readWholeFile(root + path, &stamp);
    if (identity != nullptr) {
        *identity = engine::stampIdentity(stamp);
        if (identity->isEmpty())
            *identity = engine::fileIdentity(root + path);
    }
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
    if (!file.references.empty() || !file.problem.isEmpty() || !file.includes.empty()) {
        file.path = QDir::fromNativeSeparators(path);
        if (keepBytes)
            file.stamp = std::move(stamp);
    }
    return file;
}

// Below this many files one thread does it all.
constexpr qsizetype kFilesPerThread = 64;

} // namespace

ReferenceSearch FindReferences(const QString& folder, const engine::TUpgradeMap& map,
                               const ReferenceSearchOptions& options,
                               const ReferenceProgressFn& progress) {
    ReferenceSearch result;
    ReferenceProgress state;
    QStringList paths;
    auto entry = [&] {
        ++state.entries;
        result.stopped = result.stopped || (progress && !progress(state));
        return !result.stopped;
    };
    if (options.formFiles)
        FindAllSourceFiles(folder, paths, entry, &result.passedOver);
    else
        FindPascalFiles(folder, paths, entry, &result.passedOver);
    if (result.stopped)
        return result;
    // The search lists each folder in the order of its names, so a report
    // is the same on every machine.
    const QString root = joinPath(folder, QString());
    const qsizetype total = paths.size();
    state.filesTotal = total;

    // The files are shared out among a few threads, each taking the next one
    // not yet taken; the calling thread takes its share too and is the only
    // one to call progress. A file that cannot be read is passed over; any
    // other failure ends the search with the first in path order, as one
    // thread going through them in order would.
    std::vector<FileReferences> found{size_t(total)};
    std::vector<std::unique_ptr<PassedOver>> unread{size_t(total)};
    std::vector<QByteArray> samples(options.codePage == engine::CodePage::Unknown ? size_t(total)
                                                                                  : 0);
    std::vector<char> read(size_t(total), 0);
    std::vector<QString> identities{size_t(total)};
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> done{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    qsizetype failedAt = total;
    std::exception_ptr failure;
    auto work = [&](bool reports) {
        for (;;) {
            const qsizetype i = next++;
            if (i >= total || stop)
                return;
            {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (i > failedAt)
                    return;
            }
            try {
                found[size_t(i)] = referencesOf(
                    root, paths[i], map, options.keepBytes, options.codePage,
                    samples.empty() ? nullptr : &samples[size_t(i)], &identities[size_t(i)]);
                read[size_t(i)] = 1;
            } catch (const engine::FileFailure& e) {
                unread[size_t(i)] = std::make_unique<PassedOver>(fileNotRead(folder, e));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (i < failedAt) {
                    failedAt = i;
                    failure = std::current_exception();
                }
            }
            const qsizetype finished = ++done;
            if (reports && progress) {
                state.filesDone = finished;
                if (!progress(state))
                    stop = true;
            }
        }
    };
    const int threads = int(qBound(qsizetype(1), total / kFilesPerThread,
                                   qsizetype(qMin(QThread::idealThreadCount(), 4))));
    std::vector<std::unique_ptr<QThread>> helpers;
    for (int t = 1; t < threads; ++t) {
        helpers.emplace_back(QThread::create(work, false));
        helpers.back()->start();
    }
    work(true);
    for (const auto& helper : helpers)
        helper->wait();
    if (failure)
        std::rethrow_exception(failure);

    // One file under two names (a link beside its target) is read, counted
    // and rewritten once, under the first of its names in that order; each
    // reading told which file it read.
    QSet<QString> seen;
    for (qsizetype i = 0; i < total; ++i) {
        if (!read[size_t(i)])
            continue;
        if (seen.contains(identities[size_t(i)])) {
            read[size_t(i)] = 0;
            found[size_t(i)] = FileReferences();
            if (!samples.empty())
                samples[size_t(i)].clear();
            continue;
        }
        seen.insert(identities[size_t(i)]);
    }

    result.stopped = stop;
    result.codePage = options.codePage;
    for (const std::unique_ptr<PassedOver>& item : unread) {
        if (item)
            addPassedOver(result.passedOver, *item);
    }
    if (!samples.empty()) {
        // The project's code page, from the files it decides. A single-byte
        // one reads them again, one byte at a time: then nothing is disputed.
        QByteArray sample;
        for (const QByteArray& s : samples) {
            result.decidedFiles += s.isEmpty() ? 0 : 1;
            if (sample.size() < kProjectSampleBytes)
                sample += s.left(kProjectSampleBytes - sample.size());
        }
        if (!sample.isEmpty())
            result.codePage = engine::detectCodePage(sample, &result.detectedCharset);
        if (result.codePage == engine::CodePage::SingleByte) {
            for (qsizetype i = 0; i < total; ++i) {
                if (!read[size_t(i)] || found[size_t(i)].uncertainSpans.empty())
                    continue;
                const QString path = found[size_t(i)].path;
                found[size_t(i)] = referencesOf(root, paths[i], map, options.keepBytes,
                                                engine::CodePage::SingleByte, nullptr);
                found[size_t(i)].path = path;
            }
        }
    }
    // The units beside the form files the scan does not read.
    QSet<QString> formsNotRead;
    for (qsizetype i = 0; i < total; ++i) {
        const FileReferences& file = found[size_t(i)];
        if (file.kind == engine::SourceKind::Form && !file.problem.isEmpty())
            formsNotRead.insert(stemOf(file.path));
    }
    for (qsizetype i = 0; i < total; ++i) {
        if (!read[size_t(i)])
            continue;
        ++result.filesSearched;
        result.sourcePaths.append(QDir::fromNativeSeparators(paths[i]));
        FileReferences& file = found[size_t(i)];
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
    return result;
}

} // namespace project
