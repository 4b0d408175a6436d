#include "engine/disk/writer.h"

#include "engine/changes/changeset.h"
#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

// With POSIX file access the writer uses POSIX calls: one syncfs makes a
// whole batch durable, where Qt offers only a flush per file (QSaveFile's
// commit always syncs, and QFile::rename does not replace a file). Otherwise
// it goes through QFile and flushes file by file.
#if defined(ADO2B_FILEACCESS_POSIX) && defined(Q_OS_LINUX)
#define ADO2B_WRITER_POSIX 1
#endif

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace engine {

namespace {

SaveFaultHook g_saveFaultHook;

// The reason a test makes this step fail with; empty for none.
QString injectedFault(SaveStep step, const QString& path) {
    return g_saveFaultHook ? g_saveFaultHook(step, path) : QString();
}

void fault(SaveStep step, const QString& path) {
    const QString reason = injectedFault(step, path);
    if (!reason.isEmpty())
        throw FileCreateError(path, reason);
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr FailureReason kChanged = FailureReason::ChangedOnDisk;
constexpr FailureReason kPermissionDenied = FailureReason::ReadOnly;

// ".ado2b-" + 16 hexadecimal digits + ".tmp": hidden, and ending in ".tmp" so
// that no search for form or unit files ever takes one for a source file.
const QLatin1String kTempPrefix(".ado2b-");
const QLatin1String kTempSuffix(".tmp");
constexpr int kTempDigits = 16;

QString temporaryName() {
    const quint64 n = QRandomGenerator::global()->generate64();
    return kTempPrefix + QStringLiteral("%1").arg(n, kTempDigits, 16, QLatin1Char('0')) +
           kTempSuffix;
}

QString folderOf(const QString& path) {
    return QFileInfo(path).path();
}

// One file of a batch on its way: written to its temporary file, not yet
// renamed.
struct Pending {
    size_t file = 0;   // index of the change set's entry
    QString target;    // the file the bytes are for, links resolved
    QString temporary; // empty once renamed or removed
    QByteArray bytes;
    qint64 modifiedNs = 0; // of the temporary file, which the rename keeps
    quint64 device = 0;
    quint64 inode = 0;    // of the temporary file, the target's once renamed
    bool stamped = false; // a stamp says what the file held: a missing file has changed
    // What the new file was given of the one it replaces.
    quint32 mode = 0;
    quint32 owner = 0;
    quint32 group = 0;
#ifdef ADO2B_WRITER_POSIX
    int folder = -1;    // the target's folder, opened once for the run
    QByteArray name;    // the target's name in it
    QByteArray tmpName; // the temporary file's name in it
#endif
};

// The first stamp of change that knows what the file held, or null.
[[maybe_unused]] const FileStamp* knownStamp(const FileChange& change) {
    for (const FileStamp* stamp : change.stamps) {
        if (stamp->known)
            return stamp;
    }
    return nullptr;
}

#ifdef Q_OS_UNIX
// Gives the open file fd the owner and group of the file it replaces, as far
// as this process may: root may set both; another user may set the group to
// one of its own, and else the new file stays its own, as an editor's save
// would leave it. False only for a failure other than a lack of permission.
bool keepOwner(int fd, uid_t owner, gid_t group) {
    if (::fchown(fd, owner, group) == 0)
        return true;
    if (errno != EPERM)
        return false;
    // Not allowed to give the file away: the group alone, where it is one
    // of this user's.
    return ::fchown(fd, uid_t(-1), group) == 0 || errno == EPERM;
}
#endif

#ifdef ADO2B_WRITER_POSIX

// The folders of a run, each opened once: temporary files are created,
// targets checked and renames made relative to the folder's handle, and the
// batch's and the folder's flushes go through it.
class Folders {
public:
    Folders() : m_user(::geteuid()), m_group(::getegid()) {}
    ~Folders() {
        for (const Open& open : std::as_const(m_open))
            ::close(open.fd);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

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
    if (ownerDiffers && !keepOwner(fd, uid_t(p.owner), gid_t(p.group)))
        return false;
    if (ownerDiffers || (st.st_mode & 07777) != p.mode)
        return ::fchmod(fd, mode_t(p.mode)) == 0;
    return true;
}

void writeTemporary(const QString& shown, const FileChange& change, Pending& p, Folders& folders) {
    keptOf(shown, change, p);
    fault(SaveStep::CreateTemporary, shown);
    const QString folder = folderOf(p.target);
    p.folder = folders.open(folder, shown);
    p.name = encodePath(QFileInfo(p.target).fileName());
    p.tmpName = encodePath(temporaryName());
    // Created with its final permission bits when it is already owned as the
    // file it replaces, so that no call is needed to set them; else private
    // until its owner and bits are given.
    const mode_t createMode =
        folders.ownsAs(folder, p.owner, p.group) ? mode_t(p.mode & 0777) : mode_t(0600);
    const int fd = ::openat(p.folder, p.tmpName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
    if (fd < 0)
        throw FileCreateError(shown, systemReason(errno));
    p.temporary = folder + u'/' + decodePath(p.tmpName);
    auto failWith = [&](const QString& reason) {
        ::close(fd);
        ::unlinkat(p.folder, p.tmpName.constData(), 0);
        p.temporary.clear();
        throw FileCreateError(shown, reason);
    };
    if (const QString reason = injectedFault(SaveStep::Write, shown); !reason.isEmpty())
        failWith(reason);
    qsizetype done = 0;
    while (done < p.bytes.size()) {
        const ssize_t n = ::write(fd, p.bytes.constData() + done, size_t(p.bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failWith(systemReason(errno));
        done += n;
    }
    if (const QString reason = injectedFault(SaveStep::Flush, shown); !reason.isEmpty())
        failWith(reason);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        failWith(systemReason(errno));
    if (!giveKept(fd, p, st))
        failWith(systemReason(errno));
    p.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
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
    FileState state;
    state.exists = true;
    state.size = st.st_size;
    state.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    state.hasIdentity = true;
    state.device = quint64(st.st_dev);
    state.inode = quint64(st.st_ino);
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

#else // the portable writer

struct Folders {
    int opened(const QString&) const { return -1; }
    void closeIfMoreThan(qsizetype) {}
};

QString resolvedTarget(const QString& path, const FileChange&) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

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

// Makes the file's bytes durable; Qt has no call of its own for it.
bool flushToDisk(QFile& file) {
#ifdef Q_OS_WIN
    return ::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()))) != 0;
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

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
#ifdef Q_OS_UNIX
    if (!keepOwner(file.handle(), uid_t(kept.owner), gid_t(kept.group)))
        failWith(systemReason(errno));
#endif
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

#endif

// The stamp of a file that now holds what p wrote.
void stampWritten(FileStamp* stamp, const Pending& p) {
    const bool viaLink = stamp->viaLink;
    *stamp = makeStamp(p.bytes, p.modifiedNs);
    stamp->viaLink = viaLink;
#ifdef ADO2B_WRITER_POSIX
    stamp->hasIdentity = true;
    stamp->device = p.device;
    stamp->inode = p.inode;
    stamp->hasMode = true;
    stamp->mode = p.mode;
    stamp->owner = p.owner;
    stamp->group = p.group;
#endif
}

// Makes the renames in folder durable, through its handle when the run has
// one.
void flushFolder(const QString& folder, const Folders& folders) {
    fault(SaveStep::FolderFlush, folder);
#ifdef Q_OS_UNIX
    const int opened = folders.opened(folder);
    const int fd = opened >= 0
                       ? opened
                       : ::open(encodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileCreateError(folder, systemReason(errno));
    const int result = ::fsync(fd);
    const int error = errno;
    if (opened < 0)
        ::close(fd);
    if (result != 0)
        throw FileCreateError(folder, systemReason(error));
#else
    Q_UNUSED(folders);
    // MoveFileEx's write-through has made each rename durable.
    Q_UNUSED(folder);
#endif
}

// Removes the temporary files an earlier run left in folder.
void removeStaleTemporaries(const QString& folder) {
    forEachFolderEntry(folder, [&folder](const FolderEntry& entry) {
        if (entry.kind == FolderEntry::File && isWriterTemporaryName(entry.name))
            removeFile(folder + u'/' + entry.name);
    });
}

// The folder handles a run keeps open from one batch to the next.
constexpr qsizetype kOpenFoldersKept = 64;

// Writes one change set, batch by batch.
class Writer {
public:
    Writer(const ChangeSet& changes, const std::function<void(size_t)>& written)
        : m_changes(changes), m_written(written) {}

    void run(qsizetype batchFiles) {
        const auto& groups = m_changes.groups();
        m_targets.reserve(m_changes.files().size());
        QSet<QString> folders;
        for (const FileChange& change : m_changes.files()) {
            m_targets.push_back(resolvedTarget(change.path, change));
            folders.insert(folderOf(m_targets.back()));
        }
        for (const QString& folder : std::as_const(folders)) {
            if (!claimedByOtherRun(folder))
                removeStaleTemporaries(folder);
        }

        try {
            size_t next = 0;
            while (next < groups.size()) {
                size_t end = next;
                qsizetype files = 0;
                while (end < groups.size() && (files == 0 || files < batchFiles))
                    files += qsizetype(groups[end++].size());
                writeBatch(next, end);
                next = end;
            }
        } catch (...) {
            // The renames already made are flushed all the same; the first
            // failure is the one reported.
            try {
                flushFolders();
            } catch (...) {
            }
            throw;
        }
        flushFolders();
    }

private:
    const FileChange& change(size_t file) const { return m_changes.files()[file]; }

    // Whether a live run of another process holds the lock of folder or of a
    // folder above it: the temporary files there may be that run's pending
    // ones, and stay.
    bool claimedByOtherRun(const QString& folder) {
        const auto known = m_claimed.constFind(folder);
        if (known != m_claimed.cend())
            return *known;
        const QString above = folderOf(folder);
        const bool claimed =
            lockedByOtherRun(folder) || (above != folder && claimedByOtherRun(above));
        m_claimed.insert(folder, claimed);
        return claimed;
    }

    void writeBatch(size_t first, size_t end) {
        const auto& groups = m_changes.groups();
        std::vector<Pending> batch;
        std::vector<QString> shown;
        std::vector<size_t> groupStart; // index in batch of each group's first file
        std::exception_ptr failure;
        size_t prepared = first; // groups whose files are all written
        for (size_t g = first; g < end && !failure; ++g) {
            groupStart.push_back(batch.size());
            try {
                for (const size_t file : groups[g]) {
                    Pending p;
                    p.file = file;
                    p.target = m_targets[file];
                    for (const FileStamp* stamp : change(file).stamps)
                        p.stamped = p.stamped || stamp->known;
                    shown.push_back(change(file).path);
                    p.bytes = newBytes(change(file));
                    batch.push_back(std::move(p));
                    writeTemporary(shown.back(), change(file), batch.back(), m_folders);
                }
                prepared = g + 1;
            } catch (...) {
                failure = std::current_exception();
                removeTemporaries(batch, groupStart.back());
                batch.resize(groupStart.back());
                shown.resize(groupStart.back());
                groupStart.pop_back();
            }
        }
        if (!batch.empty()) {
            try {
                flushBatch(batch, shown, m_folders);
            } catch (...) {
                removeTemporaries(batch, 0);
                throw;
            }
        }
        for (size_t g = first; g < prepared; ++g) {
            const size_t from = groupStart[g - first];
            const size_t to = g + 1 < prepared ? groupStart[g - first + 1] : batch.size();
            // Whatever fails here, a rename or the caller's callback, the
            // temporary files not yet renamed go.
            try {
                replaceGroup(batch, shown, from, to);
                if (m_written)
                    m_written(g);
            } catch (...) {
                removeTemporaries(batch, from);
                throw;
            }
        }
        m_folders.closeIfMoreThan(kOpenFoldersKept);
        if (failure)
            std::rethrow_exception(failure);
    }

    // Checks every file of the group, then renames each temporary file over
    // its target and sets its stamps to the new bytes.
    void replaceGroup(std::vector<Pending>& batch, const std::vector<QString>& shown, size_t from,
                      size_t to) {
        for (size_t i = from; i < to; ++i)
            checkTarget(shown[i], change(batch[i].file), batch[i], m_folders);
        for (size_t i = from; i < to; ++i) {
            fault(SaveStep::Replace, shown[i]);
            const QString reason = replaceTemporary(batch[i], m_folders);
            if (!reason.isEmpty())
                throw FileCreateError(shown[i], reason);
            batch[i].temporary.clear();
            m_touched.insert(folderOf(batch[i].target));
            // At once, so that after a failed rename later in the group this
            // file is known to hold what was written.
            for (FileStamp* stamp : change(batch[i].file).stamps)
                stampWritten(stamp, batch[i]);
        }
    }

    static void removeTemporaries(std::vector<Pending>& batch, size_t from) {
        for (size_t i = from; i < batch.size(); ++i) {
            if (!batch[i].temporary.isEmpty()) {
                removeTemporary(batch[i]);
                batch[i].temporary.clear();
            }
        }
    }

    void flushFolders() {
        for (const QString& folder : std::as_const(m_touched))
            flushFolder(folder, m_folders);
        m_touched.clear();
    }

    const ChangeSet& m_changes;
    const std::function<void(size_t)>& m_written;
    std::vector<QString> m_targets; // per entry: the file that gets the bytes
    QSet<QString> m_touched;        // folders with renames not yet flushed
    QHash<QString, bool> m_claimed; // folders by whether another run holds them
    Folders m_folders;              // the folders written to, each opened once
};

} // namespace

void writeChanges(const ChangeSet& changes, const std::function<void(size_t)>& written,
                  qsizetype batchFiles) {
    Writer(changes, written).run(batchFiles);
}

void setSaveFaultHook(SaveFaultHook hook) {
    g_saveFaultHook = std::move(hook);
}

bool isWriterTemporaryName(QStringView name) {
    if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size() ||
        !name.startsWith(kTempPrefix) || !name.endsWith(kTempSuffix))
        return false;
    for (const QChar c : name.sliced(kTempPrefix.size(), kTempDigits)) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace engine
