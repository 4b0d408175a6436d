#include "project/formsearch.h"

#include "engine/fileaccess.h"
#include "engine/references.h"
#include "engine/textrules.h"

#include <QDir>

namespace project {

namespace {

using Wanted = bool (*)(const QString& name);

bool isFormFile(const QString& name) {
    return engine::fileExtension(name) == QLatin1String(".dfm");
}

bool isPascalFile(const QString& name) {
    return engine::isPascalSource(engine::sourceKindOf(name));
}

bool isPascalOrFormFile(const QString& name) {
    return isPascalFile(name) || isFormFile(name);
}

bool isPascalOrFormFileInAnyCase(const QString& name) {
    return engine::sourceKindOf(name) != engine::SourceKind::None;
}

// Lists the wanted files of root + sub and of every folder below it.
void searchFiles(QString root, QStringList& list, const QString& sub, const YieldFn& yield,
                 Wanted wanted) {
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
            searchFiles(root, list, rel, yield, wanted);
            break;
        case engine::FolderEntry::File:
            // Where Qt cannot spell a name back, the file is listed all the
            // same, so that reading it fails with its name rather than the
            // file being passed over in silence.
            if (wanted(entry.name))
                list.append(rel);
            break;
        case engine::FolderEntry::LinkToFolder: // a link loop would never end
        case engine::FolderEntry::Other:        // a pipe would block the reader
            break;
        }
    });
}

} // namespace

void FindFormFiles(const QString& folder, QStringList& list, const YieldFn& yield) {
    SearchFolder(folder, list, QString(), yield);
}

void SearchFolder(QString root, QStringList& list, const QString& sub, const YieldFn& yield) {
    searchFiles(std::move(root), list, sub, yield, isFormFile);
}

void FindPascalFiles(const QString& folder, QStringList& list, const YieldFn& yield) {
    searchFiles(folder, list, QString(), yield, isPascalFile);
}

void FindSourceFiles(const QString& folder, QStringList& list, bool withForms,
                     const YieldFn& yield) {
    searchFiles(folder, list, QString(), yield, withForms ? isPascalOrFormFile : isPascalFile);
}

void FindAllSourceFiles(const QString& folder, QStringList& list, const YieldFn& yield) {
    searchFiles(folder, list, QString(), yield, isPascalOrFormFileInAnyCase);
}

} // namespace project
