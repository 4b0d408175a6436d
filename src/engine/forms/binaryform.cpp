#include "engine/forms/binaryform.h"

#include "engine/text/textrules.h"

#include <stdexcept>

namespace engine {

namespace {

using uchar = unsigned char;

// TReader's value types, as Delphi's stream writes them: every one from
// vaNull to vaDouble. Free Pascal's list differs from 21 on (vaUString,
// vaQWord), types Delphi never writes.
enum ValueType : uchar {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

// Deeper than this, objects and values nested in one another are taken for
// a damaged stream rather than read on until the stack runs out.
constexpr int kMaxNesting = 1000;

// Reading stops at the first byte it does not understand.
struct Stop {
    QByteArray reason;
};

class StreamReader {
public:
    StreamReader(QByteArrayView bytes, BinaryForm& form)
        : m_s(reinterpret_cast<const uchar*>(bytes.data())), m_n(bytes.size()), m_form(form) {}

    void read() {
        readHeader();
        if (!QByteArrayView(m_s + m_pos, m_n - m_pos).startsWith("TPF0"))
            stop("no \"TPF0\" signature at byte " + QByteArray::number(m_pos));
        m_pos += 4;
        readObject(0);
        if (m_pos != m_n)
            stop(QByteArray::number(m_n - m_pos) + " byte(s) after the form's end at byte " +
                 QByteArray::number(m_pos));
    }

private:
    [[noreturn]] void stop(const QByteArray& reason) { throw Stop{reason}; }

    void need(qsizetype count, const char* what) {
        if (count > m_n - m_pos)
            stop(QByteArray("the stream ends inside ") + what + " at byte " +
                 QByteArray::number(m_pos));
    }
    uchar byte(const char* what) {
        need(1, what);
        return m_s[m_pos++];
    }
    quint32 word32(const char* what) {
        need(4, what);
        const quint32 v = quint32(m_s[m_pos]) | quint32(m_s[m_pos + 1]) << 8 |
                          quint32(m_s[m_pos + 2]) << 16 | quint32(m_s[m_pos + 3]) << 24;
        m_pos += 4;
        return v;
    }
    void skip(qsizetype count, const char* what) {
        need(count, what);
        m_pos += count;
    }
    QByteArray shortString(const char* what) {
        const qsizetype length = byte(what);
        need(length, what);
        const QByteArray text(reinterpret_cast<const char*>(m_s + m_pos), length);
        m_pos += length;
        return text;
    }
    void nest(int depth) {
        if (depth > kMaxNesting)
            stop("objects or values nested more than " + QByteArray::number(kMaxNesting) +
                 " deep at byte " + QByteArray::number(m_pos));
    }

    // The 16-bit resource header, when the file begins with one.
    void readHeader() {
        if (m_n == 0 || m_s[0] != 0xFF)
            return;
        m_pos = 1;
        const uchar typeLow = byte("the resource header");
        const uchar typeHigh = byte("the resource header");
        if (typeLow != 0x0A || typeHigh != 0)
            stop("the resource header's type is not RT_RCDATA at byte 1");
        if (byte("the resource header") == 0xFF) {
            skip(2, "the resource header");
        } else {
            --m_pos;
            while (byte("the resource header") != 0) {
            }
        }
        skip(2, "the resource header");
        m_form.sizeOffset = m_pos;
        const quint32 size = word32("the resource header");
        m_form.streamOffset = m_pos;
        if (size != quint64(m_n - m_pos))
            stop("the resource header gives the stream " + QByteArray::number(size) +
                 " bytes, the file holds " + QByteArray::number(m_n - m_pos));
    }

    void readObject(int depth) {
        nest(depth);
        need(1, "an object");
        BinaryObject object;
        object.depth = depth;
        if ((m_s[m_pos] & 0xF0) == 0xF0) {
            object.flags = m_s[m_pos] & 0x0F;
            if (object.flags &
                ~(BinaryObject::Inherited | BinaryObject::ChildPos | BinaryObject::Inline))
                stop("unknown object flags 0x" + QByteArray::number(m_s[m_pos], 16) + " at byte " +
                     QByteArray::number(m_pos));
            ++m_pos;
            if (object.flags & BinaryObject::ChildPos)
                readInteger("the creation-order index");
        }
        object.classOffset = m_pos;
        object.className = shortString("an object's class");
        if (object.className.isEmpty())
            stop("an object without a class at byte " + QByteArray::number(object.classOffset));
        object.name = shortString("an object's name");
        const size_t index = m_form.objects.size();
        m_form.objects.push_back(std::move(object));
        // Properties up to a 0 byte: each a name and a value.
        while (byte("an object's properties") != 0) {
            --m_pos;
            BinaryProperty property;
            property.offset = m_pos;
            property.name = shortString("a property's name");
            readValue(depth + 1);
            property.length = m_pos - property.offset;
            m_form.objects[index].properties.push_back(std::move(property));
        }
        // Child objects up to a 0 byte.
        while (byte("an object's children") != 0) {
            --m_pos;
            readObject(depth + 1);
        }
    }

    void readInteger(const char* what) {
        const qsizetype at = m_pos;
        switch (byte(what)) {
        case vaInt8:
            skip(1, what);
            return;
        case vaInt16:
            skip(2, what);
            return;
        case vaInt32:
            skip(4, what);
            return;
        default:
            stop(QByteArray(what) + " is no integer at byte " + QByteArray::number(at));
        }
    }

    void readValue(int depth) {
        nest(depth);
        const qsizetype at = m_pos;
        const uchar type = byte("a value");
        switch (type) {
        case vaList:
            return readList(depth);
        case vaInt8:
            return skip(1, "an integer");
        case vaInt16:
            return skip(2, "an integer");
        case vaInt32:
        case vaSingle:
            return skip(4, "a number");
        case vaExtended:
            return skip(10, "a number");
        case vaInt64:
        case vaCurrency:
        case vaDate:
        case vaDouble:
            return skip(8, "a number");
        case vaString:
        case vaIdent:
            shortString("a string");
            return;
        case vaNull:
            // A Variant holding Null, as an ADO parameter's Value very often
            // does: the type byte alone. After a property's name a value is
            // due, so a 0 byte there is Null; the 0 that ends a list, a
            // property list or a collection item stands where a value of
            // the list or a property's name would begin, and the loops above
            // see it before a value is read.
        case vaFalse:
        case vaTrue:
        case vaNil:
            return;
        case vaBinary:
        case vaLString:
        case vaUTF8String:
            return skip(qsizetype(word32("a string")), "a string");
        case vaWString:
            return skip(2 * qsizetype(word32("a wide string")), "a wide string");
        case vaSet:
            // Names up to an empty one.
            while (!shortString("a set").isEmpty()) {
            }
            return;
        case vaCollection:
            return readCollection(depth);
        default:
            stop("unknown value type " + QByteArray::number(type) + " at byte " +
                 QByteArray::number(at));
        }
    }

    // A list's values up to a 0 byte.
    void readList(int depth) {
        while (byte("a list") != 0) {
            --m_pos;
            readValue(depth + 1);
        }
    }

    // A collection's items up to a 0 byte: each an optional order number
    // and a list of properties.
    void readCollection(int depth) {
        while (byte("a collection") != 0) {
            const uchar next = m_s[--m_pos];
            if (next == vaInt8 || next == vaInt16 || next == vaInt32)
                readInteger("a collection item's order");
            if (byte("a collection item") != vaList)
                stop("a collection item that is no list at byte " + QByteArray::number(m_pos - 1));
            while (byte("a collection item") != 0) {
                --m_pos;
                shortString("a property's name");
                readValue(depth + 1);
            }
        }
    }

    const uchar* m_s;
    qsizetype m_n;
    qsizetype m_pos = 0;
    BinaryForm& m_form;
};

QByteArray shortStringBytes(QByteArrayView text) {
    if (text.size() > 255)
        throw std::logic_error("a name longer than 255 bytes has no place in a binary form");
    return char(uchar(text.size())) + text.toByteArray();
}

} // namespace

namespace {
// The first bytes of a 16-bit resource header of type RCDATA with a named
// resource. Spelt with its length: as a plain literal, the view would end
// at its 0 byte.
constexpr QByteArrayView kResourceHeaderStart("\xFF\x0A\x00", 3);
} // namespace

bool isBinaryFormFile(QByteArrayView bytes) {
    return bytes.startsWith("TPF0") || bytes.startsWith(kResourceHeaderStart);
}

BinaryForm readBinaryForm(QByteArrayView bytes) {
    BinaryForm form;
    try {
        StreamReader(bytes, form).read();
    } catch (const Stop& stop) {
        form.problem = stop.reason;
    }
    return form;
}

TextEdit binaryClassEdit(const BinaryObject& object, QByteArrayView newClass) {
    return binaryClassEdit(object.classOffset, object.className.size(), newClass);
}

TextEdit binaryClassEdit(qsizetype classOffset, qsizetype classLength, QByteArrayView newClass) {
    return {classOffset, 1 + classLength, shortStringBytes(newClass)};
}

void setStreamSize(QByteArray& bytes) {
    if (!bytes.startsWith(kResourceHeaderStart))
        return;
    qsizetype at = 3;
    if (at < bytes.size() && uchar(bytes[at]) == 0xFF) {
        at += 3;
    } else {
        while (at < bytes.size() && bytes[at] != 0)
            ++at;
        ++at;
    }
    at += 2;
    if (at + 4 > bytes.size())
        return;
    const auto size = quint32(bytes.size() - at - 4);
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = char(uchar(size >> (8 * k)));
}

std::vector<TextEdit> binaryPropertyEdits(const BinaryObject& object, const ClassRules& rules) {
    std::vector<TextEdit> edits;
    for (const BinaryProperty& property : object.properties) {
        QByteArray to;
        switch (rules.actionFor(property.name, &to)) {
        case ClassRules::Remove:
            edits.push_back({property.offset, property.length, QByteArray()});
            break;
        case ClassRules::Rename:
            edits.push_back({property.offset, 1 + property.name.size(), shortStringBytes(to)});
            break;
        case ClassRules::Keep:
            break;
        }
    }
    return edits;
}

std::vector<TextEdit> binaryPropertyEdits(const BinaryForm& form, const Rules& rules) {
    std::vector<TextEdit> edits;
    if (!form.readable())
        return edits;
    for (const BinaryObject& object : form.objects) {
        if (const ClassRules* own = rules.forClass(object.className)) {
            std::vector<TextEdit> more = binaryPropertyEdits(object, *own);
            edits.insert(edits.end(), more.begin(), more.end());
        }
    }
    return edits;
}

} // namespace engine
