// A reference to a whole file or to one entry of a container file, and the loader for it.
// A container starts with an 8-byte header followed by 76-byte directory entries; entry i's data
// offset and size are the u32 values at 68 and 72 within its entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CFileLoader {
public:
    static constexpr int32_t kWholeFile = -1;  // -2 also names the whole file

    CFileLoader() = default;
    CFileLoader(std::string_view fileName, int32_t entryIndex) { SetFile(fileName, entryIndex); }

    void SetFile(std::string_view fileName, int32_t entryIndex);

    // The data offset of the entry from the start of the file; 0 for the whole file, for a file
    // that cannot be opened and for one too short to hold the entry.
    uint32_t GetEntryOffset() const;

    // The whole file or the entry's bytes in a new buffer with a 0 after them (so text comes back
    // NUL-terminated); size receives the byte count without that 0. Null when the file cannot be
    // opened or the entry does not lie within it.
    std::unique_ptr<uint8_t[]> Load(uint32_t* size = nullptr) const;

    const std::string& GetFileName() const { return m_fileName; }
    int32_t GetEntryIndex() const { return m_entryIndex; }
    bool IsSet() const { return m_set; }
    bool IsWholeFile() const { return m_entryIndex == -1 || m_entryIndex == -2; }

private:
    std::string m_fileName;
    int32_t m_entryIndex = kWholeFile;
    bool m_set = false;
};
