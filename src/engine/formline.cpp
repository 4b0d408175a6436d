#include "engine/formline.h"

#include <algorithm>

namespace engine {

namespace {

// Whether line, with its spaces removed, begins with keyword; if so, *at is
// the index in line just past the keyword's last byte. Most lines fail on
// their first non-space byte.
bool startsWithKeyword(QByteArrayView line, QByteArrayView keyword, qsizetype* at) {
    qsizetype matched = 0;
    qsizetype i = 0;
    for (; i < line.size() && matched < keyword.size(); ++i) {
        if (line[i] == ' ')
            continue;
        if (line[i] != keyword[matched])
            return false;
        ++matched;
    }
    *at = i;
    return matched == keyword.size();
}

} // namespace

FormLine readFormLine(QByteArrayView line) {
    FormLine r;
    qsizetype at = 0;
    if (startsWithKeyword(line, "object", &at))
        r.kind = FormLine::Object;
    else if (startsWithKeyword(line, "inherited", &at))
        r.kind = FormLine::Inherited;
    else if (startsWithKeyword(line, "inline", &at))
        r.kind = FormLine::Inline;
    else
        return r;
    // The rest is written straight into a buffer of the most it can hold.
    r.rest.resize(line.size() - at);
    char* out = r.rest.data();
    qsizetype kept = 0;
    qsizetype colonInRest = -1;
    qsizetype colonInLine = -1;
    for (qsizetype i = at; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ')
            continue;
        if (c == ':' && colonInRest < 0) {
            colonInRest = kept;
            colonInLine = i;
        }
        out[kept++] = c;
    }
    r.rest.truncate(kept);
    if (colonInRest < 0) {
        r.name = r.rest;
        return r;
    }
    r.hasColon = true;
    r.name = r.rest.left(colonInRest);
    r.afterColon = r.rest.mid(colonInRest + 1);
    if (r.afterColon.isEmpty())
        return r;
    qsizetype from = colonInLine + 1;
    while (line[from] == ' ')
        ++from;
    qsizetype to = line.size();
    while (line[to - 1] == ' ')
        --to;
    r.classFrom = from;
    r.classTo = to;
    return r;
}

namespace {

// part without its spaces: a view into part when they stand only at its
// ends, else room holding its other bytes.
QByteArrayView withoutSpaces(QByteArrayView part, QByteArray* room) {
    qsizetype from = 0;
    while (from < part.size() && part[from] == ' ')
        ++from;
    qsizetype to = part.size();
    while (to > from && part[to - 1] == ' ')
        --to;
    part = part.sliced(from, to - from);
    if (std::find(part.begin(), part.end(), ' ') == part.end())
        return part;
    room->clear();
    for (const char c : part) {
        if (c != ' ')
            room->append(c);
    }
    return *room;
}

} // namespace

bool readObjectLine(QByteArrayView line, ObjectLine* out) {
    qsizetype at = 0;
    if (!startsWithKeyword(line, "object", &at))
        return false;
    // Lines are short: plain loops rather than searches.
    qsizetype colon = at;
    while (colon < line.size() && line[colon] != ':')
        ++colon;
    if (colon == line.size())
        return false;
    qsizetype end = colon + 1;
    while (end < line.size() && line[end] != '[')
        ++end;
    out->name = withoutSpaces(line.sliced(at, colon - at), &out->nameRoom);
    out->className = withoutSpaces(line.sliced(colon + 1, end - colon - 1), &out->classRoom);
    return true;
}

QByteArrayView classBeforeIndex(QByteArrayView afterColon) {
    const qsizetype bracket = afterColon.indexOf('[');
    return bracket < 0 ? afterColon : afterColon.first(bracket);
}

bool isClassAndIndex(QByteArrayView afterColon) {
    const qsizetype bracket = afterColon.indexOf('[');
    if (bracket < 0)
        return true;
    const QByteArrayView index = afterColon.sliced(bracket);
    if (index.size() < 3 || !index.endsWith(']'))
        return false;
    for (qsizetype i = 1; i + 1 < index.size(); ++i) {
        if (index[i] < '0' || index[i] > '9')
            return false;
    }
    return true;
}

} // namespace engine
