/*
 * Loads sprite banks from memory and from files, creates sprites from them by name and checks
 * frame choice, timing, motion, hit tests, drawing and the refusal of damaged data. Sprites stay
 * tied to their bank: after a reload or a failed load, an existing sprite shows what the bank then
 * holds. The display depth is shared by the whole process; Reload compares it with the bank's
 * prepared depth and rereads the file only when they differ. Tests that set the depth therefore
 * put it back to 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/ui/SpriteBank.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "tests/engine/ui/UITestBank.h"
#include "tests/support/TempFolder.h"

using namespace uitest;
using testsupport::TempFolder;

namespace {

struct SpriteBankTest : ::testing::Test {
    // A fatal failure here keeps the test body from running on an empty bank.
    void SetUp() override {
        SetSpriteDisplayDepth(0);
        ASSERT_TRUE(bank.LoadFromMemory(StandardBank()));
    }
    void TearDown() override { SetSpriteDisplayDepth(0); }
    CSpriteBank bank;
};

// The standard bank loaded from its file at a display depth.
struct BankFile {
    // The file must exist and the depth be set before Load. ASSERT cannot be used in a
    // constructor, so the result is kept in loaded for the test to check. dir is declared before
    // bank and so is destroyed after it.
    explicit BankFile(int depth) {
        dir.Put("bank.bin", StandardBank());
        SetSpriteDisplayDepth(depth);
        loaded = bank.Load((dir / "bank.bin").c_str());
    }
    const TempFolder dir;
    CSpriteBank bank;
    int loaded = 0;
};

}  // namespace

TEST_F(SpriteBankTest, FindsSpritesByNameIgnoringCaseFirstMatchWins) {
    // The writer's sprites come back in order.
    CSpriteBankWriter w = StandardWriter();
    ASSERT_EQ(bank.GetSpriteCount(), int(w.SpriteCount()));
    EXPECT_STREQ(bank.GetSpriteName(0), "Button6");
    EXPECT_STREQ(bank.GetSpriteName(5), "dup");
    EXPECT_EQ(bank.GetSpriteName(bank.GetSpriteCount()), nullptr);
    CSprite* a = bank.CreateSprite("bUTTON6");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetFrameCount(), 6);
    EXPECT_EQ(a->GetWidth(), 20);
    EXPECT_EQ(a->GetHeight(), 10);
    // Two entries spelled "Dup" and "dup": the first (one frame) wins.
    CSprite* d = bank.CreateSprite("DUP");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetFrameCount(), 1);
    EXPECT_EQ(bank.CreateSprite("nothing"), nullptr);
    EXPECT_EQ(bank.CreateSprite(nullptr), nullptr);
    // Each call is an independent instance.
    CSprite* b = bank.CreateSprite("Button6");
    b->SetFrame(3);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetFrameIndex(), 0);
}

TEST_F(SpriteBankTest, FrameSelectionWrapsWhenLoopingAndClampsOtherwise) {
    CSprite* s = bank.CreateSprite("Button6");
    // Looping is no modulo: any index past the end goes to frame 0, so 7 gives 0 and not 1, while
    // -1 gives the last frame. Without looping the index is clamped to 0..5.
    struct Case { uint32_t loop; int index; int expected; } cases[] = {
        {1, 6, 0}, {1, 7, 0}, {1, -1, 5}, {1, 3, 3}, {0, 6, 5}, {0, 100, 5}, {0, -1, 0}, {0, 2, 2},
    };
    for (const Case& c : cases) {
        s->m_loop = c.loop;
        s->SetFrame(c.index);
        EXPECT_EQ(s->GetFrameIndex(), c.expected) << "loop " << c.loop << " index " << c.index;
    }
    s->m_loop = 1;
    s->SetFrame(5);
    s->NextFrame();
    EXPECT_EQ(s->GetFrameIndex(), 0);
    s->PrevFrame();
    EXPECT_EQ(s->GetFrameIndex(), 5);
}

// A frame ends only when its time exceeds the duration, and the excess carries over. After 10 +
// 0.5 ms frame 1 starts with 0.5 ms already spent, which is where the 60.5 below comes from.
TEST_F(SpriteBankTest, AnimationStepsByFrameDurations) {
    // Durations 10, 20, 30, 40 ms.
    CSprite* s = bank.CreateSprite("Anim");
    s->Update(10.0f);  // equal to the duration: stays
    EXPECT_EQ(s->GetFrameIndex(), 0);
    s->Update(0.5f);
    EXPECT_EQ(s->GetFrameIndex(), 1);
    s->Update(60.0f);  // 60.5 - 20 - 30 = 10.5 into frame 3
    EXPECT_EQ(s->GetFrameIndex(), 3);
    s->Update(30.0f);  // 40.5 > 40: wraps to frame 0
    EXPECT_EQ(s->GetFrameIndex(), 0);

    CSprite* back = bank.CreateSprite("Anim");
    back->SetSpeed(-1.0f);
    back->Update(5.0f);  // -5 + 40 (frame 3's duration after stepping back)... steps to the last
    EXPECT_EQ(back->GetFrameIndex(), 3);

    CSprite* clamp = bank.CreateSprite("Anim");
    // Without looping the animation stops at whichever end it runs towards, and can be reversed
    // from there.
    clamp->m_loop = 0;
    clamp->Update(1000.0f);
    EXPECT_EQ(clamp->GetFrameIndex(), 3);
    clamp->SetSpeed(-1.0f);
    clamp->Update(1000.0f);
    EXPECT_EQ(clamp->GetFrameIndex(), 0);
}

TEST_F(SpriteBankTest, LongStepsMatchFrameByFrameStepping) {
    // Long steps skip whole cycles; the result must equal stepping one millisecond at a time.
    for (float dt : {99.0f, 100.0f, 101.0f, 250.0f, 1234.5f}) {
        for (uint32_t loop : {1u, 0u}) {
            CSprite* fast = bank.CreateSprite("Anim");
            CSprite* slow = bank.CreateSprite("Anim");
            fast->m_loop = slow->m_loop = loop;
            fast->Update(dt);
            float left = dt;
            while (left > 0) {
                const float step = left >= 1.0f ? 1.0f : left;
                slow->Update(step);
                left -= step;
            }
            EXPECT_EQ(fast->GetFrameIndex(), slow->GetFrameIndex()) << dt << " loop " << loop;
        }
    }
}

TEST_F(SpriteBankTest, DurationsOfZeroBelowZeroOrNaNDoNotStallTheAnimation) {
    CSprite* s = bank.CreateSprite("Zero");
    // At 1e9 neighbouring floats are 64 apart, so taking off 1 ms at a time would leave the value
    // unchanged and never end. The long step must skip whole cycles.
    s->Update(1e9f);
    s->SetSpeed(-1.0f);
    s->Update(1e9f);
    EXPECT_GE(s->GetFrameIndex(), 0);
    EXPECT_LT(s->GetFrameIndex(), 3);
    CSprite* t = bank.CreateSprite("Zero");
    t->Update(1.5f);  // 1 ms stands in for each bad duration
    EXPECT_EQ(t->GetFrameIndex(), 1);
}

TEST_F(SpriteBankTest, MotionFollowsVelocityAndAccelerationAndTheAnimateFlag) {
    CSprite* s = bank.CreateSprite("Anim");
    s->SetVelocity(1.0f, 2.0f);
    s->SetAcceleration(0.5f, 0.0f);
    s->SetSpeed(0.0f);
    s->Update(10.0f);  // position first, with the old velocity
    EXPECT_FLOAT_EQ(s->GetX(), 10.0f);
    EXPECT_FLOAT_EQ(s->GetY(), 20.0f);
    EXPECT_EQ(s->GetFrameIndex(), 0);  // speed 0 freezes the frames only
    // The first update ended with the velocity at 1 + 0.5 * 10 = 6, so this one adds 60 and x
    // becomes 70.
    s->Update(10.0f);
    EXPECT_FLOAT_EQ(s->GetX(), 10.0f + 10.0f * 6.0f);
    s->m_animate = 0;
    s->Update(10.0f);
    EXPECT_FLOAT_EQ(s->GetX(), 70.0f);
}

TEST_F(SpriteBankTest, HitRectangleAndHitTest) {
    CSprite* s = bank.CreateSprite("Hit");  // hit rectangle (0, 0, 5, 5)
    s->SetPosition(10.7f, 20.2f);
    DibRect r;
    ASSERT_TRUE(s->GetHitRect(r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 15);
    EXPECT_EQ(r.bottom, 25);
    EXPECT_TRUE(s->HitTest(15.0f, 25.0f));  // right and bottom edges count
    EXPECT_TRUE(s->HitTest(10.0f, 20.0f));
    // The position is cut to whole pixels but the tested point is not: 15.5 lies beyond the right
    // edge at 15.
    EXPECT_FALSE(s->HitTest(15.5f, 20.0f));
    EXPECT_FALSE(s->HitTest(9.9f, 22.0f));
    DibRect b;
    // Unlike the hit rectangle, the bounds come from the 6-pixel image: 10 + 6 = 16.
    s->GetBounds(b);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.right, 16);

    CSprite* p = bank.CreateSprite("PixelHit");  // opaque columns 0-1 of a 4x4 image at (2, 1)
    EXPECT_FALSE(p->GetHitRect(r));
    // Points are mapped to image pixels: x 3.9 - 2 = 1.9 is column 1, opaque, and 4.0 - 2 is
    // column 2, transparent. y 4.5 is row 3, the last, and 5.0 is already outside.
    EXPECT_TRUE(p->HitTest(2.0f, 1.0f));
    EXPECT_TRUE(p->HitTest(3.9f, 4.5f));
    EXPECT_FALSE(p->HitTest(4.0f, 1.0f));  // transparent
    EXPECT_FALSE(p->HitTest(1.0f, 1.0f));  // outside the image
    EXPECT_FALSE(p->HitTest(2.0f, 5.0f));

    // A sprite without frames can still be created; sizes, drawing, updates and frame changes must
    // all cope with having no current frame.
    CSprite* e = bank.CreateSprite("Empty");
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->HasCurrentFrame());
    EXPECT_FALSE(e->HitTest(0, 0));
    EXPECT_EQ(e->GetWidth(), 0);
    Buffer buf(8, 8, 16);
    EXPECT_EQ(e->Draw(buf.view, 0, 0, false), 0);
    e->Update(100.0f);
    e->SetFrame(3);
    EXPECT_FALSE(e->HasCurrentFrame());
}

TEST_F(SpriteBankTest, DrawingClipsAndDoubles) {
    Buffer buf(64, 32, 15);
    CSprite* s = bank.CreateSprite("Hit");  // 6x6 white
    s->SetPosition(3, 2);
    // The intersection treats rectangles as right-exclusive, the blit as inclusive, so the clip's
    // right column is the last one drawn.
    s->SetClipRect({0, 0, 7, 100});
    EXPECT_EQ(s->Draw(buf.view, 0, 0, false), 1);
    EXPECT_EQ(buf.At(3, 2), 0x7FFFu);
    EXPECT_EQ(buf.At(7, 7), 0x7FFFu);
    EXPECT_EQ(buf.At(8, 2), 0u);
    EXPECT_EQ(buf.At(2, 2), 0u);

    Buffer dbl(64, 32, 15);
    CSprite* d = bank.CreateSprite("Hit");
    d->Draw(dbl.view, 10, 4, true);  // 6x6 drawn as 12x12 from (10, 4)
    EXPECT_EQ(dbl.At(10, 4), 0x7FFFu);
    EXPECT_EQ(dbl.At(21, 15), 0x7FFFu);
    EXPECT_EQ(dbl.At(22, 4), 0u);
    EXPECT_EQ(dbl.At(10, 16), 0u);

    Buffer thin(32, 16, 15);
    CSprite* t = bank.CreateSprite("Thin");  // source rectangle with right == left
    // An empty source rectangle still counts as drawn, yet no pixel may change.
    EXPECT_EQ(t->Draw(thin.view, 0, 0, false), 1);
    for (uint8_t b : thin.pixels) ASSERT_EQ(b, 0);

    s->m_visible = 0;
    EXPECT_EQ(s->Draw(buf.view, 0, 0, false), 0);
}

TEST(SpriteBankFile, ReadsInChunksWithProgressAndFinishingCall) {
    std::vector<uint8_t> data = StandardBank();
    // The size is 1 MiB plus one byte, which leaves a single byte for a last short read.
    data.resize(1048577, 0);  // records are found through offsets, so padding is free
    const TempFolder dir;
    dir.Put("big.bin", data);
    CSpriteBank bank;
    EXPECT_EQ(bank.GetProgress(), -2);
    ASSERT_EQ(bank.Open((dir / "big.bin").c_str()), 1);
    EXPECT_EQ(bank.GetProgress(), 100);
    std::vector<int> seen;
    // Progress is the percentage still to be read, rounded up. The values fit chunks of 524288
    // bytes: 524289 bytes left give 51, one byte left gives 1. At 0 the data is read but not
    // finished; one more call completes the bank and gives -1.
    while (bank.GetProgress() != -1) {
        bank.ReadChunk(0);
        seen.push_back(bank.GetProgress());
    }
    EXPECT_EQ(seen, (std::vector<int>{51, 1, 0, -1}));
    EXPECT_NE(bank.CreateSprite("Anim"), nullptr);

    CSpriteBank missing;
    EXPECT_EQ(missing.Load((dir / "none.bin").c_str()), 0);
    EXPECT_EQ(missing.CreateSprite("Anim"), nullptr);
    EXPECT_EQ(missing.Load(nullptr), 0);
}

TEST(SpriteBankFile, ReloadRereadsOnDepthChangeAndKeepsSprites) {
    BankFile file(16);
    CSpriteBank& bank = file.bank;
    ASSERT_EQ(file.loaded, 1);
    CSprite* s = bank.CreateSprite("Button6");  // frame 0 is red
    s->SetFrame(0);
    const uint8_t* before = bank.GetData();
    // Load prepares the bank for 15 bits although the display is set to 16; Reload then brings it
    // to the display's depth.
    EXPECT_EQ(bank.GetPreparedDepth(), 15);
    bank.Reload();
    EXPECT_EQ(bank.GetPreparedDepth(), 16);
    EXPECT_NE(bank.GetData(), nullptr);
    (void)before;
    Buffer buf(32, 16, 16);
    s->Draw(buf.view, 0, 0, false);
    EXPECT_EQ(buf.At(0, 0), 0xF800u);  // red in 5-6-5, the palette converted once
    // Converting the palette a second time would take 5-6-5 values for 5-5-5 and spoil the
    // colours.
    bank.Reload();                      // same depth: nothing happens
    Buffer again(32, 16, 16);
    s->Draw(again.view, 0, 0, false);
    EXPECT_EQ(again.At(0, 0), 0xF800u);
    SetSpriteDisplayDepth(0);
}

TEST(SpriteBankFile, ReloadKeepsTheOldBufferWhenTheFileNoLongerFits) {
    const TempFolder dir;
    const auto path = dir / "bank.bin";
    dir.Put("bank.bin", StandardBank());
    SetSpriteDisplayDepth(15);
    CSpriteBank bank;
    ASSERT_EQ(bank.Load(path.c_str()), 1);
    CSprite* s = bank.CreateSprite("Hit");
    // The file is replaced by one whose tables are broken; the sprites keep their old data.
    std::vector<uint8_t> broken = StandardBank();
    // Offset 84 holds the sprite count, here far more than the file can contain.
    StoreU32(broken.data() + 84, 0x7FFFFFFF);
    dir.Put("bank.bin", broken);
    SetSpriteDisplayDepth(32);
    bank.Reload();
    // The prepared depth moves on even though the new file was refused, and the kept data is drawn
    // in 32 bits. The mask below leaves out the fourth byte.
    EXPECT_EQ(bank.GetPreparedDepth(), 32);
    Buffer buf(16, 16, 32);
    s->Draw(buf.view, 0, 0, false);
    EXPECT_EQ(buf.At(0, 0) & 0xFFFFFF, 0xF8F8F8u);
    // Removing the file leaves the bank as it is as well.
    std::remove(path.c_str());
    // std::remove bypasses the platform layer, so its cached paths are dropped by hand.
    platform::InvalidatePathCache();
    SetSpriteDisplayDepth(16);
    bank.Reload();
    EXPECT_NE(bank.CreateSprite("Hit"), nullptr);
    SetSpriteDisplayDepth(0);
}

TEST(SpriteBankFile, ReloadTakesTheFrameCountOfTheNewFile) {
    BankFile file(15);
    CSpriteBank& bank = file.bank;
    ASSERT_EQ(file.loaded, 1);
    CSprite* s = bank.CreateSprite("Button6");
    ASSERT_EQ(s->GetFrameCount(), 6);
    s->SetFrame(4);
    // The same bank, but its first sprite now has only two frames.
    std::vector<uint8_t> fewer = StandardBank();
    // Offset 88 holds the first sprite's offset, and the frame count lies 64 bytes into that
    // entry. Reading it from the loaded bank works because both files have the same layout.
    uint32_t entry = 0;
    ASSERT_TRUE(bank.ReadU32(88, entry));
    StoreU32(fewer.data() + entry + 64, 2);
    file.dir.Put("bank.bin", fewer);
    // Without a change of depth, Reload would not look at the new file.
    SetSpriteDisplayDepth(16);
    bank.Reload();
    ASSERT_EQ(bank.GetPreparedDepth(), 16);
    EXPECT_EQ(s->GetFrameCount(), 2);
    EXPECT_EQ(s->GetFrameIndex(), 0);  // frame 4 is gone: looping wraps to the first
    s->SetFrame(3);
    EXPECT_EQ(s->GetFrameIndex(), 0);
    SetSpriteDisplayDepth(0);
}

TEST(SpriteBankFile, SpritesOfABankLoadedAgainFromBadDataStaySafe) {
    CSpriteBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(StandardBank()));
    CSprite* s = bank.CreateSprite("Button6");
    std::vector<uint8_t> bad(40, 0xFF);
    // Unlike a failed Reload, a failed LoadFromMemory does not keep the old data. The sprite
    // pointer stays usable but finds no frames, so its size is 0 and it draws nothing.
    EXPECT_FALSE(bank.LoadFromMemory(bad));
    Buffer buf(8, 8, 16);
    s->SetFrame(2);
    s->Update(500.0f);
    EXPECT_EQ(s->GetWidth(), 0);
    EXPECT_FALSE(s->HitTest(1, 1));
    s->Draw(buf.view, 0, 0, false);
    for (uint8_t b : buf.pixels) ASSERT_EQ(b, 0);
}

// Each case breaks one record of a valid bank; the bank must refuse it without reading outside.
TEST(SpriteBankFile, MalformedBanksFailCleanly) {
    const std::vector<uint8_t> good = StandardBank();
    auto u32At = [&](const std::vector<uint8_t>& d, size_t off) { return LoadU32(d.data() + off); };
    const uint32_t sprites = u32At(good, 84);
    const uint32_t firstSprite = u32At(good, 88);
    const uint32_t firstFrame = u32At(good, firstSprite + 68);
    const uint32_t firstPiece = u32At(good, firstFrame + 28);
    const uint32_t firstImage = u32At(good, 88 + 4 * sprites);
    // The values aim at range checks that overflow. 0x40000000 sprites times 4 bytes wraps to 0 in
    // 32 bits; a piece at 0xFFFFFFF0 plus 28 bytes wraps to 12; 0xFFFFFFFF frames is -1 when
    // signed. Other offsets point at or just before the end, where a record cannot fit.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"sprite count", 84, 0x40000000u},
        {"image count", 80, 0xFFFFFFFFu},
        {"sprite offset", 88, uint32_t(good.size())},
        {"frame count", firstSprite + 64, 0x7FFFFFFFu},
        {"negative frame count", firstSprite + 64, 0xFFFFFFFFu},
        {"frame offset", firstSprite + 68, uint32_t(good.size() - 4)},
        {"piece count", firstFrame + 20, 1000000u},
        {"piece offset", firstFrame + 28, 0xFFFFFFF0u},
        {"piece image", firstPiece + 24, 12345u},
        {"image offset", 88 + 4 * sprites, uint32_t(good.size() - 10)},
        {"image magic", firstImage + 64, 0x4141u},
        {"palette count", firstImage + 64 + 11, 300u | (uint32_t(good[firstImage + 64 + 15]) << 24)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        StoreU32(bad.data() + c.at, c.value);
        CSpriteBank bank;
        EXPECT_FALSE(bank.LoadFromMemory(bad)) << c.what;
        EXPECT_EQ(bank.CreateSprite("Anim"), nullptr) << c.what;
    }
    // The cuts fall before the counts at 80, inside the first offset at 88, in the middle, and one
    // byte short of the end.
    for (size_t cut : {size_t(0), size_t(50), size_t(90), good.size() / 2, good.size() - 1}) {
        std::vector<uint8_t> shortBank(good.begin(), good.begin() + long(cut));
        CSpriteBank bank;
        EXPECT_FALSE(bank.LoadFromMemory(shortBank)) << cut;
    }
}

TEST(SpriteBankFile, RunCodedRowsMustEndInsideTheBlockAndTheWidth) {
    CSpriteBankWriter w;
    std::vector<uint8_t> idx(16, 1), alpha(16, 31);
    alpha[0] = 0;
    std::vector<uint8_t> block = Masked(4, 4, idx, alpha);
    const uint32_t img = w.AddImage(block);
    w.AddSprite({"S", {Frame(img, 4, 4, 10)}});
    const std::vector<uint8_t> good = w.Build();
    {
        CSpriteBank bank;
        // The unchanged bank must load, or the refusals below would prove nothing.
        ASSERT_TRUE(bank.LoadFromMemory(good));
    }
    const uint32_t imageEntry = LoadU32(good.data() + 88 + 4);
    const size_t blk = imageEntry + 64;
    // The row offsets follow a 33-byte header and the palette, two bytes per entry. They count
    // from the start of the image block, not of the bank.
    const size_t pal = 33 + 2 * size_t(int16_t(LoadU16(good.data() + blk + 11)));
    const size_t row0 = LoadU32(good.data() + blk + pal);
    // Row 0's first code: a skip of a huge count, then an end that lies past the data.
    std::vector<uint8_t> wide = good;
    // Code 1 is followed by the count 0x7FFF, which skips 32767 pixels in a row only 4 wide.
    wide[blk + row0] = 1;
    wide[blk + row0 + 1] = 0xFF;
    wide[blk + row0 + 2] = 0x7F;
    CSpriteBank a;
    EXPECT_FALSE(a.LoadFromMemory(wide));
    std::vector<uint8_t> open = good;
    // Row 0 now starts a whole bank's length after the block, beyond the end of the data.
    StoreU32(open.data() + blk + pal, uint32_t(open.size()));
    CSpriteBank b;
    EXPECT_FALSE(b.LoadFromMemory(open));
}
