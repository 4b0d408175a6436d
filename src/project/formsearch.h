#pragma once

#include "project/passedover.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace engine {
class FolderListings;
}

namespace project {

// Called once per folder entry so that the windows stay painted; answering
// false stops the search.
using YieldFn = std::function<bool()>;

// The order of a folder's entries, the same on every system: names compared
// letter by letter without regard to case (each in upper case, as NTFS lists
// a folder), names equal but for case by their code units.
bool namesInOrder(QStringView a, QStringView b);

// Appends to list the path of every text form file (".dfm") in folder and in
// every folder below it, relative to folder, depth-first, each folder's
// entries in the order of namesInOrder. Each folder that cannot be listed
// goes to passedOver, when given, with the system's reason; the search goes
// on with the rest. With listings, the listing of each folder that holds a
// form file is kept there, for the lookups of the units beside the forms.
void FindFormFiles(const QString& folder, QStringList& list, const YieldFn& yield = {},
                   PassedOverList* passedOver = nullptr,
                   engine::FolderListings* listings = nullptr);

// Appends to list the path of every Pascal source file (".pas", ".dpr",
// ".dpk" and ".inc", the extension in any letter case, as Windows reads it)
// in folder and below it, relative to folder, found as FindFormFiles finds
// form files.
void FindPascalFiles(const QString& folder, QStringList& list, const YieldFn& yield = {},
                     PassedOverList* passedOver = nullptr);

// FindPascalFiles and, when withForms, FindFormFiles in one walk: the files
// of both, in the order the walk meets them.
void FindSourceFiles(const QString& folder, QStringList& list, bool withForms,
                     const YieldFn& yield = {}, PassedOverList* passedOver = nullptr);

// FindPascalFiles and the form files with the extension in any letter case
// (".dfm", ".DFM"): the forms the scan takes and those it leaves out. With
// listings, the listing of each folder that holds such a file is kept there.
// False when yield stopped the search.
bool FindAllSourceFiles(const QString& folder, QStringList& list, const YieldFn& yield = {},
                        PassedOverList* passedOver = nullptr,
                        engine::FolderListings* listings = nullptr);

// Searches root + sub (root itself when sub is empty) and, recursively, the
// folders below it.
void SearchFolder(QString root, QStringList& list, const QString& sub, const YieldFn& yield,
                  PassedOverList* passedOver = nullptr);

} // namespace project
