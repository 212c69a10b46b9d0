// The frame's place in a window or screen of another size, and mouse positions mapped back.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "platform/Letterbox.h"

using platform::Letterbox;

namespace {

TEST(Letterbox, FitsWholeKeepingShapeCentredBetweenBars) {
    struct Case {
        int outW, outH;
        int x, y, w, h;
    } cases[] = {
        {640, 480, 0, 0, 640, 480},      // the frame's own size
        {1024, 768, 0, 0, 1024, 768},    // 4:3, no bars
        {1280, 720, 160, 0, 960, 720},   // wide: bars left and right
        {1920, 1080, 240, 0, 1440, 1080},
        {1280, 1024, 0, 32, 1280, 960},  // 5:4: bars above and below
        {320, 240, 0, 0, 320, 240},      // smaller than the frame
        {641, 480, 0, 0, 640, 480},      // one column to spare: a bar of one, on the right
        {1, 1, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        const Letterbox b = Letterbox::Fit(640, 480, c.outW, c.outH);
        EXPECT_EQ(b.x, c.x) << c.outW << "x" << c.outH;
        EXPECT_EQ(b.y, c.y) << c.outW << "x" << c.outH;
        EXPECT_EQ(b.width, c.w) << c.outW << "x" << c.outH;
        EXPECT_EQ(b.height, c.h) << c.outW << "x" << c.outH;
    }
}

TEST(Letterbox, NoOutputOrNoFrameLeavesPositionsAlone) {
    const Letterbox none = Letterbox::Fit(640, 480, 0, 0);
    EXPECT_EQ(none.width, 0);
    int x = 0, y = 0;
    none.ToFrame(17, 33, x, y);
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, 33);
}

TEST(Letterbox, PositionsMapBackThroughTheSameScale) {
    const Letterbox b = Letterbox::Fit(640, 480, 1280, 720);  // 960 x 720 at x 160
    struct Case {
        int outX, outY, frameX, frameY;
    } cases[] = {
        {160, 0, 0, 0},         // the picture's first pixel
        {161, 1, 1, 1},         // each frame pixel is 1.5 output pixels: a centre at 1.0
        {162, 2, 1, 1},
        {1119, 719, 639, 479},  // its last
        {640, 360, 320, 240},   // the centre
        {0, 100, 0, 67},        // in the left bar: the nearest edge
        {159, 100, 0, 67},
        {1279, 719, 639, 479},  // in the right bar
        {-5, -5, 0, 0},         // outside the window altogether
    };
    for (const Case& c : cases) {
        int x = -1, y = -1;
        b.ToFrame(c.outX, c.outY, x, y);
        EXPECT_EQ(x, c.frameX) << c.outX << "," << c.outY;
        EXPECT_EQ(y, c.frameY) << c.outX << "," << c.outY;
    }
}

TEST(Letterbox, EveryFramePixelRoundTrips) {
    for (const auto& [w, h] : {std::pair{1024, 768}, {1280, 720}, {800, 1000}, {1920, 1080}, {640, 480}}) {
        const Letterbox b = Letterbox::Fit(640, 480, w, h);
        for (int fy = 0; fy < 480; fy += 7) {
            for (int fx = 0; fx < 640; fx += 3) {
                int ox = 0, oy = 0, bx = 0, by = 0;
                b.ToOutput(fx, fy, ox, oy);
                b.ToFrame(ox, oy, bx, by);
                ASSERT_EQ(bx, fx) << w << "x" << h << " at " << fx << "," << fy;
                ASSERT_EQ(by, fy) << w << "x" << h << " at " << fx << "," << fy;
            }
        }
    }
}

// The scaled drawing against one frame pixel looked up per output pixel.
TEST(Letterbox, DrawnPictureMatchesEveryPixelLookedUpAlone) {
    std::mt19937 random(7);
    std::vector<uint32_t> colours(32768);
    for (uint32_t c = 0; c < 32768; ++c) colours[c] = c * 2654435761u;
    for (const auto& [fw, fh, ow, oh] : {std::array{640, 480, 1280, 720}, {640, 480, 1024, 768}, {640, 480, 640, 480},
                                        {64, 48, 333, 250}, {64, 48, 40, 100}, {7, 5, 1, 1}}) {
        const size_t framePitch = size_t(fw + 3) * 2;  // rows with padding
        std::vector<uint16_t> frame(framePitch / 2 * size_t(fh));
        for (uint16_t& p : frame) p = uint16_t(random());  // the top bit is not colour
        const size_t outPitch = size_t(ow + 5) * 4;
        std::vector<uint32_t> out(outPitch / 4 * size_t(oh), 0xDEADBEEF);
        const Letterbox box = Letterbox::Fit(fw, fh, ow, oh);
        platform::DrawLetterboxed(box, frame.data(), framePitch, colours.data(), out.data(), outPitch, ow, oh, true);
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                uint32_t expected = 0;
                if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
                    int fx = 0, fy = 0;
                    box.ToFrame(x, y, fx, fy);
                    expected = colours[frame[size_t(fy) * framePitch / 2 + size_t(fx)] & 0x7FFF];
                }
                ASSERT_EQ(out[size_t(y) * outPitch / 4 + size_t(x)], expected) << fw << "x" << fh << " in " << ow << "x" << oh << " at " << x << "," << y;
            }
            // The padding past each row is not written.
            ASSERT_EQ(out[size_t(y) * outPitch / 4 + size_t(ow)], 0xDEADBEEF);
        }
        // Without bars only the picture is drawn: the top left is left alone where it is a bar.
        std::fill(out.begin(), out.end(), 0xDEADBEEF);
        platform::DrawLetterboxed(box, frame.data(), framePitch, colours.data(), out.data(), outPitch, ow, oh, false);
        EXPECT_EQ(out[0] == 0xDEADBEEF, box.x > 0 || box.y > 0) << ow << "x" << oh;
    }
}

// A 32-bit frame lands where its 15-bit twin does, keeping its own colour without the top byte.
TEST(Letterbox, ThirtyTwoBitFramesScaleAsFifteenBitOnes) {
    std::mt19937 random(11);
    std::vector<uint32_t> colours(32768);
    for (uint32_t c = 0; c < 32768; ++c) colours[c] = c;
    for (const auto& [fw, fh, ow, oh] : {std::array{640, 480, 1280, 720}, {64, 48, 333, 250}, {64, 48, 40, 100}}) {
        std::vector<uint16_t> narrow(size_t(fw) * size_t(fh));
        std::vector<uint32_t> wide(narrow.size());
        for (size_t i = 0; i < narrow.size(); ++i) {
            narrow[i] = uint16_t(random() & 0x7FFF);
            wide[i] = 0xAB000000u | narrow[i];  // the top byte is not colour
        }
        std::vector<uint32_t> fromNarrow(size_t(ow) * size_t(oh), 1), fromWide(fromNarrow.size(), 2);
        const Letterbox box = Letterbox::Fit(fw, fh, ow, oh);
        platform::DrawLetterboxed(box, narrow.data(), size_t(fw) * 2, colours.data(), fromNarrow.data(),
                                  size_t(ow) * 4, ow, oh, true);
        platform::DrawLetterboxed(box, wide.data(), size_t(fw) * 4, fromWide.data(), size_t(ow) * 4, ow, oh, true);
        EXPECT_EQ(fromWide, fromNarrow) << fw << "x" << fh << " in " << ow << "x" << oh;
    }
}

}  // namespace
