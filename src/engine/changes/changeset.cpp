/*
 * Collects an upgrade's edits per file, one entry per file, and turns an entry into the bytes to
 * write. addFile maps a path to a file identity, cached in m_identity and seeded from a reading's
 * stamp when it has one, and maps that identity to an index in m_files, so every step and reader
 * of the same file lands in one entry. Edits are appended tagged by step and can be queried or
 * taken out by step until finish sorts them and rejects conflicts. Groups hold entry indexes and
 * decide which entries are written together. newBytes applies an entry's edits to its base, then
 * sets a binary form's size or rebuilds the text as lines.
 */
#include "engine/changes/changeset.h"

#include "engine/disk/failure.h"
#include "engine/forms/binaryform.h"
#include "engine/pascal/references.h"
#include "engine/text/linelist.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace engine {

// Each path's identity is computed once and cached, which is why m_identity is mutable. addFile
// and indexOf then agree for every later call with the same path.
const QString& ChangeSet::identity(const QString& path) const {
    auto it = m_identity.find(path);
    if (it == m_identity.end())
        it = m_identity.insert(path, fileIdentity(path));
    return *it;
}

size_t ChangeSet::addFile(const QString& path, const QByteArray& base, FileStamp* stamp,
                          bool asLines) {
    // A stamp knows its file from the reading itself: the file system is
    // not asked again.
    if (stamp != nullptr && stamp->hasIdentity && !m_identity.contains(path))
        m_identity.insert(path, stampIdentity(*stamp));
    // The stamp's identity only seeds the cache when the path has none yet, so the first answer
    // for a path wins.
    const QString& key = identity(path);
    const qsizetype found = m_index.value(key, -1);
    // A new entry keeps the path of its first reader as its name, even when later readers reach
    // the same file under another path.
    if (found < 0) {
        FileChange change;
        change.path = path;
        change.base = base;
        if (stamp != nullptr)
            change.stamps.push_back(stamp);
        change.asLines = asLines;
        m_files.push_back(std::move(change));
        m_index.insert(key, qsizetype(m_files.size() - 1));
        return m_files.size() - 1;
    }
    FileChange& change = m_files[size_t(found)];
    // A later reader must have read the same bytes. Shared QByteArray data (equal pointers) skips
    // the memcmp; bases of 120 and 121 bytes fail on size alone.
    if (base.size() != change.base.size() ||
        (base.constData() != change.base.constData() &&
         std::memcmp(base.constData(), change.base.constData(), size_t(base.size())) != 0))
        throw FileCreateError(path, FailureReason::ChangedOnDisk);
    // Each stamp is held once, so it is set once after the write; a reader that adds the file
    // twice adds nothing.
    if (stamp != nullptr &&
        std::find(change.stamps.begin(), change.stamps.end(), stamp) == change.stamps.end())
        change.stamps.push_back(stamp);
    // Once any reader wants the file written as lines, it stays so.
    change.asLines = change.asLines || asLines;
    return size_t(found);
}

void ChangeSet::addEdit(size_t file, TextEdit edit) {
    // at() throws std::out_of_range for an index that addFile never returned.
    m_files.at(file).edits.push_back(std::move(edit));
}

void ChangeSet::addEdit(size_t file, TextEdit edit, EditStep step) {
    edit.step = step;
    addEdit(file, std::move(edit));
}

std::vector<TextEdit> ChangeSet::editsBesides(size_t file, EditStep step) const {
    std::vector<TextEdit> others;
    for (const TextEdit& e : m_files.at(file).edits) {
        if (e.step != step)
            others.push_back(e);
    }
    return others;
}

bool ChangeSet::planned(size_t file, EditStep step) const {
    const std::vector<TextEdit>& edits = m_files.at(file).edits;
    return std::any_of(edits.begin(), edits.end(),
                       [step](const TextEdit& e) { return e.step == step; });
}

// remove_if keeps the other steps' edits in their former order.
void ChangeSet::removeEdits(size_t file, EditStep step) {
    std::vector<TextEdit>& edits = m_files.at(file).edits;
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                               [step](const TextEdit& e) { return e.step == step; }),
                edits.end());
}

size_t ChangeSet::addGroup() {
    m_groups.emplace_back();
    return m_groups.size() - 1;
}

// Every edit of each member file is cleared, whichever step made it, not only the group's own.
void ChangeSet::dropGroup(size_t group) {
    for (const size_t f : m_groups.at(group))
        m_files[f].edits.clear();
    m_groups[group].clear();
}

void ChangeSet::clearGroup(size_t group) {
    m_groups.at(group).clear();
}

// stable_partition keeps each side in its former order: [form 2, unit 5, form 7, unit 9] becomes
// [5, 9, 2, 7].
void ChangeSet::formFilesLast(size_t group) {
    std::vector<size_t>& files = m_groups.at(group);
    std::stable_partition(files.begin(), files.end(), [this](size_t f) {
        return sourceKindOf(m_files[f].path) != SourceKind::Form;
    });
}

void ChangeSet::addToGroup(size_t group, size_t file) {
    std::vector<size_t>& files = m_groups.at(group);
    if (std::find(files.begin(), files.end(), file) == files.end())
        files.push_back(file);
}

// The first file with a conflicting pair throws, and files after it in the list are left
// unnormalized.
void ChangeSet::finish() {
    for (FileChange& change : m_files) {
        if (!normalizeEdits(change.edits))
            throw std::logic_error("two different edits of the same bytes");
        // Every file's edits are held until the file is written.
        change.edits.shrink_to_fit();
    }
}

// The binary size fix runs on the edited stream before any line pass. A line-list file is parsed
// again from the edited bytes and written back from the list, which is where its line endings
// change.
QByteArray newBytes(const FileChange& change) {
    QByteArray edited = applyEdits(change.base, change.edits);
    if (change.binaryForm)
        setStreamSize(edited);
    if (!change.asLines)
        return edited;
    const TLineList lines = TLineList::fromBytes(edited);
    if (lines.endedAtNul())
        throw FileCreateError(change.path, FailureReason::NulByte);
    return lines.toBytes();
}

} // namespace engine
