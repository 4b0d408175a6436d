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

// The path of relative (with "/" between its parts) in folder. Paths are
// carried with "/" between their parts on every system, as Qt's are; they
// are shown with the system's separator.
QString joinPath(const QString& folder, const QString& relative);

} // namespace project
