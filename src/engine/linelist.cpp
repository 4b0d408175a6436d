/*
 * Keeps the raw bytes and splits them lazily: fromBytes only stores the buffer, and each reading
 * or changing method calls split() first, which builds a table of spans. A span gives a line's
 * offset and length in the buffer or, with the kOwn bit in its length, an index into m_own, where
 * every line passed to set or append is kept as a copy. Texts of kOwn bytes or more copy every
 * line into m_own and keep their offsets in m_largeOffsets. toBytes writes CR LF after each line.
 */
#include "engine/linelist.h"

#include "engine/failure.h"

#include <cstring>

namespace engine {

namespace {

// Calls line(begin, end) for every line of data[0, size), by the reading
// rules of linelist.h, finding the breaks with memchr.
template <typename Line> void splitLines(const char* data, qsizetype size, Line line) {
    // Traced on "a\r\nb": the CR gives "a" and moves start to the LF, the LF adds nothing, and the
    // tail gives "b"; on "a\n\n" it gives "a" and "", with no line after the last break.
    qsizetype start = 0;
    while (start < size) {
        const void* lf = std::memchr(data + start, '\n', size_t(size - start));
        const qsizetype end = lf ? static_cast<const char*>(lf) - data : size;
        // Lone CRs before the LF (or the end) break lines too; a CR right
        // before the LF makes a CR LF pair, which is one break.
        while (const void* cr = std::memchr(data + start, '\r', size_t(end - start))) {
            const qsizetype at = static_cast<const char*>(cr) - data;
            line(start, at);
            start = at + 1;
            if (start == end)
                break;
        }
        if (!lf) {
            if (start < size)
                line(start, size);
            break;
        }
        // An empty stretch just after a CR is that CR's half of a CR LF pair, which the CR loop
        // has already ended, so it is skipped; end == 0 keeps data[end - 1] inside the buffer.
        if (start < end || end == 0 || data[end - 1] != '\r')
            line(start, end);
        start = end + 1;
    }
}

} // namespace

TLineList TLineList::fromBytes(const QByteArray& bytes) {
    TLineList list;
    list.m_buffer = bytes;
    list.m_split = false;
    return list;
}

void TLineList::splitNow() const {
    m_split = true;
    const char* data = m_buffer.constData();
    qsizetype size = m_buffer.size();
    // Only the bytes before the first NUL are read.
    if (const void* nul = std::memchr(data, '\0', size_t(size))) {
        size = static_cast<const char*>(nul) - data;
        m_endedAtNul = true;
    }

    // A first counting pass lets the span table be reserved at its exact size.
    qsizetype count = 0;
    splitLines(data, size, [&count](qsizetype, qsizetype) { ++count; });
    m_spans.reserve(size_t(count));
    // Offsets and lengths must stay below kOwn to fit a span without the flag bit.
    if (size < qsizetype(kOwn)) {
        splitLines(data, size, [this](qsizetype begin, qsizetype end) {
            m_spans.push_back({quint32(begin), quint32(end - begin)});
        });
    } else {
        // Offsets this large do not fit a span: every line gets its own bytes.
        m_largeOffsets.reserve(size_t(count));
        splitLines(data, size, [this, data](qsizetype begin, qsizetype end) {
            m_spans.push_back({quint32(m_own.size()), kOwn});
            m_own.append(QByteArray(data + begin, end - begin));
            m_largeOffsets.push_back(begin);
        });
    }
}

QByteArray TLineList::toBytes() const {
    split();
    qsizetype total = 0;
    // Two more bytes per line for the CR LF.
    for (const Span& span : m_spans)
        total += line(span).size() + 2;
    QByteArray out;
    out.reserve(total);
    for (const Span& span : m_spans) {
        out.append(line(span));
        out.append("\r\n", 2);
    }
    return out;
}

QByteArray TLineList::at(qsizetype index) const {
    split();
    if (index < 0 || index >= count())
        throw ListIndexError(index);
    return line(m_spans[size_t(index)]);
}

qsizetype TLineList::offsetOf(qsizetype index) const {
    split();
    if (index < 0 || index >= count())
        throw ListIndexError(index);
    if (!m_largeOffsets.empty())
        return m_largeOffsets[size_t(index)];
    const Span& span = m_spans[size_t(index)];
    // Owned lines have no place in the read bytes, so they give -1.
    return (span.length & kOwn) ? -1 : qsizetype(span.offset);
}

void TLineList::set(qsizetype index, const QByteArray& text) {
    split();
    if (index < 0 || index >= count())
        throw ListIndexError(index);
    if (!m_largeOffsets.empty())
        m_largeOffsets[size_t(index)] = -1;
    // A deep copy, so the list never holds a view into bytes it does not keep.
    Span& span = m_spans[size_t(index)];
    // An owned line is replaced in its own slot, so repeated sets of one line do not grow m_own.
    if (span.length & kOwn) {
        m_own[span.offset] = QByteArray(text.constData(), text.size());
    } else {
        span = {quint32(m_own.size()), kOwn};
        m_own.append(QByteArray(text.constData(), text.size()));
    }
}

void TLineList::append(const QByteArray& text) {
    split();
    if (!m_largeOffsets.empty())
        m_largeOffsets.push_back(-1);
    m_spans.push_back({quint32(m_own.size()), kOwn});
    m_own.append(QByteArray(text.constData(), text.size()));
}

void TLineList::clear() {
    // Marked as split so a later call does not split the emptied buffer again.
    m_split = true;
    m_spans.clear();
    m_own.clear();
    m_buffer.clear();
    m_largeOffsets.clear();
    m_endedAtNul = false;
}

QList<QByteArray> TLineList::lines() const {
    split();
    QList<QByteArray> all;
    all.reserve(count());
    for (const Span& span : m_spans) {
        const QByteArray text = line(span);
        // Each line is copied so the returned list does not refer into the list's buffer.
        all.append(QByteArray(text.constData(), text.size()));
    }
    return all;
}

} // namespace engine
