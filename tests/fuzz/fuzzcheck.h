#pragma once

// Shared by the fuzz targets: a check that aborts, an independent reading of
// the line-list rules of src/engine/text/linelist.h to compare with, and a form's
// two files written to a scratch folder so the real loading code reads them.

#include "engine/disk/failure.h"
#include "engine/text/linelist.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const QByteArray& detail = QByteArray()) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toPercentEncoding(" :;=").constData());
    std::abort();
}

inline void check(bool ok, const char* what, const QByteArray& detail = QByteArray()) {
    if (!ok)
        fail(what, detail);
}

// The lines of a file as src/engine/text/linelist.h says a line list reads them: a
// NUL byte ends the text; CR LF, a lone CR and a lone LF each end a line; a
// break at the very end starts no further line.
inline QList<QByteArray> expectedLines(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray text = nul < 0 ? bytes : bytes.left(nul);
    QList<QByteArray> lines;
    QByteArray current;
    bool open = false; // current holds a line not yet ended by a break
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.append(current);
            current.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current.append(c);
            open = true;
        }
    }
    if (open)
        lines.append(current);
    return lines;
}

// Lines as src/engine/text/linelist.h says a line list writes them: every line
// followed by CR LF.
inline QByteArray expectedBytes(const QList<QByteArray>& lines) {
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

// Equal when ASCII letters are compared without regard to case.
inline bool sameTextAscii(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

inline QByteArray withoutSpaces(const QByteArray& line) {
    QByteArray out = line;
    out.replace(' ', QByteArray());
    return out;
}

// The 0-based line that byte at of text stands on: CR LF, a lone CR and a
// lone LF each end a line.
inline qsizetype lineOfByte(const QByteArray& text, qsizetype at) {
    qsizetype line = 0;
    for (qsizetype i = 0; i < at; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// Whether bytes are a name as Delphi's form reader reads one: a letter, "_"
// or a byte above 127, then those and digits.
inline bool isFormName(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// The target of one of the five ADO classes, in any letter case; empty for
// any other class.
inline QByteArray targetOf(const QByteArray& cls) {
    static const char* const kMap[][2] = {{"TADOConnection", "TBexarinthConnection"},
                                          {"TADOQuery", "TBexarinthQuery"},
                                          {"TADOTable", "TBexarinthTable"},
                                          {"TADOStoredProc", "TBexarinthStoredProc"},
                                          {"TADODataSet", "TBexarinthDataSet"}};
    for (const auto& entry : kMap) {
        if (sameTextAscii(cls, entry[0]))
            return entry[1];
    }
    return QByteArray();
}

inline bool holdsBreakOrNul(const QByteArray& line) {
    return line.contains('\r') || line.contains('\n') || line.contains('\0');
}

// A fuzz input for a whole form: the form file's bytes, then optionally this
// separator and the unit file's bytes. Without the separator there is no unit
// file.
inline constexpr char kUnitSeparator[] = "\0pas\0";
inline constexpr size_t kUnitSeparatorSize = sizeof(kUnitSeparator) - 1;

struct FormInput {
    QByteArray form;
    QByteArray unit;
    bool hasUnit = false;
};

inline FormInput splitFormInput(const uint8_t* data, size_t size) {
    FormInput in;
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* sep = memmem(bytes, size, kUnitSeparator, kUnitSeparatorSize);
    if (!sep) {
        in.form = QByteArray(bytes, qsizetype(size));
        return in;
    }
    const size_t at = size_t(static_cast<const char*>(sep) - bytes);
    in.form = QByteArray(bytes, qsizetype(at));
    in.unit =
        QByteArray(bytes + at + kUnitSeparatorSize, qsizetype(size - at - kUnitSeparatorSize));
    in.hasUnit = true;
    return in;
}

// A scratch folder for one fuzz process, in memory where the system has one.
inline const QString& scratchFolder() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/ado2b-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/ado2b-fuzz-XXXXXX"));
    if (!dir.isValid())
        fail("no scratch folder");
    static const QString path = dir.path();
    return path;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail("cannot write a scratch file", path.toUtf8());
}

// Writes the input's files as Form1.dfm and its unit, and answers the form
// file's path. The unit's name differs in letter case for inputs of even
// size, so the search for it is exercised as well.
inline QString writeFormFiles(const FormInput& in) {
    const QDir dir(scratchFolder());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    const QString formFile = dir.filePath(QStringLiteral("Form1.dfm"));
    writeFile(formFile, in.form);
    if (in.hasUnit) {
        const bool otherCase = (in.form.size() + in.unit.size()) % 2 == 0;
        writeFile(
            dir.filePath(otherCase ? QStringLiteral("FORM1.PAS") : QStringLiteral("Form1.pas")),
            in.unit);
    }
    return formFile;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read a scratch file", path.toUtf8());
    return f.readAll();
}

} // namespace fuzz
