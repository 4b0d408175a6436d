/*
 * Reads, finds and replaces files, raising FileOpenError or FileCreateError with the system's
 * reason text. replaceFiles goes in two passes: each file is checked and written to its own
 * QSaveFile, and only once every write has succeeded are they committed, in the order given.
 */
#include "engine/fileaccess.h"

#include "engine/failure.h"
#include "engine/textrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <vector>

namespace engine {

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileOpenError(path, file.errorString());
    QByteArray bytes = file.readAll();
    // Opening can succeed while reading fails, so the device's error is checked after readAll too.
    if (file.error() != QFileDevice::NoError)
        throw FileOpenError(path, file.errorString());
    return bytes;
}

bool isExistingFile(const QString& path) {
    return QFileInfo(path).isFile();
}

QString findFileIgnoringCase(const QString& path) {
    if (isExistingFile(path))
        return path;
    const QFileInfo info(path);
    const QString wanted = info.fileName();
    QDir dir = info.dir();
    // Listed in name order ignoring case, so the first match in that order is returned.
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (sameFileName(name, wanted))
            return dir.filePath(name);
    }
    return QString();
}

static bool isReadOnly(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // The mode bits alone: WriteUser would say whether this user may write,
    // which is always true for root.
    const auto writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // Example: mode 0444 has no write bits and is read-only; 0644 is not.
    return (info.permissions() & writeBits) == 0;
}

static QString targetPath(const QString& path) {
    const QFileInfo info(path);
    // QSaveFile replaces the path it is given, so writing through a link's target keeps the link
    // itself.
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

void replaceFiles(const QList<FileContent>& files) {
    // A throw here destroys every uncommitted QSaveFile, which discards its temporary file and
    // leaves the target untouched.
    std::vector<std::unique_ptr<QSaveFile>> pending;
    for (const FileContent& file : files) {
        if (isReadOnly(file.path))
            throw FileCreateError(file.path, QStringLiteral("Permission denied"));
        auto save = std::make_unique<QSaveFile>(targetPath(file.path));
        if (!save->open(QIODevice::WriteOnly))
            throw FileCreateError(file.path, save->errorString());
        if (save->write(file.bytes) != file.bytes.size())
            throw FileCreateError(file.path, save->errorString());
        pending.push_back(std::move(save));
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i]->commit())
            throw FileCreateError(files[qsizetype(i)].path, pending[i]->errorString());
    }
}

} // namespace engine
