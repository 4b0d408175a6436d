// The file access made of Qt's classes, with the system file for what they
// do not tell (a file's identity, why a folder cannot be listed): what
// Windows uses, and Linux when built with ADO2B_FILEACCESS_QT, so that it is
// tested there too.

#include "engine/disk/platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cerrno>
#include <memory>

#ifdef ADO2B_FILEACCESS_POSIX
#error "fileaccess_qt.cpp is the file access of Windows, or of a build with ADO2B_FILEACCESS_QT"
#endif

namespace engine {

namespace platform {

ReadOutcome readFile(const QString& path, QByteArray* out, FileStamp* stamp, bool missingIsNone) {
    if (const QString fault = faultFor(path); !fault.isEmpty())
        throwOpenError(path, fault);
    if (missingIsNone && !QFileInfo(path).isFile())
        return ReadOutcome::NotRegular;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throwOpenError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwOpenError(path, file.errorString());
    if (stamp) {
        // The time as the check before a replace reads it (QFileInfo, to
        // the millisecond).
        *stamp =
            makeStamp(bytes, file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() *
                                 1'000'000);
        stampFromHandle(file, stamp);
    }
    *out = std::move(bytes);
    return ReadOutcome::Read;
}

FileState stateOfPath(const QString& path) {
    const QFileInfo info(path);
    FileState state;
    if (!info.exists())
        return state;
    state.exists = true;
    state.size = info.size();
    state.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    // Which file the name holds, as a read's stamp keys it.
    state.hasIdentity = identityOfPath(path, &state.device, &state.inode);
    return state;
}

} // namespace platform

QString fileIdentity(const QString& path) {
    FileStamp stamp;
    stamp.hasIdentity = platform::identityOfPath(path, &stamp.device, &stamp.inode);
    return stamp.hasIdentity ? stampIdentity(stamp) : QStringLiteral("path:") + absolutePath(path);
}

bool isExistingFile(const QString& path) {
    return QFileInfo(path).isFile();
}

bool isExistingFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

QString absolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString forEachFolderEntry(const QString& folder,
                           const std::function<void(const FolderEntry&)>& visit) {
    if (QString fault = platform::faultFor(folder); !fault.isEmpty())
        return fault;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    FolderEntry entry;
    bool listed = false;
    while (it.hasNext()) {
        listed = true;
        it.next();
        const QFileInfo info = it.fileInfo();
        entry.name = info.fileName();
        // An NTFS junction is a link to a folder as much as a symbolic link
        // is, and one that points above itself would be a loop.
        const bool link = info.isSymLink() || info.isJunction();
        entry.kind = link && info.isDir() ? FolderEntry::LinkToFolder
                     : info.isDir()       ? FolderEntry::Folder
                     : info.isFile()      ? FolderEntry::File
                                          : FolderEntry::Other;
        visit(entry);
    }
    // A folder with entries was opened; an empty listing may be a refusal.
    return listed ? QString() : platform::listingFailure(folder);
}

// QLockFile, never taken for stale by its age: only a holder that no longer
// runs makes a lock stale, however long a run takes.
struct RunLock::Held {
    std::unique_ptr<QLockFile> lock;
    QString file;
};

// What a RunLock holds is this file's Held, so that its making, moving and
// ending are defined here.
RunLock::RunLock() = default;

RunLock::~RunLock() {
    unlock();
}

RunLock::RunLock(RunLock&& other) noexcept = default;

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        unlock();
        m_held = std::move(other.m_held);
    }
    return *this;
}

RunLock::Outcome RunLock::tryLock(const QString& folder, LockHolder* holder, QString* reason) {
    unlock();
    const QString file = platform::lockFileOf(folder);
    if (platform::heldHere(file)) {
        *holder = platform::thisProcess();
        return Busy;
    }
    auto lock = std::make_unique<QLockFile>(file);
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_held = std::make_unique<Held>();
        m_held->lock = std::move(lock);
        m_held->file = file;
        platform::setHeldHere(file, true);
        return Taken;
    }
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        *holder = LockHolder();
        lock->getLockInfo(&holder->pid, &holder->host, &holder->program);
        return Busy;
    case QLockFile::PermissionError:
        *reason = platform::systemReason(EACCES);
        return Failed;
    default:
        *reason = QStringLiteral("The lock file cannot be made");
        return Failed;
    }
}

void RunLock::unlock() {
    if (!m_held)
        return;
    m_held->lock->unlock();
    platform::setHeldHere(m_held->file, false);
    m_held.reset();
}

bool lockedByOtherRun(const QString& folder) {
    const QString file = platform::lockFileOf(folder);
    if (platform::heldHere(file) || !QFileInfo::exists(file))
        return false;
    QLockFile probe(file);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

} // namespace engine
