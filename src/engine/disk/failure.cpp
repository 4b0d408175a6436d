/*
 * Builds the English text of the engine's failures. A FileFailure composes "Cannot open/create
 * file" from the path as displayPath shows it, with native separators, and either the system's
 * text or reasonText of the tool's own reason, while keeping operation, path and reason apart so
 * another program can word them itself. Failure keeps a UTF-8 copy of its message for what().
 */
#include "engine/disk/failure.h"

#include "engine/disk/fileaccess.h"

#include <QDir>

namespace engine {

// m_utf8 is built from m_message, which works because m_message is declared first; what() hands
// out its data, valid while the exception lives.
Failure::Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

QString reasonText(FailureReason reason) {
    switch (reason) {
    case FailureReason::System:
        // No text of its own: fileMessage puts the system's reason in its place.
        break;
    case FailureReason::ChangedOnDisk:
        return QStringLiteral(
            "The file has changed on disk since it was read; scan the project again");
    case FailureReason::ReadOnly:
        return QStringLiteral("Permission denied");
    case FailureReason::NulByte:
        return QStringLiteral(
            "The file holds a NUL byte; writing it back would lose the bytes after it");
    case FailureReason::NameNotUtf8:
        return QStringLiteral(
            "The file name is not valid UTF-8; rename the file and scan the project again");
    case FailureReason::NotRegularFile:
        return QStringLiteral("Not a regular file");
    }
    return QString();
}

namespace {

QString fileMessage(FileFailure::Operation operation, const QString& path, FailureReason reason,
                    const QString& systemReason) {
    const QString text = operation == FileFailure::Open
                             ? QStringLiteral("Cannot open file \"%1\". %2")
                             : QStringLiteral("Cannot create file \"%1\". %2");
    // On Windows, for example: Cannot open file "C:\src\a.pas". Permission denied
    return text.arg(QDir::toNativeSeparators(displayPath(path)),
                    reason == FailureReason::System ? systemReason : reasonText(reason));
}

} // namespace

FileFailure::FileFailure(Operation operation, const QString& path, FailureReason reason,
                         const QString& systemReason)
    : Failure(fileMessage(operation, path, reason, systemReason)), m_operation(operation),
      m_path(path), m_reason(reason), m_systemReason(systemReason) {}

FileOpenError::FileOpenError(const QString& path, const QString& systemReason)
    : FileFailure(Open, path, FailureReason::System, systemReason) {}

FileOpenError::FileOpenError(const QString& path, FailureReason reason)
    : FileFailure(Open, path, reason, QString()) {}

FileCreateError::FileCreateError(const QString& path, const QString& systemReason)
    : FileFailure(Create, path, FailureReason::System, systemReason) {}

FileCreateError::FileCreateError(const QString& path, FailureReason reason)
    : FileFailure(Create, path, reason, QString()) {}

ListIndexError::ListIndexError(qsizetype index)
    : Failure(QStringLiteral("List index out of bounds (%1)").arg(index)), m_index(index) {}

QString errorReportText(const QString& message) {
    // Compares code units: "No such file" ends in 'y' (0x79 > 0x2E) and gains "."; "Failed (3)"
    // ends in ')' (0x29) and "Stopped!" in '!' (0x21), so both stay as they are.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

} // namespace engine
