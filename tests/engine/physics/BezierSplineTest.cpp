/*
 * Feeds packed placement bytes to CBezierSpline and checks the fields read, the bounds and the
 * handling of bad input. A helper writes such bytes in the order ReadPlacement takes them, and
 * some cases cut or falsify them. Reading sets the box to the packed one; bounds that follow the
 * points come from ComputeBounds or ApplyTransform, so the order of these calls decides which box
 * a test sees.
 */
#include "engine/physics/BezierSpline.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/ByteStream.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

struct Record {
    CVector3 a, b, c;
    uint32_t word;
};

// Writes a header of 4 + 1 + 4 + 24 + 4 = 37 bytes, then 40 bytes for each record: nine floats and
// a word. A negative claimedCount means the true number of records; another value lets the header
// claim a different one.
std::vector<uint8_t> Placement(int32_t id, uint8_t kind, uint32_t word, const std::vector<Record>& records,
                               int32_t claimedCount = -1) {
    platform::ByteWriter out;
    out.I32(id);
    out.U8(kind);
    out.U32(word);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) out.F32(f);
    out.U32(claimedCount < 0 ? static_cast<uint32_t>(records.size()) : static_cast<uint32_t>(claimedCount));
    for (const Record& r : records) {
        for (const CVector3& p : {r.a, r.b, r.c}) {
            out.F32(p.x);
            out.F32(p.y);
            out.F32(p.z);
        }
        out.U32(r.word);
    }
    return out.Take();
}

TEST(BezierSplineTest, AFiledSplineIsFoundByQueriesForDrawableSplines) {
    OctreeWorld w;
    CBezierSpline& spline = w.Make<CBezierSpline>();
    const auto data = Placement(7, 0, 0, {{{10, 10, 10}, {12, 14, 10}, {16, 10, 11}, 0}});
    ASSERT_TRUE(spline.ReadPlacement(data.data(), data.size()));
    // Must come before the insert: until then the box is the packed (1, 2, 3) to (4, 5, 6), away
    // from the points, which span (10, 10, 10) to (16, 14, 11).
    spline.ComputeBounds();
    TestBox& box = w.Box(spline.box);
    w.tree.Insert(&spline, 7, 3);
    w.tree.Insert(&box, 7, 3);
    w.tree.QueryBox(spline.box, nullptr, CollisionFlags::Spline | CollisionFlags::Drawable, 0);
    EXPECT_EQ(w.tree.results, BoundedObjectList{&spline});
    // The third argument names flags an object must have and the fourth flags it must not have, so
    // moving Spline across leaves just the plain box filed at the same place.
    w.tree.QueryBox(spline.box, nullptr, 0, CollisionFlags::Spline);
    EXPECT_EQ(w.tree.results, BoundedObjectList{&box});
}

TEST(BezierSplineTest, ReadsThePackedPlacement) {
    const auto data = Placement(7, 3, 0xABCDEF01, {{{0, 0, 0}, {1, 2, 3}, {-1, 0, 5}, 99}});
    ASSERT_EQ(data.size(), 37u + 40u);
    CBezierSpline spline;
    ASSERT_TRUE(spline.ReadPlacement(data.data(), data.size()));
    EXPECT_EQ(spline.id, 7);
    EXPECT_EQ(spline.kindByte, 3);
    EXPECT_EQ(spline.word, 0xABCDEF01u);
    EXPECT_EQ(spline.box.minimum, CVector3(1, 2, 3));
    EXPECT_EQ(spline.box.maximum, CVector3(4, 5, 6));
    ASSERT_EQ(spline.records.size(), 1u);
    EXPECT_EQ(spline.records[0].b, CVector3(1, 2, 3));
    EXPECT_EQ(spline.records[0].word, 99u);
    spline.ComputeBounds();
    EXPECT_EQ(spline.box.minimum, CVector3(-1, 0, 0));
    EXPECT_EQ(spline.box.maximum, CVector3(1, 2, 5));
}

TEST(BezierSplineTest, ReadingFewerRecordsShortensTheArray) {
    CBezierSpline spline;
    const auto three = Placement(1, 0, 0, {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 0},
                                           {{4, 4, 4}, {5, 5, 5}, {6, 6, 6}, 1},
                                           {{7, 7, 7}, {8, 8, 8}, {9, 9, 9}, 2}});
    ASSERT_TRUE(spline.ReadPlacement(three.data(), three.size()));
    const auto one = Placement(2, 0, 0, {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 5}});
    ASSERT_TRUE(spline.ReadPlacement(one.data(), one.size()));
    ASSERT_EQ(spline.records.size(), 1u);
    EXPECT_EQ(spline.records[0].word, 5u);
}

TEST(BezierSplineTest, TransformMovesThePointsAndRecomputesTheBounds) {
    CBezierSpline spline;
    const auto data = Placement(1, 0, 0, {{{0, 0, 0}, {1, 2, 3}, {-1, 0, 5}, 0}});
    ASSERT_TRUE(spline.ReadPlacement(data.data(), data.size()));
    ASSERT_TRUE(spline.ApplyTransform(CXForm(CVector3(10, 20, 30))));
    EXPECT_EQ(spline.records[0].c, CVector3(9, 20, 35));
    EXPECT_EQ(spline.box.minimum, CVector3(9, 20, 30));
    EXPECT_EQ(spline.box.maximum, CVector3(11, 22, 35));

    CBezierSpline empty;
    const auto none = Placement(1, 0, 0, {});
    ASSERT_TRUE(empty.ReadPlacement(none.data(), none.size()));
    // With no records the packed box stays until the transform, which recomputes the bounds from
    // no points and gives a zero box.
    EXPECT_EQ(empty.box.maximum, CVector3(4, 5, 6));
    ASSERT_TRUE(empty.ApplyTransform(CXForm(CVector3(10, 20, 30))));
    EXPECT_EQ(empty.box.minimum, CVector3());
    EXPECT_EQ(empty.box.maximum, CVector3());
}

TEST(BezierSplineTest, BadPlacementsFailAndLeaveTheSplineAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto good = Placement(1, 0, 0, {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 0}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // 36 bytes is one short of the header, and dropping the last byte cuts into the record's word.
    // The false count claims 0x7FFFFFFF records where the data holds one.
    std::vector<Case> cases = {
        {"empty", {}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 36)},
        {"record cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"count beyond the data", Placement(1, 0, 0, {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 0}}, 0x7FFFFFFF)},
        {"NaN point", Placement(1, 0, 0, {{{1, nan, 1}, {2, 2, 2}, {3, 3, 3}, 0}})},
        {"infinite point", Placement(1, 0, 0, {{{1, 1, 1}, {2, 2, 2}, {3, 3, inf}, 0}})},
    };
    for (const Case& c : cases) {
        CBezierSpline spline;
        // A good read first gives the spline contents that a failed read could damage.
        ASSERT_TRUE(spline.ReadPlacement(good.data(), good.size()));
        EXPECT_FALSE(spline.ReadPlacement(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(spline.id, 1) << c.name;
        EXPECT_EQ(spline.records.size(), 1u) << c.name;
        EXPECT_EQ(spline.records[0].a, CVector3(1, 1, 1)) << c.name;
    }

    // A transform that would carry points below the coordinate planes is refused.
    CBezierSpline spline;
    ASSERT_TRUE(spline.ReadPlacement(good.data(), good.size()));
    spline.ComputeBounds();
    // x = 1 would move to -1.5. The refusal must leave both the points and the box as they were.
    EXPECT_FALSE(spline.ApplyTransform(CXForm(CVector3(-2.5f, 0, 0))));
    EXPECT_EQ(spline.records[0].a, CVector3(1, 1, 1));
    EXPECT_EQ(spline.box.minimum, CVector3(1, 1, 1));
}

}  // namespace
