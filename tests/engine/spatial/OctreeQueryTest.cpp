#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/spatial/FloatOrder.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "engine/spatial/ViewVolume.h"
#include "platform/ByteStream.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

const CBoundingBox kWorld(CVector3(0, 0, 0), CVector3(640, 640, 640));

// An object that records every query handed to it and answers with its box.
class CountingBox : public TestBox {
public:
    using TestBox::TestBox;
    bool Intersect(GenericIntersection& query) override {
        ++calls;
        return TestBox::Intersect(query);
    }
    int calls = 0;
};

TEST(OctreeQueryTest, QueryBoxAppendsToTheCallersVectorAndFillsItsOwnAfresh) {
    OctreeWorld w;
    TestBox& a = w.Box(Cube({10, 10, 10}, 1));
    TestBox& b = w.Box(Cube({20, 10, 10}, 1));
    w.tree.Insert(&a, 7, 3);
    w.tree.Insert(&b, 7, 3);
    TestBox marker(Cube({1, 1, 1}, 1));
    BoundedObjectList mine{&marker};
    w.tree.QueryBox(Cube({9, 9, 9}, 3), &mine, 0, 0);
    EXPECT_EQ(mine, (BoundedObjectList{&marker, &a}));
    w.tree.QueryBox(Cube({19, 9, 9}, 3), nullptr, 0, 0);
    EXPECT_EQ(w.tree.results, BoundedObjectList{&b});
    w.tree.QueryBox(Cube({300, 300, 300}, 3), nullptr, 0, 0);
    EXPECT_TRUE(w.tree.results.empty());
}

TEST(OctreeQueryTest, QueryBoxSelectsByMasksAndReportsEachObjectOnce) {
    OctreeWorld w;
    // Straddles the root's centre: filed in eight cells.
    TestBox& wide = w.Box(CBoundingBox({300, 300, 300}, {340, 340, 340}), 0x4);
    TestBox& terrain = w.Box(Cube({310, 310, 310}, 2), 0x100004);
    TestBox& section = w.Box(Cube({312, 312, 312}, 2), 0x4100004);
    for (TestBox* o : {&wide, &terrain, &section}) w.tree.Insert(o, 7, 3);
    ASSERT_EQ(wide.cellList->size(), 8u);
    struct Case {
        uint32_t required, rejected;
        BoundedObjectList want;
    };
    const Case cases[] = {
        {0x4, 0, {&wide, &terrain, &section}},
        {0x100000, 0, {&terrain, &section}},
        {0x100000, 0x4000000, {&terrain}},
        {0x4100000, 0, {&section}},
        {0x8, 0, {}},
    };
    for (const Case& c : cases) {
        w.tree.QueryBox(kWorld, nullptr, c.required, c.rejected);
        BoundedObjectList got = w.tree.results;
        std::sort(got.begin(), got.end());
        BoundedObjectList want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << std::hex << c.required << " " << c.rejected;
    }
}

TEST(OctreeQueryTest, QualifyingObjectOutsideTheBoxIsNotReported) {
    OctreeWorld w;
    TestBox& near = w.Box(Cube({10, 10, 10}, 1), 0x4);
    TestBox& other = w.Box(Cube({12, 12, 12}, 1), 0x8);
    w.tree.Insert(&near, 7, 3);
    w.tree.Insert(&other, 7, 3);
    w.tree.QueryBox(Cube({12, 12, 12}, 0.5f), nullptr, 0x4, 0);  // reaches their cell, misses near
    EXPECT_TRUE(w.tree.results.empty());
    w.tree.QueryBox(Cube({12, 12, 12}, 0.5f), nullptr, 0, 0);
    EXPECT_EQ(w.tree.results, BoundedObjectList{&other});
}

// The box query read straight from the objects through the links: cells in octant order,
// objects newest first, each marked seen (into seen) once it qualifies.
void ScanCells(const COctreeNode* cell, const CBoundingBox& box, uint32_t required, uint32_t rejected,
               std::set<const CBoundedObject*>& seen, BoundedObjectList& out) {
    for (OctreeEntry* e = cell->objects.First(); e; e = e->next) {
        CBoundedObject* o = e->object;
        if (!QualifiesForMasks(o->flags, required, rejected) || !seen.insert(o).second) continue;
        if (KeyBoxesTouch(o->box, box)) out.push_back(o);
    }
    const uint32_t m = cell->OctantMask(box);
    for (int i = 0; i < 8; ++i)
        if ((m & (1u << i)) && cell->children[i]) ScanCells(cell->children[i], box, required, rejected, seen, out);
}

// Crowded cells answer from the copies they keep: boxes that only touch at a face or a corner,
// boxes reaching out of the tree (filed in the root) or out of their cell, negative zero, a
// broken box, and an object that leaves itself out by clearing a bit after filing all give what
// the objects themselves give.
TEST(OctreeQueryTest, CrowdedCellsAnswerAsTheObjectsThemselves) {
    OctreeWorld w;
    std::vector<TestBox*> all;
    auto add = [&](const CBoundingBox& b, uint32_t f) {
        TestBox& t = w.Box(b, f);
        w.tree.AddObject(&t, 7, 3);
        all.push_back(&t);
        return &t;
    };
    // A 4 x 4 x 2 block of unit boxes sharing faces, two flag words alternating.
    for (int i = 0; i < 32; ++i)
        add(Cube({float(100 + i % 4), float(100 + (i / 4) % 4), float(100 + i / 16)}, 1), i % 2 ? 0x4 : 0x8);
    // Boxes that reach out of the tree on either side, so the root is crowded too.
    for (int i = 0; i < 30; ++i) {
        const float f = float(i);
        add(CBoundingBox(CVector3(-5 - f, 10 + 3 * f, -0.0f), CVector3(0.0f, 11 + 3 * f, 2)), i % 3 ? 0x4 : 0xC);
        if (i % 5 == 0) add(CBoundingBox(CVector3(600, 10 * f, 600), CVector3(700 + f, 10 * f + 1, 641)), 0x4);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    add(CBoundingBox(CVector3(101, 101, nan), CVector3(102, 102, 101)), 0x4);
    TestBox* mover = add(Cube({101.25f, 101.25f, 100.25f}, 0.5f), 0x4);
    mover->flags &= ~0x4u;  // after filing: its cells' copies still have the bit

    size_t crowded = 0;
    std::vector<const COctreeNode*> stack{w.tree.root.get()};
    while (!stack.empty()) {
        const COctreeNode* c = stack.back();
        stack.pop_back();
        if (c->objects.Size() >= OctreeObjectList::kDenseFrom) ++crowded;
        for (const COctreeNode* child : c->children)
            if (child) stack.push_back(child);
    }
    ASSERT_GE(crowded, 2u);

    struct Case {
        const char* name;
        CBoundingBox box;
        uint32_t required, rejected;
    };
    const Case cases[] = {
        {"a face of the block", CBoundingBox(CVector3(104, 100, 100), CVector3(105, 104, 102)), 0, 0},
        {"one corner", CBoundingBox(CVector3(97, 97, 97), CVector3(100, 100, 100)), 0x4, 0},
        {"a point inside", CBoundingBox(CVector3(101.5f, 101.5f, 100.5f), CVector3(101.5f, 101.5f, 100.5f)), 0, 0},
        {"between layers", CBoundingBox(CVector3(100.2f, 100.2f, 101), CVector3(103.8f, 103.8f, 101)), 0x8, 0},
        {"rejected bits", CBoundingBox(CVector3(100, 100, 100), CVector3(104, 104, 102)), 0, 0x8},
        {"outside the tree", CBoundingBox(CVector3(-50, 0, -1), CVector3(-0.0f, 100, 0.0f)), 0x4, 0},
        {"the tree's far faces", CBoundingBox(CVector3(640, 0, 640), CVector3(800, 640, 700)), 0, 0},
        {"the whole tree", kWorld, 0x4, 0x8},
    };
    for (const Case& c : cases) {
        w.tree.QueryBox(c.box, nullptr, c.required, c.rejected);
        std::set<const CBoundedObject*> seen;
        BoundedObjectList want;
        ScanCells(w.tree.root.get(), c.box, c.required, c.rejected, seen, want);
        EXPECT_EQ(w.tree.results, want) << c.name;
    }
}

// Forty unit boxes of bit 0x4 filed side by side at (100..107, 100..104, 100): one crowded cell.
static std::vector<TestBox*> CrowdedBlock(OctreeWorld& w) {
    std::vector<TestBox*> block;
    for (int i = 0; i < 40; ++i) {
        TestBox& t = w.Box(Cube({float(100 + i % 8), float(100 + i / 8), 100}, 1), 0x4);
        w.tree.AddObject(&t, 7, 3);
        block.push_back(&t);
    }
    return block;
}

// A crowded cell's copies are taken at filing: an object that gains a bit afterwards (a pick-up
// switched back on, a body made collidable again) is still found by queries asking for it, and
// one that loses a bit is left out.
TEST(OctreeQueryTest, CrowdedCellsFollowBitsChangedAfterFiling) {
    OctreeWorld w;
    const std::vector<TestBox*> block = CrowdedBlock(w);
    TestBox* late = block[5];  // at (105, 100, 100)
    TestBox* gone = block[6];  // at (106, 100, 100)
    late->flags = 0x8;
    w.tree.AddObject(late, 7, 3);
    ASSERT_GE(late->cellList->front().cell->objects.Size(), OctreeObjectList::kDenseFrom);
    late->flags |= 0x4;
    gone->flags &= ~0x4u;
    const CBoundingBox around(CVector3(104.5f, 100.5f, 100.5f), CVector3(106.5f, 100.5f, 100.5f));
    w.tree.QueryBox(around, nullptr, 0x4, 0);
    EXPECT_EQ(w.tree.results, (BoundedObjectList{late, block[4]}));
    w.tree.QueryBox(around, nullptr, 0x4, 0x8);
    EXPECT_EQ(w.tree.results, BoundedObjectList{block[4]});
}

// An object filed again without leaving is held twice by its crowded cell: queries that reach
// it, one after another, report it once, as the plain walk does.
TEST(OctreeQueryTest, AnObjectHeldTwiceByACrowdedCellIsReportedOnce) {
    OctreeWorld w;
    const std::vector<TestBox*> block = CrowdedBlock(w);
    TestBox* twice = block[10];  // at (102, 101, 100)
    w.tree.Insert(twice, 7, 3);
    ASSERT_EQ(twice->cellList->size(), 2u);
    ASSERT_EQ((*twice->cellList)[0].cell, (*twice->cellList)[1].cell);
    ASSERT_GE((*twice->cellList)[0].cell->objects.Size(), OctreeObjectList::kDenseFrom);

    const CBoundingBox boxes[] = {
        CBoundingBox(CVector3(102.5f, 101.5f, 100.5f), CVector3(102.5f, 101.5f, 100.5f)),  // inside it
        CBoundingBox(CVector3(101.5f, 100.5f, 100), CVector3(103.5f, 102.5f, 101)),  // it and its neighbours
        CBoundingBox(CVector3(106.5f, 103.5f, 100.5f), CVector3(107.5f, 104.5f, 100.5f)),  // far from it
        CBoundingBox(CVector3(102.5f, 101.5f, 100.5f), CVector3(102.5f, 101.5f, 100.5f)),
    };
    for (const CBoundingBox& box : boxes)
        for (uint32_t required : {0x4u, 0u}) {
            w.tree.QueryBox(box, nullptr, required, 0);
            std::set<const CBoundedObject*> seen;
            BoundedObjectList want;
            ScanCells(w.tree.root.get(), box, required, 0, seen, want);
            EXPECT_EQ(w.tree.results, want);
        }
}

// Crowded cells test only the items their coarse boxes or their slab rows name: over random
// boxes that move, leave and come back or are filed again without leaving (holes, packing,
// tails past the rows, copies taken again, cells growing and shrinking), queries of
// every size and mask give what the plain walk gives in its order, before and after the cells
// get their rows.
TEST(OctreeQueryTest, CrowdedCellBinsAnswerAsThePlainWalk) {
    OctreeWorld w;
    std::mt19937 random(5);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    // Cells below x = 200 hold one flag word; above it the words are mixed.
    auto someBox = [&] {
        const CVector3 lo(uniform(80, 320), uniform(80, 320), uniform(80, 320));
        return CBoundingBox(lo, lo + CVector3(uniform(0, 6), uniform(0, 6), uniform(0, 40)));
    };
    auto flagsFor = [&](const CBoundingBox& b) {
        static const uint32_t kMixed[] = {0x4, 0xC, 0x8, 0x24};
        return b.maximum.x < 200 ? 0x4u : kMixed[random() % 4];
    };
    std::vector<TestBox*> all;
    for (int i = 0; i < 2500; ++i) {
        const CBoundingBox b = someBox();
        all.push_back(&w.Box(b, flagsFor(b)));
        w.tree.Insert(all.back(), 7, 3);
    }
    size_t largest = 0;
    std::vector<const COctreeNode*> stack{w.tree.root.get()};
    while (!stack.empty()) {
        const COctreeNode* c = stack.back();
        stack.pop_back();
        largest = std::max(largest, c->objects.Size());
        for (const COctreeNode* child : c->children)
            if (child) stack.push_back(child);
    }
    ASSERT_GT(largest, 128u) << "cells with more than two words of bits";
    struct Masks {
        uint32_t required, rejected;
    };
    const Masks masks[] = {{0x4, 0}, {0x4, 0x8}, {0x8, 0x20}, {0, 0}, {0x10, 0}, {0, 0x4}};
    size_t found = 0;
    for (int round = 0; round < 6; ++round) {
        for (int q = 0; q < 200; ++q) {
            // Halfway, queries over everything give every cell its rows.
            if (q == 100)
                for (uint32_t k = 0; k < OctreeObjectList::kQueriesBeforeRows; ++k) w.tree.QueryBox(kWorld, nullptr, 0, 0);
            const float reach = q % 10 == 0 ? 300.0f : q % 3 == 0 ? 0.0f : uniform(0, 60);
            const CVector3 lo(uniform(60, 330), uniform(60, 330), uniform(60, 330));
            const CBoundingBox box(lo, lo + CVector3(uniform(0, reach), uniform(0, reach), uniform(0, reach)));
            const Masks& m = masks[q % 6];
            w.tree.QueryBox(box, nullptr, m.required, m.rejected);
            std::set<const CBoundedObject*> seen;
            BoundedObjectList want;
            ScanCells(w.tree.root.get(), box, m.required, m.rejected, seen, want);
            ASSERT_EQ(w.tree.results, want) << round << " " << q;
            found += want.size();
        }
        // A fifth of the boxes move, some leave for a round, those that left come back.
        for (size_t k = 0; k < all.size(); ++k) {
            TestBox* t = all[k];
            const bool filed = t->flags & CollisionFlags::InOctree;
            if (!filed) {
                w.tree.AddObject(t, 7, 3);
            } else if (random() % 5 == 0) {
                t->box = someBox();
                t->flags = flagsFor(t->box);
                w.tree.AddObject(t, 7, 3);
            } else if (random() % 20 == 0) {
                w.tree.RemoveObject(t);
            } else if (random() % 20 == 0) {
                // Filed again without leaving: the cells that hold it take its new box.
                t->box = someBox();
                w.tree.Insert(t, 7, 3);
            }
        }
        // Cells grow past their first rows of bins, then shrink under packing.
        for (int i = 0; i < (round < 3 ? 300 : 0); ++i) {
            const CBoundingBox b = someBox();
            all.push_back(&w.Box(b, flagsFor(b)));
            w.tree.Insert(all.back(), 7, 3);
        }
        if (round >= 3)
            for (size_t k = 0; k < all.size(); k += 2) w.tree.RemoveObject(all[k]);
    }
    EXPECT_GT(found, 1000u);
}

// A box query remembers only objects filed in more than one cell, by the count each object
// keeps of its entries. Through filing with and without cell lists, filing again without
// leaving, rebalancing, removal, Reset and Clear, that count stays what the cells hold, and
// queries report each object once, as the plain walk does.
TEST(OctreeQueryTest, ObjectsInSeveralCellsAreReportedOnceThroughEveryFiling) {
    OctreeWorld w;
    std::mt19937 random(11);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    std::vector<TestBox*> all;
    for (int i = 0; i < 400; ++i) {
        // Many straddle the cell planes at multiples of 40 and 80.
        const CVector3 lo(uniform(150, 330), uniform(150, 330), uniform(150, 330));
        all.push_back(&w.Box(CBoundingBox(lo, lo + CVector3(uniform(0, 30), uniform(0, 30), uniform(0, 30))),
                             i % 3 ? 0x4u : 0x6u));  // a third keep no cell list
        w.tree.Insert(all.back(), 7, 3);
    }
    auto check = [&](const char* step) {
        std::map<const CBoundedObject*, uint32_t> entries;
        std::vector<const COctreeNode*> stack{w.tree.root.get()};
        while (!stack.empty()) {
            const COctreeNode* c = stack.back();
            stack.pop_back();
            for (OctreeEntry* e = c->objects.First(); e; e = e->next) ++entries[e->object];
            for (const COctreeNode* child : c->children)
                if (child) stack.push_back(child);
        }
        size_t several = 0;
        for (const TestBox* t : all) {
            const auto it = entries.find(t);
            ASSERT_EQ(t->filedCells, it == entries.end() ? 0u : it->second) << step;
            several += t->filedCells > 1;
        }
        ASSERT_GT(several, 20u) << step;
        for (int q = 0; q < 20; ++q) {
            const CVector3 lo(uniform(140, 340), uniform(140, 340), uniform(140, 340));
            const float reach = q % 5 == 0 ? 200.0f : uniform(0, 50);
            const CBoundingBox box(lo, lo + CVector3(reach, reach, reach));
            w.tree.QueryBox(box, nullptr, 0x4, 0);
            std::set<const CBoundedObject*> seen;
            BoundedObjectList want;
            ScanCells(w.tree.root.get(), box, 0x4, 0, seen, want);
            ASSERT_EQ(w.tree.results, want) << step << " " << q;
        }
    };
    check("inserted");
    for (size_t k = 0; k < all.size(); k += 7) w.tree.Insert(all[k], 7, 3);  // again, without leaving
    check("filed twice");
    w.tree.Rebalance(12);
    check("rebalanced");
    for (size_t k = 0; k < all.size(); k += 5) w.tree.RemoveObject(all[k]);
    for (size_t k = 1; k < all.size(); k += 5) {
        all[k]->box.minimum.x += 20, all[k]->box.maximum.x += 20;
        w.tree.AddObject(all[k], 7, 3);
    }
    check("moved and removed");
    w.tree.Reset(CBoundingBox(CVector3(0, 0, 0), CVector3(512, 512, 512)));
    check("reset");
    w.tree.Clear();
    w.tree.Create(kWorld);
    for (TestBox* t : all) EXPECT_EQ(t->filedCells, 0u);
    for (TestBox* t : all) w.tree.Insert(t, 7, 3);
    check("cleared and filed again");
}

TEST(OctreeQueryTest, NonFiniteQueriesFindNothingAndChangeNothing) {
    OctreeWorld w;
    TestBox& a = w.Box(Cube({10, 10, 10}, 1), 0x4);
    w.tree.Insert(&a, 7, 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t stamp = w.tree.queryStamp;
    w.tree.QueryBox(CBoundingBox({nan, 0, 0}, {640, 640, 640}), nullptr, 0, 0);
    EXPECT_TRUE(w.tree.results.empty());
    for (const CVector3 bad : {CVector3(nan, 10, 10), CVector3(10, inf, 10)}) {
        RayInfo ray(bad, CVector3(10.5f, 10.5f, 10.5f));
        ray.result.point = CVector3(1, 2, 3);
        CBoundedObject* hit = &a;
        EXPECT_FALSE(w.tree.CastRay(ray, &hit, 0, true, 0));
        EXPECT_EQ(hit, nullptr);
        EXPECT_FALSE(w.tree.MarchRay(ray, &hit, 0, true, 0.5f, 0));
        EXPECT_FALSE(w.tree.Intersect(ray, &hit, 0));
        EXPECT_EQ(std::isnan(ray.start.x), std::isnan(bad.x));
        EXPECT_EQ(ray.start.y, bad.y);
        EXPECT_EQ(ray.result.point, CVector3(1, 2, 3));
        EXPECT_EQ(ray.result.fraction, kNoHitFraction);
    }
    EXPECT_EQ(w.tree.queryStamp, stamp);
}

// Boxes along the x axis at y, z = 10.5; a ray along the axis meets them in x order.
struct Lineup : OctreeWorld {
    explicit Lineup(std::initializer_list<float> xs, uint32_t f = 0x4) {
        for (float x : xs) {
            boxes.push_back(&Make<CountingBox>(Cube({x, 10, 10}, 1), f));
            tree.Insert(boxes.back(), 7, 3);
        }
    }
    std::vector<CountingBox*> boxes;
};

TEST(OctreeQueryTest, CastRayKeepsTheNearestHitOrTheFirstInCollectionOrder) {
    Lineup w({50, 30});  // fractions 0.4 and 0.2 along the ray below
    RayInfo ray(CVector3(10, 10.5f, 10.5f), CVector3(110, 10.5f, 10.5f));
    CBoundedObject* hit = nullptr;
    ASSERT_TRUE(w.tree.CastRay(ray, &hit, 0x4, true, 0));
    EXPECT_EQ(hit, w.boxes[1]);
    EXPECT_FLOAT_EQ(ray.result.fraction, 0.2f);
    EXPECT_EQ(ray.result.normal, CVector3(-1, 0, 0));

    CBoundingBox span;
    span.SetFromTwoPoints(ray.start, ray.end);
    w.tree.QueryBox(span, nullptr, 0x4, 0);
    const CBoundedObject* first = w.tree.results.front();
    RayInfo quick(CVector3(10, 10.5f, 10.5f), CVector3(110, 10.5f, 10.5f));
    ASSERT_TRUE(w.tree.CastRay(quick, &hit, 0x4, false, 0));
    EXPECT_EQ(hit, first);
    EXPECT_EQ(static_cast<const CountingBox*>(first)->calls, 2) << "the quick cast stops at the first hit";

    RayInfo miss(CVector3(10, 50.5f, 10.5f), CVector3(110, 50.5f, 10.5f));
    EXPECT_FALSE(w.tree.CastRay(miss, &hit, 0x4, true, 0));
    EXPECT_EQ(hit, nullptr);
}

TEST(OctreeQueryTest, EqualHitsKeepTheFirstCandidate) {
    Lineup w({30, 30});
    RayInfo ray(CVector3(10, 10.5f, 10.5f), CVector3(110, 10.5f, 10.5f));
    CBoundingBox span;
    span.SetFromTwoPoints(ray.start, ray.end);
    w.tree.QueryBox(span, nullptr, 0, 0);
    const CBoundedObject* first = w.tree.results.front();
    CBoundedObject* hit = nullptr;
    ASSERT_TRUE(w.tree.CastRay(ray, &hit, 0, true, 0));
    EXPECT_EQ(hit, first);
    RayInfo again(CVector3(10, 10.5f, 10.5f), CVector3(110, 10.5f, 10.5f));
    ASSERT_TRUE(w.tree.Intersect(again, &hit, 0));
    EXPECT_EQ(hit, first);
}

TEST(OctreeQueryTest, CastRayClipsIntoPositiveSpaceFirst) {
    Lineup w({30});
    RayInfo ray(CVector3(-5, 10.5f, 10.5f), CVector3(20, 10.5f, 10.5f));
    CBoundedObject* hit = nullptr;
    EXPECT_FALSE(w.tree.CastRay(ray, &hit, 0, true, 0));
    EXPECT_EQ(ray.start.x, 2.0f);
}

TEST(OctreeQueryTest, IntersectHandsTheQueryToCandidatesInItsBounds) {
    OctreeWorld w;
    TestSphere& far = w.Make<TestSphere>(CVector3(40, 10, 10), 1.0f, 0x4);
    TestSphere& nearer = w.Make<TestSphere>(CVector3(20, 10, 10), 1.0f, 0x4);
    TestSphere& other = w.Make<TestSphere>(CVector3(30, 10, 10), 1.0f, 0x8);
    for (TestSphere* s : {&far, &nearer, &other}) w.tree.Insert(s, 7, 3);
    RayInfo ray(CVector3(10, 10, 10), CVector3(50, 10, 10));
    CBoundedObject* hit = nullptr;
    ASSERT_TRUE(w.tree.Intersect(ray, &hit, 0x4));
    EXPECT_EQ(hit, &nearer);
    EXPECT_NEAR(ray.result.fraction, 9.0f / 40.0f, 1e-6f);
    EXPECT_NEAR(ray.result.point.x, 19.0f, 1e-4f);
}

TEST(OctreeQueryTest, MarchRayStepFractions) {
    EXPECT_FLOAT_EQ(COctree::MarchStepFraction(0.5f, 100.0f), 0.005f);
    EXPECT_FLOAT_EQ(COctree::MarchStepFraction(0.5f, 2000.0f), 0.0005f);
    EXPECT_FLOAT_EQ(COctree::MarchStepFraction(0.5f, 0.0f), 0.1f);
}

TEST(OctreeQueryTest, MarchRayWalksTheCellsAlongTheRay) {
    Lineup w({600, 300, 150});
    // Diagonal neighbours off the path never get asked.
    CountingBox& aside = w.Make<CountingBox>(Cube({300, 500, 500}, 1), 0x4);
    w.tree.Insert(&aside, 7, 3);
    RayInfo ray(CVector3(5, 10.5f, 10.5f), CVector3(635, 10.5f, 10.5f));
    CBoundedObject* hit = nullptr;
    ASSERT_TRUE(w.tree.MarchRay(ray, &hit, 0x4, true, 0.5f, 0));
    EXPECT_EQ(hit, w.boxes[2]);
    EXPECT_NEAR(ray.result.fraction, 145.0f / 630.0f, 1e-5f);
    EXPECT_EQ(w.boxes[0]->calls, 0) << "the march stops at the first step with a hit";
    EXPECT_EQ(aside.calls, 0);

    RayInfo outside(CVector3(650, 10.5f, 10.5f), CVector3(700, 10.5f, 10.5f));
    EXPECT_FALSE(w.tree.MarchRay(outside, &hit, 0x4, true, 0.5f, 0));
    EXPECT_EQ(hit, nullptr);

    // From outside the root the walk starts just past the entry point.
    RayInfo inward(CVector3(700, 10.5f, 10.5f), CVector3(100, 10.5f, 10.5f));
    ASSERT_TRUE(w.tree.MarchRay(inward, &hit, 0x4, false, 0.5f, 0));
    EXPECT_EQ(hit, w.boxes[0]);

    RayInfo empty(CVector3(5, 600.5f, 10.5f), CVector3(635, 600.5f, 10.5f));
    EXPECT_FALSE(w.tree.MarchRay(empty, &hit, 0x4, true, 0.5f, 0));
}

// Answers every query with a miss, so a march passes all the cells it is filed in.
class GhostBox : public CountingBox {
public:
    using CountingBox::CountingBox;
    bool Intersect(GenericIntersection& query) override {
        CountingBox::Intersect(query);
        return false;
    }
};

TEST(OctreeQueryTest, MarchRayTestsAnObjectFiledInManyCellsOnce) {
    OctreeWorld w;
    // 300 m long along the ray: filed in several cells on the path.
    GhostBox& ghost = w.Make<GhostBox>(CBoundingBox({100, 5, 5}, {400, 15, 15}), 0x4);
    w.tree.Insert(&ghost, 7, 3);
    ASSERT_GT(ghost.cellList->size(), 1u);
    RayInfo ray(CVector3(5, 10.5f, 10.5f), CVector3(635, 10.5f, 10.5f));
    CBoundedObject* hit = nullptr;
    EXPECT_FALSE(w.tree.MarchRay(ray, &hit, 0x4, true, 0.5f, 0));
    EXPECT_EQ(ghost.calls, 1);
    EXPECT_FALSE(w.tree.CastRay(ray, &hit, 0x4, true, 0));
    EXPECT_EQ(ghost.calls, 2);
}

namespace {

// The march read straight from the objects through the list links, for comparing the crowded
// cells' shortcut with.
bool PlainMarch(COctree& tree, RayInfo& ray, CBoundedObject** hitOut, uint32_t required, bool nearest) {
    *hitOut = nullptr;
    const uint32_t s = ++tree.queryStamp;
    const CVector3 d = ray.end - ray.start;
    const float step = COctree::MarchStepFraction(0.5f, d.Length());
    float t = 0.0f;
    if (!KeyBoxContainsPoint(tree.root->box, ray.start)) {
        if (!ray.RayInfo::IntersectBox(tree.root->box)) return false;
        t = ray.result.fraction + step;
    }
    RayInfo best = ray;
    best.result.fraction = kNoHitFraction;
    for (COctreeNode* cell = tree.root.get(); t <= 1.0f;) {
        const CVector3 p = ray.start + d * t;
        while (cell && !KeyBoxContainsPoint(cell->box, p)) cell = cell->parent;
        if (!cell) return false;
        int missing = -1;
        for (;;) {
            if (cell->queryStamp != s) {
                cell->queryStamp = s;
                for (OctreeEntry* e = cell->objects.First(); e; e = e->next) {
                    CBoundedObject* object = e->object;
                    if ((object->flags & required) != required || object->queryStamp == s) continue;
                    object->queryStamp = s;
                    if (!ray.RayInfo::IntersectBox(object->box) || !object->Intersect(ray)) continue;
                    if (!nearest) return *hitOut = object, true;
                    if (ray.result.fraction < best.result.fraction) best = ray, *hitOut = object;
                }
            }
            const int i = (KeyLT(cell->centre.x, p.x) ? 4 : 0) | (KeyLT(cell->centre.y, p.y) ? 2 : 0) |
                          (KeyLT(cell->centre.z, p.z) ? 1 : 0);
            if (!cell->children[i]) {
                missing = i;
                break;
            }
            cell = cell->children[i];
        }
        if (*hitOut) return ray = best, true;
        RayInfo rest(p, ray.end);
        if (!rest.IntersectBox(cell->IsLeaf() ? cell->box : cell->ChildBounds(missing))) return false;
        t = t + (1.0f - t) * rest.result.fraction + step;
    }
    return false;
}

}  // namespace

// Crowded cells rule objects out from their copies: rays along cell faces and through cell
// corners, parallel to an axis, of length zero, grazing boxes that sit on the faces, quick and
// nearest, hit the same object at the same point, ask the same objects and mark the same seen.
TEST(OctreeQueryTest, MarchRayThroughCrowdedCellsMatchesThePlainMarch) {
    OctreeWorld w;
    std::vector<CountingBox*> boxes;
    auto add = [&](const CBoundingBox& b) {
        boxes.push_back(&w.Make<CountingBox>(b, 0x4));
        w.tree.Insert(boxes.back(), 7, 3);
    };
    std::mt19937 random(17);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    for (int i = 0; i < 600; ++i) add(Cube({uniform(100, 260), uniform(100, 260), uniform(100, 260)}, uniform(1, 8)));
    // Boxes with a face or a corner on the cell planes at 160 and 240.
    for (float y : {120.0f, 160.0f, 200.0f, 240.0f}) {
        add(CBoundingBox({156, y, 158}, {160, y + 2, 160}));
        add(CBoundingBox({160, y, 160}, {163, y + 3, 163}));
        add(CBoundingBox({240, y - 2, 238}, {242, y, 240}));
    }
    w.tree.Rebalance(12);
    size_t crowded = 0;
    std::vector<const COctreeNode*> stack{w.tree.root.get()};
    while (!stack.empty()) {
        const COctreeNode* c = stack.back();
        stack.pop_back();
        crowded += c->objects.Size() >= OctreeObjectList::kDenseFrom;
        for (const COctreeNode* child : c->children)
            if (child) stack.push_back(child);
    }
    ASSERT_GE(crowded, 4u);

    std::vector<std::pair<CVector3, CVector3>> rays;
    for (int i = 0; i < 200; ++i) {
        const CVector3 a(uniform(90, 270), uniform(90, 270), uniform(90, 270));
        const CVector3 b(uniform(90, 270), uniform(90, 270), uniform(90, 270));
        rays.push_back({a, b});
        rays.push_back({a, CVector3(b.x, a.y, a.z)});  // parallel to x
        rays.push_back({a, CVector3(a.x, a.y, b.z)});  // parallel to z
    }
    for (float c : {160.0f, 240.0f}) {
        rays.push_back({CVector3(c, 100, 159), CVector3(c, 260, 159)});  // in a cell face
        rays.push_back({CVector3(c, c, 100), CVector3(c, c, 260)});      // along a cell edge
        rays.push_back({CVector3(100, 100, 100), CVector3(c, c, c)});    // into a cell corner
        rays.push_back({CVector3(c - 50, c - 40, c - 30), CVector3(c + 50, c + 40, c + 30)});  // through it
        rays.push_back({CVector3(c, 121, 159), CVector3(c, 121, 159)});  // zero length on a box face
        rays.push_back({CVector3(c, c, c), CVector3(c, c, c)});
    }
    int hits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        const bool nearest = i % 4 != 0;
        std::vector<int> calls;
        for (const CountingBox* b : boxes) calls.push_back(b->calls);
        RayInfo plain(rays[i].first, rays[i].second), marched(rays[i].first, rays[i].second);
        CBoundedObject* plainHit = nullptr;
        CBoundedObject* marchedHit = nullptr;
        const bool expected = PlainMarch(w.tree, plain, &plainHit, 0x4, nearest);
        std::vector<bool> plainSeen;
        std::vector<int> plainCalls;
        for (size_t k = 0; k < boxes.size(); ++k) {
            plainSeen.push_back(uint32_t(boxes[k]->queryStamp) == w.tree.queryStamp);
            plainCalls.push_back(boxes[k]->calls - calls[k]);
        }
        ASSERT_EQ(w.tree.MarchRay(marched, &marchedHit, 0x4, nearest, 0.5f, 0), expected) << i;
        hits += expected;
        ASSERT_EQ(marchedHit, plainHit) << i;
        if (expected) {
            ASSERT_EQ(marched.result.fraction, plain.result.fraction) << i;
            ASSERT_EQ(marched.result.point, plain.result.point) << i;
            ASSERT_EQ(marched.result.normal, plain.result.normal) << i;
        }
        for (size_t k = 0; k < boxes.size(); ++k) {
            ASSERT_EQ(boxes[k]->calls - calls[k] - plainCalls[k], plainCalls[k]) << i << " box " << k;
            ASSERT_EQ(uint32_t(boxes[k]->queryStamp) == w.tree.queryStamp, bool(plainSeen[k])) << i << " box " << k;
        }
    }
    EXPECT_GT(hits, 100);
}

TEST(OctreeQueryTest, MarchRaySkipsTheIgnoredObject) {
    Lineup w({150, 300});
    int shape = 0;
    w.boxes[0]->owner = &shape;
    w.tree.ignoredObject = &shape;
    RayInfo ray(CVector3(5, 10.5f, 10.5f), CVector3(635, 10.5f, 10.5f));
    CBoundedObject* hit = nullptr;
    ASSERT_TRUE(w.tree.MarchRay(ray, &hit, 0x4, true, 0.5f, 0));
    EXPECT_EQ(hit, w.boxes[1]);
}

TEST(OctreeQueryTest, CollectAllTakesEveryQualifyingObjectOnce) {
    OctreeWorld w;
    TestBox& wide = w.Box(CBoundingBox({300, 300, 300}, {340, 340, 340}), 0x204);
    TestBox& plain = w.Box(Cube({10, 10, 10}, 1), 0x4);
    TestBox& outside = w.Box(Cube({700, 10, 10}, 1), 0x204);
    for (TestBox* o : {&wide, &plain, &outside}) w.tree.Insert(o, 7, 3);
    w.tree.CollectAll(nullptr, 0x4);
    EXPECT_EQ(w.tree.results.size(), 3u);
    w.tree.CollectAll(nullptr, 0x200);
    BoundedObjectList got = w.tree.results;
    std::sort(got.begin(), got.end());
    BoundedObjectList want{&wide, &outside};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// An axis-aligned volume: the box lo .. hi.
CViewVolume BoxVolume(const CVector3& lo, const CVector3& hi) {
    const CBoundingBox b(lo, hi);
    const CVector3 points[8] = {b.GetCorner(7), b.GetCorner(5), b.GetCorner(3), b.GetCorner(1),
                                b.GetCorner(6), b.GetCorner(4), b.GetCorner(2), b.GetCorner(0)};
    // Left (+y), top (+z), bottom, right, far (+x), near: W7 is the max corner, W0 the min.
    const CVector3 normals[6] = {{0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    CViewVolume v;
    v.BuildFromEightPoints(points, normals);
    return v;
}

TEST(OctreeQueryTest, ViewVolumeCullCollectsWhatTheVolumeHolds) {
    OctreeWorld w;
    TestBox& in = w.Box(Cube({100, 100, 100}, 2), 0x200);
    TestBox& crossing = w.Box(CBoundingBox({195, 100, 100}, {205, 102, 102}), 0x200);
    TestBox& out = w.Box(Cube({400, 100, 100}, 2), 0x200);
    TestBox& big = w.Box(CBoundingBox({1, 1, 1}, {639, 639, 639}), 0x200);
    TestBox& hidden = w.Box(Cube({110, 110, 110}, 2), 0x4);
    for (TestBox* o : {&in, &crossing, &out, &big, &hidden}) w.tree.Insert(o, 7, 3);
    const CViewVolume volume = BoxVolume(CVector3(90, 90, 90), CVector3(200, 200, 200));
    for (int limit : {0, 3, 5}) {
        w.tree.QueryViewVolume(volume, nullptr, 0x200, limit);
        BoundedObjectList got = w.tree.results;
        std::sort(got.begin(), got.end());
        BoundedObjectList want{&in, &crossing, &big};
        if (limit == 0) want.push_back(&out);  // limit 0 takes the root's whole subtree
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << limit;
    }
    // From outside the root the whole tree is walked with limit 3.
    w.tree.CollectVisible(CVector3(700, 700, 700), volume, nullptr, 0x200, 5);
    BoundedObjectList got = w.tree.results;
    std::sort(got.begin(), got.end());
    BoundedObjectList want{&in, &crossing, &big};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

std::vector<uint8_t> VisNodes(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& records) {
    platform::ByteWriter out;
    out.U32(static_cast<uint32_t>(records.size()));
    for (const auto& [code, seen] : records) {
        out.U32(code);
        out.U32(2);
        out.U32(static_cast<uint32_t>(seen.size()));
        out.U32(0xDEADBEEF);
        for (uint32_t c : seen) out.U32(c);
    }
    return out.Take();
}

TEST(OctreeQueryTest, PotentiallyVisibleSetsFromTheVisibilityFile) {
    OctreeWorld w;
    // Child 0 of the root sees only child 7; child 7 sees itself.
    TestBox& lowCorner = w.Box(Cube({10, 10, 10}, 1), 0x200);
    TestBox& highCorner = w.Box(Cube({600, 600, 600}, 1), 0x200);
    TestBox& atRoot = w.Box(CBoundingBox({630, 10, 10}, {650, 11, 11}), 0x200);  // pokes out
    for (TestBox* o : {&lowCorner, &highCorner, &atRoot}) w.tree.Insert(o, 7, 3);

    w.tree.CollectPotentiallyVisible(CVector3(20, 20, 20), nullptr, 0x200);
    EXPECT_TRUE(w.tree.results.empty()) << "nothing is visible without a visibility file";
    w.tree.CollectPotentiallyVisible(CVector3(700, 20, 20), nullptr, 0x200);
    EXPECT_EQ(w.tree.results.size(), 3u);

    const auto file = VisNodes({{1, {8}}, {8, {8}}});
    ASSERT_TRUE(w.tree.LoadVisibilityNodes(file.data(), file.size()));
    w.tree.CollectPotentiallyVisible(CVector3(20, 20, 20), nullptr, 0x200);
    BoundedObjectList got = w.tree.results;
    std::sort(got.begin(), got.end());
    BoundedObjectList want{&highCorner, &atRoot};  // the root's objects come with any cell
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    OctreeCellList cells;
    const CViewVolume all = BoxVolume(CVector3(-1, -1, -1), CVector3(641, 641, 641));
    w.tree.CollectVisibleCells(cells, CVector3(20, 20, 20), all, 0, 5);
    EXPECT_EQ(cells, OctreeCellList{w.tree.root->children[7]});
    // A partly visible cell without children is kept, not dropped.
    cells.clear();
    const CViewVolume corner = BoxVolume(CVector3(590, 590, 590), CVector3(700, 700, 700));
    w.tree.CollectVisibleCells(cells, CVector3(20, 20, 20), corner, 0, 5);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0], (*highCorner.cellList)[0].cell);

    w.tree.root->FreeVisibleCells();
    EXPECT_FALSE(w.tree.root->children[0]->flags & OctreeCellFlags::HasVisibleCells);
    EXPECT_TRUE(w.tree.root->children[7]->flags & OctreeCellFlags::NamedVisible);
    w.tree.CollectPotentiallyVisible(CVector3(20, 20, 20), nullptr, 0x200);
    EXPECT_TRUE(w.tree.results.empty());
}

TEST(OctreeQueryTest, CollectVisibleCullsTheListedCellsByTheVolume) {
    OctreeWorld w;
    TestBox& seenIn = w.Box(Cube({600, 600, 600}, 1), 0x200);
    TestBox& seenOut = w.Box(Cube({340, 340, 340}, 1), 0x200);  // also in child 7, outside the volume
    TestBox& unlisted = w.Box(Cube({10, 600, 10}, 1), 0x200);
    TestBox& atRoot = w.Box(CBoundingBox({630, 10, 10}, {650, 11, 11}), 0x200);
    for (TestBox* o : {&seenIn, &seenOut, &unlisted, &atRoot}) w.tree.Insert(o, 7, 3);
    const auto file = VisNodes({{1, {8}}});
    ASSERT_TRUE(w.tree.LoadVisibilityNodes(file.data(), file.size()));
    const CViewVolume volume = BoxVolume(CVector3(500, 5, 5), CVector3(639, 639, 639));
    w.tree.CollectVisible(CVector3(20, 20, 20), volume, nullptr, 0x200, 5);
    BoundedObjectList got = w.tree.results;
    std::sort(got.begin(), got.end());
    BoundedObjectList want{&seenIn, &atRoot};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST(OctreeQueryTest, VisibilityLoaderMakesTheCellsItNames) {
    OctreeWorld w;
    const auto file = VisNodes({{0, {73}}});
    ASSERT_TRUE(w.tree.LoadVisibilityNodes(file.data(), file.size()));
    COctreeNode* cell = w.tree.LocateCell(73, false);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Depth(), 3u);
    EXPECT_EQ(cell->box.minimum, CVector3(0, 0, 0));
    EXPECT_TRUE(cell->flags & OctreeCellFlags::NamedVisible);
    EXPECT_EQ(w.tree.root->visibleCells->count, 1u);
    EXPECT_EQ(w.tree.root->visibleCells->cells[0], cell);
    EXPECT_EQ(w.tree.CountCells(0), 4u);

    const uint32_t stamp = w.tree.queryStamp;
    const auto none = VisNodes({});
    ASSERT_TRUE(w.tree.LoadVisibilityNodes(none.data(), none.size()));
    EXPECT_EQ(w.tree.queryStamp, stamp + 1);
    EXPECT_EQ(w.tree.CountCells(0), 4u);
}

TEST(OctreeQueryTest, VisibilityLoaderRejectsFilesThatRunPastTheirEnd) {
    OctreeWorld w;
    auto good = VisNodes({{1, {8, 9}}, {2, {3}}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"short count", {1, 0}});
    cases.push_back({"last record cut", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    auto hugeCount = good;
    hugeCount[0] = 0xFF;
    hugeCount[3] = 0x7F;
    cases.push_back({"record count beyond the data", hugeCount});
    auto hugeM = good;
    hugeM[12] = 0xFF;
    hugeM[15] = 0xFF;
    cases.push_back({"cell count beyond the data", hugeM});
    for (const Case& c : cases) {
        EXPECT_FALSE(w.tree.LoadVisibilityNodes(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(w.tree.CountCells(0), 1u) << c.name;
        EXPECT_EQ(w.tree.root->visibleCells->count, 0u) << c.name;
    }
    COctree empty;
    EXPECT_FALSE(empty.LoadVisibilityNodes(good.data(), good.size()));
}

}  // namespace
