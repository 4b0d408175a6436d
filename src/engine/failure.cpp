/*
 * Builds the message of each engine failure and a UTF-8 copy of it for what(), and ends report
 * texts with a full stop.
 */
#include "engine/failure.h"

#include "engine/fileaccess.h"

#include <QDir>

namespace engine {

Failure::Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

FileOpenError::FileOpenError(const QString& path, const QString& reason)
    : Failure(QStringLiteral("Cannot open file \"%1\". %2")
                  .arg(QDir::toNativeSeparators(displayPath(path)), reason)) {}

FileCreateError::FileCreateError(const QString& path, const QString& reason)
    : Failure(QStringLiteral("Cannot create file \"%1\". %2")
                  .arg(QDir::toNativeSeparators(displayPath(path)), reason)) {}

ListIndexError::ListIndexError(qsizetype index)
    : Failure(QStringLiteral("List index out of bounds (%1)").arg(index)) {}

QString errorReportText(const QString& message) {
    // Code comparison only: "Disk full" ends in 'l' and becomes "Disk full."; "Failed!" ends in
    // '!' (below '.') and stays as is; an empty text stays empty.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

} // namespace engine
