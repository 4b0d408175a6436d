#pragma once

// The change set: what an upgrade will write, held as values until the end.
// Each step that changes a file adds edits to that file's one entry; the
// save, the dry run and its diff all turn the entries into bytes through
// newBytes().

#include "engine/changes/rules.h"
#include "engine/changes/textedit.h"
#include "engine/disk/fileaccess.h"

#include <QHash>
#include <QString>
#include <vector>

namespace engine {

// What a step plans for one object of a form file: the class it gets, and
// the property rules of its class applied to it (none when rules is empty).
// The check that reads a form file's new bytes back expects exactly these
// changes and no other.
struct PlannedObject {
    qsizetype object = -1; // its index in the form reader's objects
    QByteArray newClass;
    ClassRules rules;
};

// What will be written over one file.
struct FileChange {
    QString path;
    QByteArray base; // the bytes the edits were made against, as read
    // The stamps of every record that read this file (two forms may share a
    // unit): the file is not replaced when it no longer holds what they say,
    // and each is set to the new bytes once it is.
    std::vector<FileStamp*> stamps;
    std::vector<TextEdit> edits;
    // Written as a line list, every line followed by CR LF, as the component
    // upgrade writes the files it touches; otherwise only the edited bytes
    // change.
    bool asLines = false;
    // A binary form file: after the edits, the resource header's size field
    // is set to the stream's new length (setStreamSize, binaryform.h).
    bool binaryForm = false;
    // For a form file: every object the edits change, and how.
    std::vector<PlannedObject> planned;
};

class ChangeSet {
public:
    // The index of path's entry, made with base and stamp when it has none.
    // Entries are keyed by the file itself (fileIdentity, or the identity
    // the stamp took when the file was read): one file reached under two
    // names (a link) is one entry, keeping the first name. A
    // second reader of the same file joins the entry; when it read other bytes
    // (the file changed between the two readings) that is a FileCreateError,
    // as edits made against two different texts cannot be merged.
    size_t addFile(const QString& path, const QByteArray& base, FileStamp* stamp, bool asLines);
    // Adds an edit to entry file. Edits are sorted when the set is finished.
    void addEdit(size_t file, TextEdit edit);
    // Adds edit to entry file as made by step.
    void addEdit(size_t file, TextEdit edit, EditStep step);
    // What the steps other than step planned for entry file, in order.
    std::vector<TextEdit> editsBesides(size_t file, EditStep step) const;
    // Whether step planned an edit of entry file.
    bool planned(size_t file, EditStep step) const;
    // Takes the edits step made out of entry file.
    void removeEdits(size_t file, EditStep step);

    // Groups are written all or none, in order: all files of a group are
    // prepared and checked before any of them is replaced.
    size_t addGroup();
    void addToGroup(size_t group, size_t file);
    // Takes group's files out of the run: they lose their edits and the
    // group holds none, so nothing of it is written.
    void dropGroup(size_t group);
    // Takes every file out of group, edits kept: for a group whose files
    // join another.
    void clearGroup(size_t group);
    // Puts group's form files after its other files, each kind in its order:
    // the units are renamed first.
    void formFilesLast(size_t group);

    // Sorts every entry's edits and drops repeats. Two different edits of
    // the same bytes are a fault of the caller: std::logic_error.
    void finish();

    const std::vector<FileChange>& files() const { return m_files; }
    std::vector<FileChange>& files() { return m_files; }
    const std::vector<std::vector<size_t>>& groups() const { return m_groups; }
    // The entry of the file path names, or -1.
    qsizetype indexOf(const QString& path) const { return m_index.value(identity(path), -1); }

private:
    const QString& identity(const QString& path) const;

    std::vector<FileChange> m_files;
    QHash<QString, qsizetype> m_index;          // by file identity
    mutable QHash<QString, QString> m_identity; // path -> identity, asked once
    std::vector<std::vector<size_t>> m_groups;
};

// The bytes that will be written for change: its edits made on its base, then
// every line ended in CR LF when it is written as a line list, or the
// resource header's size made right when it is a binary form. Raises
// FileCreateError for a line-list file whose reading stopped at a NUL byte,
// as writing it back would lose the bytes after it.
QByteArray newBytes(const FileChange& change);

} // namespace engine
