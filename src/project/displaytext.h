#pragma once

#include <QByteArray>
#include <QString>

namespace project {

// Shows 8-bit text from a form or unit file: as UTF-8 when it is valid UTF-8,
// else byte by byte as Latin-1, so no byte is lost from sight.
QString displayText(const QByteArray& bytes);

// path relative to folder, with "/" between its parts: the rest of path
// after folder and a separator. Text only; the file system is not asked.
QString relativePath(const QString& folder, const QString& path);

} // namespace project
