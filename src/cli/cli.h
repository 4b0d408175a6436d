#pragma once

#include <QStringList>

namespace cli {

enum ExitCode { ExitDone = 0, ExitFailure = 1, ExitUsage = 2 };

// Runs the command-line program. arguments are the program's arguments, the
// program's own name first, each byte as the character of that code
// (Latin-1), so that names and paths keep their exact bytes.
int run(const QStringList& arguments);

} // namespace cli
