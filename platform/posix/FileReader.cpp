#include "platform/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/FileSystem.h"

namespace platform {

FileReader::~FileReader() { Close(); }

bool FileReader::Open(std::string_view path) {
    Close();
    const std::string p = ResolvePath(path);
    if (p.empty()) return false;
    // Non-blocking, so that a pipe under the name cannot hold the open; only regular files stay.
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_size = uint64_t(st.st_size);
    return true;
}

void FileReader::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool FileReader::ReadAt(uint64_t offset, void* out, size_t n) const {
    if (m_fd < 0 || offset > m_size || n > m_size - offset) return false;
    auto* to = static_cast<uint8_t*>(out);
    while (n) {
        ssize_t got = pread(m_fd, to, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        // Nothing where the file had bytes: it has shrunk.
        if (got <= 0) return false;
        to += got;
        offset += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

}  // namespace platform
