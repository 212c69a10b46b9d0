// A file read at given offsets, by any number of threads at once. Its size is the one it had when
// it was opened: when the file shrinks or is rewritten under it, a read of bytes it no longer has
// fails instead of faulting the way a mapping of it would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // An existing regular file (paths resolved as every file call resolves them); false for
    // anything else, a pipe or a device included, which are never waited on.
    bool Open(std::string_view path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Size() const { return m_size; }

    // Exactly n bytes from offset into out; false when any of them lies beyond the size or did
    // not arrive.
    bool ReadAt(uint64_t offset, void* out, size_t n) const;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

}  // namespace platform
