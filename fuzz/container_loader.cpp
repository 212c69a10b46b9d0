// Container files of any bytes through the file loader: whole file and entries 0..3. The input goes
// into one small temporary file, rewritten in place each run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/FileLoader.h"
#include "platform/DebugOutput.h"

namespace {

const std::string& ScratchFile() {
    // Never destroyed, so the exit handler can still name it.
    static const std::string* path = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        auto* p = new std::string(std::string(dir) + "/quarby-fuzz-container-" + std::to_string(getpid()) + ".mob");
        platform::SetDebugOutputSink([](const char*) {});  // the loader's reports are expected here
        std::atexit([] { unlink(ScratchFile().c_str()); });
        return p;
    }();
    return *path;
}

bool Store(const uint8_t* data, size_t size) {
    int fd = open(ScratchFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Store(data, size)) return 0;
    CFileLoader whole(ScratchFile(), -1);
    uint32_t got = 0;
    auto buffer = whole.Load(&got);
    if (!buffer || got != size || buffer[got] != 0 || (size && std::memcmp(buffer.get(), data, size) != 0))
        std::abort();

    for (int32_t index = 0; index < 4; ++index) {
        CFileLoader entry(ScratchFile(), index);
        entry.GetEntryOffset();
        uint32_t n = 0;
        auto bytes = entry.Load(&n);
        if (bytes && (n > size || bytes[n] != 0)) std::abort();
    }
    return 0;
}
