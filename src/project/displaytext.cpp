/*
 * Turns file bytes into text for display and joins or strips folder prefixes on paths carried with
 * "/".
 */
#include "project/displaytext.h"

#include <QDir>
#include <QStringDecoder>

namespace project {

QString displayText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // The decoder is stateless, so the error check covers only these bytes.
    return QString::fromLatin1(bytes);
}

QString relativePath(const QString& folder, const QString& path) {
    QString top = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (!top.endsWith(u'/'))
        top += u'/';
    const QString file = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // Folder "C:\src" and path "C:/src/ui/a.pas" give "ui/a.pas"; a path outside the folder comes
    // back whole.
    return file.startsWith(top) ? file.mid(top.size()) : file;
}

QString joinPath(const QString& folder, const QString& relative) {
    QString path = QDir::fromNativeSeparators(folder);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + relative;
}

} // namespace project
