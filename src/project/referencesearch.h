#pragma once

// The references to the five ADO classes that a project folder holds outside
// its forms' components: every Pascal source file, and the form files'
// "inherited" and "inline" lines. A plain function over a folder; whoever
// calls it shows the progress and the result.

#include "engine/changes/leftreason.h"
#include "engine/disk/fileaccess.h"
#include "engine/pascal/references.h"
#include "engine/pascal/usesclause.h"
#include "project/passedover.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace engine {
class TUpgradeMap;
} // namespace engine

namespace project {

class SourceStore;

// One file and what it holds.
struct FileReferences {
    QString path; // relative to the folder, "/" between its parts
    engine::SourceKind kind = engine::SourceKind::None;
    std::vector<engine::Reference> references; // in the order of their offsets
    std::vector<engine::ByteSpan> uncertainSpans;
    engine::FileStamp stamp; // what was read, its bytes included: only with keepBytes
    // Why the rewrite of all references must leave this file as it is, when
    // the project around it makes that plain (a form file the scan does not
    // read, and the unit beside it); empty otherwise.
    engine::LeftReason problem;
    // The unit the file declares, when it declares a class of one of the
    // five names (an interposer or an alias).
    QByteArray declaringUnit;
    // The include directives of a Pascal file ({$I name}, {$INCLUDE name}).
    std::vector<engine::IncludeDirective> includes;

    qsizetype certainCount() const;
    qsizetype rewrittenCount() const;
};

struct ReferenceSearch {
    // Every file with at least one reference, certain or uncertain, in the
    // order of their paths.
    std::vector<FileReferences> files;
    // Every Pascal file without a reference that includes a file, in the
    // same order: a file it includes may need BexarinthUnit in it.
    std::vector<FileReferences> includers;
    // Every file read, relative to the folder, "/" between its parts, in
    // path order: what an include directive can name.
    QStringList sourcePaths;
    qsizetype filesSearched = 0;
    qsizetype references = 0;          // certain references: what the rewrite changes
    qsizetype filesWithReferences = 0; // files with at least one certain reference
    qsizetype runTime = 0;             // certain references that misbehave at run time
    qsizetype uncertain = 0;           // references left alone as uncertain
    bool stopped = false;              // the progress callback asked to stop
    // The folders that could not be listed, then the files that could not
    // be read, each in path order: their references are not in files.
    PassedOverList passedOver;
    // The units that declare a class of one of the five names: a unit that
    // uses one gets BexarinthUnit before it.
    QList<QByteArray> declaringUnits;
    // The code page the files were read in: as given, or as detected from
    // the files whose reading it decides; Unknown reads them both ways.
    engine::CodePage codePage = engine::CodePage::Unknown;
    // When detected: the character set the detector named, and how many
    // files that a double-byte reading would read otherwise it decided.
    QByteArray detectedCharset;
    qsizetype decidedFiles = 0;
};

struct ReferenceSearchOptions {
    // Also the form files' "inherited" and "inline" lines. Without them only
    // the Pascal source files are read.
    bool formFiles = true;
    // Keep each listed file's bytes and stamp, for a rewrite that follows.
    bool keepBytes = false;
    // The project's code page; Unknown: detected (engine/codepage.h) from the
    // lines with bytes above 127 of the files that a double-byte reading may
    // read otherwise, which are read one byte at a time when it is a
    // single-byte one.
    engine::CodePage codePage = engine::CodePage::Unknown;
};

struct ReferenceProgress {
    qsizetype entries = 0;    // folder entries met by the search so far
    qsizetype filesDone = 0;  // files read so far
    qsizetype filesTotal = 0; // files to read; 0 while the search runs
};
// Called once per folder entry and once per file read; answering false stops
// the search, which then returns what it has with stopped set.
using ReferenceProgressFn = std::function<bool(const ReferenceProgress&)>;

// Searches folder and every folder below it for the files (FindSourceFiles),
// reads each one and finds its references. A form file that the scan does
// not read (a binary one whose stream is not understood, or one whose
// extension is not ".dfm" in lower case) and that names one of the classes
// is listed with a problem, and so
// is the unit beside it. A folder that cannot be listed and a file that
// cannot be read go to passedOver, with the reason, and the search goes on.
// Each Pascal file's include directives are read with it.
ReferenceSearch FindReferences(const QString& folder, const engine::TUpgradeMap& map,
                               const ReferenceSearchOptions& options = {},
                               const ReferenceProgressFn& progress = {});
// The same over the files of a run: the files its walk listed (the walk is
// made here unless made before), each read through it, so that a file an
// earlier step read is not read again. The store lets go of each file's
// bytes once it is searched.
ReferenceSearch FindReferences(SourceStore& files, const engine::TUpgradeMap& map,
                               const ReferenceSearchOptions& options = {},
                               const ReferenceProgressFn& progress = {});

} // namespace project
