#pragma once

// Edits as values: a change to a file's bytes is described, not made, and
// applied in one place.

#include <QByteArray>
#include <vector>

namespace engine {

// One change to a file's bytes: the length bytes at offset are replaced by
// text. A length of 0 inserts text before offset.
struct TextEdit {
    qsizetype offset = 0;
    qsizetype length = 0;
    QByteArray text;

    friend bool operator==(const TextEdit& a, const TextEdit& b) {
        return a.offset == b.offset && a.length == b.length && a.text == b.text;
    }
    friend bool operator!=(const TextEdit& a, const TextEdit& b) { return !(a == b); }
};

// Sorts edits by offset and drops exact repeats (two steps that make the same
// change, such as a field declaration reached both as a component and as a
// code reference). False when two different edits touch the same bytes, or
// insert at the same place: then edits is left sorted but unusable.
bool normalizeEdits(std::vector<TextEdit>& edits);

// bytes with every edit made; edits must be normalized.
QByteArray applyEdits(const QByteArray& bytes, const std::vector<TextEdit>& edits);

} // namespace engine
