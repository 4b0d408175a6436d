// The writer made of POSIX calls, through a handle on each folder: temporary
// files are created, targets checked and renames made relative to it, and one
// syncfs makes a whole batch durable, where Qt offers only a flush per file
// (QSaveFile's commit always syncs, and QFile::rename does not replace a
// file). The build takes this file on Linux with POSIX file access.

#include "engine/disk/platform.h"
#include "engine/disk/posixstat.h"
#include "engine/disk/writerplatform.h"

#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#if !defined(ADO2B_FILEACCESS_POSIX) || !defined(Q_OS_LINUX)
#error "writer_posix.cpp is the writer of Linux with POSIX file access"
#endif

namespace engine::platform {

// The folders of a run, each opened once: temporary files are created,
// targets checked and renames made relative to the folder's handle, and the
// batch's and the folder's flushes go through it.
struct Folders::Handles {
public:
    Handles() : m_user(::geteuid()), m_group(::getegid()) {}
    ~Handles() {
        for (const Open& open : std::as_const(m_open))
            ::close(open.fd);
    }
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;

    // The handle of folder; a FileCreateError naming shown when it cannot be
    // opened.
    int open(const QString& folder, const QString& shown) {
        const auto found = m_open.constFind(folder);
        if (found != m_open.cend())
            return found->fd;
        const int fd = ::open(encodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw FileCreateError(shown, systemReason(errno));
        // A new file gets this process's group, or the folder's where the
        // folder passes its own on (the set-group-ID bit).
        Open open{fd, m_group};
        struct stat st;
        if (::fstat(fd, &st) == 0 && (st.st_mode & S_ISGID))
            open.newGroup = st.st_gid;
        m_open.insert(folder, open);
        return fd;
    }
    // The handle of a folder already opened, or -1.
    int opened(const QString& folder) const {
        const auto found = m_open.constFind(folder);
        return found == m_open.cend() ? -1 : found->fd;
    }
    // Closes every folder once more than limit are open, between batches,
    // when no pending file needs its folder's handle: a project spread over
    // more folders than the process may hold open is written all the same,
    // each later batch opening again what it needs. A folder flushed after
    // that is opened by its path.
    void closeIfMoreThan(qsizetype limit) {
        if (m_open.size() <= limit)
            return;
        for (const Open& open : std::as_const(m_open))
            ::close(open.fd);
        m_open.clear();
    }
    // Whether a file created in folder (opened) is already owned as given.
    bool ownsAs(const QString& folder, quint32 owner, quint32 group) const {
        const auto found = m_open.constFind(folder);
        return found != m_open.cend() && owner == m_user && group == found->newGroup;
    }

private:
    struct Open {
        int fd = -1;
        gid_t newGroup = 0;
    };
    QHash<QString, Open> m_open;
    uid_t m_user;
    gid_t m_group;
};

Folders::Folders() : m_handles(std::make_unique<Handles>()) {}
Folders::~Folders() = default;

void Folders::closeIfMoreThan(qsizetype limit) {
    m_handles->closeIfMoreThan(limit);
}

// The file that gets the bytes: the name itself when it held a regular file
// as it was read, else what a link leads to. The check before the replace
// refuses a name that no longer holds the file that was read.
QString resolvedTarget(const QString& path, const FileChange& change) {
    const FileStamp* stamp = knownStamp(change);
    if (stamp != nullptr && stamp->hasIdentity && !stamp->viaLink)
        return path;
    char* resolved = ::realpath(encodePath(path).constData(), nullptr);
    if (resolved == nullptr)
        return path;
    const QString target = decodePath(resolved);
    std::free(resolved);
    return target;
}

namespace {

// The permission bits, owner and group the new file keeps: those the
// reading saw, or, without them, those the file has now. A file that is
// read-only (no write bit set, which holds for root too), or gone, is
// refused; a stamp that saw a read-only file is confirmed on disk first.
void keptOf(const QString& shown, const FileChange& change, Pending& p) {
    const FileStamp* stamp = knownStamp(change);
    if (stamp != nullptr && stamp->hasMode && (stamp->mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
        p.mode = stamp->mode;
        p.owner = stamp->owner;
        p.group = stamp->group;
        return;
    }
    struct stat st;
    if (::stat(encodePath(p.target).constData(), &st) != 0)
        throw errno == ENOENT && p.stamped ? FileCreateError(shown, kChanged)
                                           : FileCreateError(shown, systemReason(errno));
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw FileCreateError(shown, kPermissionDenied);
    p.mode = st.st_mode & 07777;
    p.owner = st.st_uid;
    p.group = st.st_gid;
}

// Gives the temporary file open as fd the owner and mode in p, where
// creating it has not already (another owner, set-id bits, a umask or a
// folder's default ACL that took bits away).
bool giveKept(int fd, const Pending& p, const struct stat& st) {
    const bool ownerDiffers = st.st_uid != p.owner || st.st_gid != p.group;
    // Owner first: a change of owner may clear the set-id bits.
    if (ownerDiffers && !keepOwner(fd, p.owner, p.group))
        return false;
    if (ownerDiffers || (st.st_mode & 07777) != p.mode)
        return ::fchmod(fd, mode_t(p.mode)) == 0;
    return true;
}

// Writes all of bytes to fd; false, with errno telling why, when that fails.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

// Creates p's temporary file in its target's folder and returns its open
// handle. Created with its final permission bits when it is already owned
// as the file it replaces, so that no call is needed to set them; else
// private until its owner and bits are given.
int createTemporary(const QString& shown, Pending& p, Folders::Handles& folders) {
    const QString folder = folderOf(p.target);
    p.folder = folders.open(folder, shown);
    p.name = encodePath(QFileInfo(p.target).fileName());
    p.tmpName = encodePath(temporaryName());
    const mode_t createMode =
        folders.ownsAs(folder, p.owner, p.group) ? mode_t(p.mode & 0777) : mode_t(0600);
    const int fd = ::openat(p.folder, p.tmpName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
    if (fd < 0)
        throw FileCreateError(shown, systemReason(errno));
    p.temporary = folder + u'/' + decodePath(p.tmpName);
    return fd;
}

} // namespace

void writeTemporary(const QString& shown, const FileChange& change, Pending& p, Folders& folders) {
    keptOf(shown, change, p);
    fault(SaveStep::CreateTemporary, shown);
    const int fd = createTemporary(shown, p, folders.handles());
    auto failWith = [&](const QString& reason) {
        ::close(fd);
        ::unlinkat(p.folder, p.tmpName.constData(), 0);
        p.temporary.clear();
        throw FileCreateError(shown, reason);
    };
    if (const QString reason = injectedFault(SaveStep::Write, shown); !reason.isEmpty())
        failWith(reason);
    if (!writeAll(fd, p.bytes))
        failWith(systemReason(errno));
    if (const QString reason = injectedFault(SaveStep::Flush, shown); !reason.isEmpty())
        failWith(reason);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        failWith(systemReason(errno));
    if (!giveKept(fd, p, st))
        failWith(systemReason(errno));
    p.modifiedNs = modifiedNsOf(st);
    p.device = quint64(st.st_dev);
    p.inode = quint64(st.st_ino);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(p.folder, p.tmpName.constData(), 0);
        p.temporary.clear();
        throw FileCreateError(shown, systemReason(error));
    }
}

// One syncfs for each file system the batch wrote to, through the handle of
// a folder on it. The fault seam sees each flush where it is made, so that a
// test notices one gone missing.
void flushBatch(const std::vector<Pending>& batch, const std::vector<QString>& shown, Folders&) {
    std::map<quint64, size_t> firstOnDevice;
    for (size_t i = 0; i < batch.size(); ++i)
        firstOnDevice.emplace(batch[i].device, i);
    for (const auto& [device, i] : firstOnDevice) {
        Q_UNUSED(device);
        fault(SaveStep::BatchFlush, shown[i]);
        if (::syncfs(batch[i].folder) != 0)
            throw FileCreateError(shown[i], systemReason(errno));
    }
}

namespace {

// Gives p's temporary file again the owner and bits of its target, which
// changed since the temporary file took them.
void giveKeptAgain(const QString& shown, const Pending& p) {
    const int fd = ::openat(p.folder, p.tmpName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw FileCreateError(shown, systemReason(errno));
    struct stat tmp;
    const bool given = ::fstat(fd, &tmp) == 0 && giveKept(fd, p, tmp);
    const int error = errno;
    ::close(fd);
    if (!given)
        throw FileCreateError(shown, systemReason(error));
}

} // namespace

// Just before the replace, with one look at the name: the file is still the
// one that was read and holds what was read (by the stamps of change), and
// it is not read-only. When its owner or bits changed since the temporary
// file took them, the temporary file takes them again.
void checkTarget(const QString& shown, const FileChange& change, Pending& p, Folders&) {
    struct stat st;
    if (::fstatat(p.folder, p.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        throw error == ENOENT && p.stamped ? FileCreateError(shown, kChanged)
                                           : FileCreateError(shown, systemReason(error));
    }
    const FileState state = stateOf(st);
    for (const FileStamp* stamp : change.stamps) {
        if (stamp->known && stateChangedSince(change.path, state, *stamp))
            throw FileCreateError(shown, kChanged);
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw FileCreateError(shown, kPermissionDenied);
    if ((st.st_mode & 07777) == p.mode && st.st_uid == p.owner && st.st_gid == p.group)
        return;
    p.mode = st.st_mode & 07777;
    p.owner = st.st_uid;
    p.group = st.st_gid;
    giveKeptAgain(shown, p);
}

QString replaceTemporary(Pending& p, Folders&) {
    if (::renameat(p.folder, p.tmpName.constData(), p.folder, p.name.constData()) != 0)
        return systemReason(errno);
    return QString();
}

void removeTemporary(const Pending& p) {
    ::unlinkat(p.folder, p.tmpName.constData(), 0);
}

void removeFile(const QString& path) {
    ::unlink(encodePath(path).constData());
}

// The new file's identity, taken from its temporary file, and the bits and
// owner it was given.
void stampWrittenFile(FileStamp* stamp, const Pending& p) {
    stamp->hasIdentity = true;
    stamp->device = p.device;
    stamp->inode = p.inode;
    stamp->hasMode = true;
    stamp->mode = p.mode;
    stamp->owner = p.owner;
    stamp->group = p.group;
}

// Through the folder's handle when the run has one, else by its path.
void flushFolder(const QString& folder, const Folders& folders) {
    const int opened = folders.handles().opened(folder);
    const QString reason =
        opened >= 0 ? (::fsync(opened) == 0 ? QString() : systemReason(errno)) : syncFolder(folder);
    if (!reason.isEmpty())
        throw FileCreateError(folder, reason);
}

} // namespace engine::platform
