/*
 * Implements the store declared in sources.h. walk fills m_records once from FindAllSourceFiles,
 * and every later call indexes into those records. read(qsizetype) goes to disk through
 * readWholeFile and keeps the stamp only while keepBytes is on. The path-based read and
 * readIfRegular map a full path to a record through indexOf, and go to disk for any path the walk
 * did not list. findIgnoringCase uses the walk's folder listings once a walk has finished.
 */
#include "project/sources.h"

#include "engine/disk/paths.h"
#include "project/displaytext.h"

namespace project {

SourceStore::SourceStore(QString folder)
    : m_folder(std::move(folder)), m_root(joinPath(m_folder, QString())) {}

bool SourceStore::walk(const YieldFn& yield, PassedOverList* passedOver) {
    if (!m_walked) {
        QStringList paths;
        PassedOverList notListed;
        // The paths, unlisted folders and listings are gathered in locals and moved into the
        // members only after the walk succeeds, so a walk stopped by yield leaves the store
        // untouched and m_walked false.
        auto listings = std::make_unique<engine::FolderListings>();
        if (!FindAllSourceFiles(m_folder, paths, yield, &notListed, listings.get()))
            return false;
        m_records.reserve(size_t(paths.size()));
        for (QString& path : paths) {
            Record record;
            record.kind = engine::sourceKindOf(path);
            record.path = std::move(path);
            m_records.push_back(std::move(record));
        }
        m_notListed = std::move(notListed);
        m_listings = std::move(listings);
        m_walked = true;
    }
    // The unlisted folders are added on every call, not just the first, so each step that passes
    // its own list sees them.
    if (passedOver != nullptr) {
        for (const PassedOver& item : m_notListed)
            addPassedOver(*passedOver, item);
    }
    return true;
}

std::vector<qsizetype> SourceStore::files(Files which) const {
    std::vector<qsizetype> chosen;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const Record& r = m_records[i];
        bool wanted = false;
        switch (which) {
        case Files::Forms:
            wanted = r.kind == engine::SourceKind::Form &&
                     engine::fileExtension(r.path) == QLatin1String(".dfm");
            break;
        case Files::Pascal:
            wanted = engine::isPascalSource(r.kind);
            break;
        case Files::PascalAndForms:
            wanted = r.kind != engine::SourceKind::None;
            break;
        }
        if (wanted)
            chosen.push_back(qsizetype(i));
    }
    return chosen;
}

engine::FileStamp SourceStore::read(qsizetype file) {
    Record& r = m_records[size_t(file)];
    // A kept stamp is handed back without touching reads, so timesRead counts only real disk
    // reads.
    if (r.stamp)
        return *r.stamp;
    engine::FileStamp stamp;
    engine::readWholeFile(m_root + r.path, &stamp);
    // Counted only after readWholeFile returns, so a read that raises FileFailure adds nothing and
    // stores nothing.
    ++r.reads;
    if (m_keep)
        r.stamp = std::make_unique<engine::FileStamp>(stamp);
    return stamp;
}

void SourceStore::keepBytes(bool keep) {
    m_keep = keep;
    if (keep)
        return;
    for (Record& r : m_records)
        r.stamp.reset();
}

qsizetype SourceStore::indexOf(const QString& fullPath) {
    if (!fullPath.startsWith(m_root))
        return -1;
    const QStringView relative = QStringView(fullPath).mid(m_root.size());
    // The scan asks for a form and then for its unit, which the walk's
    // order most often puts right after it: the files after the last one
    // found are looked at before the index is asked (or made).
    const qsizetype count = qsizetype(m_records.size());
    // A window of three records starting at the last one found. Example: a form found at index 5
    // leaves m_last at 5, so indexes 5, 6 and 7 are compared first, and its unit at 6 is found
    // without the hash.
    for (qsizetype at = m_last; at < count && at <= m_last + 2; ++at) {
        if (at >= 0 && m_records[size_t(at)].path == relative)
            return m_last = at;
    }
    // The hash is built on the first miss of the window and reused after that; a hit from it also
    // moves m_last, so the next window starts there.
    if (m_index.isEmpty()) {
        m_index.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            m_index.insert(m_records[size_t(i)].path, i);
    }
    const qsizetype found = m_index.value(relative.toString(), -1);
    if (found >= 0)
        m_last = found;
    return found;
}

QByteArray SourceStore::read(const QString& path, engine::FileStamp* stamp) {
    const qsizetype file = indexOf(path);
    // A path the walk did not list is read straight from disk, neither counted nor kept.
    if (file < 0)
        return engine::readWholeFile(path, stamp);
    engine::FileStamp read = this->read(file);
    if (stamp != nullptr)
        *stamp = read;
    return read.bytes;
}

bool SourceStore::readIfRegular(const QString& path, QByteArray* bytes, engine::FileStamp* stamp) {
    const qsizetype file = indexOf(path);
    // A name the walk did not list is asked of the disk, which on a file
    // system that ignores letter case finds it under another spelling.
    if (file < 0)
        return engine::readFileIfRegular(path, bytes, stamp);
    *bytes = read(path, stamp);
    return true;
}

QString SourceStore::findIgnoringCase(const QString& path) {
    // Before a walk has finished, m_listings is null and the disk is searched instead.
    if (!m_listings)
        return engine::findFileIgnoringCase(path);
    return m_listings->findFileIgnoringCase(path);
}

} // namespace project
