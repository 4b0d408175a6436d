#include "cli/progress.h"

#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {
constexpr qint64 kDelayMs = 1000;
constexpr qint64 kIntervalMs = 100;
} // namespace

Progress::Progress(bool wanted) : m_enabled(wanted && isatty(STDERR_FILENO) == 1) {
    m_clock.start();
}

void Progress::update(const QString& text) {
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    if (now < kDelayMs || (m_shown && now - m_lastShown < kIntervalMs))
        return;
    m_lastShown = now;
    m_shown = true;
    // Carriage return, the text, then erase the rest of the line.
    const QByteArray line = "\r" + text.toLocal8Bit() + "\033[K";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!m_shown)
        return;
    m_shown = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

} // namespace cli
