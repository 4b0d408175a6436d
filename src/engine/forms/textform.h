#pragma once

// The one reader of text form files, reading them as Delphi's form reader
// does: blanks (any byte from 1 to 32, line breaks included) may stand
// between any two tokens, keywords ("object", "inherited", "inline", "end",
// "item") are read in any letter case, and a value may take any shape Delphi
// writes. Every byte belongs to a token; what it gives is the tree of objects
// with the spans of their headers and of their properties' names and whole
// values, so that a step edits by span and keeps every other byte.
//
// An object is a keyword, its name, ":" and its class (or its class alone),
// perhaps a creation-order index "[n]", its properties, its child objects and
// "end". A property is a name (dotted: "Font.Name") "=" and a value: a number
// (-12, $FF, 1.5E+002, 12.5c), a string (runs of '...' and #nnn codes, joined
// with "+", perhaps over several lines), an identifier (True, Null, clRed,
// Form1.DataSource1), a set "[a, b]", a list "( value ... )", binary data
// "{ hex digits }" or a collection "< item [n] properties end ... >".
// Identifiers may hold bytes above 127 (letters beyond ASCII, as Delphi 2009
// and later accept them). A NUL byte ends the text, as it ends the reading of
// Delphi's parser.

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace engine {

// One property an object sets.
struct TextFormProperty {
    // The name's bytes, "Font.Name" whole: [nameFrom, nameTo).
    qsizetype nameFrom = 0;
    qsizetype nameTo = 0;
    // The whole value's bytes, from its first byte to its last: [valueFrom,
    // valueTo).
    qsizetype valueFrom = 0;
    qsizetype valueTo = 0;
    qsizetype line = 0; // 0-based line of the name
};

// One object of the form: the form itself, a component, or a component of an
// ancestor or a frame.
struct TextFormObject {
    enum Kind : quint8 { Object, Inherited, Inline };
    Kind kind = Object;
    int depth = 0;          // 0 for the form itself, 1 for its children, ...
    qsizetype from = 0;     // the keyword's first byte
    qsizetype headerTo = 0; // just past the class, or the "]" of the index
    qsizetype to = 0;       // just past the "end" that closes the object
    // The name's and the class's bytes; the name is empty ([x, x)) for an
    // object that gives its class alone.
    qsizetype nameFrom = 0;
    qsizetype nameTo = 0;
    qsizetype classFrom = 0;
    qsizetype classTo = 0;
    // The creation-order index "[n]" as written, brackets included; empty
    // when there is none.
    qsizetype indexFrom = 0;
    qsizetype indexTo = 0;
    qsizetype line = 0;        // 0-based line of the keyword
    qsizetype classLine = 0;   // 0-based line of the class, and its first byte's
    qsizetype classColumn = 0; // 1-based column in it
    // Its properties: TextForm::properties[firstProperty, firstProperty + propertyCount).
    qsizetype firstProperty = 0;
    qsizetype propertyCount = 0;
};

struct TextForm {
    // Every object, each before its children (the order of their keywords).
    // Incomplete when there is a problem.
    std::vector<TextFormObject> objects;
    std::vector<TextFormProperty> properties;
    // Why the text is not a form Delphi reads, with the line and column where
    // reading stopped ("line 12, column 5: ..."); empty when it is one.
    QByteArray problem;
    qsizetype problemLine = 0;   // 1-based; 0 when there is no problem
    qsizetype problemColumn = 0; // 1-based

    bool readable() const { return problem.isEmpty(); }
};

// Reads a text form file. A UTF-8 byte-order mark at the very start is taken
// for blanks. After the form's object only blanks may follow. A text of
// blanks alone (an empty form file) has no objects and no problem.
TextForm readTextForm(QByteArrayView bytes);

// The form's own object as readTextForm(bytes) gives it first, read no
// further than its header (keyword, name, class, creation-order index): the
// form's class without reading the whole file. Its properties and end are
// not read (propertyCount and to stay 0). False when the reading gives no
// object: a text of blanks, or one that stops being a form before the
// header's end.
bool readTextFormHeader(QByteArrayView bytes, TextFormObject* header);

// The bytes of span [from, to) of bytes.
inline QByteArrayView spanOf(QByteArrayView bytes, qsizetype from, qsizetype to) {
    return bytes.sliced(from, to - from);
}

// The value's tokens with the blanks between them left out, a string's
// "+" joins and line breaks included: what two readings of one value must
// agree on.
QByteArray valueWithoutBlanks(QByteArrayView value);

} // namespace engine
