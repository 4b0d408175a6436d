#pragma once

// File access: the one place that talks to the file system for the engine.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace engine {

// Paths are carried in QString. Where the file system's names are bytes
// (Unix), a name need not be valid UTF-8: an archive made on Windows leaves
// GBK or Windows-1252 names. Such a path is held reversibly: each byte of a
// sequence that is not valid UTF-8 becomes the lone surrogate U+DC80 to
// U+DCFF, and turns back into the same byte; valid UTF-8 reads as
// QFile::decodeName reads it. Every call into the file system here spells
// the path with encodePath; a writer of its own must do the same.
QString decodePath(QByteArrayView bytes);
QByteArray encodePath(const QString& path);
// The path as windows, reports and error texts show it: a name (the text
// between two "/") that is not valid UTF-8 is shown byte by byte, each byte
// as the character of the same code (Latin-1), as names from the form files
// are shown; every other name as it is.
QString displayPath(const QString& path);

// What a file held when it was read or last written, to tell whether it has
// changed on disk since.
struct FileStamp {
    bool known = false; // false: nothing to compare with
    qint64 size = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
    qint64 takenNs = 0;    // when the stamp was taken, same clock
    QByteArray bytes;      // the bytes themselves, shared with whoever holds them
};

// All bytes of a file; a FileOpenError naming the file and the reason when it
// cannot be opened or read. Sets stamp, when given, to what was read.
QByteArray readWholeFile(const QString& path, FileStamp* stamp = nullptr);

// True when path names a regular file, or a symbolic link to one.
bool isExistingFile(const QString& path);
// True when path names a folder, or a symbolic link to one.
bool isExistingFolder(const QString& path);
// path made absolute against the current folder, "." and ".." resolved as
// text.
QString absolutePath(const QString& path);

// path when it names an existing file; otherwise a file in the same folder
// whose name differs only in the case of ASCII letters (the first such name in
// sorted order); otherwise an empty text.
QString findFileIgnoringCase(const QString& path);

// One entry of a folder, as the search sees it.
struct FolderEntry {
    enum Kind {
        Folder,       // a folder (not a link to one)
        LinkToFolder, // a symbolic link to a folder: never followed
        File,         // a regular file, or a symbolic link to one
        Other,        // a pipe, a device, a socket, a dangling link
    };
    QString name;
    Kind kind = Other;
    // The name cannot be turned back into the entry's own name to open it.
    // Never so where names are carried as bytes (see decodePath).
    bool nameLost = false;
};

// Lists a folder's entries with every attribute (hidden ones included), in
// the order the file system returns them, "." and ".." left out, calling
// visit for each. A folder that cannot be opened lists nothing.
void forEachFolderEntry(const QString& folder,
                        const std::function<void(const FolderEntry&)>& visit);

struct FileContent {
    QString path;
    QByteArray bytes;
    // What the file held when read: checked before the file is replaced, and
    // set to the new bytes once it is. May be null.
    FileStamp* stamp = nullptr;
};

// Replaces several files as one step as far as the file system allows: every
// file is checked and its new bytes written to a temporary file beside it
// before any of them is replaced, so a failure while writing leaves every file
// with its old bytes. A file keeps its permission bits, and a symbolic link is
// written through to its target. A file whose write permission bits are all
// clear is read-only, and a file that no longer holds what its stamp says is
// not replaced. Failures raise FileCreateError naming the file.
void replaceFiles(const QList<FileContent>& files);

// The steps of replacing a file, for tests that make one of them fail.
enum class SaveStep { CreateTemporary, Write, Flush, Replace };
// When set, called before each step; a non-empty answer makes the step fail
// with that text as the system's reason. Tests only.
using SaveFaultHook = std::function<QString(SaveStep step, const QString& path)>;
void setSaveFaultHook(SaveFaultHook hook);

} // namespace engine
