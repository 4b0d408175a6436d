// The writer that every platform shares: the fault seam, the temporary
// files' names, and the run itself, batch by batch and group by group. How a
// file is written, checked, renamed and flushed is the writer the build picks
// (writerplatform.h).

#include "engine/disk/writer.h"

#include "engine/changes/changeset.h"
#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h"
#include "engine/disk/writerplatform.h"

#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <exception>
#include <vector>

namespace engine {

namespace {

SaveFaultHook g_saveFaultHook;

// ".ado2b-" + 16 hexadecimal digits + ".tmp": hidden, and ending in ".tmp" so
// that no search for form or unit files ever takes one for a source file.
const QLatin1String kTempPrefix(".ado2b-");
const QLatin1String kTempSuffix(".tmp");
constexpr int kTempDigits = 16;

} // namespace

namespace platform {

QString injectedFault(SaveStep step, const QString& path) {
    return g_saveFaultHook ? g_saveFaultHook(step, path) : QString();
}

void fault(SaveStep step, const QString& path) {
    const QString reason = injectedFault(step, path);
    if (!reason.isEmpty())
        throw FileCreateError(path, reason);
}

QString temporaryName() {
    const quint64 n = QRandomGenerator::global()->generate64();
    return kTempPrefix + QStringLiteral("%1").arg(n, kTempDigits, 16, QLatin1Char('0')) +
           kTempSuffix;
}

QString folderOf(const QString& path) {
    return QFileInfo(path).path();
}

const FileStamp* knownStamp(const FileChange& change) {
    for (const FileStamp* stamp : change.stamps) {
        if (stamp->known)
            return stamp;
    }
    return nullptr;
}

} // namespace platform

namespace {

using namespace platform;

// The stamp of a file that now holds what p wrote.
void stampWritten(FileStamp* stamp, const Pending& p) {
    const bool viaLink = stamp->viaLink;
    *stamp = makeStamp(p.bytes, p.modifiedNs);
    stamp->viaLink = viaLink;
    stampWrittenFile(stamp, p);
}

// Removes the temporary files an earlier run left in folder.
void removeStaleTemporaries(const QString& folder) {
    forEachFolderEntry(folder, [&folder](const FolderEntry& entry) {
        if (entry.kind == FolderEntry::File && isWriterTemporaryName(entry.name))
            removeFile(folder + u'/' + entry.name);
    });
}

// The folder handles a run keeps open from one batch to the next.
constexpr qsizetype kOpenFoldersKept = 64;

// Writes one change set, batch by batch.
class Writer {
public:
    Writer(const ChangeSet& changes, const std::function<void(size_t)>& written)
        : m_changes(changes), m_written(written) {}

    void run(qsizetype batchFiles) {
        const auto& groups = m_changes.groups();
        m_targets.reserve(m_changes.files().size());
        QSet<QString> folders;
        for (const FileChange& change : m_changes.files()) {
            m_targets.push_back(resolvedTarget(change.path, change));
            folders.insert(folderOf(m_targets.back()));
        }
        for (const QString& folder : std::as_const(folders)) {
            if (!claimedByOtherRun(folder))
                removeStaleTemporaries(folder);
        }

        try {
            size_t next = 0;
            while (next < groups.size()) {
                size_t end = next;
                qsizetype files = 0;
                while (end < groups.size() && (files == 0 || files < batchFiles))
                    files += qsizetype(groups[end++].size());
                writeBatch(next, end);
                next = end;
            }
        } catch (...) {
            // The renames already made are flushed all the same; the first
            // failure is the one reported.
            try {
                flushFolders();
            } catch (...) {
            }
            throw;
        }
        flushFolders();
    }

private:
    const FileChange& change(size_t file) const { return m_changes.files()[file]; }

    // Whether a live run of another process holds the lock of folder or of a
    // folder above it: the temporary files there may be that run's pending
    // ones, and stay.
    bool claimedByOtherRun(const QString& folder) {
        const auto known = m_claimed.constFind(folder);
        if (known != m_claimed.cend())
            return *known;
        const QString above = folderOf(folder);
        const bool claimed =
            lockedByOtherRun(folder) || (above != folder && claimedByOtherRun(above));
        m_claimed.insert(folder, claimed);
        return claimed;
    }

    // The files of one batch on their way, group by group.
    struct Batch {
        std::vector<Pending> files;
        std::vector<QString> shown;     // each file's name as the change set gives it
        std::vector<size_t> groupStart; // index in files of each group's first file
    };

    void writeBatch(size_t first, size_t end) {
        Batch batch;
        std::exception_ptr failure;
        const size_t prepared = prepareGroups(first, end, batch, &failure);
        if (!batch.files.empty()) {
            try {
                flushBatch(batch.files, batch.shown, m_folders);
            } catch (...) {
                removeTemporaries(batch.files, 0);
                throw;
            }
        }
        replaceGroups(batch, first, prepared);
        m_folders.closeIfMoreThan(kOpenFoldersKept);
        if (failure)
            std::rethrow_exception(failure);
    }

    // Writes the temporary files of groups first to end, group by group, up
    // to the first group that fails: its temporary files go, and *failure
    // holds why. The end of the groups whose files are all written.
    size_t prepareGroups(size_t first, size_t end, Batch& batch, std::exception_ptr* failure) {
        size_t prepared = first;
        for (size_t g = first; g < end && !*failure; ++g) {
            batch.groupStart.push_back(batch.files.size());
            try {
                for (const size_t file : m_changes.groups()[g])
                    prepareFile(file, batch);
                prepared = g + 1;
            } catch (...) {
                *failure = std::current_exception();
                const size_t start = batch.groupStart.back();
                removeTemporaries(batch.files, start);
                batch.files.resize(start);
                batch.shown.resize(start);
                batch.groupStart.pop_back();
            }
        }
        return prepared;
    }

    // Adds the entry file to the batch and writes its temporary file.
    void prepareFile(size_t file, Batch& batch) {
        Pending p;
        p.file = file;
        p.target = m_targets[file];
        for (const FileStamp* stamp : change(file).stamps)
            p.stamped = p.stamped || stamp->known;
        batch.shown.push_back(change(file).path);
        p.bytes = newBytes(change(file));
        batch.files.push_back(std::move(p));
        writeTemporary(batch.shown.back(), change(file), batch.files.back(), m_folders);
    }

    // Replaces the files of the prepared groups, group by group, telling the
    // caller of each as soon as it is written.
    void replaceGroups(Batch& batch, size_t first, size_t prepared) {
        for (size_t g = first; g < prepared; ++g) {
            const size_t from = batch.groupStart[g - first];
            const size_t to =
                g + 1 < prepared ? batch.groupStart[g - first + 1] : batch.files.size();
            // Whatever fails here, a rename or the caller's callback, the
            // temporary files not yet renamed go.
            try {
                replaceGroup(batch, from, to);
                if (m_written)
                    m_written(g);
            } catch (...) {
                removeTemporaries(batch.files, from);
                throw;
            }
        }
    }

    // Checks every file of the group, then renames each temporary file over
    // its target and sets its stamps to the new bytes.
    void replaceGroup(Batch& batch, size_t from, size_t to) {
        std::vector<Pending>& files = batch.files;
        for (size_t i = from; i < to; ++i)
            checkTarget(batch.shown[i], change(files[i].file), files[i], m_folders);
        for (size_t i = from; i < to; ++i) {
            fault(SaveStep::Replace, batch.shown[i]);
            const QString reason = replaceTemporary(files[i], m_folders);
            if (!reason.isEmpty())
                throw FileCreateError(batch.shown[i], reason);
            files[i].temporary.clear();
            m_touched.insert(folderOf(files[i].target));
            // At once, so that after a failed rename later in the group this
            // file is known to hold what was written.
            for (FileStamp* stamp : change(files[i].file).stamps)
                stampWritten(stamp, files[i]);
        }
    }

    static void removeTemporaries(std::vector<Pending>& batch, size_t from) {
        for (size_t i = from; i < batch.size(); ++i) {
            if (!batch[i].temporary.isEmpty()) {
                removeTemporary(batch[i]);
                batch[i].temporary.clear();
            }
        }
    }

    void flushFolders() {
        for (const QString& folder : std::as_const(m_touched)) {
            fault(SaveStep::FolderFlush, folder);
            flushFolder(folder, m_folders);
        }
        m_touched.clear();
    }

    const ChangeSet& m_changes;
    const std::function<void(size_t)>& m_written;
    std::vector<QString> m_targets; // per entry: the file that gets the bytes
    QSet<QString> m_touched;        // folders with renames not yet flushed
    QHash<QString, bool> m_claimed; // folders by whether another run holds them
    Folders m_folders;              // the folders written to, as the writer keeps them
};

} // namespace

void writeChanges(const ChangeSet& changes, const std::function<void(size_t)>& written,
                  qsizetype batchFiles) {
    Writer(changes, written).run(batchFiles);
}

void setSaveFaultHook(SaveFaultHook hook) {
    g_saveFaultHook = std::move(hook);
}

bool isWriterTemporaryName(QStringView name) {
    if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size() ||
        !name.startsWith(kTempPrefix) || !name.endsWith(kTempSuffix))
        return false;
    for (const QChar c : name.sliced(kTempPrefix.size(), kTempDigits)) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace engine
