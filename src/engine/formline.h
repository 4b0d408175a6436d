#pragma once

// The one reader of a text form file's lines that name a component: an
// "object", "inherited" or "inline" line. The component upgrade, the form
// class and the references in form files all read lines through it.

#include <QByteArray>
#include <QByteArrayView>

namespace engine {

struct FormLine {
    enum Kind { None, Object, Inherited, Inline };
    Kind kind = None;
    // The text after the keyword, spaces removed: "Name:Class", perhaps with
    // a creation-order index ("Name:Class[3]"), or anything else.
    QByteArray rest;
    // The text after the first ":" of rest (empty when there is none), and
    // whether there is one.
    QByteArray afterColon;
    bool hasColon = false;
    // The text of rest before its first ":" (the component's name).
    QByteArray name;
    // The bytes of the line that hold afterColon's first and last non-space
    // byte: [classFrom, classTo). -1 when afterColon is empty.
    qsizetype classFrom = -1;
    qsizetype classTo = -1;
};

// Reads line as the component upgrade reads it: with its spaces removed, it
// begins with "object", "inherited" or "inline" (in lower case; tabs and
// other bytes are not spaces). Any other line is None.
FormLine readFormLine(QByteArrayView line);

// The class an object line names, from the line's text after its ":" with
// spaces removed: the text before a "[" that opens the component's
// creation-order index ("TADODataSet[20]" names TADODataSet), else all of it.
QByteArrayView classBeforeIndex(QByteArrayView afterColon);

// What readFormLine reads of an object line with a ":": its name (rest
// before the ":") and its class (classBeforeIndex of afterColon), as views
// into the line, or, where spaces stand inside them, into the rooms, which
// then hold them without the spaces. A search passes over the object lines
// of other classes allocating nothing. Not to be copied: the views may refer
// into its rooms.
struct ObjectLine {
    QByteArrayView name;
    QByteArrayView className;
    QByteArray nameRoom;
    QByteArray classRoom;
};

// True with *out filled for a line that readFormLine reads as an object line
// with a ":"; false for any other line.
bool readObjectLine(QByteArrayView line, ObjectLine* out);

// Whether afterColon is exactly a class name, or one followed by a
// creation-order index "[digits]".
bool isClassAndIndex(QByteArrayView afterColon);

} // namespace engine
