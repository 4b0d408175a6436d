#include "engine/formproperties.h"

#include "engine/textrules.h"

namespace engine {

namespace {

bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameByte(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.';
}

// The line's first word, after its blanks.
QByteArrayView firstWord(QByteArrayView line) {
    qsizetype from = 0;
    while (from < line.size() && isBlank(line[from]))
        ++from;
    qsizetype to = from;
    while (to < line.size() && !isBlank(line[to]))
        ++to;
    return line.sliced(from, to - from);
}

// A property line: blanks, a dotted name, blanks and "=". *value gets the
// index of the byte after the "=".
bool readPropertyName(QByteArrayView line, qsizetype* from, qsizetype* to, qsizetype* value) {
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size() || !isNameStart(line[i]))
        return false;
    *from = i;
    while (i < line.size() && isNameByte(line[i]))
        ++i;
    *to = i;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] != '=')
        return false;
    *value = i + 1;
    return true;
}

// The index of the last line of the value that begins at byte from of line,
// whose index is first, reading on with reader (just past line) as the value
// runs over more lines: where its brackets, "(" ")", "<" ">" and "{" "}"
// outside strings, are all closed and the line does not end in "+". The
// reader is left past that line. -1 when the lines end first.
qsizetype valueEnd(TLineReader& reader, QByteArrayView line, qsizetype first, qsizetype from) {
    int depth = 0;
    QByteArrayView text = line;
    qsizetype i = first;
    for (;;) {
        bool inString = false;
        char last = 0;
        for (qsizetype j = i == first ? from : 0; j < text.size(); ++j) {
            const char c = text[j];
            if (inString) {
                inString = c != '\'';
                last = c;
                continue;
            }
            switch (c) {
            case '\'':
                inString = true;
                break;
            case '(':
            case '<':
            case '{':
                ++depth;
                break;
            case ')':
            case '>':
            case '}':
                depth = depth > 0 ? depth - 1 : 0;
                break;
            default:
                break;
            }
            if (!isBlank(c))
                last = c;
        }
        if (depth == 0 && last != '+')
            return i;
        i = reader.index();
        if (!reader.next(&text))
            return -1;
    }
}

// Reads the lines of an object's body with reader to the "end" that closes
// it, and leaves the reader past it. The properties it sets itself go to
// out, when given. False when the lines end first or a value never closes.
bool readBody(TLineReader& reader, std::vector<FormProperty>* out) {
    QByteArrayView line;
    for (;;) {
        const qsizetype at = reader.index();
        if (!reader.next(&line))
            return false;
        qsizetype from = 0;
        qsizetype to = 0;
        qsizetype value = 0;
        if (readPropertyName(line, &from, &to, &value)) {
            const qsizetype last = valueEnd(reader, line, at, value);
            if (last < 0)
                return false;
            if (out)
                out->push_back({line.sliced(from, to - from).toByteArray(), at, last, from, to});
            continue;
        }
        const QByteArrayView word = firstWord(line);
        if (sameText(word, "end"))
            return true;
        if (sameText(word, "object") || sameText(word, "inherited") || sameText(word, "inline")) {
            if (!readBody(reader, nullptr))
                return false;
        }
    }
}

} // namespace

std::vector<FormProperty> componentProperties(const TLineList& lines, qsizetype objectLine) {
    return componentProperties(TLineReader(lines, objectLine + 1));
}

std::vector<FormProperty> componentProperties(TLineReader reader) {
    std::vector<FormProperty> properties;
    readBody(reader, &properties);
    return properties;
}

std::vector<TextEdit> propertyRuleEdits(const TLineList& lines, qsizetype objectLine,
                                        const ClassRules& rules) {
    std::vector<TextEdit> edits;
    for (const FormProperty& p : componentProperties(lines, objectLine)) {
        QByteArray to;
        const ClassRules::Action action = rules.actionFor(p.name, &to);
        const qsizetype at = lines.offsetOf(p.line);
        if (action == ClassRules::Keep || at < 0)
            continue;
        if (action == ClassRules::Rename) {
            edits.push_back({at + p.nameFrom, p.nameTo - p.nameFrom, to});
            continue;
        }
        const qsizetype end =
            p.lastLine + 1 < lines.count() ? lines.offsetOf(p.lastLine + 1) : lines.bytes().size();
        if (end >= at)
            edits.push_back({at, end - at, QByteArray()});
    }
    return edits;
}

} // namespace engine
