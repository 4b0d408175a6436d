#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace engine {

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

// A file that cannot be opened for reading.
class FileOpenError : public Failure {
public:
    FileOpenError(const QString& path, const QString& reason);
};

// A file that cannot be created or replaced.
class FileCreateError : public Failure {
public:
    FileCreateError(const QString& path, const QString& reason);
};

// A line index outside a line list.
class ListIndexError : public Failure {
public:
    explicit ListIndexError(qsizetype index);
};

// The text of the standard error report for a failure: a "." is appended
// when the text's last character has a code above that of ".".
QString errorReportText(const QString& message);

} // namespace engine
