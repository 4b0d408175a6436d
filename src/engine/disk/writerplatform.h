#pragma once

// What each writer provides to the one writeChanges of writer.cpp; internal
// to src/engine/disk. The build picks writer_posix.cpp (POSIX calls through
// folder handles, one syncfs per batch: Linux with POSIX file access) or
// writer_qt.cpp (QFile, a flush per file: Windows, and Linux with
// ADO2B_FILEACCESS_QT); src/engine/CMakeLists.txt says which.

#include "engine/changes/changeset.h"
#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h"
#include "engine/disk/writer.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace engine::platform {

// Shared (writer.cpp).

inline constexpr FailureReason kChanged = FailureReason::ChangedOnDisk;
inline constexpr FailureReason kPermissionDenied = FailureReason::ReadOnly;

// The reason a test makes this step fail with (setSaveFaultHook); empty for
// none.
QString injectedFault(SaveStep step, const QString& path);
// Throws the FileCreateError of path when a test makes step fail.
void fault(SaveStep step, const QString& path);
// A new name for a temporary file, one that isWriterTemporaryName knows.
QString temporaryName();
// The folder path is in.
QString folderOf(const QString& path);
// The first stamp of change that knows what the file held, or null.
const FileStamp* knownStamp(const FileChange& change);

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
    // Where the writer works through folder handles (writer_posix.cpp).
    int folder = -1;    // the target's folder, opened once for the run
    QByteArray name;    // the target's name in it
    QByteArray tmpName; // the temporary file's name in it
};

// The folders a run writes to, as the writer keeps them from one batch to
// the next (writer_posix.cpp: each opened once; writer_qt.cpp: nothing).
class Folders {
public:
    Folders();
    ~Folders();
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    // Lets go of what is kept once more than limit folders are, between
    // batches, when no pending file needs it.
    void closeIfMoreThan(qsizetype limit);

    struct Handles; // defined by each writer
    Handles& handles() { return *m_handles; }
    const Handles& handles() const { return *m_handles; }

private:
    std::unique_ptr<Handles> m_handles;
};

// Each writer (writer_posix.cpp or writer_qt.cpp), besides Folders.

// The file that gets the bytes of change, whose name is path.
QString resolvedTarget(const QString& path, const FileChange& change);
// Checks that the target of p may be written (not read-only, not gone when
// it was read), then writes p's bytes to a new temporary file beside it,
// with the permission bits and owner of the file it replaces; a
// FileCreateError naming shown when that fails, with no temporary file left.
void writeTemporary(const QString& shown, const FileChange& change, Pending& p, Folders& folders);
// Makes the batch's temporary files durable.
void flushBatch(const std::vector<Pending>& batch, const std::vector<QString>& shown,
                Folders& folders);
// Just before the replace: the target still holds what the stamps of change
// say and is not read-only; a FileCreateError naming shown when not.
void checkTarget(const QString& shown, const FileChange& change, Pending& p, Folders& folders);
// Renames p's temporary file over its target; the system's reason when that
// fails, else an empty text.
QString replaceTemporary(Pending& p, Folders& folders);
// Removes p's temporary file.
void removeTemporary(const Pending& p);
// Removes the file path, a temporary file an earlier run left.
void removeFile(const QString& path);
// Adds to the stamp of a file that now holds what p wrote what this writer
// knows of the new file beyond its bytes and time.
void stampWrittenFile(FileStamp* stamp, const Pending& p);
// Makes the renames in folder durable; a FileCreateError naming the folder
// when that fails.
void flushFolder(const QString& folder, const Folders& folders);

} // namespace engine::platform
