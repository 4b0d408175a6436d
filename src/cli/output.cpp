/*
 * Writes the program's reports as bytes to standard output and standard error, keeping the first
 * failure each stream meets; once a stream has failed, later writes and flushes to it are skipped.
 * finishOutput flushes both streams at the end of a run, names an output failure on standard
 * error, and answers whether both stayed whole.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// The reason a stream's first failed write gave; empty while all went well.
struct StreamState {
    std::FILE* stream;
    QString failure;
};

StreamState g_out{stdout, {}};
StreamState g_err{stderr, {}};

// Only the first reason is kept; an errno of zero becomes EIO so the failure is still recorded.
void fail(StreamState& s, int error) {
    if (s.failure.isEmpty())
        s.failure = QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}

void write(StreamState& s, const QByteArray& bytes) {
    if (!s.failure.isEmpty() || bytes.isEmpty())
        return;
    // Cleared so that a short write which sets no errno is taken as EIO, not as a stale earlier
    // error.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), s.stream) != size_t(bytes.size()))
        fail(s, errno);
}

void flush(StreamState& s) {
    if (!s.failure.isEmpty())
        return;
    errno = 0;
    if (std::fflush(s.stream) != 0 || std::ferror(s.stream))
        fail(s, errno);
}

} // namespace

void writeOut(const QByteArray& bytes) {
    write(g_out, bytes);
}

void writeErr(const QByteArray& bytes) {
    write(g_err, bytes);
}

void flushOut() {
    flush(g_out);
}

void noteErrorWriteFailed(const QString& reason) {
    if (g_err.failure.isEmpty())
        g_err.failure = reason;
}

bool finishOutput() {
    flush(g_out);
    // Written before standard error's own flush, so this note is flushed with the rest.
    if (!g_out.failure.isEmpty()) {
        writeErr("ado2bexarinth-cli: cannot write to standard output: " +
                 g_out.failure.toLocal8Bit() + '\n');
    }
    flush(g_err);
    return g_out.failure.isEmpty() && g_err.failure.isEmpty();
}

} // namespace cli
