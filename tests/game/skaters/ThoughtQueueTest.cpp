// A skater's recent thoughts: uniqueness, the limit, ageing, hidden bubbles, the bubble chosen
// and drawn, and the save record with its refusals.
#include "game/skaters/ThoughtQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "tests/support/RecordingScene.h"
#include "tests/support/TempFolder.h"

namespace {

// Tests a skater's thought queue through its public calls: thoughts are pushed at the front, aged
// by Update, hidden by group and written to or read from a byte record. Index 0 is the newest
// thought, and both the list and the bubble search start there. Codes run in groups of five, so
// code / 5 gives the group, except for the lone codes 65 and 66. The texture tests need a fixture
// that loads two pictures before a test and clears the shared picture table afterwards; the others
// need no files.
constexpr uint32_t kRestroom = ThoughtCode(THOUGHT_GROUP_RESTROOM, THOUGHT_SETTING_OFF);

// Lists the codes newest first, so one comparison checks both the content and the order of a
// queue.
std::vector<uint32_t> Codes(const CThoughtQueue& q) {
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < q.GetCount(); ++i) codes.push_back(q.GetEntry(i)->code);
    return codes;
}

// A 2 x 2 true-colour Targa.
std::vector<uint8_t> TinyTarga() {
    // The header fields add up to 18 bytes: three single bytes, nine zeros, two 16-bit sizes, then
    // depth and descriptor. The 12 zeros after it are the pixels, 2 x 2 at 3 bytes each.
    platform::ByteWriter out;
    out.U8(0);
    out.U8(0);
    out.U8(2);
    out.Zeros(9);
    out.U16(2);
    out.U16(2);
    out.U8(24);
    out.U8(0);
    out.Zeros(12);
    return out.Take();
}

// A data folder with only the hungry and tired pictures, loaded as at a level start.
class BubbleTextures : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Put("data/textures/thoughtbubbles/hungry.tga", TinyTarga());
        folder.Put("data/textures/thoughtbubbles/tired.tga", TinyTarga());
        // The pictures are looked up by relative path, so the folder has to be current before
        // loading starts.
        folder.MakeCurrent();
        registry = std::make_unique<CResourceManager>();
        LoadThoughtBubbleTextures(registry.get());
        hungry = GetThoughtBubbleTexture(0);
        tired = GetThoughtBubbleTexture(THOUGHT_BORED);
    }
    // The picture table outlives a single test, so it is reset here, while the registry it was
    // loaded through still exists.
    void TearDown() override {
        ResetThoughtBubbleTextures();
        registry.reset();
    }
    testsupport::TempFolder folder;
    std::unique_ptr<CResourceManager> registry;
    CTexture* hungry = nullptr;
    CTexture* tired = nullptr;
};

// A push is compared with the front entry alone: the last restroom thought is kept because the
// bored one lies between it and its equal.
TEST(ThoughtQueue, TheSameThoughtTwiceInARowIsKeptOnce) {
    CThoughtQueue q;
    q.PushFrontUnique(kRestroom, true);
    q.PushFrontUnique(kRestroom, true);
    EXPECT_EQ(Codes(q), (std::vector<uint32_t>{kRestroom}));
    q.PushFrontUnique(THOUGHT_BORED, true);
    q.PushFrontUnique(kRestroom, true);
    EXPECT_EQ(Codes(q), (std::vector<uint32_t>{kRestroom, THOUGHT_BORED, kRestroom}));
    EXPECT_STREQ(q.GetThoughtText(0), "Heading for the restroom.");
    EXPECT_STREQ(q.GetThoughtText(1), "I'm bored.");
    // With three entries, index 3 is the first one past the end; both getters answer null there.
    EXPECT_EQ(q.GetThoughtText(3), nullptr);
    EXPECT_EQ(q.GetEntry(3), nullptr);
}

TEST(ThoughtQueue, TheTwentyFirstThoughtDropsTheOldest) {
    CThoughtQueue q;
    // Codes 0 to 20 all differ, so none is merged with its neighbour. The 21st push drops code 0,
    // leaving 20 at the front and 1 at index 19.
    for (uint32_t code = 0; code < 21; ++code) q.PushFrontUnique(code, true);
    ASSERT_EQ(q.GetCount(), THOUGHT_QUEUE_LIMIT);
    EXPECT_EQ(q.GetEntry(0)->code, 20u);
    EXPECT_EQ(q.GetEntry(19)->code, 1u);
}

TEST(ThoughtQueue, ThoughtsOlderThanThirtySecondsGoWithAllOlderOnes) {
    CThoughtQueue q;
    q.PushFrontUnique(0, true);
    q.Update(20.0f);
    q.PushFrontUnique(5, true);
    q.Update(10.0f);  // the first is exactly 30 s old: kept
    EXPECT_EQ(q.GetCount(), 2u);
    // The first thought reaches 30.5 s and goes, while the second, pushed 20 s later, is at 10.5
    // s. Another 20 s takes that one to 30.5 s as well.
    q.Update(0.5f);
    EXPECT_EQ(Codes(q), (std::vector<uint32_t>{5}));
    EXPECT_FLOAT_EQ(q.GetEntry(0)->age, 10.5f);
    q.Update(20.0f);
    EXPECT_EQ(q.GetCount(), 0u);
}

TEST(ThoughtQueue, TextsOfCodesWithoutTextAreEmpty) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // A code without text gives an empty string, not null, and so does 67, the first code past the
    // table.
    const Case cases[] = {{13, "Restoom is too expensive."}, {32, ""},  {33, ""}, {40, ""}, {64, ""},
                          {66, "What did I do?"},          {67, ""}, {34, "Leaving the park because it's too crowded"}};
    for (const Case& c : cases) EXPECT_STREQ(GetThoughtCodeText(c.code), c.text) << c.code;
}

TEST(ThoughtQueue, PicturesByGroupAndForTheTwoLoneThoughts) {
    struct Case {
        uint32_t code;
        const char* file;
    };
    // Group edges are covered: 9, 14, 24 and 39 are the last codes of groups 1, 2, 4 and 7. Code
    // 32 has a picture although it has no text.
    const Case cases[] = {{0, "data/textures/thoughtbubbles/hungry.tga"}, {9, "data/textures/thoughtbubbles/thirsty.tga"},
                          {14, "data/textures/thoughtbubbles/pee.tga"},   {24, "data/textures/thoughtbubbles/buystuff.tga"},
                          {32, "data/textures/thoughtbubbles/tired.tga"}, {39, "data/textures/thoughtbubbles/cost.tga"},
                          {40, nullptr},                                  {64, nullptr},
                          {65, "data/textures/thoughtbubbles/tired.tga"}, {66, "data/textures/thoughtbubbles/angry.tga"},
                          {67, nullptr}};
    for (const Case& c : cases) {
        if (c.file)
            EXPECT_STREQ(GetThoughtBubbleFile(c.code), c.file) << c.code;
        else
            EXPECT_EQ(GetThoughtBubbleFile(c.code), nullptr) << c.code;
    }
}

TEST_F(BubbleTextures, OnePictureSharedByAGroupAndNullWhereMissing) {
    ASSERT_NE(hungry, nullptr);
    ASSERT_NE(tired, nullptr);
    EXPECT_NE(hungry, tired);
    for (uint32_t code = 0; code < THOUGHT_CODE_COUNT; ++code) {
        // Codes 0 to 4 share one texture, as do 30 to 34 and the bored thought. Other codes give
        // null, either because their file is absent from the folder or because they have no
        // picture.
        CTexture* expected = code < 5 ? hungry : (code >= 30 && code < 35) || code == THOUGHT_BORED ? tired : nullptr;
        EXPECT_EQ(GetThoughtBubbleTexture(code), expected) << code;
    }
}

TEST_F(BubbleTextures, TheBubbleIsTheNewestShownThoughtWithAPicture) {
    CThoughtQueue q;
    EXPECT_EQ(q.GetBubbleTexture(), nullptr);
    q.PushFrontUnique(0, true);                // hungry
    q.PushFrontUnique(THOUGHT_BORED, true);    // tired
    EXPECT_EQ(q.GetBubbleTexture(), tired);
    // A shown thought without a loaded texture doesn't end the search; the next older one is
    // tried.
    q.PushFrontUnique(5, true);                // thirsty: no picture in this folder
    EXPECT_EQ(q.GetBubbleTexture(), tired);
    q.PushFrontUnique(THOUGHT_EVICTED, false);  // listed, never a bubble
    EXPECT_EQ(q.GetBubbleTexture(), tired);
    EXPECT_STREQ(q.GetThoughtText(0), "What did I do?");
    // 65 / 5 is 13, so hiding group 13 would catch this thought if the lone codes were matched by
    // plain division.
    q.HideGroup(THOUGHT_BORED / 5);  // 65 belongs to no group: it keeps its bubble
    EXPECT_EQ(q.GetBubbleTexture(), tired);
}

TEST_F(BubbleTextures, UsingAFacilityHidesItsNeedsBubblesButKeepsThemListed) {
    CThoughtQueue q;
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u}) q.PushFrontUnique(code, true);
    q.PushFrontUnique(30, true);
    // Hiding works on a whole group at once. Without the rest thought the bubble falls back to
    // food, and hiding food must clear all five entries, or an older one would show.
    q.HideGroup(THOUGHT_GROUP_REST);
    EXPECT_EQ(q.GetBubbleTexture(), hungry);
    q.HideGroup(THOUGHT_GROUP_FOOD);
    EXPECT_EQ(q.GetBubbleTexture(), nullptr);
    EXPECT_EQ(q.GetCount(), 6u);
    for (size_t i = 0; i < q.GetCount(); ++i) EXPECT_EQ(q.GetEntry(i)->showBubble, 0u);
}

TEST_F(BubbleTextures, DrawnOnceAboveThePosition) {
    testsupport::RecordingScene scene;
    CRenderer& renderer = scene.renderer;
    renderer.BeginScene(nullptr, nullptr, true);

    CThoughtQueue q;
    q.DrawBubble(renderer, {10, 0, 0});
    EXPECT_TRUE(renderer.sortedEntries.empty());
    q.PushFrontUnique(0, true);
    q.PushFrontUnique(30, true);
    q.DrawBubble(renderer, {10, 0, 0});
    ASSERT_EQ(renderer.sortedEntries.size(), 1u);
    EXPECT_EQ(renderer.sortedEntries[0].texture, tired);
    // Draws a reference sprite 0.3 above the same position; the bubble's four corners must match
    // it on screen.
    renderer.DrawRotatedSprite({10, 0, 0.3f}, 0.0f, 1.0f, 0.3f, tired, 0xFFFFFFFF);
    ASSERT_EQ(renderer.sortedEntries.size(), 2u);
    for (uint32_t i = 0; i < 4; ++i) {
        const TLVertex& a = renderer.persistent[renderer.sortedEntries[0].first + i];
        const TLVertex& b = renderer.persistent[renderer.sortedEntries[1].first + i];
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
        EXPECT_EQ(a.diffuse, 0xFFFFFFFFu);
    }
}

TEST_F(BubbleTextures, AfterLoadingEveryThoughtShowsItsBubbleAgain) {
    CThoughtQueue q;
    q.PushFrontUnique(0, true);
    q.Update(3.0f);
    q.PushFrontUnique(THOUGHT_EVICTED, false);
    q.PushFrontUnique(31, true);
    q.HideGroup(THOUGHT_GROUP_REST);
    // The byte already in the buffer shows that Write appends. The record adds an 8-byte header
    // and 8 bytes per thought, an age and a code, with no room for the hidden flag.
    std::vector<uint8_t> bytes = {0xAB};
    q.Write(bytes);
    ASSERT_EQ(bytes.size(), 1u + 8u + 3u * 8u);
    platform::ByteReader in(bytes.data() + 1, bytes.size() - 1);
    CThoughtQueue loaded;
    // This thought must be gone after Read, which replaces the queue's content instead of adding
    // to it.
    loaded.PushFrontUnique(12, true);
    ASSERT_TRUE(loaded.Read(in));
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(Codes(loaded), (std::vector<uint32_t>{31, THOUGHT_EVICTED, 0}));
    EXPECT_FLOAT_EQ(loaded.GetEntry(2)->age, 3.0f);
    // Both the hidden rest thought and the one pushed without a bubble come back shown, since the
    // record can't tell them apart.
    for (size_t i = 0; i < loaded.GetCount(); ++i) EXPECT_EQ(loaded.GetEntry(i)->showBubble, 1u);
    EXPECT_EQ(loaded.GetBubbleTexture(), tired);
}

// The count is passed separately from the entries so that a record can claim more than it holds.
// Entries are written in the order given, which Read takes as newest first.
std::vector<uint8_t> Record(uint32_t version, uint32_t count, const std::vector<std::pair<float, uint32_t>>& entries) {
    platform::ByteWriter w;
    w.U32(version);
    w.U32(count);
    for (const auto& e : entries) {
        w.F32(e.first);
        w.U32(e.second);
    }
    return w.Take();
}

TEST(ThoughtRecord, DamagedRecordsAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first case has 3 bytes where the version alone needs 4. The second claims 3 entries, 24
    // bytes, but carries 16.
    const Case cases[] = {
        {"cut in the header", {0, 0, 0}},
        {"more entries than bytes", Record(0, 3, {{1.0f, 0}, {2.0f, 1}})},
        {"a code past the table", Record(0, 1, {{1.0f, 67}})},
        {"unknown version with entries", Record(1, 1, {{1.0f, 0}})},
    };
    std::string said;
    platform::SetDebugOutputSink([&](const char* text) { said += text; });
    for (const Case& c : cases) {
        said.clear();
        CThoughtQueue q;
        q.PushFrontUnique(10, true);
        platform::ByteReader in(c.bytes);
        EXPECT_FALSE(q.Read(in)) << c.what;
        // Refusal also marks the reader as failed, even where the bytes themselves were
        // sufficient, as with the bad code.
        EXPECT_FALSE(in.Ok()) << c.what;
        EXPECT_EQ(Codes(q), (std::vector<uint32_t>{10})) << c.what;
        // rfind with position 0 tests for a prefix: the first message of this case has to name the
        // queue.
        EXPECT_EQ(said.rfind("CThoughtQueue: ", 0), 0u) << c.what;
    }
    // The sink refers to a local string, so it must be removed before the test returns. The loop
    // uses EXPECT, which doesn't leave early.
    platform::SetDebugOutputSink({});
}

TEST(ThoughtRecord, AnEmptyRecordOfAnotherVersionEmptiesTheQueue) {
    CThoughtQueue q;
    q.PushFrontUnique(10, true);
    // The version matters only when entries follow: with a count of 0, version 3 is accepted, and
    // the thought pushed before is dropped.
    const std::vector<uint8_t> bytes = Record(3, 0, {});
    platform::ByteReader in(bytes);
    EXPECT_TRUE(q.Read(in));
    EXPECT_EQ(q.GetCount(), 0u);
}

TEST(ThoughtRecord, MoreThanTwentyReadKeepsTheNewestAndConsumesAll) {
    std::vector<std::pair<float, uint32_t>> entries;
    for (uint32_t i = 0; i < 25; ++i) entries.push_back({float(i), i});
    std::vector<uint8_t> bytes = Record(0, 25, entries);
    // A marker behind the record. Codes 0 to 19 are kept, and the five surplus entries must still
    // be consumed for the next read to land on it.
    bytes.push_back(0x5A);
    platform::ByteReader in(bytes);
    CThoughtQueue q;
    ASSERT_TRUE(q.Read(in));
    EXPECT_EQ(q.GetCount(), THOUGHT_QUEUE_LIMIT);
    EXPECT_EQ(q.GetEntry(0)->code, 0u);
    EXPECT_EQ(q.GetEntry(19)->code, 19u);
    EXPECT_EQ(in.U8(), 0x5A);
}

}  // namespace
