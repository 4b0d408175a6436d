#pragma once

// File access: the one place that talks to the file system for the engine.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// Which calls reach the file system: the POSIX ones where the system has them,
// Qt's classes (and on Windows its own API) elsewhere. Building with
// ADO2B_FILEACCESS_QT takes Qt's branch on Linux too, so that it is tested.
#if defined(Q_OS_UNIX) && !defined(ADO2B_FILEACCESS_QT)
#define ADO2B_FILEACCESS_POSIX
#endif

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
    // What the open file itself said, so that nothing asks the file system
    // again: which file it is (hasIdentity: device and inode, on Windows the
    // volume and the file's index) and, where the system has them, its
    // permission bits, owner and group.
    bool hasIdentity = false;
    quint64 device = 0;
    quint64 inode = 0;
    bool hasMode = false;
    quint32 mode = 0; // permission bits, set-id and sticky bits included
    quint32 owner = 0;
    quint32 group = 0;
    // The name was a symbolic link (with POSIX file access): the bytes are
    // its target's. Unknown elsewhere, where it stays false.
    bool viaLink = false;
};

// All bytes of a file; a FileOpenError naming the file and the reason when it
// cannot be opened or read. Sets stamp, when given, to what was read, the
// size, time, identity and mode taken from the open file.
QByteArray readWholeFile(const QString& path, FileStamp* stamp = nullptr);
// The same, but a name that holds no regular file (nothing there, a
// folder, a pipe) is no failure: false, with bytes and stamp untouched.
bool readFileIfRegular(const QString& path, QByteArray* bytes, FileStamp* stamp = nullptr);

// The key fileIdentity gives for the file stamp was read from; an empty
// text when the stamp does not know it.
QString stampIdentity(const FileStamp& stamp);

// True when path names a regular file, or a symbolic link to one.
bool isExistingFile(const QString& path);
// True when path names a folder, or a symbolic link to one.
bool isExistingFolder(const QString& path);
// path made absolute against the current folder, "." and ".." resolved as
// text.
QString absolutePath(const QString& path);

// path when it names an existing file; otherwise a file in the same folder
// whose name differs only in the case of ASCII letters (the first such name in
// sorted order); otherwise an empty text. Lists the folder each time: a run
// that looks up many names keeps a FolderListings instead.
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
};

// Lists a folder's entries with every attribute (hidden ones included), in
// the order the file system returns them, "." and ".." left out, calling
// visit for each. An empty text when the folder was listed; else the
// system's reason why it could not be opened or read to its end (the
// entries met before that are visited).
QString forEachFolderEntry(const QString& folder,
                           const std::function<void(const FolderEntry&)>& visit);

// A stand-in for the file system's refusals, for tests that need a folder
// that cannot be listed or a file that cannot be read whoever runs them
// (root reads every folder): called with each folder's path before it is
// listed and each file's before it is read, a non-empty answer is the reason
// the listing or reading fails. Empty (the default) asks nothing. Set it only
// while no search or reading runs.
using AccessFault = std::function<QString(const QString& path)>;
void setAccessFault(AccessFault fault);

// The listings of folders, each read once and kept for the rest of a run,
// so that looking up many names in one folder costs one listing rather than
// one per name (a flat folder of thousands of forms whose units are spelt in
// another letter case). Only files count: regular files and symbolic links
// to them, as forEachFolderEntry tells them; no link to a folder is followed.
// A listing is a snapshot: a file made in the folder after it was read is
// not seen. One object serves one thread.
class FolderListings {
public:
    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // path when its folder's listing holds a file of that very name;
    // otherwise the file of the folder whose name differs only in the case
    // of ASCII letters, the first such name in sorted order; otherwise an
    // empty text. The folder is listed the first time a name in it is looked
    // up, unless keep gave its listing.
    QString findFileIgnoringCase(const QString& path);
    // Takes entries as the listing of folder, for a caller that has just
    // listed it (the form search), so that it is not listed again.
    void keep(const QString& folder, std::vector<FolderEntry> entries);
    // How many folders were listed here rather than given to keep.
    qsizetype foldersListed() const { return m_listed; }

private:
    struct Listing;
    Listing& listingOf(const QString& folder);

    std::unordered_map<QString, std::unique_ptr<Listing>> m_folders;
    qsizetype m_listed = 0;
};

// What a file is, whatever name reaches it: two paths give the same key
// exactly when they name one file, links resolved (with POSIX file access
// its device and inode, so a hard link counts too; otherwise its canonical
// path, as Qt resolves it). A path that names no file is keyed by its
// absolute path.
QString fileIdentity(const QString& path);

// A stamp of bytes with the given modification time, taken now.
FileStamp makeStamp(const QByteArray& bytes, qint64 modifiedNs);

// What a file system entry holds now, for the check just before a replace.
struct FileState {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool hasIdentity = false;
    quint64 device = 0;
    quint64 inode = 0;
};
// Whether a file that now stands as state no longer holds what stamp says;
// path is read again only when size and time cannot tell (see
// fileChangedSince).
bool stateChangedSince(const QString& path, const FileState& state, const FileStamp& stamp);

// Whether the file at path no longer holds what stamp says: it is gone, or
// its size or time differ, or, for a small file whose time lies close to when
// the stamp was taken (where a second change could share the clock's tick),
// its bytes differ.
bool fileChangedSince(const QString& path, const FileStamp& stamp);

// Renames temporary over target, replacing target in one step; an empty text on
// success, else the system's reason. Both are in the same folder. The target
// keeps the name it has on disk, letter case included, where the file system
// ignores case. On Windows a replace that another program's open handle blocks
// (an indexer, a virus scanner, the IDE) is tried again for about a second.
QString replaceFileWith(const QString& temporary, const QString& target);

// Who holds a run lock: the program, its process and the machine it runs on.
struct LockHolder {
    QString program;
    qint64 pid = 0;
    QString host;
};

// The name of the lock file a run keeps in the folder it works on.
QString runLockFileName();

// A run's lock on a folder: the file runLockFileName() in it, locked in a way
// the system lets go of when the process ends, however it ends, so a crashed
// run never blocks the next one. The file names the holder.
class RunLock {
public:
    RunLock();
    ~RunLock();
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;

    enum Outcome {
        Taken,  // this object now holds the lock
        Busy,   // a live run holds it; holder says which
        Failed, // the lock file cannot be made; reason says why
    };
    // Tries once to take the lock of folder, without waiting.
    Outcome tryLock(const QString& folder, LockHolder* holder, QString* reason);
    // Lets the lock go and removes its file; also done on destruction.
    void unlock();
    bool isLocked() const;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

// Whether a live run other than one of this process's own RunLocks holds the
// lock of folder itself (not of the folders above it). Never creates a file.
bool lockedByOtherRun(const QString& folder);

} // namespace engine
