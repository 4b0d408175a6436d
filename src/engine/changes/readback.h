#pragma once

// The check made on every file before it is written: its new bytes are read
// back with the reader of its kind, and what that reading gives must equal
// what the old bytes gave with exactly the planned changes. A file that fails
// is never written: an edit that breaks a string, a value, a comment or a
// token shows here as a refusal with a reason instead of a file Delphi
// cannot load.

#include "engine/changes/changeset.h"
#include "engine/pascal/pascalreader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace engine {

// Why a form file's new bytes, text or binary, do not read back as its old
// tree with the planned objects changed (their class, and their properties
// removed or renamed by their rules) and every other object, property and
// value as it was; empty when they do.
QByteArray formReadBackProblem(QByteArrayView before, QByteArrayView after,
                               const std::vector<PlannedObject>& planned);

// Why a Pascal file's new bytes do not read back as its old tokens with the
// edits' texts in place of the tokens they replace: the tokens that are not
// blanks must be the same, in the same order, and each of the same kind;
// line breaks inside a comment or string aside, as a file written as a line
// list ends its lines in CR LF. Empty when they do.
QByteArray unitReadBackProblem(QByteArrayView before, const std::vector<TextEdit>& edits,
                               QByteArrayView after, ByteReading reading);

} // namespace engine
