#include "project/scan.h"

#include "project/displaytext.h"
#include "project/formsearch.h"

#include "engine/disk/failure.h"

namespace project {

bool ScanFolder(const QString& folder, const engine::TUpgradeMap& map, FormRecords& records,
                const ScanCallbacks& callbacks) {
    ScanProgress progress;
    bool stopped = false;
    auto report = [&] {
        if (!stopped && callbacks.progress && !callbacks.progress(progress))
            stopped = true;
        return !stopped;
    };
    // The search's listings of the folders that hold forms serve the
    // lookups of units spelt in another letter case: no folder is listed
    // again, however many of its forms need one.
    engine::FolderListings listings;
    QStringList paths;
    FindFormFiles(
        folder, paths,
        [&] {
            ++progress.entries;
            return report();
        },
        callbacks.passedOver, &listings);
    if (stopped)
        return false;
    const QString root = joinPath(folder, QString());
    for (const QString& path : std::as_const(paths)) {
        auto form = std::make_unique<engine::TFormObj>();
        form->FormFile = root + path;
        ++progress.forms;
        bool loaded = true;
        try {
            form->LoadFiles(&listings);
        } catch (const engine::FileFailure& failure) {
            if (callbacks.passedOver == nullptr)
                throw;
            addPassedOver(*callbacks.passedOver, fileNotRead(folder, failure));
            loaded = false;
        }
        // The search reads the form's tree, and with it its problem.
        const bool found = loaded && form->FindComponents(map);
        if (loaded && callbacks.passedOver != nullptr &&
            formNotUnderstood(form->FormStamp.bytes, form->FormProblem, map))
            addPassedOver(*callbacks.passedOver,
                          {PassedOver::FormNotUnderstood, relativePath(folder, form->FormFile),
                           engine::FailureReason::System, QString::fromLatin1(form->FormProblem)});
        if (found) {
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
