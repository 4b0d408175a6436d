#pragma once

// What each platform provides to the file access and the writer; internal to
// src/engine/disk. The build picks, in src/engine/CMakeLists.txt, one file
// access (fileaccess_posix.cpp: POSIX calls; fileaccess_qt.cpp: Qt's
// classes, what Windows uses, and Linux with ADO2B_FILEACCESS_QT) and one
// system file (system_unix.cpp or system_windows.cpp) for what Qt's classes
// do not offer. fileaccess.cpp holds what every platform shares.

#include "engine/disk/fileaccess.h"

class QFile;

namespace engine::platform {

// Shared (fileaccess.cpp).

// The reason the stand-in of setAccessFault gives for path; empty when there
// is none.
QString faultFor(const QString& path);
// The system's text for the error number error.
QString systemReason(int error);
// Throws the FileOpenError of a file that cannot be opened or read.
[[noreturn]] void throwOpenError(const QString& path, const QString& systemReason);

// The lock file of folder.
QString lockFileOf(const QString& folder);
// Whether one of this process's RunLocks holds the lock file file.
bool heldHere(const QString& file);
void setHeldHere(const QString& file, bool held);
// This process as a lock names its holder.
LockHolder thisProcess();

// The file access (fileaccess_posix.cpp or fileaccess_qt.cpp), besides the
// functions of fileaccess.h that it defines: fileIdentity, isExistingFile,
// isExistingFolder, absolutePath, forEachFolderEntry, lockedByOtherRun, and
// RunLock's Held with all that makes, moves, ends, takes and lets go of it.

// How reading a file went when a missing or irregular one is no failure.
enum class ReadOutcome { Read, NotRegular };
// All bytes of path into out, and its stamp when asked; with missingIsNone, a
// name that holds no regular file is NotRegular rather than a failure.
ReadOutcome readFile(const QString& path, QByteArray* out, FileStamp* stamp, bool missingIsNone);
// What path holds now, links followed.
FileState stateOfPath(const QString& path);

// The system (system_unix.cpp or system_windows.cpp), besides
// replaceFileWith of fileaccess.h.

// Whether c separates the names of a path.
bool isPathSeparator(QChar c);
// The file path names, links followed: its volume and index on Windows
// (which tells hard links apart too), its device and inode elsewhere. False
// when there is none.
bool identityOfPath(const QString& path, quint64* device, quint64* inode);
// The identity (and on Unix the mode and owner) of the open file into stamp.
void stampFromHandle(QFile& file, FileStamp* stamp);
// Why folder cannot be listed, asked of the system itself, as QDirIterator
// lists nothing of such a folder and says nothing; empty when it can be.
QString listingFailure(const QString& folder);
// Makes the bytes written to the open file durable; Qt has no call of its
// own for it.
bool flushToDisk(QFile& file);
// Gives the open file fd the owner and group of the file it replaces, as far
// as this process may: root may set both; another user may set the group to
// one of its own, and else the new file stays its own, as an editor's save
// would leave it. False only for a failure other than a lack of permission,
// errno telling which. Where files have no such owner, true.
bool keepOwner(int fd, quint32 owner, quint32 group);
// Makes the renames in folder durable; the system's reason when that fails,
// else an empty text. Where each rename was made durable as it was made,
// nothing is done.
QString syncFolder(const QString& folder);

} // namespace engine::platform
