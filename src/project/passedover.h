#pragma once

// What a run passes over: the folders it cannot list, the files it cannot
// read and the form files it does not understand. The scan, the reference
// search, the survey of properties and the upgrade all hand them back in
// this one list, so that whoever shows the result names each one and can
// tell a run that saw the whole project from one that did not.

#include "engine/disk/failure.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace engine {
class TUpgradeMap;
} // namespace engine

namespace project {

struct PassedOver {
    enum Kind {
        FolderNotListed,   // a folder of the project that cannot be listed
        FileNotRead,       // a form, unit or other source file that cannot be read
        FormNotUnderstood, // a form file naming classes of the map that is not understood
    };
    Kind kind = FileNotRead;
    // Relative to the project folder, "/" between its parts; empty for the
    // project folder itself.
    QString path;
    // FileNotRead: one of the tool's own reasons, or System for the system's.
    engine::FailureReason failure = engine::FailureReason::System;
    // The system's reason (FolderNotListed, and FileNotRead with System);
    // for FormNotUnderstood, why and where reading the form file stopped.
    QString reason;

    bool operator==(const PassedOver& other) const {
        return kind == other.kind && path == other.path;
    }
};

using PassedOverList = std::vector<PassedOver>;

// Appends item unless list holds it already (the same kind and path): the
// searches of one run meet the same folder.
void addPassedOver(PassedOverList& list, PassedOver item);

// A file that cannot be read, from the failure that says so; its path made
// relative to folder.
PassedOver fileNotRead(const QString& folder, const engine::FileFailure& failure);

// Whether a form file whose bytes are bytes, and that the reading stopped on
// with problem, names a class of map: such a form may hold components that
// no upgrade sees, and is passed over by name. Without a problem, false.
bool formNotUnderstood(const QByteArray& bytes, const QByteArray& problem,
                       const engine::TUpgradeMap& map);

// Why item was passed over, in English: "the folder cannot be listed:
// REASON", "the file cannot be read: REASON", or "the form file is not
// understood (PROBLEM); its components are not upgraded".
QString passedOverReason(const PassedOver& item);

} // namespace project
