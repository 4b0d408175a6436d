// The file access made of POSIX calls: reads with open and fstat, listings
// with readdir, the run lock with flock. The build takes this file on POSIX
// systems unless ADO2B_FILEACCESS_QT asks for Qt's classes.

#include "engine/disk/failure.h"
#include "engine/disk/platform.h"
#include "engine/disk/posixstat.h"

#include <QDir>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

#ifndef ADO2B_FILEACCESS_POSIX
#error "fileaccess_posix.cpp is the file access of POSIX systems without ADO2B_FILEACCESS_QT"
#endif

namespace engine {

namespace platform {

namespace {

// The open file fd's bytes into one buffer of size bytes.
QByteArray readOpenFile(int fd, qsizetype size, const QString& path) {
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwOpenError(path, systemReason(errno));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

} // namespace

// open, fstat, read, close: the size, time, identity and mode come from the
// open file itself, and the bytes go into one buffer of the file's size.
// The name is opened without following a link first, so that the stamp
// tells a link from a file at no extra cost; a link is opened again,
// followed.
ReadOutcome readFile(const QString& path, QByteArray* out, FileStamp* stamp, bool missingIsNone) {
    if (const QString fault = faultFor(path); !fault.isEmpty())
        throwOpenError(path, fault);
    const QByteArray native = encodePath(path);
    bool viaLink = false;
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && (errno == ELOOP || errno == EMLINK)) {
        viaLink = true;
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) {
        if (missingIsNone && (errno == ENOENT || errno == ENOTDIR))
            return ReadOutcome::NotRegular;
        throwOpenError(path, systemReason(errno));
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throwOpenError(path, systemReason(errno));
    if (!S_ISREG(st.st_mode) && missingIsNone)
        return ReadOutcome::NotRegular;
    if (S_ISDIR(st.st_mode))
        throwOpenError(path, systemReason(EISDIR));
    if (!S_ISREG(st.st_mode))
        throw FileOpenError(path, FailureReason::NotRegularFile);
    QByteArray bytes = readOpenFile(fd, qsizetype(st.st_size), path);
    if (stamp) {
        *stamp = makeStamp(bytes, modifiedNsOf(st));
        stampIdentity(st, stamp);
        stamp->viaLink = viaLink;
    }
    *out = std::move(bytes);
    return ReadOutcome::Read;
}

FileState stateOfPath(const QString& path) {
    struct stat st;
    if (::stat(encodePath(path).constData(), &st) != 0)
        return FileState();
    return stateOf(st);
}

} // namespace platform

QString fileIdentity(const QString& path) {
    struct stat st;
    if (::stat(encodePath(path).constData(), &st) != 0)
        return QStringLiteral("path:") + absolutePath(path);
    FileStamp stamp;
    stamp.hasIdentity = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    return stampIdentity(stamp);
}

bool isExistingFile(const QString& path) {
    struct stat st;
    return ::stat(encodePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExistingFolder(const QString& path) {
    struct stat st;
    return ::stat(encodePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString absolutePath(const QString& path) {
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    // The current folder's own bytes: QDir::currentPath would lose those of a
    // name that is not valid UTF-8.
    QByteArray cwd(PATH_MAX, Qt::Uninitialized);
    while (::getcwd(cwd.data(), size_t(cwd.size())) == nullptr) {
        if (errno != ERANGE)
            return QDir::cleanPath(QDir::currentPath() + u'/' + path);
        cwd.resize(cwd.size() * 2);
    }
    cwd.truncate(qsizetype(std::strlen(cwd.constData())));
    return QDir::cleanPath(decodePath(cwd) + u'/' + path);
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

FolderEntry::Kind entryKind(int dirFd, const char* name, unsigned char type) {
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return FolderEntry::Other;
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_FIFO;
    }
    switch (type) {
    case DT_DIR:
        return FolderEntry::Folder;
    case DT_REG:
        return FolderEntry::File;
    case DT_LNK:
        if (::fstatat(dirFd, name, &st, 0) != 0)
            return FolderEntry::Other;
        return S_ISDIR(st.st_mode)   ? FolderEntry::LinkToFolder
               : S_ISREG(st.st_mode) ? FolderEntry::File
                                     : FolderEntry::Other;
    default:
        return FolderEntry::Other;
    }
}

} // namespace

QString forEachFolderEntry(const QString& folder,
                           const std::function<void(const FolderEntry&)>& visit) {
    if (QString fault = platform::faultFor(folder); !fault.isEmpty())
        return fault;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(encodePath(folder).constData()));
    if (!dir)
        return platform::systemReason(errno);
    const int fd = ::dirfd(dir.get());
    FolderEntry entry;
    for (;;) {
        // readdir tells its end from a failure only by errno.
        errno = 0;
        const struct dirent* d = ::readdir(dir.get());
        if (d == nullptr)
            return errno == 0 ? QString() : platform::systemReason(errno);
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        entry.name = decodePath(QByteArrayView(name, qsizetype(std::strlen(name))));
        entry.kind = entryKind(fd, name, d->d_type);
        visit(entry);
    }
}

// flock(2) on the lock file: the kernel lets go of it when the process ends.
// The file holds the holder's process id, program and host, one a line, as
// QLockFile writes them.
struct RunLock::Held {
    int fd = -1;
    QString file;
};

namespace {

LockHolder holderIn(int fd) {
    QByteArray text;
    // The holder writes its name just after taking the lock: wait a moment
    // for it when the file is still empty.
    for (int tries = 0; tries < 5 && text.isEmpty(); ++tries) {
        if (tries > 0)
            QThread::msleep(20);
        char buffer[1024];
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            text = QByteArray(buffer, qsizetype(n));
    }
    const QList<QByteArray> lines = text.split('\n');
    LockHolder holder;
    holder.pid = lines.value(0).toLongLong();
    holder.program = QString::fromUtf8(lines.value(1));
    holder.host = QString::fromUtf8(lines.value(2));
    return holder;
}

// Whether fd is still the file path names: the run before may have removed
// the file between the open and the flock, and a lock on a file nobody else
// finds is no lock.
bool stillNamed(int fd, const QByteArray& path) {
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Writes this process as the holder into the locked file fd; false, with
// error set to the system's error number, when that fails.
bool writeHolder(int fd, int* error) {
    const LockHolder self = platform::thisProcess();
    const QByteArray text = QByteArray::number(self.pid) + '\n' + self.program.toUtf8() + '\n' +
                            self.host.toUtf8() + '\n';
    if (::ftruncate(fd, 0) == 0 &&
        ::pwrite(fd, text.constData(), size_t(text.size()), 0) == ssize_t(text.size()))
        return true;
    *error = errno;
    return false;
}

} // namespace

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
    const QByteArray path = encodePath(file);
    auto failed = [reason](int error) {
        *reason = platform::systemReason(error);
        return Failed;
    };
    for (;;) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return failed(errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                *holder = holderIn(fd);
            ::close(fd);
            return error == EWOULDBLOCK ? Busy : failed(error);
        }
        if (!stillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        if (int error = 0; !writeHolder(fd, &error)) {
            ::unlink(path.constData());
            ::close(fd);
            return failed(error);
        }
        m_held = std::make_unique<Held>();
        m_held->fd = fd;
        m_held->file = file;
        platform::setHeldHere(file, true);
        return Taken;
    }
}

void RunLock::unlock() {
    if (!m_held)
        return;
    // Removed while still locked, so that whoever opened it meanwhile sees
    // that the file is gone and opens a new one.
    ::unlink(encodePath(m_held->file).constData());
    ::close(m_held->fd);
    platform::setHeldHere(m_held->file, false);
    m_held.reset();
}

bool lockedByOtherRun(const QString& folder) {
    const QString file = platform::lockFileOf(folder);
    if (platform::heldHere(file))
        return false;
    const int fd = ::open(encodePath(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd); // lets go of the probe's own lock too
    return !free;
}

} // namespace engine
