// ado2bexarinth-cli: the project scan and the upgrade run without a window.

#include "cli/cli.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ado2bexarinth-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ADO2B_VERSION));
    // Each byte of an argument becomes one character, so paths and names keep
    // their exact bytes whatever the locale.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLatin1(argv[i]));
    return cli::run(arguments);
}
