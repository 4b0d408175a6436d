#pragma once

// Free Pascal's form reader as the judge of the form files tests write
// (tests/fpcjudge/fpcjudge.pas, built beside the tests where fpc is found):
// whether it reads a form file, text or binary, whole, and the binary form
// it makes of a text form. Where it is not built, available() is false and
// tests that need it skip with kMissing as the reason.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace fpcjudge {

inline constexpr const char* kMissing =
    "the Free Pascal form judge is not built: Free Pascal (Debian package fp-compiler) was "
    "not found, or the tests are built for another machine (Windows, run under Wine)";

inline QString program() {
#ifdef ADO2B_FPCJUDGE
    return QStringLiteral(ADO2B_FPCJUDGE);
#else
    return QString();
#endif
}

inline bool available() {
    return !program().isEmpty() && QFile::exists(program());
}

namespace detail {

struct Run {
    bool ran = false;
    int code = -1;
    QByteArray out;
};

inline Run run(const QStringList& args) {
    Run r;
    if (!available())
        return r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program(), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.ran = true;
    r.code = p.exitCode();
    r.out = p.readAll().trimmed();
    return r;
}

inline bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace detail

// Empty when Free Pascal's reader reads the form file's bytes whole, else
// its reason (also when the judge is not built or could not be run).
inline QString judgeForm(const QByteArray& bytes) {
    if (!available())
        return QString::fromLatin1(kMissing);
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("Form.dfm"));
    if (!temp.isValid() || !detail::write(file, bytes))
        return QStringLiteral("the form could not be written for the judge");
    const detail::Run r = detail::run({QStringLiteral("check"), file});
    if (!r.ran)
        return QStringLiteral("the judge did not run to its end");
    if (r.code == 0)
        return QString();
    return QString::fromLocal8Bit(r.out.isEmpty() ? QByteArray("refused, no reason given") : r.out);
}

// Judges after, what a change made of before, only when the judge reads
// before: Free Pascal's text reader is stricter than Delphi's in a known
// place (names with letters beyond ASCII), and a form it refuses before the
// change says nothing of the change. judged tells which it was.
inline QString judgeChange(const QByteArray& before, const QByteArray& after,
                           bool* judged = nullptr) {
    const bool readBefore = judgeForm(before).isEmpty();
    if (judged)
        *judged = readBefore;
    return readBefore ? judgeForm(after) : QString();
}

// The binary form Free Pascal's ObjectTextToBinary makes of a text form, or
// ObjectTextToResource with the 16-bit resource header; empty when it
// refuses the text, with its reason in *reason.
inline QByteArray fpcTextToBinary(const QByteArray& text, bool resourceHeader,
                                  QString* reason = nullptr) {
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return QByteArray();
    };
    if (!available())
        return fail(QString::fromLatin1(kMissing));
    QTemporaryDir temp;
    const QString in = temp.filePath(QStringLiteral("Form.txt"));
    const QString out = temp.filePath(QStringLiteral("Form.dfm"));
    if (!temp.isValid() || !detail::write(in, text))
        return fail(QStringLiteral("the text could not be written for the judge"));
    const detail::Run r = detail::run(
        {resourceHeader ? QStringLiteral("toresource") : QStringLiteral("tobinary"), in, out});
    if (!r.ran || r.code != 0)
        return fail(QString::fromLocal8Bit(r.out));
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the judge wrote no binary form"));
    return f.readAll();
}

// The text form Free Pascal's ObjectBinaryToText writes of a binary form: the
// bytes of a writer no one here wrote. Empty when it refuses the stream,
// with its reason in *reason.
inline QByteArray fpcBinaryToText(const QByteArray& binary, QString* reason = nullptr) {
    QTemporaryDir temp;
    const QString in = temp.filePath(QStringLiteral("Form.dfm"));
    if (!available() || !temp.isValid() || !detail::write(in, binary)) {
        if (reason)
            *reason = QString::fromLatin1(kMissing);
        return QByteArray();
    }
    const detail::Run r = detail::run({QStringLiteral("totext"), in});
    if (!r.ran || r.code != 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(r.out);
        return QByteArray();
    }
    return r.out + '\n';
}

// Judges every form file (*.dfm) below after against the file of the same
// path below before, as judgeChange does; one "path: reason" for each that
// Free Pascal does not read whole. judged counts the forms judged.
inline QStringList judgeFolder(const QString& before, const QString& after, int* judged = nullptr) {
    QStringList refused;
    int count = 0;
    QDirIterator it(after, {QStringLiteral("*.dfm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(after).relativeFilePath(path);
        QFile a(path);
        QFile b(QDir(before).filePath(relative));
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) {
            refused.append(relative + QStringLiteral(": not read"));
            continue;
        }
        bool one = false;
        const QString reason = judgeChange(b.readAll(), a.readAll(), &one);
        count += one ? 1 : 0;
        if (!reason.isEmpty())
            refused.append(relative + QStringLiteral(": ") + reason);
    }
    if (judged)
        *judged = count;
    return refused;
}

} // namespace fpcjudge
