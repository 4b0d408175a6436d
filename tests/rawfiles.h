#pragma once

// Files and folders named by their bytes, with plain POSIX calls: names that
// are not valid UTF-8 (GBK or Latin-1 names from an archive made on Windows)
// cannot be made, listed, read or removed through QFile or QDir, which spell
// a name as UTF-8. The tests make and check such names here, apart from the
// code under test. On Windows a name is UTF-16 and the bytes are its UTF-8,
// so Qt's classes do the same job there.

#include <QByteArray>
#include <QMap>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rawfiles {

inline QString name(const QByteArray& path) {
    return QString::fromUtf8(path);
}

inline bool makeFolders(const QByteArray& path) {
    return QDir().mkpath(name(path));
}

inline bool writeFile(const QByteArray& path, const QByteArray& bytes) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash)))
        return false;
    QFile file(name(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QByteArray& path) {
    QFile file(name(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

template <typename Visit> void forEachEntry(const QByteArray& folder, Visit visit) {
    const QFileInfoList entries =
        QDir(name(folder))
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        visit(entry.fileName().toUtf8(), entry.isDir() && !entry.isSymLink());
}

inline bool removeTree(const QByteArray& path) {
    const QFileInfo info(name(path));
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isDir() || info.isSymLink()) {
        QFile::setPermissions(name(path), QFile::ReadOwner | QFile::WriteOwner);
        return QFile::remove(name(path));
    }
    bool ok = true;
    forEachEntry(path,
                 [&](const QByteArray& entry, bool) { ok = removeTree(path + '/' + entry) && ok; });
    return QDir().rmdir(name(path)) && ok;
}

} // namespace rawfiles
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rawfiles {

// Creates the folders of path that are missing, as mkdir -p.
inline bool makeFolders(const QByteArray& path) {
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
    }
}

// Writes bytes to path, making the folders above it.
inline bool writeFile(const QByteArray& path, const QByteArray& bytes) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash)))
        return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

inline QByteArray readFile(const QByteArray& path) {
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<unreadable>");
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// Calls visit(name, isFolder) for every entry of folder but "." and "..".
template <typename Visit> void forEachEntry(const QByteArray& folder, Visit visit) {
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr)
        return;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        const bool isFolder =
            ::lstat((folder + '/' + name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        visit(name, isFolder);
    }
    ::closedir(dir);
}

// Removes path and everything below it; true when nothing is left.
inline bool removeTree(const QByteArray& path) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    ::chmod(path.constData(), 0700);
    bool ok = true;
    forEachEntry(path,
                 [&](const QByteArray& name, bool) { ok = removeTree(path + '/' + name) && ok; });
    return ::rmdir(path.constData()) == 0 && ok;
}

} // namespace rawfiles
#endif

namespace rawfiles {

// Every file below top, by its path relative to top, with its bytes.
inline QMap<QByteArray, QByteArray> tree(const QByteArray& top, const QByteArray& under = {}) {
    QMap<QByteArray, QByteArray> files;
    forEachEntry(under.isEmpty() ? top : top + '/' + under,
                 [&](const QByteArray& name, bool isFolder) {
                     const QByteArray rel = under.isEmpty() ? name : under + '/' + name;
                     if (isFolder)
                         files.insert(tree(top, rel));
                     else
                         files.insert(rel, readFile(top + '/' + rel));
                 });
    return files;
}

} // namespace rawfiles
