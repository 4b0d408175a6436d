// The file access that every platform shares: paths as text and back to
// their bytes, stamps and the check for a change since a read, the lookup of
// a name in any letter case, and the bookkeeping of the run locks. The calls
// into the file system are in the file access the build picks (platform.h).

#include "engine/disk/fileaccess.h"

#include "engine/disk/failure.h"
#include "engine/disk/platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSysInfo>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace engine {

namespace {

AccessFault& accessFault() {
    static AccessFault fault;
    return fault;
}

} // namespace

namespace platform {

QString faultFor(const QString& path) {
    const AccessFault& fault = accessFault();
    return fault ? fault(path) : QString();
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void throwOpenError(const QString& path, const QString& systemReason) {
    // A name read from a folder whose bytes are not valid UTF-8 cannot be
    // turned back into the same bytes.
    if (path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path))
        throw FileOpenError(path, FailureReason::NameNotUtf8);
    throw FileOpenError(path, systemReason);
}

} // namespace platform

namespace {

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
    return stateChangedSince(path, platform::stateOfPath(path), stamp);
}

void setAccessFault(AccessFault fault) {
    accessFault() = std::move(fault);
}

QByteArray readWholeFile(const QString& path, FileStamp* stamp) {
    QByteArray bytes;
    platform::readFile(path, &bytes, stamp, false);
    return bytes;
}

bool readFileIfRegular(const QString& path, QByteArray* bytes, FileStamp* stamp) {
    return platform::readFile(path, bytes, stamp, true) == platform::ReadOutcome::Read;
}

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

QString runLockFileName() {
    return QStringLiteral(".ado2b.lock");
}

namespace {

// The lock files this process holds: another lock of this process on the same
// folder is refused, and a probe does not take them for another run's.
QMutex g_heldMutex;
QSet<QString> g_held;

} // namespace

namespace platform {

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

} // namespace platform

bool RunLock::isLocked() const {
    return m_held != nullptr;
}

} // namespace engine
