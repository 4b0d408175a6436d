// What Windows provides to the file access and the writer beyond Qt's
// classes; the build takes this file on Windows.

#include "engine/disk/platform.h"

#include <QDir>
#include <QFile>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

namespace engine {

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

namespace platform {

bool isPathSeparator(QChar c) {
    return c == u'\\' || c == u'/' || c == u':';
}

bool identityOfPath(const QString& path, quint64* device, quint64* inode) {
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
}

void stampFromHandle(QFile& file, FileStamp* stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    if (handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info)) {
        stamp->hasIdentity = true;
        stamp->device = info.dwVolumeSerialNumber;
        stamp->inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
}

QString listingFailure(const QString& folder) {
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
}

bool flushToDisk(QFile& file) {
    return ::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()))) != 0;
}

// A file on Windows has no owner and group of the kind kept here.
bool keepOwner(int, quint32, quint32) {
    return true;
}

// MoveFileEx's write-through has made each rename durable.
QString syncFolder(const QString&) {
    return QString();
}

} // namespace platform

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

} // namespace engine
