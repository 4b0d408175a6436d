#include "engine/disk/fileaccess.h"
#include "engine/disk/paths.h"

#include "engine/disk/failure.h"
#include "engine/text/textrules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifdef ADO2B_FILEACCESS_POSIX
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#include <QLockFile>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif
#endif
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <cstdio>
#endif

namespace engine {

namespace {

AccessFault& accessFault() {
    static AccessFault fault;
    return fault;
}

// The reason the stand-in gives for path; empty when there is none.
QString faultFor(const QString& path) {
    const AccessFault& fault = accessFault();
    return fault ? fault(path) : QString();
}

constexpr char16_t kEscapeBase = 0xDC00; // byte b is held as U+DC00 + b
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;

bool isEscape(char16_t u) {
    return u >= kEscapeFirst && u <= kEscapeLast;
}

bool holdsEscape(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isEscape(c.unicode()); });
}

// The length of the valid UTF-8 sequence that starts at p (n bytes left), its
// first byte at least 0x80; 0 when it is not valid. Overlong forms, encoded
// surrogates and codes above U+10FFFF are not valid.
int utf8SequenceLength(const uchar* p, qsizetype n) {
    const uchar b = p[0];
    int len = 0;
    uchar low = 0x80; // the range of the second byte
    uchar high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (n < len || p[1] < low || p[1] > high)
        return 0;
    for (int k = 2; k < len; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF)
            return 0;
    }
    return len;
}

} // namespace

// Qt turns an invalid sequence into U+FFFD (QFile::decodeName), which cannot
// be turned back, and Qt 6 offers no reversible decoding; hence these two.
QString decodePath(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    // Most names are ASCII, which Latin-1 turns into the same characters.
    qsizetype i = 0;
    while (i < n && p[i] < 0x80)
        ++i;
    if (i == n)
        return QString::fromLatin1(bytes.data(), n);
    QString out = QString::fromLatin1(bytes.data(), i);
    out.reserve(n);
    while (i < n) {
        const uchar b = p[i];
        if (b < 0x80) {
            out += QChar(char16_t(b));
            ++i;
            continue;
        }
        const int len = utf8SequenceLength(p + i, n - i);
        if (len == 0) {
            out += QChar(char16_t(kEscapeBase + b));
            ++i;
            continue;
        }
        char32_t code = b & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            code = (code << 6) | (p[i + k] & 0x3F);
        if (QChar::requiresSurrogates(code)) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += len;
    }
    return out;
}

QByteArray encodePath(const QString& path) {
    const qsizetype n = path.size();
    // An ASCII path is its own encoding, byte for character.
    qsizetype i = 0;
    while (i < n && path[i].unicode() < 0x80)
        ++i;
    if (i == n)
        return path.toLatin1();
    QByteArray out = path.first(i).toLatin1();
    out.reserve(n);
    for (; i < n; ++i) {
        const char16_t u = path[i].unicode();
        char32_t code = u;
        if (u < 0x80) {
            out += char(u);
            continue;
        }
        if (isEscape(u)) {
            out += char(u - kEscapeBase);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && path[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(u, path[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(u)) {
            code = QChar::ReplacementCharacter; // no decoding gives a lone one
        }
        if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
        }
        out += char(0x80 | (code & 0x3F));
    }
    return out;
}

QString displayPath(const QString& path) {
    if (!holdsEscape(path))
        return path;
    QString out;
    out.reserve(path.size());
    bool first = true;
    for (const QStringView name : QStringView(path).split(u'/')) {
        if (!first)
            out += u'/';
        first = false;
        out += holdsEscape(name) ? QString::fromLatin1(encodePath(name.toString())) : name;
    }
    return out;
}

namespace {

// A file whose time is this close to when it was read or written may have
// been changed again within the same tick of the file system's clock, so its
// bytes are compared too; for any other, size and time tell.
constexpr qint64 kCloseNs = 2'000'000'000;
// Files up to this size are compared byte for byte when that is needed;
// reading them again costs little.
constexpr qint64 kCheapCompareSize = 4 * 1024 * 1024;

qint64 nowNs() {
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

#ifdef ADO2B_FILEACCESS_POSIX
qint64 modifiedNsOf(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}
#endif

#ifdef ADO2B_FILEACCESS_POSIX
FileState stateOf(const struct stat& st) {
    FileState state;
    state.exists = true;
    state.size = st.st_size;
    state.modifiedNs = modifiedNsOf(st);
    state.hasIdentity = true;
    state.device = quint64(st.st_dev);
    state.inode = quint64(st.st_ino);
    return state;
}
#endif

#ifndef ADO2B_FILEACCESS_POSIX
// The file path names, links followed: its volume and index on Windows
// (which tells hard links apart too), its device and inode elsewhere.
bool identityOfPath(const QString& path, quint64* device, quint64* inode) {
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(absolutePath(path)).toStdWString();
    const HANDLE handle =
        ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (known) {
        *device = info.dwVolumeSerialNumber;
        *inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return known;
#else
    struct stat st;
    if (::stat(encodePath(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
#endif
}
#endif

FileState stateOfPath(const QString& path) {
#ifdef ADO2B_FILEACCESS_POSIX
    struct stat st;
    if (::stat(encodePath(path).constData(), &st) != 0)
        return FileState();
    return stateOf(st);
#else
    const QFileInfo info(path);
    FileState state;
    if (!info.exists())
        return state;
    state.exists = true;
    state.size = info.size();
    state.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    // Which file the name holds, as a read's stamp keys it.
    state.hasIdentity = identityOfPath(path, &state.device, &state.inode);
    return state;
#endif
}

} // namespace

FileStamp makeStamp(const QByteArray& bytes, qint64 modifiedNs) {
    FileStamp stamp;
    stamp.known = true;
    stamp.size = bytes.size();
    stamp.modifiedNs = modifiedNs;
    stamp.takenNs = nowNs();
    stamp.bytes = bytes;
    return stamp;
}

QString stampIdentity(const FileStamp& stamp) {
    if (!stamp.hasIdentity)
        return QString();
    return QStringLiteral("inode:%1:%2").arg(stamp.device).arg(stamp.inode);
}

bool stateChangedSince(const QString& path, const FileState& state, const FileStamp& stamp) {
    if (!state.exists)
        return true;
    // Another file under the same name (replaced by a rename since) is a
    // change, whatever its size and time.
    if (state.hasIdentity && stamp.hasIdentity &&
        (state.device != stamp.device || state.inode != stamp.inode))
        return true;
    if (state.size != stamp.size || state.modifiedNs != stamp.modifiedNs)
        return true;
    if (stamp.takenNs - state.modifiedNs > kCloseNs || state.size > kCheapCompareSize)
        return false;
    try {
        return readWholeFile(path) != stamp.bytes;
    } catch (const Failure&) {
        return true;
    }
}

bool fileChangedSince(const QString& path, const FileStamp& stamp) {
    return stateChangedSince(path, stateOfPath(path), stamp);
}

namespace {

[[noreturn]] void throwOpenError(const QString& path, const QString& systemReason) {
    // A name read from a folder whose bytes are not valid UTF-8 cannot be
    // turned back into the same bytes.
    if (path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path))
        throw FileOpenError(path, FailureReason::NameNotUtf8);
    throw FileOpenError(path, systemReason);
}

} // namespace

namespace {

// How reading a file went when a missing or irregular one is no failure.
enum class ReadOutcome { Read, NotRegular };

#ifdef Q_OS_UNIX
// The identity, mode and owner of a file read, from the fstat of its open
// handle.
void stampIdentity(const struct stat& st, FileStamp* stamp) {
    stamp->hasIdentity = true;
    stamp->device = quint64(st.st_dev);
    stamp->inode = quint64(st.st_ino);
    stamp->hasMode = true;
    stamp->mode = quint32(st.st_mode & 07777);
    stamp->owner = quint32(st.st_uid);
    stamp->group = quint32(st.st_gid);
}
#endif

#ifdef ADO2B_FILEACCESS_POSIX
// open, fstat, read, close: the size, time, identity and mode come from the
// open file itself, and the bytes go into one buffer of the file's size.
// The name is opened without following a link first, so that the stamp
// tells a link from a file at no extra cost; a link is opened again,
// followed.
ReadOutcome readFile(const QString& path, QByteArray* out, FileStamp* stamp, bool missingIsNone) {
    auto reason = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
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
        throwOpenError(path, reason());
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throwOpenError(path, reason());
    if (!S_ISREG(st.st_mode) && missingIsNone)
        return ReadOutcome::NotRegular;
    if (S_ISDIR(st.st_mode))
        throwOpenError(path, QString::fromLocal8Bit(std::strerror(EISDIR)));
    if (!S_ISREG(st.st_mode))
        throw FileOpenError(path, FailureReason::NotRegularFile);
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwOpenError(path, reason());
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    if (stamp) {
        *stamp = makeStamp(bytes, modifiedNsOf(st));
        stampIdentity(st, stamp);
        stamp->viaLink = viaLink;
    }
    *out = std::move(bytes);
    return ReadOutcome::Read;
}
#else
// The identity (and on Unix the mode) of an open file, from its handle.
void stampFromHandle(QFile& file, FileStamp* stamp) {
#ifdef Q_OS_WIN
    BY_HANDLE_FILE_INFORMATION info;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    if (handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info)) {
        stamp->hasIdentity = true;
        stamp->device = info.dwVolumeSerialNumber;
        stamp->inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
#else
    struct stat st;
    if (::fstat(file.handle(), &st) == 0)
        stampIdentity(st, stamp);
#endif
}

ReadOutcome readFile(const QString& path, QByteArray* out, FileStamp* stamp, bool missingIsNone) {
    if (const QString fault = faultFor(path); !fault.isEmpty())
        throwOpenError(path, fault);
    if (missingIsNone && !QFileInfo(path).isFile())
        return ReadOutcome::NotRegular;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throwOpenError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwOpenError(path, file.errorString());
    if (stamp) {
        // The time as the check before a replace reads it (QFileInfo, to
        // the millisecond).
        *stamp =
            makeStamp(bytes, file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() *
                                 1'000'000);
        stampFromHandle(file, stamp);
    }
    *out = std::move(bytes);
    return ReadOutcome::Read;
}
#endif

} // namespace

void setAccessFault(AccessFault fault) {
    accessFault() = std::move(fault);
}

QByteArray readWholeFile(const QString& path, FileStamp* stamp) {
    QByteArray bytes;
    readFile(path, &bytes, stamp, false);
    return bytes;
}

bool readFileIfRegular(const QString& path, QByteArray* bytes, FileStamp* stamp) {
    return readFile(path, bytes, stamp, true) == ReadOutcome::Read;
}

#ifdef ADO2B_FILEACCESS_POSIX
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
#else
QString fileIdentity(const QString& path) {
    FileStamp stamp;
    stamp.hasIdentity = identityOfPath(path, &stamp.device, &stamp.inode);
    return stamp.hasIdentity ? stampIdentity(stamp) : QStringLiteral("path:") + absolutePath(path);
}

bool isExistingFile(const QString& path) {
    return QFileInfo(path).isFile();
}

bool isExistingFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

QString absolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
#endif

QString findFileIgnoringCase(const QString& path) {
    if (isExistingFile(path))
        return path;
    FolderListings once;
    return once.findFileIgnoringCase(path);
}

namespace {

// name with its ASCII letters in lower case, as sameFileName compares names;
// every other code unit (a lone surrogate that holds a byte of a name that
// is not valid UTF-8 included) as it is.
QString foldedName(const QString& name) {
    QString folded = name;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const char16_t c = folded.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            folded[i] = QChar(char16_t(c + 32));
    }
    return folded;
}

// One key for every spelling of a folder that the scan and the search make
// of it ("top/", "top//sub", "top\\sub" on Windows).
QString folderKey(const QString& folder) {
    return QDir::cleanPath(folder);
}

} // namespace

struct FolderListings::Listing {
    // The files as listed, until the first lookup sorts them into byName.
    std::vector<FolderEntry> entries;
    bool indexed = false;
    // Each file's folded name and its name, sorted: the names one lookup may
    // find stand together, the first in sorted order first.
    std::vector<std::pair<QString, QString>> byName;

    void index() {
        byName.reserve(entries.size());
        for (FolderEntry& entry : entries) {
            if (entry.kind == FolderEntry::File) {
                QString folded = foldedName(entry.name);
                byName.emplace_back(std::move(folded), std::move(entry.name));
            }
        }
        std::vector<FolderEntry>().swap(entries);
        std::sort(byName.begin(), byName.end());
        indexed = true;
    }
};

FolderListings::FolderListings() = default;
FolderListings::~FolderListings() = default;

void FolderListings::keep(const QString& folder, std::vector<FolderEntry> entries) {
    auto listing = std::make_unique<Listing>();
    listing->entries = std::move(entries);
    m_folders[folderKey(folder)] = std::move(listing);
}

FolderListings::Listing& FolderListings::listingOf(const QString& folder) {
    std::unique_ptr<Listing>& listing = m_folders[folderKey(folder)];
    if (!listing) {
        listing = std::make_unique<Listing>();
        forEachFolderEntry(folder, [&](const FolderEntry& entry) {
            if (entry.kind == FolderEntry::File)
                listing->entries.push_back(entry);
        });
        ++m_listed;
    }
    if (!listing->indexed)
        listing->index();
    return *listing;
}

QString FolderListings::findFileIgnoringCase(const QString& path) {
    const QFileInfo info(path);
    const QString wanted = info.fileName();
    if (wanted.isEmpty())
        return QString();
    const Listing& listing = listingOf(info.path());
    const QString folded = foldedName(wanted);
    const auto first = std::lower_bound(listing.byName.begin(), listing.byName.end(), folded,
                                        [](const std::pair<QString, QString>& entry,
                                           const QString& key) { return entry.first < key; });
    auto it = first;
    for (; it != listing.byName.end() && it->first == folded; ++it) {
        if (it->second == wanted)
            return path;
    }
    if (first == it)
        return QString();
    return info.dir().filePath(first->second);
}

#ifdef ADO2B_FILEACCESS_POSIX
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
    if (QString fault = faultFor(folder); !fault.isEmpty())
        return fault;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(encodePath(folder).constData()));
    if (!dir)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int fd = ::dirfd(dir.get());
    FolderEntry entry;
    for (;;) {
        // readdir tells its end from a failure only by errno.
        errno = 0;
        const struct dirent* d = ::readdir(dir.get());
        if (d == nullptr)
            return errno == 0 ? QString() : QString::fromLocal8Bit(std::strerror(errno));
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        entry.name = decodePath(QByteArrayView(name, qsizetype(std::strlen(name))));
        entry.kind = entryKind(fd, name, d->d_type);
        visit(entry);
    }
}
#else
namespace {

// Why folder cannot be listed, asked of the system itself, as QDirIterator
// lists nothing of such a folder and says nothing; empty when it can be.
QString listingFailure(const QString& folder) {
#ifdef Q_OS_WIN
    const std::wstring pattern =
        QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("*"))).toStdWString();
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
        return QString();
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? QString() : qt_error_string(int(error));
#elif defined(Q_OS_UNIX)
    DIR* dir = ::opendir(encodePath(folder).constData());
    if (dir == nullptr)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return QString();
#else
    return QDir(folder).isReadable() ? QString() : QStringLiteral("Permission denied");
#endif
}

} // namespace

QString forEachFolderEntry(const QString& folder,
                           const std::function<void(const FolderEntry&)>& visit) {
    if (QString fault = faultFor(folder); !fault.isEmpty())
        return fault;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    FolderEntry entry;
    bool listed = false;
    while (it.hasNext()) {
        listed = true;
        it.next();
        const QFileInfo info = it.fileInfo();
        entry.name = info.fileName();
        // An NTFS junction is a link to a folder as much as a symbolic link
        // is, and one that points above itself would be a loop.
        const bool link = info.isSymLink() || info.isJunction();
        entry.kind = link && info.isDir() ? FolderEntry::LinkToFolder
                     : info.isDir() ? FolderEntry::Folder
                     : info.isFile() ? FolderEntry::File
                                     : FolderEntry::Other;
        visit(entry);
    }
    // A folder with entries was opened; an empty listing may be a refusal.
    return listed ? QString() : listingFailure(folder);
}
#endif

#ifdef Q_OS_WIN
namespace {

// How often, and how far apart, a replace that another program blocks is tried.
constexpr int kReplaceTries = 10;
constexpr DWORD kReplaceWaitMs = 100;

// path with the file name the file system holds for it, letter case included;
// path itself when there is no such file yet.
std::wstring onDiskPath(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(native.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return native;
    ::FindClose(search);
    const size_t nameStart = native.find_last_of(L'\\') + 1; // 0 when there is no folder
    return native.substr(0, nameStart) + found.cFileName;
}

} // namespace

QString replaceFileWith(const QString& temporary, const QString& target) {
    const std::wstring from = QDir::toNativeSeparators(temporary).toStdWString();
    // MoveFileEx gives the file the name as spelled here: X.pas would replace
    // X.PAS under the new spelling, so the spelling on disk is passed.
    const std::wstring to = onDiskPath(target);
    for (int tried = 1;; ++tried) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return QString();
        // An indexer, a virus scanner or the IDE may hold the file open for a
        // moment without sharing its deletion.
        const DWORD error = ::GetLastError();
        const bool blocked = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                             error == ERROR_LOCK_VIOLATION;
        if (!blocked || tried == kReplaceTries)
            return qt_error_string(int(error));
        ::Sleep(kReplaceWaitMs);
    }
}
#else
QString replaceFileWith(const QString& temporary, const QString& target) {
    // QFile::rename does not replace an existing file; rename(2) does, in one step.
    if (std::rename(encodePath(temporary).constData(), encodePath(target).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}
#endif

QString runLockFileName() {
    return QStringLiteral(".ado2b.lock");
}

namespace {

// The lock files this process holds: another lock of this process on the same
// folder is refused, and a probe does not take them for another run's.
QMutex g_heldMutex;
QSet<QString> g_held;

QString lockFileOf(const QString& folder) {
    return QDir::cleanPath(folder + u'/' + runLockFileName());
}

bool heldHere(const QString& file) {
    const QMutexLocker locker(&g_heldMutex);
    return g_held.contains(file);
}

void setHeldHere(const QString& file, bool held) {
    const QMutexLocker locker(&g_heldMutex);
    if (held)
        g_held.insert(file);
    else
        g_held.remove(file);
}

LockHolder thisProcess() {
    LockHolder holder;
    holder.program = QCoreApplication::applicationName();
    holder.pid = QCoreApplication::applicationPid();
    holder.host = QSysInfo::machineHostName();
    return holder;
}

} // namespace

#ifdef ADO2B_FILEACCESS_POSIX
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

} // namespace

RunLock::Outcome RunLock::tryLock(const QString& folder, LockHolder* holder, QString* reason) {
    unlock();
    const QString file = lockFileOf(folder);
    if (heldHere(file)) {
        *holder = thisProcess();
        return Busy;
    }
    const QByteArray path = encodePath(file);
    auto failed = [reason](int error) {
        *reason = QString::fromLocal8Bit(std::strerror(error));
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
        // The run before may have removed the file between the open and the
        // flock: a lock on a file nobody else finds is no lock, so try again.
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        const LockHolder self = thisProcess();
        const QByteArray text = QByteArray::number(self.pid) + '\n' + self.program.toUtf8() + '\n' +
                                self.host.toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, text.constData(), size_t(text.size()), 0) != ssize_t(text.size())) {
            const int error = errno;
            ::unlink(path.constData());
            ::close(fd);
            return failed(error);
        }
        m_held = std::make_unique<Held>();
        m_held->fd = fd;
        m_held->file = file;
        setHeldHere(file, true);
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
    setHeldHere(m_held->file, false);
    m_held.reset();
}

bool lockedByOtherRun(const QString& folder) {
    const QString file = lockFileOf(folder);
    if (heldHere(file))
        return false;
    const int fd = ::open(encodePath(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd); // lets go of the probe's own lock too
    return !free;
}
#else
// QLockFile, never taken for stale by its age: only a holder that no longer
// runs makes a lock stale, however long a run takes.
struct RunLock::Held {
    std::unique_ptr<QLockFile> lock;
    QString file;
};

RunLock::Outcome RunLock::tryLock(const QString& folder, LockHolder* holder, QString* reason) {
    unlock();
    const QString file = lockFileOf(folder);
    if (heldHere(file)) {
        *holder = thisProcess();
        return Busy;
    }
    auto lock = std::make_unique<QLockFile>(file);
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_held = std::make_unique<Held>();
        m_held->lock = std::move(lock);
        m_held->file = file;
        setHeldHere(file, true);
        return Taken;
    }
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        *holder = LockHolder();
        lock->getLockInfo(&holder->pid, &holder->host, &holder->program);
        return Busy;
    case QLockFile::PermissionError:
        *reason = QString::fromLocal8Bit(std::strerror(EACCES));
        return Failed;
    default:
        *reason = QStringLiteral("The lock file cannot be made");
        return Failed;
    }
}

void RunLock::unlock() {
    if (!m_held)
        return;
    m_held->lock->unlock();
    setHeldHere(m_held->file, false);
    m_held.reset();
}

bool lockedByOtherRun(const QString& folder) {
    const QString file = lockFileOf(folder);
    if (heldHere(file) || !QFileInfo::exists(file))
        return false;
    QLockFile probe(file);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}
#endif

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

bool RunLock::isLocked() const {
    return m_held != nullptr;
}

} // namespace engine
