#pragma once

// Which code page a project's files are written in, as far as the Pascal
// reader cares: one byte per character (Windows-1252 and its kin, UTF-8) or
// two bytes for most characters (GBK, Big5, Shift-JIS), where a "}" can be a
// character's second byte.

#include <QByteArray>
#include <QByteArrayView>

namespace engine {

enum class CodePage {
    Unknown,    // not known: where the two readings may disagree, both are made
                // and the spans they dispute are left alone
    SingleByte, // read one byte at a time: nothing is disputed
    DoubleByte, // read both ways, as Unknown
};

// The code page a name given by the user means ("windows-1252", "cp1252",
// "latin1", "iso-8859-2", "utf-8", "gbk", "cp936", "gb18030", "big5",
// "shift_jis", "cp932", "euc-kr", ...; letter case, "-" and "_" aside), or
// Unknown for a name it does not know.
CodePage codePageNamed(QByteArrayView name);

// Whether this build has a code page detector (libuchardet). Without one,
// detectCodePage() answers Unknown and every file that may be double-byte is
// read both ways, as before there was a detector; --code-page still decides.
bool hasCodePageDetector();

// The code page the detector sees in sample (the lines with bytes above 127
// of a project's files), with the name of the character set it found in
// *charset when given. Unknown when it cannot tell, or without a detector.
CodePage detectCodePage(QByteArrayView sample, QByteArray* charset = nullptr);

// The lines of bytes that hold a byte above 127, each followed by a line
// break: what the detector needs of a file, without the ASCII code around
// them. At most limit bytes.
QByteArray highByteLines(QByteArrayView bytes, qsizetype limit);

} // namespace engine
