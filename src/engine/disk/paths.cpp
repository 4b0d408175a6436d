/*
 * Finds a path's extension by scanning back from its end, and compares file names folding only
 * ASCII letters.
 */
#include "engine/disk/paths.h"

#include "engine/disk/platform.h"
#include "engine/text/textrules.h"

namespace engine {

// The index of the last "." in the final name, or -1 when a separator comes first: "dir/x.pas"
// gives 5, "a.b/c" gives -1.
static qsizetype extensionStart(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == u'.')
            return i;
        if (platform::isPathSeparator(path[i]))
            break;
    }
    return -1;
}

QString fileExtension(const QString& path) {
    const qsizetype dot = extensionStart(path);
    return dot < 0 ? QString() : path.mid(dot);
}

QString changeFileExtension(const QString& path, const QString& ext) {
    const qsizetype dot = extensionStart(path);
    return (dot < 0 ? path : path.left(dot)) + ext;
}

bool sameFileName(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        // Non-ASCII code units must match exactly, so "É" and "é" differ.
        if (x < 128 && y < 128) {
            x = char16_t(asciiLower(char(x)));
            y = char16_t(asciiLower(char(y)));
        }
        if (x != y)
            return false;
    }
    return true;
}

} // namespace engine
