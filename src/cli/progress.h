#pragma once

#include <QElapsedTimer>
#include <QString>

namespace cli {

// One line of progress on standard error, rewritten in place. It appears only
// when standard error is a terminal and the work has run for a second, so a
// quick run and a run into a pipe or file print nothing of it.
class Progress {
public:
    explicit Progress(bool wanted);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether update would ever show anything; callers can skip building texts.
    bool enabled() const { return m_enabled; }
    // Shows text once the work has run for a second, at most ten times a second.
    void update(const QString& text);
    // Clears the line, if one was shown.
    void finish();

private:
    bool m_enabled;
    bool m_shown = false;
    qint64 m_lastShown = 0;
    QElapsedTimer m_clock;
};

} // namespace cli
