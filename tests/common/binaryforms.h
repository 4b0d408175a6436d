#pragma once

// Binary form files written by the tests themselves, piece by piece, as
// Delphi's TWriter writes them (checked once against the bytes Free Pascal's
// ObjectTextToBinary and ObjectTextToResource give for the same text form).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace binform {

// A short string: its length byte and its bytes.
inline QByteArray str(QByteArrayView text) {
    return char(uchar(text.size())) + text.toByteArray();
}

inline QByteArray le32(quint32 v) {
    QByteArray out(4, '\0');
    for (int k = 0; k < 4; ++k)
        out[k] = char(uchar(v >> (8 * k)));
    return out;
}

// Values, each its type byte and what it holds; integers in the smallest
// type that holds them, as TWriter.WriteInteger picks it.
inline QByteArray integer(qint32 v) {
    QByteArray out;
    int bytes = 4;
    if (v >= -128 && v <= 127) {
        out += '\x02';
        bytes = 1;
    } else if (v >= -32768 && v <= 32767) {
        out += '\x03';
        bytes = 2;
    } else {
        out += '\x04';
    }
    for (int k = 0; k < bytes; ++k)
        out += char(uchar(quint32(v) >> (8 * k)));
    return out;
}
inline QByteArray string(QByteArrayView text) {
    return '\x06' + str(text);
}
inline QByteArray ident(QByteArrayView text) {
    return '\x07' + str(text);
}
inline QByteArray boolean(bool v) {
    return QByteArray(1, v ? '\x09' : '\x08');
}
inline QByteArray binary(const QByteArray& data) {
    return '\x0a' + le32(quint32(data.size())) + data;
}
inline QByteArray list(const QList<QByteArray>& values) {
    QByteArray out("\x01");
    for (const QByteArray& v : values)
        out += v;
    return out + '\0';
}
inline QByteArray set(const QList<QByteArray>& names) {
    QByteArray out("\x0b");
    for (const QByteArray& n : names)
        out += str(n);
    return out + '\0';
}
// Each item is its properties, one after another.
inline QByteArray collection(const QList<QByteArray>& items) {
    QByteArray out("\x0e");
    for (const QByteArray& item : items)
        out += '\x01' + item + '\0';
    return out + '\0';
}

inline QByteArray prop(QByteArrayView name, const QByteArray& value) {
    return str(name) + value;
}

enum Flag : uchar { Inherited = 1, ChildPos = 2, Inline = 4 };

// An object: its prefix when it has flags (and the creation-order index
// with ChildPos), class, name, properties and children.
inline QByteArray object(QByteArrayView cls, QByteArrayView name, const QByteArray& props,
                         const QByteArray& children = QByteArray(), uchar flags = 0,
                         qint32 childPos = 0) {
    QByteArray out;
    if (flags != 0) {
        out += char(uchar(0xF0 | flags));
        if (flags & ChildPos)
            out += integer(childPos);
    }
    return out + str(cls) + str(name) + props + '\0' + children + '\0';
}

inline QByteArray stream(const QByteArray& root) {
    return "TPF0" + root;
}

// The stream after a 16-bit resource header named resourceName (Delphi
// names it after the form's class, in upper case), with its size.
inline QByteArray withHeader(const QByteArray& stream, QByteArrayView resourceName) {
    return QByteArray("\xFF\x0A\x00", 3) + resourceName.toByteArray() + '\0' + "\x30\x10" +
           le32(quint32(stream.size())) + stream;
}

} // namespace binform
