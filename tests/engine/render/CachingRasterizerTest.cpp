/*
 * Checks the cached copies, A and B, of a software rasterizer's picture and depth. The copies
 * exist only after InitDirectDraw, which makes A alone when passed false and B as well when passed
 * true. Frames then travel from the back buffer to A, between A and B with an optional shift, and
 * back to the back buffer. The tests write known values at one end and read them at the other with
 * PixelAt or through the copies' own memory.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/SoftwareRasterizer.h"
#include "platform/Window.h"
#include "tests/support/EngineState.h"

namespace {

// A software rasterizer with a 640 x 480 back buffer: without a window it takes the configured
// size plus one.
class CachingRasterizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        DisplayDescription d;
        d.width = 639;
        d.height = 479;
        ASSERT_TRUE(r.Init(nullptr, d));
        ASSERT_EQ(r.GetBackBufferDesc()->width, 640u);
        ASSERT_EQ(r.GetBackBufferDesc()->height, 480u);
    }
    void TearDown() override { testsupport::ResetEngineState(); }
    CSoftwareRasterizer r;
};

TEST_F(CachingRasterizerTest, CopiesAreAbsentUntilCreated) {
    EXPECT_EQ(r.GetCacheDepthA(), nullptr);
    EXPECT_EQ(r.GetCacheDepthB(), nullptr);
    EXPECT_EQ(r.GetCacheSurfaceA(), nullptr);
    EXPECT_EQ(r.LockCacheSurfaceA(), nullptr);
    EXPECT_FALSE(r.SaveToCacheA());
    EXPECT_FALSE(r.RestoreFromCacheB(0, 0, 0));
    r.ClearCacheA(true, true, 1);  // nothing to clear, nothing breaks

    ASSERT_TRUE(r.InitDirectDraw(false));
    EXPECT_NE(r.GetCacheDepthA(), nullptr);
    EXPECT_NE(r.GetCacheSurfaceA(), nullptr);
    EXPECT_EQ(r.GetCacheSurfaceB(), nullptr);
    EXPECT_EQ(r.GetCacheDepthB(), nullptr);
    // Copying needs both ends, so without a B it reports failure.
    EXPECT_FALSE(r.CopyCacheAToB());
    const CacheInfo* info = r.GetCacheInfo();
    EXPECT_EQ(info->right, 639);
    EXPECT_EQ(info->bottom, 479);
    // Green takes bits 5 to 9, the middle five of a 15-bit pixel, which is why white reads back as
    // 0x7FFF in the later tests.
    EXPECT_EQ(r.GetCacheSurfaceDesc()->greenMask, 0x03E0u);
    // Copies made afresh hold no frame yet, whatever was cached before.
    r.SetCacheValid(true);
    ASSERT_TRUE(r.InitDirectDraw(false));
    EXPECT_FALSE(r.IsCacheValid());
}

TEST_F(CachingRasterizerTest, ClearOfColourFillsEveryByteAndLeavesDepth) {
    ASSERT_TRUE(r.InitDirectDraw(true));
    r.ClearCacheDepthA();
    // One entry is marked so that a clear of the colour alone can be seen to spare the depth.
    r.GetCacheDepthA()[5] = 7;
    r.ClearCacheA(true, false, 0x7F);
    CSurfaceDesc* lock = r.LockCacheSurfaceA();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(r.currentLockedDesc, lock);
    // Height times pitch counts whole rows in bytes, including any padding at their ends.
    const size_t bytes = size_t(lock->height) * lock->pitch;
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(lock->bits[i], 0x7F) << i;
    r.UnlockCacheSurfaceA();
    // The bits pointer is valid only between lock and unlock, so it must not be kept.
    EXPECT_EQ(r.GetCacheSurfaceDesc()->bits, nullptr);
    EXPECT_EQ(r.GetCacheDepthA()[5], 7);
    EXPECT_EQ(r.GetCacheDepthA()[6], 0xFFFF);
    r.ClearCacheA(false, true, 0);
    EXPECT_EQ(r.GetCacheDepthA()[5], 0xFFFF);
}

TEST_F(CachingRasterizerTest, ShiftedCopiesMoveTheOverlap) {
    ASSERT_TRUE(r.InitDirectDraw(true));
    const int w = 640, h = 480;
    uint16_t* b = r.GetCacheDepthB();
    uint16_t* a = r.GetCacheDepthA();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[y * w + x] = uint16_t(y * 7 + x);
    // A is filled with one value first, so entries outside the copied overlap can be recognised.
    std::fill(a, a + w * h, uint16_t(0xFFFF));
    // Indexing by w treats the surface as packed rows of 640 two-byte pixels.
    uint16_t* sb = reinterpret_cast<uint16_t*>(r.GetCacheSurfaceB()->Bits());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sb[y * w + x] = uint16_t(y * 3 + x);

    ASSERT_TRUE(r.CopyCacheBToA(3, -2, 0));
    // 478 rows of 637 entries from row 2, column 0 of B to row 0, column 3 of A.
    EXPECT_EQ(a[0 * w + 3], b[2 * w + 0]);
    // The last copied entry: column 639 - 3 = 636 and row 477 + 2 = 479 of B.
    EXPECT_EQ(a[477 * w + 639], b[479 * w + 636]);
    EXPECT_EQ(a[0 * w + 2], 0xFFFF);
    EXPECT_EQ(a[478 * w + 3], 0xFFFF);
    const uint16_t* sa = reinterpret_cast<uint16_t*>(r.GetCacheSurfaceA()->Bits());
    EXPECT_EQ(sa[0 * w + 3], sb[2 * w + 0]);
    EXPECT_EQ(sa[477 * w + 639], sb[479 * w + 636]);
    EXPECT_EQ(sa[478 * w + 3], 0);

    // Restoring with an inset of 4 leaves the last 4 columns and rows of the back buffer.
    r.Clear(false, true, 0xFFFFFFFF);
    ASSERT_TRUE(r.RestoreFromCacheB(0, 0, 4));
    EXPECT_EQ(r.PixelAt(0, 0), sb[0]);
    EXPECT_EQ(r.PixelAt(635, 475), sb[475 * w + 635]);
    // Column 636 = 640 - 4 and row 476 = 480 - 4 are the first ones left out, so they still show
    // the white of the clear.
    EXPECT_EQ(r.PixelAt(636, 0), 0x7FFF);
    EXPECT_EQ(r.PixelAt(0, 476), 0x7FFF);
}

TEST_F(CachingRasterizerTest, SavedFramesComeBack) {
    ASSERT_TRUE(r.InitDirectDraw(true));
    r.Clear(false, true, 0xFF0000FF);
    ASSERT_TRUE(r.SaveToCacheA());
    ASSERT_TRUE(r.CopyCacheAToB());
    // The back buffer is wiped before each restore, so the blue found afterwards can only come
    // from the copy.
    r.Clear(false, true, 0);
    ASSERT_TRUE(r.RestoreFromCacheA());
    // Full blue, 0xFF in eight bits, becomes the five low bits, 0x001F.
    EXPECT_EQ(r.PixelAt(639, 479), 0x001F);
    r.Clear(false, true, 0);
    ASSERT_TRUE(r.RestoreFromCacheB(0, 0, 0));
    EXPECT_EQ(r.PixelAt(320, 240), 0x001F);
}

}  // namespace
