#include "project/formsearch.h"

#include "engine/textrules.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace project {

void FindFormFiles(const QString& folder, QStringList& list, const YieldFn& yield) {
    SearchFolder(folder, list, QString(), yield);
}

void SearchFolder(QString root, QStringList& list, const QString& sub, const YieldFn& yield) {
    const QChar sep = QDir::separator();
    if (!root.endsWith(sep))
        root += sep;
    const QString dir = sub.isEmpty() ? root : root + sub + sep;

    // Hidden and system entries are listed too. A folder that cannot be read
    // lists nothing.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (yield)
            yield();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        const QString rel = sub.isEmpty() ? name : sub + sep + name;
        if (info.isDir()) {
            // A link to a folder is not followed: a link loop would never end.
            if (!info.isSymLink())
                SearchFolder(root, list, rel, yield);
        } else if (info.isFile() && engine::fileExtension(name) == QLatin1String(".dfm")) {
            // Only regular files (or links to them): a pipe would block the reader.
            list.append(rel);
        }
    }
}

} // namespace project
