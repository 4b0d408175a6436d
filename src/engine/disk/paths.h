#pragma once

// File names and their extensions, as Windows compares them: only ASCII
// letters are folded.

#include <QString>

namespace engine {

// The extension of a file path: from the last "." after the last separator to
// the end, the "." included; empty when there is none.
QString fileExtension(const QString& path);
// The path with its extension replaced by ext, or ext appended when it has none.
QString changeFileExtension(const QString& path, const QString& ext);
// Compares two file names without regard to the case of ASCII letters.
bool sameFileName(const QString& a, const QString& b);

} // namespace engine
