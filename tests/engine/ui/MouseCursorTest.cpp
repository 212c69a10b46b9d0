#include <gtest/gtest.h>

#include "engine/ui/MouseCursor.h"
#include "tests/engine/ui/UITestBank.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::RecordingRasterizer;

struct CursorTest : ::testing::Test {
    void TearDown() override { SetSpriteDisplayDepth(0); }
    // A cursor bank with a w x h white arrow.
    std::string CursorBank(int w, int h) {
        CSpriteBankWriter wr;
        const uint32_t img = wr.AddImage(uitest::Solid(w, h, 1));
        wr.AddSimpleSprite("mousecursor", {img}, 0, 0);
        const std::string path = folder / "mousecursor.bin";
        EXPECT_TRUE(wr.Save(path));
        return path;
    }
    testsupport::TempFolder folder;
    int px = 10, py = 10;
    void Attach(CMouseCursor& c) {
        c.SetPointerSource([this](int& x, int& y) {
            x = px;
            y = py;
            return true;
        });
    }
};

}  // namespace

TEST_F(CursorTest, RectangleIsEvenInBothDirections) {
    struct Case { int w, h, ew, eh; } cases[] = {{13, 20, 14, 22}, {14, 20, 16, 22}, {1, 1, 2, 2}};
    for (const Case& c : cases) {
        CMouseCursor cursor(CursorBank(c.w, c.h).c_str());
        Attach(cursor);
        RecordingRasterizer r(64, 48, 15);
        cursor.Draw(&r, true);
        int32_t l, t, rr, b;
        cursor.GetRect(l, t, rr, b);
        EXPECT_EQ(rr - l + 1, c.ew) << c.w;
        EXPECT_EQ(b - t + 1, c.eh) << c.h;
        EXPECT_EQ(r.locks, 1);
        EXPECT_EQ(r.unlocks, 1);
    }
}

TEST_F(CursorTest, SavesComposesAndRestoresTheCoveredPixels) {
    CMouseCursor cursor(CursorBank(4, 4).c_str());
    Attach(cursor);
    RecordingRasterizer r(64, 48, 15);
    // A background pattern.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) StoreU16(r.pixels.data() + y * 128 + x * 2, uint16_t(x + 64 * y));
    const std::vector<uint8_t> background = r.pixels;
    cursor.Draw(&r, true);
    EXPECT_EQ(r.Pixel(10, 10), 0x7FFFu);
    EXPECT_EQ(r.Pixel(13, 13), 0x7FFFu);
    EXPECT_EQ(r.Pixel(14, 10), uint32_t(14 + 640));  // the even padding keeps the background
    EXPECT_TRUE(cursor.ArePixelsSaved());
    // Moving without a new frame: the old place gets its pixels back.
    px = 30;
    py = 20;
    cursor.Draw(&r, true);
    EXPECT_EQ(r.Pixel(10, 10), uint32_t(10 + 640));
    EXPECT_EQ(r.Pixel(30, 20), 0x7FFFu);
    // After a new frame the saved pixels are stale and must not be put back.
    r.pixels = background;
    cursor.ForgetSavedPixels();
    px = 0;
    py = 0;
    StoreU16(r.pixels.data() + 20 * 128 + 30 * 2, 0x1234);
    cursor.Draw(&r, true);
    EXPECT_EQ(r.Pixel(30, 20), 0x1234u);
    // A cursor at the edge is clipped to the buffer.
    px = 62;
    py = 46;
    cursor.Draw(&r, true);
    EXPECT_EQ(r.Pixel(63, 47), 0x7FFFu);
    // Unforced draws need direct drawing, which is off.
    const std::vector<uint8_t> before = r.pixels;
    px = 5;
    cursor.Draw(&r, false);
    EXPECT_EQ(r.pixels, before);
}

TEST_F(CursorTest, DepthChangeRecreatesSurfacesAndReloadsTheBank) {
    CMouseCursor cursor(CursorBank(4, 4).c_str());
    Attach(cursor);
    RecordingRasterizer r(64, 48, 15);
    cursor.Draw(&r, true);
    EXPECT_TRUE(cursor.HasSurfaces());
    r.SetDepth(32);
    SetSpriteDisplayDepth(32);
    cursor.Draw(&r, true);
    EXPECT_EQ(cursor.GetBank()->GetPreparedDepth(), 32);
    EXPECT_EQ(r.Pixel(10, 10) & 0xFFFFFF, 0xF8F8F8u);  // white from a 15-bit palette
    EXPECT_EQ(r.Pixel(14, 10), 0u);

    CMouseCursor missing("no/such/bank.bin");
    EXPECT_EQ(missing.GetSprite(), nullptr);
    missing.Draw(&r, true);  // locks and unlocks, draws nothing
    missing.Draw(nullptr, true);
}
