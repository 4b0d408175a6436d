#pragma once

#include <QStringList>

namespace cli {

// ExitUnclear: upgrade --all-references left some files' references as they
// were, as their sound migration is not plain; each is named on standard error.
enum ExitCode { ExitDone = 0, ExitFailure = 1, ExitUsage = 2, ExitUnclear = 3 };

// Runs the command-line program. arguments are the program's arguments, the
// program's own name first, each byte as the character of that code
// (Latin-1), so that names and paths keep their exact bytes.
int run(const QStringList& arguments);

} // namespace cli
