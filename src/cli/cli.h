#pragma once

#include <QByteArray>
#include <QStringList>

#include <exception>

namespace cli {

// ExitUnclear: upgrade --all-references left some files' references as they
// were, as their sound migration is not plain; each is named on standard error.
enum ExitCode { ExitDone = 0, ExitFailure = 1, ExitUsage = 2, ExitUnclear = 3 };

// Runs the command-line program. arguments are the program's arguments, the
// program's own name first, each byte as the character of that code
// (Latin-1), so that names and paths keep their exact bytes.
int run(const QStringList& arguments);

// How a command that ended with an exception ends the program: the text for
// standard error and the exit status. A refused rule file is a usage error
// (its place and fault); any other failure is status 1 with the standard
// error report's text, also an exception no part of the program raises on
// purpose (a fault of the program itself, memory run out), so that the
// program never ends without a word.
struct FailureExit {
    QByteArray message;
    int code = ExitFailure;
};
FailureExit failureExit(const std::exception_ptr& failure);

} // namespace cli
