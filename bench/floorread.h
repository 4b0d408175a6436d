#pragma once

// The raw read floor the benchmarks measure the product against: the folder
// walked with readdir and each wanted file read whole with open, fstat, read
// and close into a buffer of its own, which is then dropped. No parsing.

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline bool endsWith(const char* name, const char* ext) {
    const size_t n = std::strlen(name);
    const size_t e = std::strlen(ext);
    return n > e && std::memcmp(name + n - e, ext, e) == 0;
}

inline bool isForm(const char* name) {
    return endsWith(name, ".dfm");
}

// A form file, or a unit with the extension in any letter case ("MAIN.PAS"
// beside "Main.dfm", as the scan finds it).
inline bool isFormOrUnit(const char* name) {
    const size_t n = std::strlen(name);
    return endsWith(name, ".dfm") || (n > 4 && strcasecmp(name + n - 4, ".pas") == 0);
}

// Reads every wanted file below dir (by default each .dfm and .pas, .PAS
// too); returns the bytes read.
inline std::uint64_t floorRead(const std::string& dir, bool (*wanted)(const char*) = isFormOrUnit) {
    std::uint64_t total = 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        throw std::runtime_error("cannot open folder " + dir);
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::string path = dir + '/' + e->d_name;
        if (e->d_type == DT_DIR) {
            total += floorRead(path, wanted);
            continue;
        }
        if (!wanted(e->d_name))
            continue;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path);
        struct stat st;
        fstat(fd, &st);
        std::vector<char> buffer(size_t(st.st_size));
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t got = read(fd, buffer.data() + done, buffer.size() - done);
            if (got <= 0)
                break;
            done += size_t(got);
        }
        close(fd);
        total += done;
    }
    closedir(d);
    return total;
}

} // namespace bench
