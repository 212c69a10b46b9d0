// Writes sprite banks: the header with its two offset tables, sprite entries, frame records,
// pieces and image entries holding "CD" blocks. The data generator and tests build banks with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/Dib.h"

struct SpriteBankPiece {
    DibRect source;      // in the image's coordinates, inclusive
    int32_t x = 0, y = 0;  // where the image's origin lies relative to the sprite
    uint32_t image = 0;  // index returned by AddImage
};

struct SpriteBankFrame {
    DibRect hit{-1, 0, 0, 0};  // left -1: no hit rectangle
    float durationMs = 100.0f;
    uint32_t pixelHit = 0;
    std::vector<SpriteBankPiece> pieces;
};

struct SpriteBankSprite {
    std::string name;  // at most 63 characters
    std::vector<SpriteBankFrame> frames;
};

class CSpriteBankWriter {
public:
    // Takes a whole "CD" block; returns its index for pieces.
    uint32_t AddImage(std::vector<uint8_t> cdBlock);
    void AddSprite(SpriteBankSprite sprite);
    // A sprite of one frame per image, each shown whole at (x, y), the hit rectangle covering it.
    void AddSimpleSprite(const std::string& name, const std::vector<uint32_t>& images, int32_t x,
                         int32_t y, float durationMs = 100.0f);
    // Width and height of an added image (0, 0 when unknown).
    DibSize ImageSize(uint32_t image) const;

    std::vector<uint8_t> Build() const;
    bool Save(const std::string& path) const;

    size_t SpriteCount() const { return m_sprites.size(); }

private:
    std::vector<std::vector<uint8_t>> m_images;
    std::vector<SpriteBankSprite> m_sprites;
};
