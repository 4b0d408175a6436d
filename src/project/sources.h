#pragma once

// The source files of one run over a project folder: the folder walked once,
// every Pascal and form file below it listed, and each file's bytes read
// once and handed to every step that asks for them (the scan, the survey of
// properties, the reference search), so that no step walks the tree or reads
// a file again, and two steps that look at one file look at the same bytes.

#include "engine/disk/fileaccess.h"
#include "engine/forms/formobj.h"
#include "engine/pascal/references.h"
#include "project/formsearch.h"
#include "project/passedover.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace project {

class SourceStore final : public engine::SourceReader {
public:
    // Which of the listed files a step takes.
    enum class Files {
        Forms,         // form files named ".dfm" in lower case: what the scan reads
        Pascal,        // .pas, .dpr, .dpk and .inc, in any letter case
        PascalAndForms // both, and form files named ".DFM" or so as well
    };

    explicit SourceStore(QString folder);
    SourceStore(const SourceStore&) = delete;
    SourceStore& operator=(const SourceStore&) = delete;

    const QString& folder() const { return m_folder; }

    // Walks the folder the first time it is asked (FindAllSourceFiles),
    // calling yield once per folder entry; false when yield stopped the
    // walk, which is then made again by the next call. The folders that
    // cannot be listed go to passedOver on every call, as each step names
    // them.
    bool walk(const YieldFn& yield = {}, PassedOverList* passedOver = nullptr);
    // The listed files of the kind, in the walk's order.
    std::vector<qsizetype> files(Files which) const;
    // Relative to the folder, as the walk listed it.
    const QString& path(qsizetype file) const { return m_records[size_t(file)].path; }
    engine::SourceKind kind(qsizetype file) const { return m_records[size_t(file)].kind; }

    // What file holds, and its stamp with its bytes: read from disk the
    // first time, and from then on while the store keeps its bytes. Raises
    // FileFailure when it cannot be read. Threads may read different files
    // at once.
    engine::FileStamp read(qsizetype file);
    // Lets go of the bytes of file: the next read reads it again.
    void release(qsizetype file) { m_records[size_t(file)].stamp.reset(); }
    // Whether the bytes read are kept for a later step (a run whose
    // reference search follows the scan). Off, every byte kept is let go.
    void keepBytes(bool keep);
    bool keepsBytes() const { return m_keep; }
    // How many times file was read from disk.
    int timesRead(qsizetype file) const { return m_records[size_t(file)].reads; }
    // The file at a full path (the folder joined with its relative path),
    // or -1 when the walk did not list it. For one thread at a time (the
    // scan's).
    qsizetype indexOf(const QString& fullPath);

    // What TFormObj::LoadFiles reads: a file the walk listed is read once
    // for the run; any other is read from disk.
    QByteArray read(const QString& path, engine::FileStamp* stamp) override;
    bool readIfRegular(const QString& path, QByteArray* bytes, engine::FileStamp* stamp) override;
    // From the walk's own listing of the folder.
    QString findIgnoringCase(const QString& path) override;

private:
    struct Record {
        QString path;
        engine::SourceKind kind = engine::SourceKind::None;
        // With its bytes, while kept; null otherwise, so that a project of
        // many files pays little for the files not kept.
        std::unique_ptr<engine::FileStamp> stamp;
        int reads = 0;
    };

    QString m_folder;
    QString m_root; // the folder with a separator at its end
    bool m_walked = false;
    bool m_keep = false;
    std::vector<Record> m_records;
    // By relative path: made the first time a file is not found next to
    // the last one found.
    QHash<QString, qsizetype> m_index;
    qsizetype m_last = 0;
    PassedOverList m_notListed;
    // The listings of the folders that hold source files, as the walk read
    // them: the lookups of units in another letter case list no folder again.
    std::unique_ptr<engine::FolderListings> m_listings;
};

} // namespace project
