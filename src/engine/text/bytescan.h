#pragma once

// Searches over bytes sixteen at a time, for the inner loops of the Pascal
// reader and the reference search. On x86_64 (SSE2 is always there) each
// search tests sixteen bytes with a few vector instructions; elsewhere, and
// for the last bytes of a text, one byte at a time. Used inside the engine
// only.

#include <QtCore/qalgorithms.h>
#include <QtGlobal>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ADO2B_BYTESCAN_SSE2 1
#endif

namespace engine::bytescan {

using uchar = unsigned char;

#ifdef ADO2B_BYTESCAN_SSE2
inline __m128i load16(const uchar* s) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
inline __m128i bytes16(uchar c) {
    return _mm_set1_epi8(char(c));
}
// The bytes of v that are at most limit, unsigned.
inline __m128i atMost(__m128i v, uchar limit) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, bytes16(limit)), v);
}
// The bytes of v from low to high, unsigned.
inline __m128i inRange(__m128i v, uchar low, uchar high) {
    return atMost(_mm_sub_epi8(v, bytes16(low)), uchar(high - low));
}
#endif

// The first index from i on (up to n) whose byte stop() takes; stop16
// answers the same for sixteen bytes at once, as a vector of 0xFF and 0.
template <typename Stop16, typename Stop>
inline qsizetype findForward(const uchar* s, qsizetype i, qsizetype n,
                             [[maybe_unused]] Stop16 stop16, Stop stop) {
#ifdef ADO2B_BYTESCAN_SSE2
    for (; i + 16 <= n; i += 16) {
        const unsigned mask = unsigned(_mm_movemask_epi8(stop16(load16(s + i))));
        if (mask != 0)
            return i + qCountTrailingZeroBits(mask);
    }
#endif
    while (i < n && !stop(s[i]))
        ++i;
    return i;
}

// The first CR or LF from i on, or n.
inline qsizetype lineBreak(const uchar* s, qsizetype i, qsizetype n) {
    return findForward(
        s, i, n,
#ifdef ADO2B_BYTESCAN_SSE2
        [](__m128i v) {
            return _mm_or_si128(_mm_cmpeq_epi8(v, bytes16('\n')), _mm_cmpeq_epi8(v, bytes16('\r')));
        },
#else
        0,
#endif
        [](uchar c) { return c == '\n' || c == '\r'; });
}

// The first quote, CR or LF from i on, or n: the end of a string's text.
inline qsizetype quoteOrLineBreak(const uchar* s, qsizetype i, qsizetype n) {
    return findForward(
        s, i, n,
#ifdef ADO2B_BYTESCAN_SSE2
        [](__m128i v) {
            return _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, bytes16('\n')), _mm_cmpeq_epi8(v, bytes16('\r'))),
                _mm_cmpeq_epi8(v, bytes16('\'')));
        },
#else
        0,
#endif
        [](uchar c) { return c == '\n' || c == '\r' || c == '\''; });
}

// The first byte above 32 from i on, or n: the end of a run of whitespace.
inline qsizetype pastBlanks(const uchar* s, qsizetype i, qsizetype n) {
    return findForward(
        s, i, n,
#ifdef ADO2B_BYTESCAN_SSE2
        [](__m128i v) { return _mm_xor_si128(atMost(v, 32), _mm_set1_epi8(-1)); },
#else
        0,
#endif
        [](uchar c) { return c > 32; });
}

// The first byte above 127 from i on, or n.
inline qsizetype highByte(const uchar* s, qsizetype i, qsizetype n) {
    return findForward(
        s, i, n,
#ifdef ADO2B_BYTESCAN_SSE2
        [](__m128i v) { return _mm_cmplt_epi8(v, _mm_setzero_si128()); },
#else
        0,
#endif
        [](uchar c) { return c > 127; });
}

} // namespace engine::bytescan
