#include "project/formsearch.h"

#include "engine/fileaccess.h"
#include "engine/textrules.h"

#include <QDir>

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
    bool stopped = false;
    engine::forEachFolderEntry(dir, [&](const engine::FolderEntry& entry) {
        if (stopped || (yield && !yield())) {
            stopped = true;
            return;
        }
        const QString rel = sub.isEmpty() ? entry.name : sub + sep + entry.name;
        switch (entry.kind) {
        case engine::FolderEntry::Folder:
            // A folder whose name cannot be spelt back cannot be opened;
            // where names are carried as bytes, every name can.
            if (!entry.nameLost)
                SearchFolder(root, list, rel, yield);
            break;
        case engine::FolderEntry::File:
            // A form file whose name cannot be spelt back is listed all the
            // same, so that reading it fails with its name rather than the
            // form being passed over in silence.
            if (engine::fileExtension(entry.name) == QLatin1String(".dfm"))
                list.append(rel);
            break;
        case engine::FolderEntry::LinkToFolder: // a link loop would never end
        case engine::FolderEntry::Other:        // a pipe would block the reader
            break;
        }
    });
}

} // namespace project
