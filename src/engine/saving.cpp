#include "engine/saving.h"

#include "engine/changeset.h"
#include "engine/formobj.h"
#include "engine/textrules.h"

#include <stdexcept>

namespace engine {

namespace {

// Reads a unit as Pascal from line 0, giving its words (identifiers, keywords
// and dotted unit names) and its ";"s, and passing over everything else:
// comments ("{ }" and "(* *)" may span lines, "//" ends with its line),
// quoted strings and other symbols.
class PascalTokens {
public:
    enum Kind { Word, Semicolon, End };

    // Only a reference to lines is kept, so the list must outlive the reader.
    explicit PascalTokens(const TLineList& lines) : m_lines(lines) {
        if (!m_lines.isEmpty())
            m_text = m_lines.at(0);
    }

    // The next word or ";" outside comments and strings; End after the last
    // line.
    Kind next() {
        for (;;) {
            // Empty lines are skipped here; an open comment stays open onto the next line.
            while (m_column >= m_text.size()) {
                if (++m_line >= m_lines.count())
                    return End;
                m_text = m_lines.at(m_line);
                m_column = 0;
            }
            if (m_comment != None) {
                skipComment();
                continue;
            }
            const qsizetype n = m_text.size();
            const qsizetype i = m_column;
            const char c = m_text[i];
            m_start = i;
            m_column = i + 1;
            // Only the state changes here; the next pass lets skipComment search for the "}" from
            // just past the "{".
            if (c == '{') {
                m_comment = Brace;
            } else if (c == '(' && i + 1 < n && m_text[i + 1] == '*') {
                m_comment = ParenStar;
                m_column = i + 2;
            } else if (c == '/' && i + 1 < n && m_text[i + 1] == '/') {
                m_column = n;
            } else if (c == '\'') {
                // A doubled quote such as 'a''b' reads as two strings back to back, so all of it
                // is skipped; an unclosed string ends with its line.
                const qsizetype close = m_text.indexOf('\'', i + 1);
                m_column = close < 0 ? n : close + 1;
            } else if (c == ';') {
                return Semicolon;
            } else if (isIdentifierByte(c)) {
                // Dots join the word, so a dotted unit name is one word; a leading digit also
                // starts a word.
                while (m_column < n &&
                       (isIdentifierByte(m_text[m_column]) || m_text[m_column] == '.'))
                    ++m_column;
                return Word;
            }
        }
    }

    // The text of the last Word.
    QByteArrayView word() const {
        return QByteArrayView(m_text).sliced(m_start, m_column - m_start);
    }
    // Where the last token starts.
    qsizetype line() const { return m_line; }
    qsizetype column() const { return m_start; }

private:
    enum Comment { None, Brace, ParenStar };

    void skipComment() {
        const QByteArrayView close =
            m_comment == Brace ? QByteArrayView("}") : QByteArrayView("*)");
        // The search starts past "(*", so "(*)" does not close the comment.
        const qsizetype at = m_text.indexOf(close, m_column);
        if (at < 0) {
            m_column = m_text.size();
            return;
        }
        m_column = at + close.size();
        m_comment = None;
    }

    const TLineList& m_lines;
    QByteArray m_text; // line m_line
    qsizetype m_line = 0;
    qsizetype m_column = 0;
    qsizetype m_start = 0;
    Comment m_comment = None;
};

} // namespace

std::optional<UsesInsertPoint> findUsesInsertPoint(const TLineList& lines) {
    PascalTokens tokens(lines);
    bool inClause = false;
    bool named = false;
    for (;;) {
        switch (tokens.next()) {
        case PascalTokens::End:
            return std::nullopt;
        case PascalTokens::Word:
            if (sameText(tokens.word(), "type"))
                return std::nullopt;
            // Once a clause opens it never closes before its ";", where the function returns.
            if (!inClause)
                inClause = sameText(tokens.word(), "uses");
            else if (sameText(tokens.word(), "BexarinthUnit"))
                named = true;
            break;
        case PascalTokens::Semicolon:
            if (!inClause)
                break;
            // BexarinthUnit anywhere in the clause means no edit.
            if (named)
                return std::nullopt;
            return UsesInsertPoint{tokens.line(), tokens.column()};
        }
    }
}

void AddUnitReference(TFormObj* form, ChangeSet& changes) {
    const TLineList& lines = form->UnitLines;
    const std::optional<UsesInsertPoint> point = findUsesInsertPoint(lines);
    if (!point)
        return;
    const qsizetype at = lines.offsetOf(point->line);
    if (at < 0)
        throw std::logic_error("a line edited in memory cannot be placed in the file");
    const size_t unit = changes.addFile(form->UnitFile, lines.bytes(), &form->UnitStamp, true);
    // The column is the ";" itself, so "uses SysUtils;" at offset 100 gets its insert at 113,
    // giving "uses SysUtils, BexarinthUnit;".
    changes.addEdit(unit, {at + point->column, 0, QByteArrayLiteral(", BexarinthUnit")});
}

} // namespace engine
