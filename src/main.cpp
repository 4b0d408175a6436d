// The program's entry: starts the application with its main window and its
// status window, and runs until the main window is closed.

#include "ui/FormStatusUnit.h"
#include "ui/MainUnit.h"
#include "ui/translations.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt ends the program with an abort and several lines when it cannot open a
// window; say it in one line instead.
bool displayAvailable() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && !defined(Q_OS_ANDROID)
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
#else
    return true;
#endif
}

const char* const kNoDisplay =
    "ado2bexarinth: cannot open its window: no display could be reached; start it on a desktop.\n";

// While the application object starts, a fatal message from the window
// system ends the program with the one line above; warnings wait until the
// start has succeeded, so a failed start prints nothing else.
QStringList g_startWarnings;

void startMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(1);
    }
    g_startWarnings.append(message);
}

} // namespace

int main(int argc, char* argv[]) {
    if (!displayAvailable()) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    const QtMessageHandler previous = qInstallMessageHandler(startMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    for (const QString& warning : std::as_const(g_startWarnings))
        std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
    ui::loadQtTranslations();

    MainForm = new TMainForm;
    FormStatus = new TFormStatus(MainForm);
    MainForm->show();
    const int result = app.exec();

    delete MainForm;
    MainForm = nullptr;
    delete FormStatus;
    FormStatus = nullptr;
    return result;
}
