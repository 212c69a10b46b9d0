#include "engine/core/FileLoader.h"

#include <limits>
#include <new>

#include "engine/core/DebugPrintf.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

constexpr int64_t kHeaderSize = 8;
constexpr int64_t kEntrySize = 76;
constexpr int64_t kEntryOffsetField = 68;

// Bytes up to the end of entry i: the header and entries 0 to i.
int64_t PrefixSize(int32_t index) { return kHeaderSize + kEntrySize * (int64_t(index) + 1); }

// The byte count as the original's 32-bit arithmetic printed it.
int AsPrinted(int64_t v) { return int(int32_t(uint32_t(uint64_t(v)))); }

// Reads the offset and size fields of entry i; false when the file is too short for them. The
// file is left positioned right after the entry.
bool ReadEntryFields(platform::File& f, int32_t index, uint32_t& offset, uint32_t& size) {
    if (index < 0) return false;
    int64_t prefix = PrefixSize(index);
    if (f.Size() < prefix) return false;
    uint8_t fields[8];
    if (!f.Seek(uint64_t(prefix - kEntrySize + kEntryOffsetField)) || f.Read(fields, 8) != 8)
        return false;
    platform::ByteReader r(fields, sizeof fields);
    offset = r.U32();
    size = r.U32();
    return r.Ok();
}

std::unique_ptr<uint8_t[]> ReadBlock(platform::File& f, uint64_t count, uint32_t* sizeOut) {
    if (count >= std::numeric_limits<uint32_t>::max()) return nullptr;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(count) + 1]);
    if (!buffer) return nullptr;
    if (count > 0 && f.Read(buffer.get(), size_t(count)) != int64_t(count)) return nullptr;
    buffer[size_t(count)] = 0;
    if (sizeOut) *sizeOut = uint32_t(count);
    return buffer;
}

}  // namespace

void CFileLoader::SetFile(std::string_view fileName, int32_t entryIndex) {
    m_fileName = std::string(fileName);
    m_entryIndex = entryIndex;
    m_set = true;
}

uint32_t CFileLoader::GetEntryOffset() const {
    if (IsWholeFile()) return 0;
    platform::File f;
    if (!f.OpenRead(m_fileName)) {
        ReportMissingFile(m_fileName);
        return 0;
    }
    uint32_t offset = 0, size = 0;
    if (!ReadEntryFields(f, m_entryIndex, offset, size)) return 0;
    return offset;
}

std::unique_ptr<uint8_t[]> CFileLoader::Load(uint32_t* size) const {
    platform::File f;
    if (!f.OpenRead(m_fileName)) {
        ReportMissingFile(m_fileName);
        return nullptr;
    }
    const int64_t fileSize = f.Size();
    if (fileSize < 0) return nullptr;
    if (IsWholeFile()) return ReadBlock(f, uint64_t(fileSize), size);

    uint32_t offset = 0, entrySize = 0;
    if (!ReadEntryFields(f, m_entryIndex, offset, entrySize)) {
        DebugPrintf("Bad File Get Size! %s, %d\n", m_fileName.c_str(), AsPrinted(PrefixSize(m_entryIndex)));
        return nullptr;
    }
    // An offset of 0 reads on from the end of the entry. The original seek took a signed 32-bit
    // distance, so offsets from 2 GB on could not be reached.
    uint64_t position = uint64_t(PrefixSize(m_entryIndex));
    if (offset != 0) {
        if (offset > uint32_t(std::numeric_limits<int32_t>::max()) || !f.Seek(offset)) {
            DebugPrintf("Bad Seek Position! %s, %d\n", m_fileName.c_str(), AsPrinted(offset));
            return nullptr;
        }
        position = offset;
    }
    // The entry must lie within the file; checked before anything is allocated.
    if (position > uint64_t(fileSize) || entrySize > uint64_t(fileSize) - position) return nullptr;
    return ReadBlock(f, entrySize, size);
}
