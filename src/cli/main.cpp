// ado2bexarinth-cli: the project scan and the upgrade run without a window.

#include "cli/cli.h"

#include <QCoreApplication>
#include <QFile>

#ifdef Q_OS_WIN
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ado2bexarinth-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ADO2B_VERSION));
    // Each byte of an argument becomes one character, so paths and names keep
    // their exact bytes whatever the locale.
    QStringList arguments;
#ifdef Q_OS_WIN
    // The reports are bytes, as on every system: no LF becomes CR LF on the
    // way out, so a report or a diff holds what the Linux build writes and a
    // diff keeps the CR LF of the files it quotes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Windows passes the command line as UTF-16, which Qt reads; argv would
    // hold it in the ANSI code page, losing what that cannot spell. The bytes
    // are those of the file-name encoding, UTF-8 by the application manifest.
    for (const QString& argument : QCoreApplication::arguments())
        arguments.append(QString::fromLatin1(QFile::encodeName(argument)));
#else
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLatin1(argv[i]));
#endif
    return cli::run(arguments);
}
