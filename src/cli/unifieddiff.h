#pragma once

// Unified diffs over bytes, in the form that `patch -p1` applies.

#include <QByteArray>
#include <QList>
#include <utility>
#include <vector>

namespace cli {

// Splits bytes into lines as diff and patch see them: a line ends after its
// "\n", which stays part of it, so a "\r" before it is kept and shown; the
// last line may have no "\n".
QList<QByteArray> diffLines(const QByteArray& bytes);

// The pairs (i, j), increasing in both, of a longest common subsequence of
// a and b: a[i] == b[j] for each pair.
std::vector<std::pair<qsizetype, qsizetype>> commonLines(const QList<QByteArray>& a,
                                                         const QList<QByteArray>& b);

// The unified diff that turns oldBytes into newBytes, with `context` lines of
// context around each change; empty when the two are equal. The header names
// the files "a/" + name and "b/" + name. When either holds a NUL byte (a
// binary form file), one line says that they differ, as diff says it:
// "Binary files a/NAME and b/NAME differ".
QByteArray unifiedDiff(const QByteArray& oldBytes, const QByteArray& newBytes,
                       const QByteArray& name, int context = 3);

} // namespace cli
