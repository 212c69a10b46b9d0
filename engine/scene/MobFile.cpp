/*
 * Writes and reads the directory of a texture archive. Build reserves the directory, appends the
 * records, and fills in each entry once its record's extent is known; ReadDirectory checks the
 * entries against the file size without parsing the records.
 */
#include "engine/scene/MobFile.h"

#include <cstdio>

#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"

std::vector<uint8_t> MobFile::Build(const std::vector<CTexture*>& textures) {
    platform::ByteWriter out;
    out.U32(kHeadWord);
    out.U32(uint32_t(textures.size()));
    out.Zeros(textures.size() * kEntryBytes);
    for (size_t i = 0; i < textures.size(); ++i) {
        const size_t offset = out.Size();
        CTexture* texture = textures[i];
        if (texture && !texture->HasPixels() && texture->fileRef.IsSet()) texture->Load(&texture->fileRef, true);
        if (texture) texture->WriteRecord(out, true);
        char name[kEntryNameBytes] = {};
        std::snprintf(name, sizeof name, "Texture%d.map", int(i));
        platform::ByteWriter entry;
        entry.FixedString(name, kEntryNameBytes);
        entry.U32(uint32_t(i));
        entry.U32(uint32_t(offset));
        // The length is whatever WriteRecord appended, so a null texture gets 0.
        entry.U32(uint32_t(out.Size() - offset));
        std::copy(entry.Buffer().begin(), entry.Buffer().end(),
                  out.Buffer().begin() + std::ptrdiff_t(kHeadBytes + i * kEntryBytes));
    }
    return out.Take();
}

bool MobFile::ReadDirectory(const uint8_t* data, size_t size, std::vector<Entry>& entries) {
    entries.clear();
    platform::ByteReader in(data, size);
    const uint32_t head = in.U32();
    const uint32_t count = in.U32();
    // Dividing the remaining bytes keeps a huge count from overflowing a product, and bounds the
    // resize below.
    if (!in.Ok() || head != kHeadWord || count > in.Remaining() / kEntryBytes) return false;
    entries.resize(count);
    for (Entry& e : entries) {
        e.name = in.FixedString(kEntryNameBytes);
        e.index = in.U32();
        e.offset = in.U32();
        e.length = in.U32();
        // The offset is tested first so the subtraction cannot wrap: with size 100, offset 90 and
        // length 20, 20 > 10 is refused.
        if (e.offset > size || e.length > size - e.offset) {
            entries.clear();
            return false;
        }
    }
    return in.Ok();
}
