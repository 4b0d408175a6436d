#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace engine {

// Why a file operation failed: the system's reason, or one of this tool's
// own. Kept apart from the text so that each program can say it in its own
// language (the window in Chinese, the CLI in English).
enum class FailureReason {
    System,        // the system's own text says why
    ChangedOnDisk, // the file no longer holds what was read
    ReadOnly,      // no write permission bit is set
    NulByte,       // written back as lines, the bytes after a NUL would be lost
    NameNotUtf8,   // the name cannot be spelled back into the same bytes
    NotRegularFile,
};

// The English text of one of the tool's own reasons.
QString reasonText(FailureReason reason);

// A failure raised by a file or list operation. It travels up to the command
// that was running and is shown there in the standard error report.
class Failure : public std::exception {
public:
    explicit Failure(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure of a file: which file, and why.
class FileFailure : public Failure {
public:
    enum Operation { Open, Create };
    FileFailure(Operation operation, const QString& path, FailureReason reason,
                const QString& systemReason);
    Operation operation() const { return m_operation; }
    const QString& path() const { return m_path; }
    FailureReason reason() const { return m_reason; }
    // The system's text, for FailureReason::System.
    const QString& systemReason() const { return m_systemReason; }

private:
    Operation m_operation;
    QString m_path;
    FailureReason m_reason;
    QString m_systemReason;
};

// A file that cannot be opened for reading.
class FileOpenError : public FileFailure {
public:
    FileOpenError(const QString& path, const QString& systemReason);
    FileOpenError(const QString& path, FailureReason reason);
};

// A file that cannot be created or replaced.
class FileCreateError : public FileFailure {
public:
    FileCreateError(const QString& path, const QString& systemReason);
    FileCreateError(const QString& path, FailureReason reason);
};

// A line index outside a line list.
class ListIndexError : public Failure {
public:
    explicit ListIndexError(qsizetype index);
    qsizetype index() const { return m_index; }

private:
    qsizetype m_index;
};

// The text of the standard error report for a failure: a "." is appended
// when the text's last character has a code above that of ".".
QString errorReportText(const QString& message);

} // namespace engine
