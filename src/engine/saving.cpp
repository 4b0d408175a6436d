#include "engine/saving.h"

#include "engine/changeset.h"
#include "engine/formobj.h"
#include "engine/textrules.h"

#include <stdexcept>

namespace engine {

namespace {

bool isIdentifierChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           u >= 128;
}

// The lower-cased trimmed text t begins with the word w.
bool beginsWithWord(const QByteArray& t, QByteArrayView w) {
    return t.startsWith(w) && (t.size() == w.size() || !isIdentifierChar(t[w.size()]));
}

qsizetype firstNonBlank(const QByteArray& line) {
    qsizetype i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= 32)
        ++i;
    return i;
}

// Walks a uses clause from the given column of its first line, passing over
// comments and quoted file names, until the ";" that ends it.
class UsesClause {
public:
    UsesClause(const TLineList& lines, qsizetype first, qsizetype column)
        : m_lines(lines), m_line(first), m_column(column) {}

    // Finds the clause's ";". False when a "type" line or the end of the
    // unit comes first.
    bool findEnd() {
        for (; m_line < m_lines.count(); ++m_line, m_column = 0) {
            const QByteArray& line = m_lines.at(m_line);
            if (m_column == 0 && m_comment == None &&
                beginsWithWord(lowerCased(trimmed(line)), "type"))
                return false;
            if (scanLine(line))
                return true;
        }
        return false;
    }

    qsizetype endLine() const { return m_line; }
    qsizetype endColumn() const { return m_column; }
    bool namesBexarinthUnit() const { return m_found; }

private:
    enum Comment { None, Brace, ParenStar };

    // Scans m_line from m_column; true when the clause's ";" is on it, with
    // m_column left at the ";".
    bool scanLine(const QByteArray& line) {
        qsizetype i = m_column;
        const qsizetype n = line.size();
        while (i < n) {
            const char c = line[i];
            if (m_comment == Brace) {
                if (c == '}')
                    m_comment = None;
                ++i;
            } else if (m_comment == ParenStar) {
                if (c == '*' && i + 1 < n && line[i + 1] == ')') {
                    m_comment = None;
                    ++i;
                }
                ++i;
            } else if (c == '{') {
                m_comment = Brace;
                ++i;
            } else if (c == '(' && i + 1 < n && line[i + 1] == '*') {
                m_comment = ParenStar;
                i += 2;
            } else if (c == '/' && i + 1 < n && line[i + 1] == '/') {
                break;
            } else if (c == '\'') {
                const qsizetype close = line.indexOf('\'', i + 1);
                i = close < 0 ? n : close + 1;
            } else if (c == ';') {
                m_column = i;
                return true;
            } else if (isIdentifierChar(c)) {
                qsizetype j = i;
                while (j < n && (isIdentifierChar(line[j]) || line[j] == '.'))
                    ++j;
                if (sameText(QByteArrayView(line).sliced(i, j - i), "BexarinthUnit"))
                    m_found = true;
                i = j;
            } else {
                ++i;
            }
        }
        return false;
    }

    const TLineList& m_lines;
    qsizetype m_line;
    qsizetype m_column;
    Comment m_comment = None;
    bool m_found = false;
};

} // namespace

void AddUnitReference(TFormObj* form, ChangeSet& changes) {
    const TLineList& lines = form->UnitLines;
    if (lines.isEmpty())
        return;
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const QByteArray line = lines.at(i);
        const QByteArray t = lowerCased(trimmed(line));
        if (beginsWithWord(t, "type"))
            return;
        if (!t.startsWith("uses"))
            continue;
        UsesClause clause(lines, i, firstNonBlank(line) + 4);
        if (!clause.findEnd() || clause.namesBexarinthUnit())
            return;
        const qsizetype at = lines.offsetOf(clause.endLine());
        if (at < 0)
            throw std::logic_error("a line edited in memory cannot be placed in the file");
        const size_t unit = changes.addFile(form->UnitFile, lines.bytes(), &form->UnitStamp, true);
        changes.addEdit(unit, {at + clause.endColumn(), 0, QByteArrayLiteral(", BexarinthUnit")});
        return;
    }
}

} // namespace engine
