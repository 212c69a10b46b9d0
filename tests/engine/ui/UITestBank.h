// Small sprite banks and pixel buffers shared by the UI tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/DibWriter.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/SpriteBankWriter.h"

namespace uitest {

// Palette (15-bit): 0 black, 1 white, 2 red, 3 green, 4 blue, 5.. greys.
inline std::vector<uint16_t> Palette() {
    std::vector<uint16_t> p = {0x0000, 0x7FFF, 0x7C00, 0x03E0, 0x001F};
    // Repeats one 5-bit level in all three channels: index 8 gives 0x2108. The palette ends up
    // with 16 entries.
    for (int i = 5; i < 16; ++i) p.push_back(uint16_t((i << 10) | (i << 5) | i));
    return p;
}

// A solid plain image of one palette index.
inline std::vector<uint8_t> Solid(int w, int h, uint8_t index) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> idx(size_t(w) * size_t(h), index);
    // EXPECT_TRUE is used because the fatal ASSERT_TRUE needs a void function; a failed build is
    // reported and out is returned as it stands.
    EXPECT_TRUE(BuildCDBlockFromIndices(w, h, Palette(), 15, idx, {}, false, out));
    return out;
}

// A run-coded image whose pixels with alpha 0 are transparent.
inline std::vector<uint8_t> Masked(int w, int h, const std::vector<uint8_t>& idx,
                                   const std::vector<uint8_t>& alpha5) {
    // Both lists run row by row with one entry per pixel, and alpha goes from 0 to 31.
    std::vector<uint8_t> out;
    EXPECT_TRUE(BuildCDBlockFromIndices(w, h, Palette(), 15, idx, alpha5, false, out));
    return out;
}

inline SpriteBankFrame Frame(uint32_t image, int w, int h, float ms, int x = 0, int y = 0) {
    SpriteBankFrame f;
    f.durationMs = ms;
    // The hit rectangle includes its last pixel, so a 20x10 frame at 0 gets {0, 0, 19, 9}. The
    // offset x, y moves the hit area and the picture together.
    f.hit = {x, y, x + w - 1, y + h - 1};
    f.pieces.push_back({{0, 0, w, h}, x, y, image});
    return f;
}

// The bank most tests share.
inline CSpriteBankWriter StandardWriter() {
    // The writer itself is returned, not the finished bytes, so a test can add its own sprites
    // before calling Build.
    CSpriteBankWriter w;
    const uint32_t red = w.AddImage(Solid(20, 10, 2));
    const uint32_t green = w.AddImage(Solid(20, 10, 3));
    const uint32_t blue = w.AddImage(Solid(20, 10, 4));
    const uint32_t white = w.AddImage(Solid(20, 10, 1));
    const uint32_t grey = w.AddImage(Solid(20, 10, 8));
    const uint32_t dark = w.AddImage(Solid(20, 10, 6));
    // Every frame has its own colour, so a single drawn pixel tells which frame is showing.
    const uint32_t frames6[6] = {red, green, blue, white, grey, dark};

    SpriteBankSprite b6{"Button6", {}};
    for (uint32_t img : frames6) b6.frames.push_back(Frame(img, 20, 10, 100));
    w.AddSprite(b6);
    SpriteBankSprite b3{"Button3", {}};
    for (int i = 0; i < 3; ++i) b3.frames.push_back(Frame(frames6[i], 20, 10, 100));
    w.AddSprite(b3);

    SpriteBankSprite anim{"Anim", {}};
    // Durations of 10, 20, 30 and 40 ms put the frame changes at 10, 30, 60 and 100 ms.
    for (int i = 0; i < 4; ++i) anim.frames.push_back(Frame(frames6[i], 20, 10, float(10 * (i + 1))));
    w.AddSprite(anim);
    // None of the three durations is a positive number: one is zero, one negative and one not a
    // number.
    SpriteBankSprite zero{"Zero", {}};
    zero.frames.push_back(Frame(red, 20, 10, 0.0f));
    zero.frames.push_back(Frame(green, 20, 10, -5.0f));
    zero.frames.push_back(Frame(blue, 20, 10, std::nanf("")));
    w.AddSprite(zero);

    // The two names differ only in case, and the frame counts, one and two, tell which entry a
    // lookup found.
    SpriteBankSprite dup1{"Dup", {Frame(red, 20, 10, 100)}};
    SpriteBankSprite dup2{"dup", {Frame(red, 20, 10, 100), Frame(green, 20, 10, 100)}};
    w.AddSprite(dup1);
    w.AddSprite(dup2);

    const uint32_t small = w.AddImage(Solid(6, 6, 1));
    SpriteBankSprite hit{"Hit", {Frame(small, 6, 6, 100)}};
    hit.frames[0].hit = {0, 0, 5, 5};
    w.AddSprite(hit);

    // Left half opaque, right half transparent; drawn at offset (2, 1).
    std::vector<uint8_t> idx(16, 1), alpha(16, 0);
    // Sets alpha in columns 0 and 1 only; the rest keep 0 and stay transparent.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) alpha[size_t(y * 4 + x)] = 31;
    const uint32_t masked = w.AddImage(Masked(4, 4, idx, alpha));
    SpriteBankFrame pf;
    pf.pixelHit = 1;
    pf.hit = {-1, 0, 0, 0};
    pf.pieces.push_back({{0, 0, 4, 4}, 2, 1, masked});
    w.AddSprite({"PixelHit", {pf}});

    w.AddSprite({"Empty", {}});

    SpriteBankFrame thin = Frame(red, 20, 10, 100);
    thin.pieces[0].source = {5, 0, 5, 10};
    w.AddSprite({"Thin", {thin}});

    // Glyphs: character c is frame c; a space is 4 pixels wide, control characters have no
    // image, everything else is 6 wide; all 8 high.
    const uint32_t glyph = w.AddImage(Solid(6, 8, 1));
    const uint32_t space = w.AddImage(Solid(4, 8, 1));
    SpriteBankSprite glyphs{"Glyphs", {}};
    // Frames are found by character code, so they must be added in order without gaps. Control
    // characters get an empty frame to keep the space at index 32.
    for (int c = 0; c < 128; ++c)
        glyphs.frames.push_back(c < 32     ? SpriteBankFrame{}
                                : c == ' ' ? Frame(space, 4, 8, 100)
                                           : Frame(glyph, 6, 8, 100));
    w.AddSprite(glyphs);

    // Scroll bar parts: a 100-pixel track, a 10-pixel thumb, arrows above and below.
    const uint32_t track = w.AddImage(Solid(10, 100, 6));
    const uint32_t thumb = w.AddImage(Solid(10, 10, 1));
    const uint32_t arrow = w.AddImage(Solid(10, 10, 8));
    w.AddSprite({"Track", {Frame(track, 10, 100, 100)}});
    w.AddSprite({"Thumb", {Frame(thumb, 10, 10, 100)}});
    // The arrows sit 2 pixels clear of the track's rows 0 to 99: Up covers rows -12 to -3 and Down
    // rows 102 to 111.
    w.AddSprite({"Up", {Frame(arrow, 10, 10, 100, 0, -12)}});
    w.AddSprite({"Down", {Frame(arrow, 10, 10, 100, 0, 102)}});
    w.AddSprite({"Highlight", {Frame(white, 20, 10, 100)}});
    return w;
}

inline std::vector<uint8_t> StandardBank() { return StandardWriter().Build(); }

// A pixel buffer with a view onto it.
struct Buffer {
    std::vector<uint8_t> pixels;
    // Points into pixels, so pixels must not be resized after construction, and the view of a
    // copied Buffer would still refer to the original's memory. The tests pass buffers by
    // reference.
    CImageView view;
    Buffer(int w, int h, int depth) {
        // 15-bit pixels take two bytes, but 15 / 8 would give 1; the other depths divide evenly.
        const int bpp = depth == 15 ? 2 : depth / 8;
        // Untouched pixels read as 0, which the drawing tests rely on to see where nothing was
        // drawn.
        pixels.assign(size_t(w) * size_t(h) * size_t(bpp), 0);
        view.bits = pixels.data();
        view.width = w;
        view.height = h;
        view.pitch = w * bpp;
        view.bitsPerPixel = depth;
    }
    uint32_t At(int x, int y) const {
        const int bpp = view.bitsPerPixel == 15 ? 2 : view.bitsPerPixel / 8;
        const uint8_t* p = pixels.data() + size_t(y) * size_t(view.pitch) + size_t(x) * size_t(bpp);
        uint32_t v = 0;
        // Joins the bytes lowest first, so 0xFF followed by 0x7F reads as 0x7FFF.
        for (int i = 0; i < bpp; ++i) v |= uint32_t(p[i]) << (8 * i);
        return v;
    }
};

}  // namespace uitest
