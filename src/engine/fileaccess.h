#pragma once

// File access: the one place that talks to the file system for the engine.

#include <QByteArray>
#include <QList>
#include <QString>

namespace engine {

// All bytes of a file; a FileOpenError naming the file and the reason when it
// cannot be opened or read.
QByteArray readWholeFile(const QString& path);

// True when path names a regular file, or a symbolic link to one.
bool isExistingFile(const QString& path);

// path when it names an existing file; otherwise a file in the same folder
// whose name differs only in the case of ASCII letters (the first such name in
// sorted order); otherwise an empty text.
QString findFileIgnoringCase(const QString& path);

struct FileContent {
    QString path;
    QByteArray bytes;
};

// Replaces several files as one step as far as the file system allows: every
// file is checked and its new bytes written to a temporary file beside it
// before any of them is replaced, so a failure while writing leaves every file
// with its old bytes. A file keeps its permission bits, and a symbolic link is
// written through to its target. A file whose write permission bits are all
// clear is read-only. Failures raise FileCreateError naming the file.
void replaceFiles(const QList<FileContent>& files);

} // namespace engine
