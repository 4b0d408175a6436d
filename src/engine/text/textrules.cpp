/*
 * Case-insensitive comparison, lowering, trimming, space removal and search over 8-bit text; each
 * folds only A-Z through asciiLower, so every other byte passes unchanged and no result changes
 * length.
 */
#include "engine/text/textrules.h"

namespace engine {

bool sameText(QByteArrayView a, QByteArrayView b) {
    // Folding never changes length, so differing sizes cannot match: "Abc" equals "aBC", but "abc"
    // never equals "abcd".
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

QByteArray lowerCased(QByteArrayView text) {
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = asciiLower(text[i]);
    return out;
}

static bool isControlOrSpace(char c) {
    // The unsigned cast keeps bytes 128 to 255 from reading as negative and being trimmed.
    return static_cast<unsigned char>(c) <= 32;
}

QByteArray trimmed(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isControlOrSpace(text[begin]))
        ++begin;
    while (end > begin && isControlOrSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

QByteArray spacesRemoved(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ')
            out.append(c);
    }
    return out;
}

qsizetype indexOfIgnoringCase(QByteArrayView text, QByteArrayView needle, qsizetype from) {
    if (from < 0)
        from = 0;
    // When needle is longer than text, last is negative and nothing is found; text "xAbx" with
    // needle "ab" gives last 2 and a match at 1.
    const qsizetype last = text.size() - needle.size();
    for (qsizetype i = from; i <= last; ++i) {
        if (sameText(text.sliced(i, needle.size()), needle))
            return i;
    }
    return -1;
}

} // namespace engine
