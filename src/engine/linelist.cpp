#include "engine/linelist.h"

#include "engine/failure.h"

#include <cstring>

namespace engine {

TLineList TLineList::fromBytes(const QByteArray& bytes) {
    TLineList list;
    list.m_buffer = bytes;
    const char* data = list.m_buffer.constData();
    qsizetype size = list.m_buffer.size();
    if (const void* nul = std::memchr(data, '\0', size)) {
        size = static_cast<const char*>(nul) - data;
        list.m_endedAtNul = true;
    }

    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        list.m_lines.append(QByteArray::fromRawData(data + start, i - start));
        i += (c == '\r' && i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < size)
        list.m_lines.append(QByteArray::fromRawData(data + start, size - start));
    return list;
}

QByteArray TLineList::toBytes() const {
    qsizetype total = 0;
    for (const QByteArray& line : m_lines)
        total += line.size() + 2;
    QByteArray out;
    out.reserve(total);
    for (const QByteArray& line : m_lines) {
        out.append(line);
        out.append("\r\n", 2);
    }
    return out;
}

const QByteArray& TLineList::at(qsizetype index) const {
    if (index < 0 || index >= m_lines.size())
        throw ListIndexError(index);
    return m_lines[index];
}

void TLineList::set(qsizetype index, const QByteArray& line) {
    if (index < 0 || index >= m_lines.size())
        throw ListIndexError(index);
    // A deep copy, so the list never holds a view into a buffer it does not keep.
    m_lines[index] = QByteArray(line.constData(), line.size());
}

void TLineList::append(const QByteArray& line) {
    m_lines.append(QByteArray(line.constData(), line.size()));
}

void TLineList::clear() {
    m_lines.clear();
    m_buffer.clear();
    m_endedAtNul = false;
}

} // namespace engine
