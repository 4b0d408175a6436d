#include "project/scan.h"

#include "project/displaytext.h"
#include "project/formsearch.h"
#include "project/sources.h"

#include "engine/disk/failure.h"

namespace project {

namespace {

// Reads one form with its unit and finds its components; null when it has
// none, or when its files cannot be read and the caller takes what is passed
// over.
std::unique_ptr<engine::TFormObj> scanForm(SourceStore& files, const QString& path,
                                           const engine::TUpgradeMap& map,
                                           const ScanCallbacks& callbacks) {
    auto form = std::make_unique<engine::TFormObj>();
    form->FormFile = joinPath(files.folder(), path);
    try {
        form->LoadFiles(files);
    } catch (const engine::FileFailure& failure) {
        if (callbacks.passedOver == nullptr)
            throw;
        addPassedOver(*callbacks.passedOver, fileNotRead(files.folder(), failure));
        return nullptr;
    }
    // The search reads the form's tree, and with it its problem.
    const bool found = form->FindComponents(map);
    if (callbacks.passedOver != nullptr &&
        formNotUnderstood(form->FormStamp.bytes, form->FormProblem, map))
        addPassedOver(*callbacks.passedOver,
                      {PassedOver::FormNotUnderstood, relativePath(files.folder(), form->FormFile),
                       engine::FailureReason::System, QString::fromLatin1(form->FormProblem)});
    if (!found)
        return nullptr;
    // The components know their objects; the tree is read again by a step
    // that needs it (TFormObj::TextTree), not held by every form scanned.
    form->ReleaseTextTree();
    return form;
}

} // namespace

bool ScanFolder(const QString& folder, const engine::TUpgradeMap& map, FormRecords& records,
                const ScanCallbacks& callbacks) {
    SourceStore files(folder);
    return ScanFolder(files, map, records, callbacks);
}

bool ScanFolder(SourceStore& files, const engine::TUpgradeMap& map, FormRecords& records,
                const ScanCallbacks& callbacks) {
    ScanProgress progress;
    bool stopped = false;
    auto report = [&] {
        if (!stopped && callbacks.progress && !callbacks.progress(progress))
            stopped = true;
        return !stopped;
    };
    // The walk's listings of the folders serve the lookups of units spelt in
    // another letter case: no folder is listed again, however many of its
    // forms need one.
    const bool walked = files.walk(
        [&] {
            ++progress.entries;
            return report();
        },
        callbacks.passedOver);
    if (!walked || stopped)
        return false;
    for (const qsizetype file : files.files(SourceStore::Files::Forms)) {
        ++progress.forms;
        std::unique_ptr<engine::TFormObj> form = scanForm(files, files.path(file), map, callbacks);
        if (form) {
            records.push_back(std::move(form));
            ++progress.kept;
            if (callbacks.kept)
                callbacks.kept(*records.back());
        }
        if (!report())
            return false;
    }
    return true;
}

std::vector<engine::TCompObj*> componentsToShow(const FormRecords& records,
                                                const engine::TFormObj* form) {
    std::vector<engine::TCompObj*> shown;
    auto add = [&shown](const engine::TFormObj& f) {
        for (const auto& pair : f.Components)
            shown.push_back(pair.second.get());
    };
    if (form != nullptr) {
        add(*form);
    } else {
        for (const auto& record : records)
            add(*record);
    }
    return shown;
}

} // namespace project
