// ado2bexarinth-cli: the project scan and the upgrade run without a window.

#include "cli/cli.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ado2bexarinth-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ADO2B_VERSION));
    // Each byte of an argument becomes one character, so paths and names keep
    // their exact bytes whatever the locale.
    QStringList arguments;
#ifdef Q_OS_WIN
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
