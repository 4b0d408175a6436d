#include "engine/text/linelist.h"

#include "engine/disk/failure.h"

#include <QtEndian>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

// The index of the first CR or LF in data[from, end), or end: sixteen bytes
// are tested at once where the processor has SSE2, eight elsewhere (the
// lowest byte that tests as a break is the first).
Q_ALWAYS_INLINE qsizetype findBreak(const char* data, qsizetype from, qsizetype end) {
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= end; i += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, lf), _mm_cmpeq_epi8(w, cr)));
        if (found != 0)
            return i + qsizetype(qCountTrailingZeroBits(quint32(found)));
    }
#endif
    constexpr quint64 kOnes = 0x0101010101010101ull;
    constexpr quint64 kHigh = 0x80 * kOnes;
    for (; i + 8 <= end; i += 8) {
        quint64 w;
        std::memcpy(&w, data + i, 8);
        w = qFromLittleEndian(w);
        const quint64 lf = w ^ ('\n' * kOnes);
        const quint64 cr = w ^ ('\r' * kOnes);
        const quint64 found = (((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHigh;
        if (found != 0)
            return i + qsizetype(qCountTrailingZeroBits(found) / 8);
    }
    for (; i < end; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            break;
    }
    return i;
}

// The line of data[0, size) that begins at *start: its end, and *start moves
// to the next line's beginning. A line ends at a CR, an LF or the end; CR LF
// is one break.
Q_ALWAYS_INLINE qsizetype lineAt(const char* data, qsizetype size, qsizetype* start) {
    const qsizetype end = findBreak(data, *start, size);
    *start = end < size && data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? end + 2
                                                                                        : end + 1;
    return end;
}

// Calls line(begin, end) for every line of data[0, size), by the reading
// rules of linelist.h: a break at the very end starts no further line.
template <typename Line> void splitLines(const char* data, qsizetype size, Line line) {
    qsizetype start = 0;
    while (start < size) {
        const qsizetype begin = start;
        line(begin, lineAt(data, size, &start));
    }
}

// How many lines begin in data[from, to), where both are the beginnings of
// lines (or to the end of the text): every LF, and every CR not followed by
// an LF, ends one, and text after the last break is one more.
qsizetype linesIn(const char* data, qsizetype from, qsizetype to) {
    qsizetype count = 0;
    qsizetype i = from;
#if defined(__SSE2__)
    // Each byte of sums holds how many breaks stood at that place of the
    // blocks, up to 255 blocks; then they are added up.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (i + 17 <= to) {
        __m128i sums = _mm_setzero_si128();
        for (int blocks = 0; blocks < 255 && i + 17 <= to; ++blocks, i += 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
            // A CR right before an LF is part of that break.
            const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(w, cr));
            sums = _mm_sub_epi8(sums, _mm_or_si128(_mm_cmpeq_epi8(w, lf), lone));
        }
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8));
    }
#endif
    for (; i < to; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && !(i + 1 < to && data[i + 1] == '\n')))
            ++count;
    }
    if (to > from && data[to - 1] != '\n' && data[to - 1] != '\r')
        ++count;
    return count;
}

// Where the text of bytes ends: at its first NUL byte, or its end.
qsizetype textEnd(const QByteArray& bytes) {
    const void* nul = std::memchr(bytes.constData(), '\0', size_t(bytes.size()));
    return nul ? static_cast<const char*>(nul) - bytes.constData() : bytes.size();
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
    const qsizetype size = textEnd(m_buffer);
    m_endedAtNul = size < m_buffer.size();

    qsizetype count = 0;
    splitLines(data, size, [&count](qsizetype, qsizetype) { ++count; });
    m_spans.reserve(size_t(count));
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
        all.append(QByteArray(text.constData(), text.size()));
    }
    return all;
}

TLineReader::TLineReader(const TLineList& list) : m_list(&list) {
    if (!list.m_split) {
        m_data = list.m_buffer.constData();
        m_end = textEnd(list.m_buffer);
    }
}

TLineReader::TLineReader(const TLineList& list, qsizetype index) : m_list(&list) {
    list.split();
    m_index = index;
}

void TLineReader::nextInBytes(QByteArrayView* line) {
    const qsizetype begin = m_pos;
    const qsizetype end = lineAt(m_data, m_end, &m_pos);
    *line = QByteArrayView(m_data + begin, end - begin);
    ++m_index;
}

namespace {

// Whether line's first byte past its leading spaces is c.
bool startsWithPastSpaces(QByteArrayView line, char c) {
    qsizetype first = 0;
    while (first < line.size() && line[first] == ' ')
        ++first;
    return first < line.size() && line[first] == c;
}

} // namespace

bool TLineReader::skipToLineStartingWith(char c) {
    if (m_data == nullptr)
        return skipInListToLineStartingWith(c);
    if (m_pos >= m_end)
        return false;
    // The line the reader stands at.
    if (startsWithPastSpaces(QByteArrayView(m_data + m_pos, m_end - m_pos), c))
        return true;
    const qsizetype start = nextLineStartingWith(c);
    skipInBytesTo(start >= 0 ? start : m_end);
    return start >= 0;
}

bool TLineReader::skipInListToLineStartingWith(char c) {
    const auto& spans = m_list->m_spans;
    for (; m_index < qsizetype(spans.size()); ++m_index) {
        if (startsWithPastSpaces(m_list->view(spans[size_t(m_index)]), c))
            return true;
    }
    return false;
}

qsizetype TLineReader::lineStartBefore(qsizetype at) const {
    qsizetype b = at - 1;
    while (b > m_pos && m_data[b] == ' ')
        --b;
    return m_data[b] == '\n' || m_data[b] == '\r' ? b + 1 : -1;
}

qsizetype TLineReader::nextLineStartingWith(char c) const {
    // A c after a space or a break, with nothing but spaces back to the
    // break before it.
    qsizetype i = m_pos + 1;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(c);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= m_end; i += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_data + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_data + i - 1));
        const __m128i after =
            _mm_or_si128(_mm_cmpeq_epi8(before, space),
                         _mm_or_si128(_mm_cmpeq_epi8(before, lf), _mm_cmpeq_epi8(before, cr)));
        quint32 found = quint32(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(w, want), after)));
        while (found != 0) {
            const qsizetype start = lineStartBefore(i + qsizetype(qCountTrailingZeroBits(found)));
            if (start >= 0)
                return start;
            found &= found - 1;
        }
    }
#endif
    for (; i < m_end; ++i) {
        const char b = m_data[i - 1];
        if (m_data[i] == c && (b == ' ' || b == '\n' || b == '\r')) {
            const qsizetype start = lineStartBefore(i);
            if (start >= 0)
                return start;
        }
    }
    return -1;
}

void TLineReader::skipInBytesTo(qsizetype start) {
    m_index += linesIn(m_data, m_pos, start);
    m_pos = start;
}

} // namespace engine
