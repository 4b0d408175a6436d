// The writer made of QFile, with the system file for what Qt has no call
// for (making a file's bytes durable, keeping its owner): each file is
// flushed as it is finished. The build takes this file on Windows, and on
// Linux with ADO2B_FILEACCESS_QT.

#include "engine/disk/platform.h"
#include "engine/disk/writerplatform.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace engine::platform {

// This writer keeps no folder open.
struct Folders::Handles {};

Folders::Folders() : m_handles(std::make_unique<Handles>()) {}
Folders::~Folders() = default;

void Folders::closeIfMoreThan(qsizetype) {}

QString resolvedTarget(const QString& path, const FileChange&) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

namespace {

struct Kept {
    QFileDevice::Permissions mode;
    uint owner = 0;
    uint group = 0;
};

void checkWritable(const QString& shown, const QString& target, bool stamped, Kept* kept) {
    const QFileInfo info(target);
    if (!info.exists())
        throw stamped ? FileCreateError(shown, kChanged)
                      : FileCreateError(shown, systemReason(ENOENT));
    // The mode bits alone: whether this user may write is always true for root.
    const auto writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if ((info.permissions() & writeBits) == 0)
        throw FileCreateError(shown, kPermissionDenied);
    kept->mode = info.permissions();
    kept->owner = info.ownerId();
    kept->group = info.groupId();
}

} // namespace

void writeTemporary(const QString& shown, const FileChange&, Pending& p, Folders&) {
    Kept kept;
    checkWritable(shown, p.target, p.stamped, &kept);
    fault(SaveStep::CreateTemporary, shown);
    const QString temporary = folderOf(p.target) + u'/' + temporaryName();
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileCreateError(shown, file.errorString());
    p.temporary = temporary;
    auto failWith = [&](const QString& reason) {
        file.close();
        QFile::remove(temporary);
        p.temporary.clear();
        throw FileCreateError(shown, reason);
    };
    if (const QString reason = injectedFault(SaveStep::Write, shown); !reason.isEmpty())
        failWith(reason);
    if (!keepOwner(file.handle(), kept.owner, kept.group))
        failWith(systemReason(errno));
    if (file.write(p.bytes) != p.bytes.size())
        failWith(file.errorString());
    if (const QString reason = injectedFault(SaveStep::Flush, shown); !reason.isEmpty())
        failWith(reason);
    if (!file.flush() || !flushToDisk(file))
        failWith(file.errorString());
    file.close();
    file.setPermissions(kept.mode);
    p.modifiedNs = QFileInfo(temporary).lastModified().toMSecsSinceEpoch() * 1'000'000;
}

// Each file was flushed as it was finished: the batch is durable once its
// files are. The fault seam sees the step all the same, as the two writers
// make the same steps.
void flushBatch(const std::vector<Pending>&, const std::vector<QString>& shown, Folders&) {
    fault(SaveStep::BatchFlush, shown.front());
}

void checkTarget(const QString& shown, const FileChange& change, Pending& p, Folders&) {
    for (const FileStamp* stamp : change.stamps) {
        if (stamp->known && fileChangedSince(change.path, *stamp))
            throw FileCreateError(shown, kChanged);
    }
    Kept kept;
    checkWritable(shown, p.target, p.stamped, &kept);
}

QString replaceTemporary(Pending& p, Folders&) {
    return replaceFileWith(p.temporary, p.target);
}

void removeFile(const QString& path) {
    QFile::remove(path);
}

void removeTemporary(const Pending& p) {
    removeFile(p.temporary);
}

// The new file's stamp holds its bytes and time alone: a later check asks
// the name again.
void stampWrittenFile(FileStamp*, const Pending&) {}

void flushFolder(const QString& folder, const Folders&) {
    if (const QString reason = syncFolder(folder); !reason.isEmpty())
        throw FileCreateError(folder, reason);
}

} // namespace engine::platform
