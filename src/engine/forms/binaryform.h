#pragma once

// Delphi's binary form stream, as older Delphi versions save a form file:
// read into its objects and their properties with the bytes each one spans,
// so that a class name can be rewritten and a property removed or renamed
// while every other byte stays as it is. Nothing here touches a file.
//
// The stream is "TPF0" and the form's object. An object is an optional flags
// byte (0xF0 with 1 inherited, 2 a creation-order index follows as an
// integer value, 4 inline), its class and its name as short strings (a
// length byte and the bytes), its properties (each a short-string name and
// a value), a 0 byte, its child objects and a 0 byte. A value is a type
// byte and what that type holds (TReader's TValueType, vaNull to vaDouble):
// a 0 type byte after a property's name is Null (vaNull), while a 0 where a
// list's next value, an object's next property or child would begin ends
// that list. A collection is its items up to a 0, each an optional order
// number (an integer value) and a list of properties.
// The file may begin with a 16-bit resource header instead (0xFF, the type
// RT_RCDATA as 0x0A 0x00, the name as 0xFF and a number or as bytes ended by
// a 0, two bytes of memory flags, and the four-byte little-endian size of
// the stream that follows); the stream's size in it is kept right by
// setStreamSize when the stream's length changes.

#include "engine/changes/rules.h"
#include "engine/changes/textedit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <utility>
#include <vector>

namespace engine {

// One property of an object: its name and the bytes of the name and value.
struct BinaryProperty {
    QByteArray name;      // as the stream holds it, dotted when nested ("SQL.Strings")
    qsizetype offset = 0; // the name's length byte
    qsizetype length = 0; // the name and the whole value
};

// One object of the stream: the form itself, a component, or a component
// of a frame or an ancestor (inherited, inline).
struct BinaryObject {
    enum Flag : quint8 { Inherited = 1, ChildPos = 2, Inline = 4 };
    quint8 flags = 0;
    qsizetype depth = 0; // 0 for the form itself, 1 for its children, ...
    QByteArray className;
    QByteArray name;
    qsizetype classOffset = 0; // the class name's length byte
    std::vector<BinaryProperty> properties;

    // An "object" one, as a text form writes it: neither inherited nor inline.
    bool isPlainObject() const { return (flags & (Inherited | Inline)) == 0; }
};

// A form file's stream as read.
struct BinaryForm {
    // Why the stream is not understood, naming the byte where reading
    // stopped; empty when every byte was read. A form with a problem is
    // never written.
    QByteArray problem;
    qsizetype streamOffset = 0; // where "TPF0" begins: the resource header's length
    qsizetype sizeOffset = -1;  // the header's size field; -1 without a header
    // Every object, each before its children (the order of a text form's
    // object lines). Incomplete when there is a problem.
    std::vector<BinaryObject> objects;

    bool readable() const { return problem.isEmpty(); }
};

// Whether bytes begin as a binary form file does: "TPF0", or a resource
// header (0xFF 0x0A 0x00). What a text form file never begins with.
bool isBinaryFormFile(QByteArrayView bytes);

// Reads a binary form file. The stream must fill the file exactly, as the
// resource header's size says when there is one.
BinaryForm readBinaryForm(QByteArrayView bytes);

// The edit that makes newClass the class of object: its class name and the
// length byte before it. Raises std::logic_error for a name longer than a
// short string holds (255 bytes).
TextEdit binaryClassEdit(const BinaryObject& object, QByteArrayView newClass);
// The same for the class name whose length byte is at classOffset and whose
// bytes are classLength long.
TextEdit binaryClassEdit(qsizetype classOffset, qsizetype classLength, QByteArrayView newClass);

// Sets the resource header's size field of a binary form file to the
// length of the stream after the header; bytes without a header are left
// as they are. Edits never touch the header, so it reads as it did.
void setStreamSize(QByteArray& bytes);

// The edits that apply rules to form's objects: each property of an object
// whose class the rules name is, when they remove its name, taken out whole
// (its name and its value, whatever its type: a list, a collection, binary
// data, a set), or, when they rename it, given the new name, its value kept
// byte for byte. Names, of classes and of properties, are compared without
// regard to case; a dotted name is matched whole. Nothing for a form with a
// problem. The stream's length may change: the file's bytes get
// setStreamSize after the edits (newBytes does that for a file marked as a
// binary form). Raises std::logic_error for a new name longer than 255 bytes,
// which the rule file never holds.
std::vector<TextEdit> binaryPropertyEdits(const BinaryForm& form, const Rules& rules);
// The same for one object, with the rules of its class.
std::vector<TextEdit> binaryPropertyEdits(const BinaryObject& object, const ClassRules& rules);

} // namespace engine
