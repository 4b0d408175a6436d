#include "engine/forms/textform.h"

#include "engine/text/identifier.h"

#include <cstring>

namespace engine {

namespace {

using uchar = unsigned char;

// Deeper nesting than any form holds ends the reading before the stack does.
constexpr int kMaxNesting = 1000;

// A name's bytes are an identifier's (engine/text/identifier.h), looked up
// once each: most of a form's bytes are names and blanks.
bool isNameStart(uchar c) {
    return kIdentifierBytes.start(c);
}

bool isNameByte(uchar c) {
    return kIdentifierBytes.part(c);
}

bool isDigit(uchar c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(uchar c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether word is keyword, compared without regard to the case of ASCII
// letters (keyword is lower-case).
bool isKeyword(QByteArrayView word, const char* keyword) {
    const qsizetype n = qsizetype(std::strlen(keyword));
    if (word.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if ((uchar(word[i]) | 0x20) != uchar(keyword[i]))
            return false;
    }
    return true;
}

// Raised inside the reader where the text stops being a form; caught at
// its top, which turns it into the form's problem.
struct Stop {
    const char* what;
};

class Reader {
public:
    // With headerOnly, reading ends with the form's own object's header.
    explicit Reader(QByteArrayView bytes, TextForm& form, bool headerOnly = false)
        : m_form(form), m_headerOnly(headerOnly) {
        const void* nul = std::memchr(bytes.data(), 0, size_t(bytes.size()));
        m_s = reinterpret_cast<const uchar*>(bytes.data());
        m_n = nul ? static_cast<const char*>(nul) - bytes.data() : bytes.size();
        if (m_n >= 3 && std::memcmp(m_s, "\xEF\xBB\xBF", 3) == 0) {
            m_at = 3;
            m_lineStart = 3; // columns count from after the mark
        }
    }

    void read() {
        try {
            skipBlanks();
            // An empty form file holds no form, and nothing to read.
            if (atEnd())
                return;
            readObject(0);
            if (m_headerOnly)
                return;
            skipBlanks();
            if (m_at < m_n)
                stop("only blanks may follow the form's \"end\"");
        } catch (const Stop& s) {
            m_form.problemLine = m_line + 1;
            m_form.problemColumn = m_at - m_lineStart + 1;
            m_form.problem = "line " + QByteArray::number(m_form.problemLine) + ", column " +
                             QByteArray::number(m_form.problemColumn) + ": " + s.what;
        }
    }

private:
    [[noreturn]] void stop(const char* what) { throw Stop{what}; }

    bool atEnd() const { return m_at >= m_n; }
    uchar peek() const { return m_at < m_n ? m_s[m_at] : 0; }

    void skipBlanks() {
        while (m_at < m_n && m_s[m_at] <= 32) {
            // Indents are runs of spaces.
            while (m_at + 1 < m_n && m_s[m_at] == ' ' && m_s[m_at + 1] == ' ')
                ++m_at;
            const uchar c = m_s[m_at++];
            if (c == '\r') {
                if (m_at < m_n && m_s[m_at] == '\n')
                    ++m_at;
                newLine();
            } else if (c == '\n') {
                newLine();
            }
        }
    }

    void newLine() {
        ++m_line;
        m_lineStart = m_at;
    }

    // The name at the reader, blanks skipped after it: [*from, *to).
    bool tryName(qsizetype* from, qsizetype* to) {
        if (atEnd() || !isNameStart(m_s[m_at]))
            return false;
        *from = m_at;
        while (m_at < m_n && isNameByte(m_s[m_at]))
            ++m_at;
        *to = m_at;
        skipBlanks();
        return true;
    }

    void name(qsizetype* from, qsizetype* to, const char* what) {
        if (!tryName(from, to))
            stop(what);
    }

    void symbol(char c, const char* what) {
        if (peek() != uchar(c))
            stop(what);
        ++m_at;
        skipBlanks();
    }

    // A name followed by ".name" parts: [*from, *to) spans them all.
    void dottedName(qsizetype* from, qsizetype* to, const char* what) {
        name(from, to, what);
        while (peek() == '.') {
            ++m_at;
            skipBlanks();
            qsizetype partFrom = 0;
            name(&partFrom, to, "a name must follow \".\"");
        }
    }

    QByteArrayView word(qsizetype from, qsizetype to) const {
        return QByteArrayView(reinterpret_cast<const char*>(m_s) + from, to - from);
    }

    // The keyword that opens an object at the reader, if any; the reader
    // does not move.
    bool objectKeyword(TextFormObject::Kind* kind) const {
        qsizetype end = m_at;
        while (end < m_n && isNameByte(m_s[end]))
            ++end;
        const QByteArrayView w = word(m_at, end);
        if (isKeyword(w, "object"))
            *kind = TextFormObject::Object;
        else if (isKeyword(w, "inherited"))
            *kind = TextFormObject::Inherited;
        else if (isKeyword(w, "inline"))
            *kind = TextFormObject::Inline;
        else
            return false;
        return true;
    }

    // Whether the reader stands at "end" or at a keyword that opens an
    // object; only names that begin as they do are compared.
    bool endsOrOpensObject(TextFormObject::Kind* kind) const {
        switch (peek() | 0x20) {
        case 'e':
            return atWord("end");
        case 'o':
        case 'i':
            return objectKeyword(kind);
        default:
            return false;
        }
    }

    bool atWord(const char* keyword) const {
        qsizetype end = m_at;
        while (end < m_n && isNameByte(m_s[end]))
            ++end;
        return isKeyword(word(m_at, end), keyword);
    }

    void integer(const char* what) {
        qsizetype from = m_at;
        if (peek() == '-')
            ++m_at;
        if (!isDigit(peek())) {
            m_at = from;
            stop(what);
        }
        while (isDigit(peek()))
            ++m_at;
        skipBlanks();
    }

    // The object's header after its keyword: its name, its class after a
    // ":" (a form's own object may have only a class), and a creation-order
    // index such as "[3]".
    void readObjectHeader(TextFormObject& object) {
        object.from = m_at;
        object.line = m_line;
        qsizetype keywordTo = 0;
        name(&object.from, &keywordTo, "");
        qsizetype firstFrom = 0;
        qsizetype firstTo = 0;
        qsizetype firstLine = m_line;
        qsizetype firstColumn = m_at - m_lineStart + 1;
        name(&firstFrom, &firstTo, "the object's name or class expected");
        object.classFrom = firstFrom;
        object.classTo = firstTo;
        object.nameFrom = object.nameTo = firstFrom;
        object.classLine = firstLine;
        object.classColumn = firstColumn;
        object.headerTo = firstTo;
        if (peek() == ':') {
            ++m_at;
            skipBlanks();
            object.nameTo = firstTo;
            object.classLine = m_line;
            object.classColumn = m_at - m_lineStart + 1;
            name(&object.classFrom, &object.classTo, "the object's class expected after \":\"");
            object.headerTo = object.classTo;
            if (peek() == '[') {
                object.indexFrom = m_at;
                ++m_at;
                skipBlanks();
                integer("the creation-order index expected after \"[\"");
                if (peek() != ']')
                    stop("\"]\" expected after the creation-order index");
                object.indexTo = object.headerTo = ++m_at;
                skipBlanks();
            }
        }
    }

    // An object: its keyword and header, its properties, its child objects
    // and its "end".
    void readObject(int depth) {
        if (depth > kMaxNesting)
            stop("objects nested too deeply");
        TextFormObject object;
        if (!objectKeyword(&object.kind))
            stop(depth == 0 ? "a form begins with \"object\", \"inherited\" or \"inline\""
                            : "\"object\", \"inherited\", \"inline\" or \"end\" expected");
        object.depth = depth;
        readObjectHeader(object);
        const size_t self = m_form.objects.size();
        object.firstProperty = qsizetype(m_form.properties.size());
        m_form.objects.push_back(object);
        if (m_headerOnly)
            return;
        // Properties first, then the child objects, as Delphi writes them.
        TextFormObject::Kind kind;
        while (!endsOrOpensObject(&kind)) {
            if (atEnd())
                stop("the object is not closed with \"end\"");
            readProperty(depth);
        }
        m_form.objects[self].propertyCount =
            qsizetype(m_form.properties.size()) - m_form.objects[self].firstProperty;
        while (!atWord("end")) {
            if (atEnd())
                stop("the object is not closed with \"end\"");
            readObject(depth + 1);
        }
        m_at += 3;
        m_form.objects[self].to = m_at;
        skipBlanks();
    }

    // Reads a property; those of collection items are part of their
    // collection's value, not recorded on their own.
    void readProperty(int depth, bool record = true) {
        TextFormProperty p;
        p.line = m_line;
        dottedName(&p.nameFrom, &p.nameTo, "a property's name expected");
        symbol('=', "\"=\" expected after the property's name");
        p.valueFrom = m_at;
        p.valueTo = readValue(depth);
        if (record)
            m_form.properties.push_back(p);
    }

    // Reads a value and the blanks after it; answers where its last byte ends.
    qsizetype readValue(int depth) {
        if (depth > kMaxNesting)
            stop("values nested too deeply");
        const uchar c = peek();
        if (c == '\'' || c == '#')
            return readJoinedStrings();
        qsizetype end = 0;
        if (c == '-' || isDigit(c) || c == '$') {
            end = readNumber();
        } else if (isNameStart(c)) {
            qsizetype from = 0;
            dottedName(&from, &end, "");
            return end;
        } else if (c == '[') {
            end = readSet();
        } else if (c == '(') {
            end = readList(depth);
        } else if (c == '{') {
            end = readBinary();
        } else if (c == '<') {
            end = readCollection(depth);
        } else {
            stop(atEnd() ? "a value expected" : "no value begins with this byte");
        }
        skipBlanks();
        return end;
    }

    // Strings joined by "+", blanks skipped after each.
    qsizetype readJoinedStrings() {
        qsizetype end = readString();
        while (peek() == '+') {
            ++m_at;
            skipBlanks();
            if (peek() != '\'' && peek() != '#')
                stop("a string expected after \"+\"");
            end = readString();
        }
        return end;
    }

    // A set, "[" names "]", up to and with the "]".
    qsizetype readSet() {
        ++m_at;
        skipBlanks();
        if (peek() != ']') {
            for (;;) {
                qsizetype from = 0;
                qsizetype to = 0;
                name(&from, &to, "a set holds names");
                if (peek() == ']')
                    break;
                symbol(',', "\",\" or \"]\" expected in a set");
            }
        }
        return ++m_at;
    }

    // A list, "(" values ")", up to and with the ")".
    qsizetype readList(int depth) {
        ++m_at;
        skipBlanks();
        while (peek() != ')') {
            if (atEnd())
                stop("the list is not closed with \")\"");
            readValue(depth + 1);
        }
        return ++m_at;
    }

    // A collection, "<" items ">", each "item", perhaps an order number in
    // brackets, properties and "end", up to and with the ">".
    qsizetype readCollection(int depth) {
        ++m_at;
        skipBlanks();
        while (peek() != '>') {
            if (!atWord("item"))
                stop(atEnd() ? "the collection is not closed with \">\""
                             : "\"item\" or \">\" expected in a collection");
            m_at += 4;
            skipBlanks();
            if (peek() == '[') {
                ++m_at;
                skipBlanks();
                integer("the item's order number expected after \"[\"");
                symbol(']', "\"]\" expected after the item's order number");
            }
            while (!atWord("end")) {
                if (atEnd())
                    stop("the item is not closed with \"end\"");
                readProperty(depth + 1, false);
            }
            m_at += 3;
            skipBlanks();
        }
        return ++m_at;
    }

    // A run of quoted strings and #nnn codes, blanks skipped after it.
    qsizetype readString() {
        for (;;) {
            const uchar c = peek();
            if (c == '\'') {
                ++m_at;
                for (;;) {
                    while (m_at < m_n && m_s[m_at] != '\'' && m_s[m_at] != '\r' &&
                           m_s[m_at] != '\n')
                        ++m_at;
                    if (m_at >= m_n || m_s[m_at] != '\'')
                        stop("the string is not closed on its line");
                    ++m_at;
                    if (peek() != '\'')
                        break;
                    ++m_at; // '' stands for one quote
                }
            } else if (c == '#') {
                ++m_at;
                if (peek() == '$') {
                    ++m_at;
                    if (!isHexDigit(peek()))
                        stop("hexadecimal digits expected after \"#$\"");
                    while (isHexDigit(peek()))
                        ++m_at;
                } else {
                    if (!isDigit(peek()))
                        stop("a character code expected after \"#\"");
                    while (isDigit(peek()))
                        ++m_at;
                }
            } else {
                break;
            }
        }
        const qsizetype end = m_at;
        skipBlanks();
        return end;
    }

    // 12, -3, 1.5E+002, 2.5s / c / d (single, currency, date), $00FF00.
    qsizetype readNumber() {
        if (peek() == '$') {
            ++m_at;
            if (!isHexDigit(peek()))
                stop("hexadecimal digits expected after \"$\"");
            while (isHexDigit(peek()))
                ++m_at;
            return m_at;
        }
        const qsizetype from = m_at;
        if (peek() == '-')
            ++m_at;
        if (!isDigit(peek())) {
            m_at = from;
            stop("a number expected");
        }
        while (m_at < m_n) {
            const uchar c = m_s[m_at];
            if (isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')
                ++m_at;
            else
                break;
        }
        const uchar suffix = peek() | 0x20;
        if (suffix == 's' || suffix == 'c' || suffix == 'd')
            ++m_at;
        return m_at;
    }

    // "{" hexadecimal digits in pairs, blanks between them, "}".
    qsizetype readBinary() {
        ++m_at;
        qsizetype digits = 0;
        for (;;) {
            skipBlanks();
            if (atEnd())
                stop("binary data not closed with \"}\"");
            const uchar c = m_s[m_at];
            if (c == '}')
                break;
            if (!isHexDigit(c))
                stop("binary data holds only hexadecimal digits");
            ++digits;
            ++m_at;
        }
        if (digits % 2 != 0)
            stop("binary data holds an odd number of hexadecimal digits");
        return ++m_at;
    }

    TextForm& m_form;
    const bool m_headerOnly;
    const uchar* m_s = nullptr;
    qsizetype m_n = 0;
    qsizetype m_at = 0;
    qsizetype m_line = 0;
    qsizetype m_lineStart = 0;
};

} // namespace

TextForm readTextForm(QByteArrayView bytes) {
    TextForm form;
    // Delphi writes about a property every 30 bytes and an object every 300.
    form.properties.reserve(size_t(bytes.size() / 32 + 4));
    form.objects.reserve(size_t(bytes.size() / 256 + 2));
    Reader(bytes, form).read();
    return form;
}

bool readTextFormHeader(QByteArrayView bytes, TextFormObject* header) {
    TextForm form;
    Reader(bytes, form, true).read();
    if (form.objects.empty())
        return false;
    *header = form.objects.front();
    return true;
}

QByteArray valueWithoutBlanks(QByteArrayView value) {
    QByteArray out;
    out.reserve(value.size());
    bool inString = false;
    for (const char c : value) {
        if (c == '\'')
            inString = !inString;
        if (inString || uchar(c) > 32)
            out.append(c);
    }
    return out;
}

} // namespace engine
