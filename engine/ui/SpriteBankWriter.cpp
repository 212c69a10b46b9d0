/*
 * Collects images and sprites in memory, then serialises them into one buffer whose records refer
 * to each other by byte offset from its start. Build works in two passes: the first computes where
 * each record will land, the second emits the records in the same order. A change to a record's
 * size or place must therefore be made in both passes.
 */
#include "engine/ui/SpriteBankWriter.h"

#include <cstring>

#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

// The index is the position in m_images, which only grows, so indices already handed out stay
// valid.
uint32_t CSpriteBankWriter::AddImage(std::vector<uint8_t> cdBlock) {
    m_images.push_back(std::move(cdBlock));
    return uint32_t(m_images.size() - 1);
}

void CSpriteBankWriter::AddSprite(SpriteBankSprite sprite) { m_sprites.push_back(std::move(sprite)); }

// Width and height are signed 16-bit values at bytes 6 and 8 of the block, hence the 10-byte
// minimum.
DibSize CSpriteBankWriter::ImageSize(uint32_t image) const {
    if (image >= m_images.size() || m_images[image].size() < 10) return {};
    const uint8_t* p = m_images[image].data();
    return {int16_t(LoadU16(p + 6)), int16_t(LoadU16(p + 8))};
}

// The images must already be added, because their sizes are read here and not again in Build.
void CSpriteBankWriter::AddSimpleSprite(const std::string& name, const std::vector<uint32_t>& images,
                                        int32_t x, int32_t y, float durationMs) {
    SpriteBankSprite s;
    s.name = name;
    for (uint32_t img : images) {
        const DibSize sz = ImageSize(img);
        SpriteBankFrame f;
        f.durationMs = durationMs;
        // The right and bottom edges are inclusive: x = 5 with a width of 10 gives right = 14.
        f.hit = {x, y, x + sz.width - 1, y + sz.height - 1};
        f.pieces.push_back({{0, 0, sz.width, sz.height}, x, y, img});
        s.frames.push_back(std::move(f));
    }
    AddSprite(std::move(s));
}

std::vector<uint8_t> CSpriteBankWriter::Build() const {
    const uint32_t nImages = uint32_t(m_images.size());
    const uint32_t nSprites = uint32_t(m_sprites.size());
    // Layout: header and tables, sprite entries, frames with their pieces, image entries.
    uint32_t pos = 88 + 4 * (nSprites + nImages);
    std::vector<uint32_t> spriteOff, imageOff;
    std::vector<std::vector<uint32_t>> frameOff(nSprites);
    for (const auto& s : m_sprites) {
        spriteOff.push_back(pos);
        pos += 68 + 4 * uint32_t(s.frames.size());
    }
    for (uint32_t i = 0; i < nSprites; ++i)
        for (const auto& f : m_sprites[i].frames) {
            frameOff[i].push_back(pos);
            pos += 28 + 4 * uint32_t(f.pieces.size()) + 28 * uint32_t(f.pieces.size());
        }
    for (const auto& img : m_images) {
        imageOff.push_back(pos);
        pos += 64 + uint32_t(img.size());
    }

    platform::ByteWriter w;
    for (int i = 0; i < 80; ++i) w.U8(0);
    // The image count precedes the sprite count, yet the sprite offset table comes before the
    // image one.
    w.U32(nImages);
    w.U32(nSprites);
    for (uint32_t o : spriteOff) w.U32(o);
    for (uint32_t o : imageOff) w.U32(o);
    for (const auto& s : m_sprites) {
        char name[64] = {};
        // Copying at most 63 characters into a zeroed array keeps the terminator; longer names are
        // cut.
        std::strncpy(name, s.name.c_str(), 63);
        w.Bytes(name, 64);
        w.I32(int32_t(s.frames.size()));
        for (size_t k = 0; k < s.frames.size(); ++k) w.U32(0);  // patched below
    }
    for (uint32_t i = 0; i < nSprites; ++i) {
        for (size_t k = 0; k < m_sprites[i].frames.size(); ++k) {
            const SpriteBankFrame& f = m_sprites[i].frames[k];
            const uint32_t at = frameOff[i][k];
            w.I32(f.hit.left);
            w.I32(f.hit.top);
            w.I32(f.hit.right);
            w.I32(f.hit.bottom);
            w.F32(f.durationMs);
            w.I32(int32_t(f.pieces.size()));
            w.U32(f.pixelHit);
            // Piece records start after the 28-byte frame header and the table of piece offsets.
            const uint32_t first = at + 28 + 4 * uint32_t(f.pieces.size());
            for (size_t p = 0; p < f.pieces.size(); ++p) w.U32(first + 28 * uint32_t(p));
            for (const auto& p : f.pieces) {
                w.I32(p.source.left);
                w.I32(p.source.top);
                w.I32(p.source.right);
                w.I32(p.source.bottom);
                w.I32(p.x);
                w.I32(p.y);
                // The offset is that of the image entry, so the block itself lies 64 bytes further
                // on. An unknown index is written as 0xFFFFFFFF.
                w.U32(p.image < nImages ? imageOff[p.image] : 0xFFFFFFFFu);
            }
        }
    }
    for (const auto& img : m_images) {
        for (int i = 0; i < 64; ++i) w.U8(0);
        w.Bytes(img.data(), img.size());
    }
    std::vector<uint8_t> out = w.Take();
    // Fills the zero placeholders behind each sprite's 64-byte name and 4-byte frame count, hence
    // the 68.
    for (uint32_t i = 0; i < nSprites; ++i)
        for (size_t k = 0; k < frameOff[i].size(); ++k)
            StoreU32(out.data() + spriteOff[i] + 68 + 4 * k, frameOff[i][k]);
    return out;
}

bool CSpriteBankWriter::Save(const std::string& path) const {
    return platform::WriteWholeFile(path, Build());
}
