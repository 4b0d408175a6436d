#pragma once

#include <QByteArray>
#include <QString>

namespace project {

// Shows 8-bit text from a form or unit file: as UTF-8 when it is valid UTF-8,
// else byte by byte as Latin-1, so no byte is lost from sight.
QString displayText(const QByteArray& bytes);

} // namespace project
