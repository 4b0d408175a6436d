#pragma once

// The writer: replaces the files of a change set so that each file always
// holds its old or its complete new bytes, and a run that reports success
// survives a power cut.

#include <QString>
#include <functional>

namespace engine {

class ChangeSet;

// Groups are gathered into batches of about this many files: their new bytes
// go to temporary files, one flush makes the whole batch durable, and then
// each temporary file is renamed over its target. Measured in
// docs/performance.md.
constexpr qsizetype kBatchFiles = 256;

// Writes the groups of a finished change set in order. For each batch: every
// file's new bytes (newBytes()) go to a temporary file beside its target
// (links are written through, permission bits kept); the batch is made
// durable with one flush per file system; then, group by group, each target
// is checked (read-only: no write permission bit set, also for root; changed
// since it was read, by its stamps) and the group's temporary files are
// renamed over their targets, in the group's order (the caller orders a
// group so that a run stopped between two renames leaves a state the next
// run completes). Last, every folder touched is flushed once.
// written(g) is called as soon as group g has replaced its files; the stamps
// of its files then describe the new bytes. Whatever written throws ends the
// run as a failure would, after group g: no temporary file is left.
//
// A failure raises FileCreateError naming the file: groups before the failing
// one are written, nothing of it or of any later group is, and no temporary
// file is left. Only a failed rename inside a group can leave that group
// part written. Temporary files that an earlier run left behind in the
// folders about to be written are removed first, except where a live run
// of another process holds the lock (RunLock) of the folder or of a folder
// above it: those may be its pending files.
void writeChanges(const ChangeSet& changes, const std::function<void(size_t group)>& written = {},
                  qsizetype batchFiles = kBatchFiles);

// The steps of writing, for tests that make one of them fail.
enum class SaveStep {
    CreateTemporary, // a temporary file is created
    Write,           // its bytes are written
    Flush,           // it is finished (closed, or flushed where flushes go file by file)
    BatchFlush,      // the batch is made durable
    Replace,         // a temporary file is renamed over its target
    FolderFlush,     // a folder is flushed after its renames
};
// When set, called before each step with the file's path (the folder's for
// FolderFlush, the batch's first file on the file system flushed for
// BatchFlush), from where the step is made, so that the calls show every step
// that was made; a non-empty answer makes the step fail with that text as
// the system's reason. Tests only.
using SaveFaultHook = std::function<QString(SaveStep step, const QString& path)>;
void setSaveFaultHook(SaveFaultHook hook);

// Whether name is one of the writer's temporary files.
bool isWriterTemporaryName(QStringView name);

} // namespace engine
