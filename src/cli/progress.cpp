#include "cli/progress.h"

#include "cli/output.h"

#include <cstdio>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

constexpr qint64 kDelayMs = 1000;
constexpr qint64 kIntervalMs = 100;

#ifdef Q_OS_WIN
// The console's own calls: a console window may not understand terminal
// escape sequences, and WriteConsoleW shows any character whatever the
// console's code page.
HANDLE errorConsole() {
    return ::GetStdHandle(STD_ERROR_HANDLE);
}

bool errorIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(errorConsole(), &mode) != 0;
}

// Writes text at the start of the line and blanks the rest of it; the last
// column stays free, as writing there moves the cursor to the next line.
void showLine(const QString& text) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    const int width = ::GetConsoleScreenBufferInfo(errorConsole(), &info) ? info.dwSize.X - 1 : 79;
    const QString line = QLatin1Char('\r') +
                         text.leftJustified(qMax(width, 0), QLatin1Char(' '), true) +
                         QLatin1Char('\r');
    DWORD written = 0;
    if (!::WriteConsoleW(errorConsole(), line.utf16(), DWORD(line.size()), &written, nullptr))
        noteErrorWriteFailed(qt_error_string(int(::GetLastError())));
}
#else
bool errorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

// Carriage return, the text, then erase the rest of the line.
void showLine(const QString& text) {
    writeErr("\r" + text.toLocal8Bit() + "\033[K");
    std::fflush(stderr);
}
#endif

} // namespace

Progress::Progress(bool wanted) : m_enabled(wanted && errorIsTerminal()) {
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
    showLine(text);
}

void Progress::finish() {
    if (!m_shown)
        return;
    m_shown = false;
    showLine(QString());
}

} // namespace cli
