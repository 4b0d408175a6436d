#pragma once

// Binary form files written by the tests themselves, piece by piece, as
// Delphi's TWriter writes them (checked once against the bytes Free Pascal's
// ObjectTextToBinary and ObjectTextToResource give for the same text form).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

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

// The value types that hold no more than their type byte, or a fixed or
// counted run of bytes given as they are.
inline QByteArray null() {
    return QByteArray(1, '\0');
}
inline QByteArray nil() {
    return QByteArray("\x0d");
}
inline QByteArray le64(quint64 v) {
    return le32(quint32(v)) + le32(quint32(v >> 32));
}
inline QByteArray int64(qint64 v) {
    return '\x13' + le64(quint64(v));
}
// vaExtended: ten bytes, an 80-bit float (1.5 is 00 .. 00 C0 FF 3F).
inline QByteArray extended(const QByteArray& tenBytes) {
    return '\x05' + tenBytes;
}
// vaSingle (4 bytes), vaCurrency (8, the value times 10000 as an integer),
// vaDate (8, a double) and vaDouble (8), each with its bytes.
inline QByteArray single(quint32 bits) {
    return '\x0f' + le32(bits);
}
inline QByteArray currency(qint64 timesTenThousand) {
    return '\x10' + le64(quint64(timesTenThousand));
}
inline QByteArray date(quint64 bits) {
    return '\x11' + le64(bits);
}
inline QByteArray dbl(quint64 bits) {
    return '\x15' + le64(bits);
}
// Strings with a four-byte length: vaLString and vaUTF8String bytes,
// vaWString UTF-16 units (the bytes given, two to a unit).
inline QByteArray lstring(const QByteArray& bytes) {
    return '\x0c' + le32(quint32(bytes.size())) + bytes;
}
inline QByteArray utf8string(const QByteArray& bytes) {
    return '\x14' + le32(quint32(bytes.size())) + bytes;
}
inline QByteArray wstring(const QByteArray& utf16le) {
    return '\x12' + le32(quint32(utf16le.size() / 2)) + utf16le;
}
// A collection whose items each carry an order number, as an inherited
// form writes a collection its ancestor holds.
inline QByteArray orderedCollection(const QList<std::pair<qint32, QByteArray>>& items) {
    QByteArray out("\x0e");
    for (const auto& [order, item] : items)
        out += integer(order) + '\x01' + item + '\0';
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

// A data module as Delphi saves one whose ADO parameters hold Null: a
// stored procedure's return value and arguments, a query's parameter,
// each "Value = Null" (vaNull); the query's items carry order numbers, as
// an inherited form writes its ancestor's items.
inline QByteArray nullParameters(QByteArrayView connection, QByteArrayView proc,
                                 QByteArrayView query) {
    const QByteArray params =
        collection({prop("Name", string("@RETURN_VALUE")) + prop("DataType", ident("ftInteger")) +
                        prop("Direction", ident("pdReturnValue")) + prop("Precision", integer(10)) +
                        prop("Value", null()),
                    prop("Name", string("@CustomerID")) + prop("Attributes", set({"paNullable"})) +
                        prop("DataType", ident("ftString")) + prop("Size", integer(10)) +
                        prop("Value", null())});
    return withHeader(
        stream(object(
            "TDataModule1", "DataModule1", prop("OldCreateOrder", boolean(false)),
            object(connection, "ADOConnection1",
                   prop("ConnectionString", string("Provider=SQLOLEDB.1")) +
                       prop("LoginPrompt", boolean(false))) +
                object(proc, "spOrders",
                       prop("Connection", ident("ADOConnection1")) +
                           prop("ProcedureName", string("GetOrders;1")) +
                           prop("Parameters", params)) +
                object(query, "qryOrder",
                       prop("Connection", ident("ADOConnection1")) +
                           prop("Parameters", orderedCollection({{0, prop("Name", string("id")) +
                                                                         prop("Value", null())}})) +
                           prop("SQL.Strings",
                                list({string("select * from orders where id = :id")}))))),
        "TDATAMODULE1");
}

// The unit of that data module.
inline QByteArray nullParametersUnit() {
    return "unit DataMod;\r\ninterface\r\nuses Classes, DB, ADODB;\r\ntype\r\n"
           "  TDataModule1 = class(TDataModule)\r\n    ADOConnection1: TADOConnection;\r\n"
           "    spOrders: TADOStoredProc;\r\n    qryOrder: TADOQuery;\r\n  end;\r\n"
           "implementation\r\nend.\r\n";
}

} // namespace binform
