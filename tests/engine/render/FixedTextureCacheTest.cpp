// The texture cache and the cached textures on the recording device: slot tables, format
// scoring, level choice, settling and promotion, procedural slots, and the system copies.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/D3DRasterizer.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "tests/support/RecordingDevice.h"

namespace gfx = platform::gfx;
using testsupport::RecordingAdapter;
using testsupport::RecordingDevice;

namespace {

std::unique_ptr<CTexture> MakeTexture(uint32_t w, uint32_t h, uint32_t argb = 0xFF406080,
                                      uint32_t request = PixelRequest::Standardise) {
    std::vector<uint32_t> pixels(size_t(w) * h, argb);
    auto t = std::make_unique<CTexture>();
    t->CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 4, w, h, 0xFF0000, 0xFF00, 0xFF,
                        0xFF000000, request, "t", true);
    return t;
}

class FixedTextureCacheTest : public testing::Test {
protected:
    // Sets up a fresh device and an empty cache with no tables. The old cache is dropped first,
    // because it was working on the device that the assignment to owned destroys.
    void Make(uint32_t availableMemory, bool withDxt3) {
        cache.reset();
        adapter.availableTextureMem = availableMemory;
        // The format is taken off the adapter's list for the rest of the test. A later call with
        // withDxt3 true does not put it back, so such a test must fill the list itself.
        if (!withDxt3) adapter.textureFormats.erase(gfx::Format::DXT3);
        gfx::PresentParameters p;
        p.backBufferWidth = 640, p.backBufferHeight = 480, p.backBufferFormat = gfx::Format::X8R8G8B8;
        p.depthStencilFormat = gfx::Format::D24S8;
        gfx::Result r;
        owned = adapter.CreateDevice(0, 1, nullptr, true, p, r);
        device = adapter.lastDevice;
        cache = std::make_unique<CFixedTextureCache>();
    }
    // Configures small counts and then the larger ones of a level. The nine entries stand for the
    // sides 1, 2, 4 and so on to 256, so index n means side 2^n. The tables are built at first
    // use, from the second set of numbers.
    void LevelStart() {
        cache->Init(&adapter, device, 120, 400, {16, 16, 16, 16, 20, 32, 20, 16, 16}, std::vector<uint32_t>(9, 2),
                    {128}, false);
        cache->Reconfigure(600, 1500, {0, 80, 140, 150, 250, 250, 150, 80, 40}, std::vector<uint32_t>(9, 0), {});
    }
    std::vector<size_t> SlotCounts() {
        std::vector<size_t> out;
        for (const auto& level : cache->StandardLevels()) out.push_back(level.size());
        return out;
    }

    void TearDown() override { cache.reset(); }

    RecordingAdapter adapter;
    std::unique_ptr<gfx::Device> owned;
    RecordingDevice* device = nullptr;
    std::unique_ptr<CFixedTextureCache> cache;
};

TEST_F(FixedTextureCacheTest, StandardSlotsFromSixteenAndSixtyFourMegabytes) {
    Make(16777216, false);
    LevelStart();
    cache->GetCubeTarget(0);  // builds the tables
    // The counts are the requested ones times a common factor, rounded down. Here it is about
    // 0.644: 140 gives 90, 250 gives 161 and 40 gives 25. With the larger memory below it is about
    // 1.416, and 250 gives 354.
    EXPECT_EQ(SlotCounts(), (std::vector<size_t>{0, 0, 90, 96, 161, 161, 96, 51, 25}));

    Make(67108864, false);
    LevelStart();
    cache->GetCubeTarget(0);
    EXPECT_EQ(SlotCounts(), (std::vector<size_t>{0, 0, 198, 212, 354, 354, 212, 113, 56}));
    const auto& side4 = cache->StandardLevels()[2];
    EXPECT_EQ(side4[0]->texture->LevelCount(), 1u);
    // Chains stop at side 4: 256, 128, 64, 32, 16, 8 and 4 make seven levels, and a slot of side 4
    // has just one.
    EXPECT_EQ(cache->StandardLevels()[8][0]->texture->LevelCount(), 7u);
    EXPECT_FLOAT_EQ(side4[0]->inverseSide, 0.25f);
}

TEST_F(FixedTextureCacheTest, SidesOneAndTwoNeverGetSlotsAndShortMemoryCutsAllLevels) {
    Make(67108864, false);
    cache->Init(&adapter, device, 10, 400, {500, 500, 16, 16, 20, 32, 20, 16, 16}, {5, 5, 0, 0, 0, 0, 0, 3, 0}, {},
                false);
    // Memory runs out after 30 slot textures: every level loses alike.
    device->allowTexture = [this](uint32_t, uint32_t, gfx::Pool pool) {
        // Other pools are not limited, so system copies still succeed. The limit of 33 is the 30
        // standard slots plus the three procedural ones of side 128 expected below.
        return pool != gfx::Pool::Default || device->texturesCreated < 33;
    };
    cache->GetCubeTarget(0);
    const std::vector<size_t> counts = SlotCounts();
    EXPECT_EQ(counts[0] + counts[1], 0u);
    // Seven levels share what was created, and each must keep at least 3. Filling one level
    // completely before the next would leave the last ones empty, and their textures could not be
    // placed at their own size.
    for (size_t l = 2; l < counts.size(); ++l) EXPECT_GE(counts[l], 3u) << l;
    EXPECT_EQ(cache->ProceduralLevels()[0].size(), 0u);
    EXPECT_EQ(cache->ProceduralLevels()[7].size(), 3u);
}

TEST_F(FixedTextureCacheTest, CandidatesAndScores) {
    Make(16777216, true);
    cache->Init(&adapter, device, 120, 400, std::vector<float>(9, 16), std::vector<uint32_t>(9, 2), {}, false);
    EXPECT_EQ(cache->CandidateFormats(),
              (std::vector<uint32_t>{gfx::Format::DXT3, gfx::Format::A8R8G8B8, gfx::Format::A1R5G5B5,
                                     gfx::Format::A4R4G4B4, gfx::Format::X8R8G8B8, gfx::Format::R5G6B5,
                                     gfx::Format::X1R5G5B5}));
    cache->Init(&adapter, device, 120, 400, std::vector<float>(9, 16), std::vector<uint32_t>(9, 2), {}, true);
    // The last argument of Init narrows the choice from seven formats to four.
    EXPECT_EQ(cache->CandidateFormats().size(), 4u);

    auto opaque = MakeTexture(16, 16, 0xFF406080), translucent = MakeTexture(16, 16, 0x80406080);
    opaque->flags |= TextureFlags::Colour;
    translucent->flags |= TextureFlags::Colour;
    // The highest score decides the format. An opaque texture rates X8R8G8B8 at 150 over A8R8G8B8
    // at 130, while a translucent one turns this round with 130 against 190. A8R3G3B2 ties at 190
    // but is not among the candidates above. DXT3 beats them all when it is offered.
    struct Row {
        uint32_t format;
        int opaque, translucent;
    } rows[] = {{gfx::Format::X8R8G8B8, 150, 130}, {gfx::Format::R8G8B8, 150, 130},
                {gfx::Format::R5G6B5, 136, 116},   {gfx::Format::X1R5G5B5, 135, 115},
                {gfx::Format::X4R4G4B4, 132, 112}, {gfx::Format::A8R8G8B8, 130, 190},
                {gfx::Format::A1R5G5B5, 115, 169}, {gfx::Format::A4R4G4B4, 112, 178},
                {gfx::Format::A8R3G3B2, 108, 190}, {gfx::Format::DXT3, 1000, 1000}};
    for (const Row& r : rows) {
        EXPECT_EQ(cache->ScoreFormat(opaque.get(), r.format), r.opaque) << r.format;
        EXPECT_EQ(cache->ScoreFormat(translucent.get(), r.format), r.translucent) << r.format;
    }
    // Without a chain DXT3 scores nothing; a colourless texture by its alpha bits.
    auto single = MakeTexture(16, 16, 0xFF406080, PixelRequest::MakeSquare);
    EXPECT_EQ(cache->ScoreFormat(single.get(), gfx::Format::DXT3), 0);
    single->flags &= ~TextureFlags::Colour;
    EXPECT_EQ(cache->ScoreFormat(single.get(), gfx::Format::X8R8G8B8), 92);
}

TEST_F(FixedTextureCacheTest, CachedCopiesAreSquareSizedToTheTableAndFilled) {
    Make(67108864, false);
    LevelStart();
    // A request of 0 leaves the texture at 64 x 32. The cache takes square textures, so it returns
    // null and leaves no half-made entry on the bitmap.
    auto wide = MakeTexture(64, 32, 0xFF406080, 0);
    EXPECT_EQ(cache->CreateCachedTexture(wide.get()), nullptr);
    EXPECT_EQ(wide->bitmap->deviceTexture, nullptr);

    // 512 with ten levels in nine standard levels: a 256 copy with 7 levels from the bitmap's level 1.
    std::vector<uint32_t> pixels(512 * 512, 0xFF000000);
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 512; ++x) pixels[y * 512 + x] = 0xFF000000 | (x < 256 ? 0xFF0000 : 0xFF);
    CTexture big;
    big.CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 4, 512, 512, 0xFF0000, 0xFF00, 0xFF,
                         0xFF000000, PixelRequest::Standardise, "big", true);
    big.bitmap->flags |= BitmapFlags::KeepPixels;
    CCachedTexture* ct = cache->CreateCachedTexture(&big);
    ASSERT_TRUE(ct);
    EXPECT_EQ(ct->size, 256u);
    // The cached texture counts nine levels, 256 down to 1, while its system copy holds the seven
    // down to side 4. Reads beyond the seventh must be held to the last one that exists.
    EXPECT_EQ(ct->levelCount, 9u);
    ASSERT_TRUE(ct->systemTexture);
    EXPECT_EQ(ct->systemTexture->LevelCount(), 7u);
    CColor c;
    ct->GetTexelColor(c, 0.1f, 0.5f, 0);
    EXPECT_EQ(c.ToArgb(), 0xFFFF0000u);
    ct->GetTexelColor(c, 0.9f, 0.5f, 8);  // level 8 of 9 reads level 6
    EXPECT_EQ(c.ToArgb(), 0xFF0000FFu);
    // The size is capped at 10000, and a smaller value does not lower it, so the field keeps the
    // largest size noted so far.
    ct->NoteScreenSize(20000.0f);
    EXPECT_EQ(ct->screenSize, 10000.0f);
    ct->NoteScreenSize(5.0f);
    EXPECT_EQ(ct->screenSize, 10000.0f);
}

TEST_F(FixedTextureCacheTest, OpaqueTexturesGetTheAlphaBitAndDxt3KeepsTheColours) {
    Make(67108864, false);
    adapter.textureFormats = {gfx::Format::A1R5G5B5};
    LevelStart();
    auto t = MakeTexture(8, 8, 0xFFFF0000);
    t->bitmap->flags |= BitmapFlags::KeepPixels;
    // With the alpha flags cleared the texture is opaque, but the one format on offer has an alpha
    // bit. The copy has to set that bit itself, or the texture would vanish under an alpha test.
    t->flags &= ~TextureFlags::AnyAlpha;
    CCachedTexture* ct = cache->CreateCachedTexture(t.get());
    ASSERT_TRUE(ct && ct->systemTexture);
    EXPECT_EQ(ct->format, gfx::Format::A1R5G5B5);
    auto* level = static_cast<testsupport::MemorySurface*>(ct->surfaces[0].get());
    uint16_t first;
    std::memcpy(&first, level->bytes.data(), 2);
    // In 1-5-5-5 bits this is alpha 1, red 31, green 0 and blue 0. Without the alpha bit it would
    // read 0x7C00.
    EXPECT_EQ(first, 0xFC00u);

    adapter.textureFormats = {gfx::Format::DXT3, gfx::Format::A8R8G8B8};
    Make(67108864, true);
    LevelStart();
    auto d = MakeTexture(16, 16, 0x80FF0000);
    d->bitmap->flags |= BitmapFlags::KeepPixels;
    CCachedTexture* dx = cache->CreateCachedTexture(d.get());
    ASSERT_TRUE(dx);
    EXPECT_EQ(dx->format, gfx::Format::DXT3);
    CColor c;
    dx->GetTexelColor(c, 0.3f, 0.3f, 0);
    EXPECT_EQ(c.red, 0xF8);  // 565 red, top-bit aligned
    EXPECT_EQ(c.green, 0);
    // DXT3 stores alpha in four bits, so 0x80 is kept as 8. It is read back into the top bits with
    // zeros below, not repeated to 0x88.
    EXPECT_EQ(c.alpha, 0x80);
}

class BoundCacheTest : public FixedTextureCacheTest {
protected:
    void SetUp() override {
        Make(67108864, false);
        LevelStart();
    }
};

TEST_F(BoundCacheTest, LevelChoiceFollowsTheScreenSize) {
    auto t = MakeTexture(256, 256);
    CCachedTexture* ct = cache->CreateCachedTexture(t.get());
    ASSERT_TRUE(ct);
    ct->priorityScreenSize = 300.0f;
    // 300 is more than the largest side, so the choice stops at level 8, side 256. For 40 it is
    // level 6, side 64, the smallest side that is not below the size.
    EXPECT_EQ(cache->ChooseLevel(ct), 8);
    ct->priorityScreenSize = 40.0f;
    EXPECT_EQ(cache->ChooseLevel(ct), 6);
}

TEST_F(BoundCacheTest, BindPlacesSettlesOncePerStampAndPromotes) {
    auto t = MakeTexture(256, 256);
    cache->BeginFrame(0);
    gfx::TexturePtr first = cache->BindTexture(t.get());
    ASSERT_TRUE(first);
    auto* ct = static_cast<CCachedTexture*>(t->bitmap->deviceTexture);
    EXPECT_EQ(ct->cacheLevel, 0 + 2);  // drawn at 1 pixel: the smallest level with slots
    EXPECT_EQ(ct->lastUse, 0u);
    ct->NoteScreenSize(300.0f);
    EXPECT_EQ(cache->BindTexture(t.get()), first);  // same stamp: screen fields untouched
    // The 300 noted after the first bind waits for a new stamp. Taking it up at once could move
    // the texture to another slot in the middle of a frame.
    EXPECT_EQ(ct->priorityScreenSize, 1.0f);
    // Drawn large in the stamp before, it rises level by level to its own side.
    cache->BeginFrame(64);
    gfx::TexturePtr later = cache->BindTexture(t.get());
    EXPECT_EQ(ct->priorityScreenSize, 300.0f);
    EXPECT_EQ(ct->cacheLevel, 8);
    EXPECT_EQ(later, cache->GetSlot(ct)->texture);
    EXPECT_EQ(later->LevelCount(), 7u);
}

TEST_F(BoundCacheTest, ProceduralSlotsCubeTargetsAndFlushes) {
    // Three procedural slots of side 128 and one cube target of that size. Textures without a
    // chain use the procedural slots and need one of exactly their side.
    cache->Reconfigure(600, 1500, {0, 80, 140, 150, 250, 250, 150, 80, 40}, {0, 0, 0, 0, 0, 0, 0, 3, 0}, {128});
    auto single = MakeTexture(128, 128, 0xFF406080, PixelRequest::MakeSquare);
    auto other = MakeTexture(64, 64, 0xFF406080, PixelRequest::MakeSquare);
    EXPECT_TRUE(cache->BindTexture(single.get()));
    EXPECT_EQ(cache->ProceduralLevels()[7].size(), 3u);
    EXPECT_EQ(cache->BindTexture(other.get()), nullptr);  // no slot of side 64
    EXPECT_TRUE(cache->GetCubeTarget(0));
    EXPECT_EQ(cache->GetCubeTarget(1), nullptr);

    // A busy cache ignores Flush and keeps its tables, so slots in use are not pulled away. The
    // same call works once the flag is cleared.
    cache->SetBusy(true);
    cache->Flush();
    EXPECT_TRUE(cache->HasTables());
    cache->SetBusy(false);
    cache->Flush();
    EXPECT_FALSE(cache->HasTables());
    // Both textures count, even the one of side 64 that found no slot: its system copy had been
    // made before the search failed.
    EXPECT_EQ(cache->CachedTextureCount(), 2u);
    auto* ct = static_cast<CCachedTexture*>(single->bitmap->deviceTexture);
    EXPECT_EQ(ct->cacheSlot, -1);
    EXPECT_TRUE(cache->BindTexture(single.get()));  // placed again, its copy untouched
    EXPECT_GE(ct->cacheSlot, 0);

    // A texture of another format takes a slot made anew, and it can still be drawn into.
    auto translucent = MakeTexture(128, 128, 0x80406080, PixelRequest::MakeSquare);
    gfx::TexturePtr remade = cache->BindTexture(translucent.get());
    ASSERT_TRUE(remade);
    const gfx::SurfaceInfo info = remade->GetSurfaceLevel(0)->Describe();
    ASSERT_NE(info.format, ct->format);
    EXPECT_TRUE(info.usage & gfx::Usage::RenderTarget);
}

TEST_F(BoundCacheTest, ARecreationFailureRebuildsTheTables) {
    adapter.lastDevice->allowTexture = nullptr;
    auto t = MakeTexture(32, 32, 0x80406080);  // takes A8R8G8B8; the slots hold that format already
    auto opaque = MakeTexture(32, 32, 0xFF406080);
    opaque->flags |= TextureFlags::Colour;
    ASSERT_TRUE(cache->BindTexture(t.get()));
    // From here on the device refuses new slot textures except in A8R8G8B8, while system copies
    // still work. The failure therefore comes when the slot is remade in the other format, not
    // when the copy is made.
    device->allowTexture = [](uint32_t, uint32_t format, gfx::Pool pool) {
        return pool != gfx::Pool::Default || format == gfx::Format::A8R8G8B8;
    };
    EXPECT_EQ(cache->BindTexture(opaque.get()), nullptr);  // its X8R8G8B8 slot cannot be made
    EXPECT_TRUE(cache->HasTables());
    // The first texture lost its slot although its own format was fine: a failed slot rebuilds all
    // the tables, so textures placed earlier must be bound again.
    EXPECT_EQ(static_cast<CCachedTexture*>(t->bitmap->deviceTexture)->cacheSlot, -1);
}

}  // namespace
