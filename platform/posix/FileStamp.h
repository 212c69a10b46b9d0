// What identifies one state of a file or folder on disk, for caches that must notice changes.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace platform {

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;

    static FileStamp Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, int64_t(st.st_size),
                int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }

    // File system times are coarse: a change within this much of a read may keep the time the
    // read saw, so a cache trusts what it read only when the time was already older than that.
    static constexpr int64_t kSlackNs = 100000000;  // 100 ms

    static int64_t NowNs() {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    // Whether what was read now can be trusted while the stamp stays the same.
    bool SettledAt(int64_t readNs) const { return readNs - mtimeNs > kSlackNs; }
};

}  // namespace platform
