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
// A single-byte one only on evidence: the detector's guess rests on how
// often letters and pairs of them come, and on a short comment in Big5 or
// GBK it names Windows-1252, whose reading ends the comment at a "}" second
// byte. So its single-byte answer stands only when sample holds
// kSingleByteEvidence bytes that no double-byte text holds
// (singleByteEvidence), or kSureHighBytes bytes above 127, where its
// statistics tell the two apart; otherwise the answer is Unknown (the name
// still in *charset) and the files are read both ways.
CodePage detectCodePage(QByteArrayView sample, QByteArray* charset = nullptr);

// How many bytes of sample prove that it is no double-byte text: each byte
// above 127 that a double-byte reading (pascalreader.h) cannot take as a
// character, 0x80, 0xFF, or a lead byte 0x81-0xFE followed by a byte below
// 0x40 that is no digit (a blank, a line break, punctuation). In GBK or Big5
// text every lead byte has its second byte, so there are none; in
// Windows-1252 text each accented letter that ends a word is one ("é ",
// "à,", "é" at a line's end). A digit after a lead byte proves nothing: it
// begins one of GB18030's four-byte characters.
qsizetype singleByteEvidence(QByteArrayView sample);

// A damaged byte or a line cut at the sample's limit makes one such byte;
// a few, in different words, are no chance.
constexpr qsizetype kSingleByteEvidence = 4;
// The detector names Big5 and GBK comments right from 16 bytes above 127 on
// (8 characters); four times that leaves no doubt. Text in a single-byte code
// page whose accented letters never end a word (German: "für", "Größe") is
// decided on this count alone.
constexpr qsizetype kSureHighBytes = 64;

// The lines of bytes that hold a byte above 127, each followed by a line
// break: what the detector needs of a file, without the ASCII code around
// them. At most limit bytes.
QByteArray highByteLines(QByteArrayView bytes, qsizetype limit);

} // namespace engine
