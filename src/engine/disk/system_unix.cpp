// What a Unix system provides to the file access and the writer beyond Qt's
// classes; the build takes this file on every system but Windows.

#include "engine/disk/platform.h"
#include "engine/disk/posixstat.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace engine {

namespace platform {

bool isPathSeparator(QChar c) {
    return c == u'/';
}

bool identityOfPath(const QString& path, quint64* device, quint64* inode) {
    struct stat st;
    if (::stat(encodePath(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

void stampFromHandle(QFile& file, FileStamp* stamp) {
    struct stat st;
    if (::fstat(file.handle(), &st) == 0)
        stampIdentity(st, stamp);
}

QString listingFailure(const QString& folder) {
    DIR* dir = ::opendir(encodePath(folder).constData());
    if (dir == nullptr)
        return systemReason(errno);
    ::closedir(dir);
    return QString();
}

bool flushToDisk(QFile& file) {
    return ::fdatasync(file.handle()) == 0;
}

bool keepOwner(int fd, quint32 owner, quint32 group) {
    if (::fchown(fd, uid_t(owner), gid_t(group)) == 0)
        return true;
    if (errno != EPERM)
        return false;
    // Not allowed to give the file away: the group alone, where it is one
    // of this user's.
    return ::fchown(fd, uid_t(-1), gid_t(group)) == 0 || errno == EPERM;
}

QString syncFolder(const QString& folder) {
    const int fd = ::open(encodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    return result == 0 ? QString() : systemReason(error);
}

} // namespace platform

QString replaceFileWith(const QString& temporary, const QString& target) {
    // QFile::rename does not replace an existing file; rename(2) does, in one step.
    if (std::rename(encodePath(temporary).constData(), encodePath(target).constData()) != 0)
        return platform::systemReason(errno);
    return QString();
}

} // namespace engine
