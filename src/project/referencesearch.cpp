#include "project/referencesearch.h"

#include "engine/formobj.h"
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

namespace {

// Reads one file and finds its references.
FileReferences referencesOf(const QString& root, const QString& path,
                            const engine::TUpgradeMap& map, bool keepBytes) {
    FileReferences file;
    file.kind = engine::sourceKindOf(path);
    engine::FileStamp stamp;
    const QByteArray bytes = engine::readWholeFile(root + path, keepBytes ? &stamp : nullptr);
    if (file.kind == engine::SourceKind::Form) {
        file.references = engine::findFormReferences(bytes, map);
    } else {
        engine::PascalReferences found = engine::findPascalReferences(bytes, map);
        file.references = std::move(found.references);
        file.uncertainSpans = std::move(found.uncertainSpans);
    }
    if (!file.references.empty()) {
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
    FindSourceFiles(folder, paths, options.formFiles, [&] {
        ++state.entries;
        result.stopped = result.stopped || (progress && !progress(state));
        return !result.stopped;
    });
    if (result.stopped)
        return result;
    // The search lists each folder in the order of its names, so a report
    // is the same on every machine.
    const QString root = joinPath(folder, QString());
    // One file under two names (a link beside its target) is read, counted
    // and rewritten once, under the first of its names in that order.
    QSet<QString> seen;
    paths.removeIf([&](const QString& path) {
        const QString identity = engine::fileIdentity(root + path);
        if (seen.contains(identity))
            return true;
        seen.insert(identity);
        return false;
    });
    const qsizetype total = paths.size();
    state.filesTotal = total;

    // The files are shared out among a few threads, each taking the next one
    // not yet taken; the calling thread takes its share too and is the only
    // one to call progress. A file that cannot be read ends the search with
    // the failure of the first such file in path order, as one thread going
    // through them in order would.
    std::vector<FileReferences> found{size_t(total)};
    std::vector<char> read(size_t(total), 0);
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
                found[size_t(i)] = referencesOf(root, paths[i], map, options.keepBytes);
                read[size_t(i)] = 1;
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

    result.stopped = stop;
    for (qsizetype i = 0; i < total; ++i) {
        if (!read[size_t(i)])
            continue;
        ++result.filesSearched;
        FileReferences& file = found[size_t(i)];
        if (file.references.empty())
            continue;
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
