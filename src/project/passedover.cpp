/*
 * Builds the records of what a run passes over, merges them into one list and words each as an
 * English reason. fileNotRead makes an item from a disk failure, formNotUnderstood decides whether
 * a form whose reading stopped becomes one, and addPassedOver keeps one item per kind and path.
 */
#include "project/passedover.h"

#include "engine/changes/upgrademap.h"
#include "engine/forms/formreferences.h"
#include "engine/pascal/references.h"
#include "project/displaytext.h"

#include <algorithm>

namespace project {

void addPassedOver(PassedOverList& list, PassedOver item) {
    // Equality compares kind and path only, so a later item for the same place is dropped even
    // when its reason differs.
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

PassedOver fileNotRead(const QString& folder, const engine::FileFailure& failure) {
    PassedOver item;
    item.kind = PassedOver::FileNotRead;
    item.path = relativePath(folder, failure.path());
    item.failure = failure.reason();
    item.reason = failure.systemReason();
    return item;
}

bool formNotUnderstood(const QByteArray& bytes, const QByteArray& problem,
                       const engine::TUpgradeMap& map) {
    return !problem.isEmpty() && engine::namesAClassOf(bytes, map);
}

QString passedOverReason(const PassedOver& item) {
    switch (item.kind) {
    case PassedOver::FolderNotListed:
        return QStringLiteral("the folder cannot be listed: ") + item.reason;
    case PassedOver::FileNotRead:
        return QStringLiteral("the file cannot be read: ") +
               (item.failure == engine::FailureReason::System ? item.reason
                                                              : engine::reasonText(item.failure));
    case PassedOver::FormNotUnderstood:
        break;
    }
    return QStringLiteral("the form file is not understood (") + item.reason +
           QStringLiteral("); its components are not upgraded");
}

} // namespace project
