#pragma once

#include <QByteArray>
#include <QList>

namespace engine {

// An ordered list of 8-bit text lines, as read from a form or unit file.
//
// Reading splits the bytes at CR LF, at a lone CR and at a lone LF; a break
// at the very end starts no further line, and a NUL byte ends the text.
// Writing puts CR LF after every line. Bytes are never converted.
//
// Lines read from a file refer into the file's buffer, which the list keeps,
// so reading costs one allocation for the bytes and one for the line table.
// A line taken from the list is therefore valid only while the list lives
// and keeps that buffer: to keep a line longer, copy its bytes
// (QByteArray(line.constData(), line.size())); changing a line's copy detaches
// it safely.
class TLineList {
public:
    TLineList() = default;

    static TLineList fromBytes(const QByteArray& bytes);
    QByteArray toBytes() const;

    qsizetype count() const { return m_lines.size(); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    // The line at index; a ListIndexError when the index is out of range.
    const QByteArray& at(qsizetype index) const;
    void set(qsizetype index, const QByteArray& line);
    void append(const QByteArray& line);
    void clear();

    const QList<QByteArray>& lines() const { return m_lines; }
    // True when reading stopped at a NUL byte before the end of the bytes:
    // writing the list back would lose what followed it.
    bool endedAtNul() const { return m_endedAtNul; }

private:
    QByteArray m_buffer; // the bytes the lines refer into; never changed
    QList<QByteArray> m_lines;
    bool m_endedAtNul = false;
};

} // namespace engine
