// The "_materials.mob" texture archive beside a mesh: u32 1, u32 count, one 76-byte directory
// entry per texture index (name, index, offset, length), then the texture records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTexture;

class MobFile {
public:
    static constexpr uint32_t kHeadWord = 1;
    static constexpr size_t kHeadBytes = 8;
    static constexpr size_t kEntryBytes = 76;
    static constexpr size_t kEntryNameBytes = 64;

    struct Entry {
        std::string name;
        uint32_t index = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    // The archive of the textures in index order, records JPEG-packed; a missing texture (or one
    // whose record cannot be made) gets length 0 at the offset where the next record starts.
    static std::vector<uint8_t> Build(const std::vector<CTexture*>& textures);
    // The directory; false when the head or an entry does not fit, or a record runs past the file.
    static bool ReadDirectory(const uint8_t* data, size_t size, std::vector<Entry>& entries);
};
