#pragma once

// Standard output and standard error, every write checked: a report cut
// short by a full disk or a closed pipe must not end with status 0.

#include <QByteArray>
#include <QString>

namespace cli {

// Writes bytes to standard output or standard error. A failure is
// remembered with the system's reason; later writes to that stream are
// dropped.
void writeOut(const QByteArray& bytes);
void writeErr(const QByteArray& bytes);
// Flushes standard output, so that what was written so far comes before
// what follows on standard error when both go to one place.
void flushOut();
// Records a failed write made by other means (the console's own calls).
void noteErrorWriteFailed(const QString& reason);

// Flushes both streams. True when every write succeeded; otherwise, when
// standard output failed and standard error still works, says so there,
// naming the system's reason, and answers false.
bool finishOutput();

} // namespace cli
