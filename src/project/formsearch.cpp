#include "project/formsearch.h"

#include "engine/disk/fileaccess.h"
#include "engine/disk/paths.h"
#include "engine/pascal/references.h"
#include "engine/text/textrules.h"

#include <algorithm>
#include <vector>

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

// Lists the wanted files of root + sub and of every folder below it; false
// when yield stopped the search. With listings, the listing of each folder
// that holds a wanted file goes there once the folder is done.
bool searchFiles(QString root, QStringList& list, const QString& sub, const YieldFn& yield,
                 Wanted wanted, PassedOverList* passedOver,
                 engine::FolderListings* listings = nullptr) {
    const QChar sep = u'/';
    if (!root.endsWith(sep))
        root += sep;
    const QString dir = sub.isEmpty() ? root : root + sub + sep;

    // Hidden and system entries are listed too. A folder that cannot be read
    // is named with the reason; the entries listed before a failure are
    // searched all the same.
    std::vector<engine::FolderEntry> entries;
    const QString failure = engine::forEachFolderEntry(
        dir, [&entries](const engine::FolderEntry& entry) { entries.push_back(entry); });
    if (!failure.isEmpty() && passedOver != nullptr)
        addPassedOver(*passedOver,
                      {PassedOver::FolderNotListed, sub, engine::FailureReason::System, failure});
    std::sort(entries.begin(), entries.end(),
              [](const engine::FolderEntry& a, const engine::FolderEntry& b) {
                  return namesInOrder(a.name, b.name);
              });
    bool holdsWanted = false;
    for (const engine::FolderEntry& entry : entries) {
        if (yield && !yield())
            return false;
        auto rel = [&] { return sub.isEmpty() ? entry.name : sub + sep + entry.name; };
        switch (entry.kind) {
        case engine::FolderEntry::Folder:
            if (!searchFiles(root, list, rel(), yield, wanted, passedOver, listings))
                return false;
            break;
        case engine::FolderEntry::File:
            // Where Qt cannot spell a name back, the file is listed all the
            // same, so that reading it fails with its name rather than the
            // file being passed over in silence.
            if (wanted(entry.name)) {
                list.append(rel());
                holdsWanted = true;
            }
            break;
        case engine::FolderEntry::LinkToFolder: // a link loop would never end
        case engine::FolderEntry::Other:        // a pipe would block the reader
            break;
        }
    }
    if (listings && holdsWanted)
        listings->keep(dir, std::move(entries));
    return true;
}

} // namespace

bool namesInOrder(QStringView a, QStringView b) {
    // Letter by letter in upper case, as NTFS orders a folder; names that
    // differ only in case (possible where names are bytes) by their code units.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // ASCII letters are upper-cased here; QChar asked only beyond ASCII.
        x = x < 128 ? (x >= 'a' && x <= 'z' ? char16_t(x - 32) : x) : QChar(x).toUpper().unicode();
        y = y < 128 ? (y >= 'a' && y <= 'z' ? char16_t(y - 32) : y) : QChar(y).toUpper().unicode();
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

void FindFormFiles(const QString& folder, QStringList& list, const YieldFn& yield,
                   PassedOverList* passedOver, engine::FolderListings* listings) {
    searchFiles(folder, list, QString(), yield, isFormFile, passedOver, listings);
}

void SearchFolder(QString root, QStringList& list, const QString& sub, const YieldFn& yield,
                  PassedOverList* passedOver) {
    searchFiles(std::move(root), list, sub, yield, isFormFile, passedOver);
}

void FindPascalFiles(const QString& folder, QStringList& list, const YieldFn& yield,
                     PassedOverList* passedOver) {
    searchFiles(folder, list, QString(), yield, isPascalFile, passedOver);
}

void FindSourceFiles(const QString& folder, QStringList& list, bool withForms, const YieldFn& yield,
                     PassedOverList* passedOver) {
    searchFiles(folder, list, QString(), yield, withForms ? isPascalOrFormFile : isPascalFile,
                passedOver);
}

bool FindAllSourceFiles(const QString& folder, QStringList& list, const YieldFn& yield,
                        PassedOverList* passedOver, engine::FolderListings* listings) {
    return searchFiles(folder, list, QString(), yield, isPascalOrFormFileInAnyCase, passedOver,
                       listings);
}

} // namespace project
