#pragma once

// What a struct stat says, as stamps and states hold it; for the files of
// src/engine/disk built on POSIX systems only.

#include "engine/disk/fileaccess.h"

#include <sys/stat.h>

namespace engine::platform {

// The modification time of st in nanoseconds since the epoch.
inline qint64 modifiedNsOf(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// What the entry st describes holds now.
inline FileState stateOf(const struct stat& st) {
    FileState state;
    state.exists = true;
    state.size = st.st_size;
    state.modifiedNs = modifiedNsOf(st);
    state.hasIdentity = true;
    state.device = quint64(st.st_dev);
    state.inode = quint64(st.st_ino);
    return state;
}

// The identity, mode and owner of a file read, from the fstat of its open
// handle.
inline void stampIdentity(const struct stat& st, FileStamp* stamp) {
    stamp->hasIdentity = true;
    stamp->device = quint64(st.st_dev);
    stamp->inode = quint64(st.st_ino);
    stamp->hasMode = true;
    stamp->mode = quint32(st.st_mode & 07777);
    stamp->owner = quint32(st.st_uid);
    stamp->group = quint32(st.st_gid);
}

} // namespace engine::platform
