/*
 * Reads byte ranges from a regular file, whose size is taken once in Open and bounds each ReadAt.
 * Reads carry their own offset through pread, so they neither use nor move a shared file position.
 */
#include "platform/FileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/RegularFile.h"

namespace platform {

FileReader::~FileReader() { Close(); }

bool FileReader::Open(std::string_view path) {
    Close();
    struct stat st {};
    const int fd = OpenRegularFileForReading(path, st);
    if (fd < 0) return false;
    if (st.st_size < 0) {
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
    // Testing the offset first keeps m_size - offset from wrapping, and subtracting avoids an
    // overflow in offset + n.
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
