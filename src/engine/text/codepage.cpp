#include "engine/text/codepage.h"

#include "engine/text/textrules.h"

#include <algorithm>

#ifdef ADO2B_HAVE_UCHARDET
// In the folder pkg-config names; a build that takes the engine's sources
// without pkg-config's flags (the fuzz targets) finds it below the system's.
#if __has_include(<uchardet.h>)
#include <uchardet.h>
#else
#include <uchardet/uchardet.h>
#endif
#endif

namespace engine {

namespace {

// The name in lower case without "-", "_" and blanks.
QByteArray plainName(QByteArrayView name) {
    QByteArray out;
    for (const char c : name) {
        if (c != '-' && c != '_' && c != ' ')
            out += asciiLower(c);
    }
    return out;
}

bool isDoubleByteName(const QByteArray& n) {
    static const char* const names[] = {
        "gbk",      "gb2312", "gb18030",   "cp936",     "ms936",      "windows936",
        "hz",       "big5",   "big5hkscs", "cp950",     "ms950",      "windows950",
        "shiftjis", "sjis",   "cp932",     "ms932",     "windows31j", "windows932",
        "eucjp",    "euckr",  "cp949",     "ms949",     "uhc",        "windows949",
        "euctw",    "johab",  "iso2022jp", "iso2022kr", "iso2022cn"};
    for (const char* name : names) {
        if (n == name)
            return true;
    }
    return false;
}

bool isSingleByteName(const QByteArray& n) {
    if (n.startsWith("windows125") || n.startsWith("cp125") || n.startsWith("iso8859") ||
        n.startsWith("koi8") || n.startsWith("latin") || n.startsWith("maccyrillic") ||
        n.startsWith("ibm8") || n.startsWith("cp8") || n.startsWith("tis620") ||
        n.startsWith("windows874") || n.startsWith("cp874") || n.startsWith("viscii"))
        return true;
    static const char* const names[] = {"utf8", "ascii", "usascii", "mac", "macroman", "macintosh"};
    for (const char* name : names) {
        if (n == name)
            return true;
    }
    return false;
}

#ifdef ADO2B_HAVE_UCHARDET
qsizetype highByteCount(QByteArrayView bytes) {
    return std::count_if(bytes.begin(), bytes.end(),
                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}
#endif

} // namespace

CodePage codePageNamed(QByteArrayView name) {
    const QByteArray n = plainName(name);
    if (isDoubleByteName(n))
        return CodePage::DoubleByte;
    if (isSingleByteName(n))
        return CodePage::SingleByte;
    return CodePage::Unknown;
}

bool hasCodePageDetector() {
#ifdef ADO2B_HAVE_UCHARDET
    return true;
#else
    return false;
#endif
}

CodePage detectCodePage(QByteArrayView sample, QByteArray* charset) {
#ifdef ADO2B_HAVE_UCHARDET
    uchardet_t detector = uchardet_new();
    if (detector == nullptr)
        return CodePage::Unknown;
    CodePage page = CodePage::Unknown;
    if (uchardet_handle_data(detector, sample.data(), size_t(sample.size())) == 0) {
        uchardet_data_end(detector);
        const QByteArray found(uchardet_get_charset(detector));
        if (charset)
            *charset = found;
        // ASCII alone, or a name the detector knows but this table does
        // not, decides nothing; nor does a single-byte one without the
        // evidence of bytes that no double-byte text holds.
        page = found.isEmpty() || plainName(found) == "ascii" ? CodePage::Unknown
                                                              : codePageNamed(found);
        if (page == CodePage::SingleByte && singleByteEvidence(sample) < kSingleByteEvidence &&
            highByteCount(sample) < kSureHighBytes)
            page = CodePage::Unknown;
    }
    uchardet_delete(detector);
    return page;
#else
    Q_UNUSED(sample);
    if (charset)
        charset->clear();
    return CodePage::Unknown;
#endif
}

qsizetype singleByteEvidence(QByteArrayView sample) {
    const auto* s = reinterpret_cast<const uchar*>(sample.data());
    const qsizetype n = sample.size();
    qsizetype found = 0;
    qsizetype i = 0;
    while (i < n) {
        const uchar c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c == 0x80 || c == 0xFF) {
            ++found;
            ++i;
            continue;
        }
        // A lead byte: the byte after it, if any, is its second one.
        const uchar next = i + 1 < n ? s[i + 1] : uchar('\n');
        if (next >= 0x40 && next != 0x7F && next != 0xFF) {
            i += 2; // a character of two bytes
        } else {
            // The double-byte reading takes it alone: proof, unless a digit
            // follows (GB18030's four bytes) or 0x7F or 0xFF (no text). The
            // byte after it is counted in turn.
            found += next < 0x40 && !(next >= '0' && next <= '9') ? 1 : 0;
            i += 1;
        }
    }
    return found;
}

QByteArray highByteLines(QByteArrayView bytes, qsizetype limit) {
    QByteArray out;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n && out.size() < limit) {
        qsizetype end = start;
        bool high = false;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r') {
            high = high || static_cast<unsigned char>(bytes[end]) >= 128;
            ++end;
        }
        if (high) {
            out += bytes.sliced(start, qMin(end - start, limit - out.size()));
            out += '\n';
        }
        start = end + 1;
    }
    return out;
}

} // namespace engine
