#pragma once

// Edits as values: a change to a file's bytes is described, not made, and
// applied in one place.

#include <QByteArray>
#include <vector>

namespace engine {

// The step of an upgrade that made an edit. A later step asks the change set
// what an earlier one planned by its step, never by the edit's text.
enum class EditStep : unsigned char {
    Component,    // an upgraded component's object header or field declaration
    PropertyRule, // a property rule of a component's class
    Reference,    // a code reference rewritten to its target class
    UsesClause,   // a unit put into (or moved within) a uses clause
    UnitDrop,     // a unit of the rule file taken out of a uses clause
};

// One change to a file's bytes: the length bytes at offset are replaced by
// text. A length of 0 inserts text before offset.
struct TextEdit {
    qsizetype offset = 0;
    qsizetype length = 0;
    QByteArray text;
    EditStep step = EditStep::Component;

    // Two edits are the same change whichever step made them: a field
    // declaration reached both as a component and as a code reference is
    // made once.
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
