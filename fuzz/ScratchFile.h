// One small temporary file per fuzz process, rewritten in place each run and removed at exit.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/DebugOutput.h"

namespace fuzzsupport {

// The path of the process's scratch file: "<dir>/quarby-fuzz-<stem>-<pid><suffix>". The readers'
// reports are expected here and go nowhere.
inline const std::string& ScratchFile(const char* stem, const char* suffix) {
    // Never destroyed, so the exit handler can still name it.
    static const std::string* path = [&] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        auto* p = new std::string(std::string(dir) + "/quarby-fuzz-" + stem + "-" + std::to_string(getpid()) + suffix);
        platform::SetDebugOutputSink([](const char*) {});
        std::atexit([] { unlink(path->c_str()); });
        return p;
    }();
    return *path;
}

inline bool Store(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, 0) == 0;
    for (size_t done = 0; ok && done < size;) {
        ssize_t w = pwrite(fd, data + done, size - done, off_t(done));
        ok = w > 0;
        if (ok) done += size_t(w);
    }
    close(fd);
    return ok;
}

}  // namespace fuzzsupport
