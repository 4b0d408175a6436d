#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <vector>

namespace engine {

class TLineReader;

// An ordered list of 8-bit text lines, as read from a form or unit file.
//
// Reading splits the bytes at CR LF, at a lone CR and at a lone LF; a break
// at the very end starts no further line, and a NUL byte ends the text.
// Writing puts CR LF after every line. Bytes are never converted.
//
// The list keeps the bytes it was read from and holds each line as an offset
// and a length into them (8 bytes a line); only lines that are set or
// appended get bytes of their own. A line taken from the list refers into
// those bytes, so it is valid only while the list lives unchanged: to keep a
// line longer, copy its bytes (QByteArray(line.constData(), line.size()));
// changing a taken line detaches it safely.
//
// The lines are found only when first asked for (a unit the scan reads is
// split only once an upgrade touches it), so even the const members may
// fill the table: a list is used by one thread at a time.
class TLineList {
public:
    TLineList() = default;

    static TLineList fromBytes(const QByteArray& bytes);
    QByteArray toBytes() const;

    qsizetype count() const {
        split();
        return qsizetype(m_spans.size());
    }
    // Whether there is no line, told without finding the lines: any text
    // before a NUL byte holds at least one.
    bool isEmpty() const {
        return m_split ? m_spans.empty() : m_buffer.isEmpty() || m_buffer.front() == '\0';
    }
    // The line at index; a ListIndexError when the index is out of range.
    QByteArray at(qsizetype index) const;
    void set(qsizetype index, const QByteArray& line);
    void append(const QByteArray& line);
    void clear();

    // The bytes the list was read from.
    const QByteArray& bytes() const { return m_buffer; }
    // The offset in bytes() at which line index begins, or -1 for a line that
    // was set or appended since reading. Edits to the file are placed by it.
    qsizetype offsetOf(qsizetype index) const;

    // Every line, in order, each with bytes of its own: unlike a line taken
    // with at(), these stay valid whatever happens to the list.
    QList<QByteArray> lines() const;
    // True when reading stopped at a NUL byte before the end of the bytes:
    // writing the list back would lose what followed it.
    bool endedAtNul() const {
        split();
        return m_endedAtNul;
    }

private:
    friend class TLineReader;

    // Fills the line table from m_buffer, once.
    void split() const {
        if (!m_split)
            splitNow();
    }
    void splitNow() const;

    // A line of m_buffer, or, with kOwn set in length, m_own[offset].
    struct Span {
        quint32 offset;
        quint32 length;
    };
    static constexpr quint32 kOwn = 0x80000000u;

    QByteArray line(const Span& span) const {
        if (span.length & kOwn)
            return m_own[span.offset];
        return QByteArray::fromRawData(m_buffer.constData() + span.offset, span.length);
    }
    QByteArrayView view(const Span& span) const {
        if (span.length & kOwn)
            return m_own[span.offset];
        return QByteArrayView(m_buffer.constData() + span.offset, span.length);
    }

    QByteArray m_buffer; // the bytes the lines were read from; never changed
    // The table below, filled on first use.
    mutable bool m_split = true;
    mutable std::vector<Span> m_spans;
    mutable QList<QByteArray> m_own; // lines set or appended since reading
    // Offsets of the lines of a text too large for a span's offset; those
    // lines are held in m_own.
    mutable std::vector<qsizetype> m_largeOffsets;
    mutable bool m_endedAtNul = false;
};

// Reads the lines of a list one after the other, by the list's rules. Over a
// list whose lines have not been found yet it reads them straight from the
// bytes and fills no table, so a pass that only looks at each line once (the
// scan's search for components) costs no table. A line read refers into the
// list, valid while the list lives unchanged. A reader may be copied to read
// on from the same place.
class TLineReader {
public:
    // At the first line.
    explicit TLineReader(const TLineList& list);
    // At line index (the list's table is filled).
    TLineReader(const TLineList& list, qsizetype index);

    // The line at index() and true, and the reader moves past it; false past
    // the last line.
    bool next(QByteArrayView* line) {
        if (m_data == nullptr) {
            if (m_index >= qsizetype(m_list->m_spans.size()))
                return false;
            *line = m_list->view(m_list->m_spans[size_t(m_index++)]);
            return true;
        }
        if (m_pos >= m_end)
            return false;
        nextInBytes(line);
        return true;
    }
    // The index of the line next() reads.
    qsizetype index() const { return m_index; }
    // Passes over the lines up to the next one whose first byte that is not
    // a space is c, so that next() reads that line: true; false past the
    // last line. Over the bytes, the lines passed over are counted sixteen
    // bytes at a time, not read one by one.
    bool skipToLineStartingWith(char c);

private:
    void nextInBytes(QByteArrayView* line);
    void skipInBytesTo(qsizetype start);
    // skipToLineStartingWith over the line table.
    bool skipInListToLineStartingWith(char c);
    // The start of the first line after the reader's whose first byte past
    // its leading spaces is c, or -1.
    qsizetype nextLineStartingWith(char c) const;
    // The start of the line of the byte at, when only spaces stand before it
    // on its line (and after the reader's position); else -1.
    qsizetype lineStartBefore(qsizetype at) const;

    const TLineList* m_list;
    const char* m_data = nullptr; // the bytes read from; null when reading the table
    qsizetype m_pos = 0;
    qsizetype m_end = 0; // the end of the text: the first NUL byte or the end
    qsizetype m_index = 0;
};

} // namespace engine
