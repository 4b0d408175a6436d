#include "project/referencesearch.h"

#include "engine/formobj.h"
#include "project/formsearch.h"

#include <QDir>
#include <algorithm>

namespace project {

namespace {

// Stops the walk through the folder from inside its callback.
struct Stopped {};

} // namespace

qsizetype FileReferences::certainCount() const {
    return std::count_if(references.begin(), references.end(),
                         [](const engine::Reference& r) { return r.certain(); });
}

ReferenceSearch FindReferences(const QString& folder, const engine::TUpgradeMap& map,
                               const ReferenceSearchOptions& options,
                               const ReferenceProgressFn& progress) {
    ReferenceSearch result;
    ReferenceProgress state;
    QStringList paths;
    try {
        FindSourceFiles(folder, paths, options.formFiles, [&] {
            ++state.entries;
            if (progress && !progress(state))
                throw Stopped();
        });
    } catch (const Stopped&) {
        result.stopped = true;
        return result;
    }
    // The order of the paths, not of the folder listing, so that a report is
    // the same on every machine.
    std::sort(paths.begin(), paths.end());
    state.filesTotal = paths.size();

    QString root = folder;
    if (!root.endsWith(QDir::separator()))
        root += QDir::separator();
    for (const QString& path : paths) {
        FileReferences file;
        file.kind = engine::sourceKindOf(path);
        engine::FileStamp stamp;
        const QByteArray bytes = engine::readWholeFile(root + path, &stamp);
        if (file.kind == engine::SourceKind::Form) {
            file.references = engine::findFormReferences(bytes, map);
        } else {
            engine::PascalReferences found = engine::findPascalReferences(bytes, map);
            file.references = std::move(found.references);
            file.uncertainSpans = std::move(found.uncertainSpans);
        }
        ++result.filesSearched;
        if (!file.references.empty()) {
            const qsizetype certain = file.certainCount();
            result.references += certain;
            result.filesWithReferences += certain > 0 ? 1 : 0;
            result.uncertain += qsizetype(file.references.size()) - certain;
            for (const engine::Reference& r : file.references)
                result.runTime += r.certain() && engine::misbehavesAtRunTime(r.kind) ? 1 : 0;
            file.path = QDir::fromNativeSeparators(path);
            if (options.keepBytes)
                file.stamp = std::move(stamp);
            result.files.push_back(std::move(file));
        }
        ++state.filesDone;
        if (progress && !progress(state)) {
            result.stopped = true;
            break;
        }
    }
    return result;
}

} // namespace project
