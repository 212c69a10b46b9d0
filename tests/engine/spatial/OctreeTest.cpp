#include "engine/spatial/Octree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "platform/DebugOutput.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

const CBoundingBox kWorld(CVector3(0, 0, 0), CVector3(640, 640, 640));

std::set<uint32_t> DepthsOf(const CBoundedObject& o) {
    std::set<uint32_t> depths;
    for (const OctreeCellRef& ref : *o.cellList) depths.insert(ref.cell->Depth());
    return depths;
}

TEST(BoundedObjectTest, AnObjectNeverFiledIsInNoTreeAndLeavesItAlone) {
    OctreeWorld w;
    TestBox& filed = w.Make<TestBox>(Cube({10.5f, 10.5f, 10.5f}, 1.0f));
    w.tree.Insert(&filed, 7, 3);
    const uint32_t cells = w.tree.CountCells(0);
    {
        TestBox fresh(Cube({10.5f, 10.5f, 10.5f}, 1.0f));  // the same place, never inserted
        EXPECT_FALSE(fresh.flags & CollisionFlags::InOctree);
        w.tree.RemoveObject(&fresh);  // searches and finds nothing of it
    }
    w.tree.QueryBox(kWorld, nullptr, 0, 0);
    EXPECT_EQ(w.tree.results, BoundedObjectList{&filed});
    EXPECT_EQ(w.tree.CountCells(0), cells);
}

TEST(BoundedObjectTest, SetRenderFlagsSetsExactlyOneOfThePair) {
    struct Case {
        bool a, b, c, d, e;
        uint32_t start, expected;
    };
    const Case cases[] = {
        {true, true, false, false, false, 0, 0x10002200},
        {true, true, false, false, true, 0, 0x2A00},
        {false, false, true, true, false, 0x10000000 | 0x200 | 0x2000 | 0x4, 0x10001404},
        {false, false, false, false, true, 0x10000000, 0x800},
    };
    for (const Case& c : cases) {
        TestBox o(CBoundingBox{}, c.start);
        o.SetRenderFlags(c.a, c.b, c.c, c.d, c.e);
        EXPECT_EQ(o.flags, c.expected) << std::hex << c.start;
    }
}

TEST(BoundedObjectTest, DestructorDetachesEveryFrameStampRecord) {
    FrameStampRecord records[3];
    {
        TestBox o(CBoundingBox{});
        for (auto& r : records) o.AttachFrameStampRecord(&r);
        o.StampFrameRecords(42);
        for (auto& r : records) EXPECT_EQ(r.stamp, 42u);
        EXPECT_EQ(o.frameStampRecords, &records[2]);
    }
    for (auto& r : records) {
        EXPECT_EQ(r.next, nullptr);
        EXPECT_EQ(r.linkBack, nullptr);
        EXPECT_EQ(r.stamp, 0xFFFFFFFFu);
    }
}

TEST(OctreeTest, FreshTreeHasOneCell) {
    OctreeWorld w;
    COctree& tree = w.tree;
    EXPECT_EQ(tree.CountCells(0), 1u);
    EXPECT_EQ(tree.maximumDepth, 5u);
    EXPECT_GE(tree.results.capacity(), 100000u);
    ASSERT_NE(tree.root->visibleCells, nullptr);
    EXPECT_EQ(tree.root->visibleCells->count, 0u);
    EXPECT_EQ(COctree::GetCurrent(), &tree);
}

TEST(OctreeTest, SmallObjectStopsAtTheMinimumDepthOfAFreshTree) {
    OctreeWorld w;
    COctree& tree = w.tree;
    TestBox& o = w.Make<TestBox>(Cube({10.5f, 10.5f, 10.5f}, 1.0f));
    tree.Insert(&o, 7, 3);
    EXPECT_TRUE(o.flags & CollisionFlags::InOctree);
    ASSERT_EQ(o.cellList->size(), 1u);
    EXPECT_EQ((*o.cellList)[0].cell->Depth(), 3u);
    EXPECT_EQ(tree.CountCells(0), 4u);  // root and one cell at each of depths 1, 2, 3
    EXPECT_EQ(tree.CountCells(OctreeCellFlags::Leaf), 1u);
}

TEST(OctreeTest, WideThinObjectIsBoundToDepthThreeByTheStraddleCount) {
    OctreeWorld w;
    COctree& tree = w.tree;
    // As wide as a depth-3 cell (80 m) on x and y, thin on z: 3 x 3 x 2 = 18 > 15.
    TestBox& o = w.Make<TestBox>(CVector3(100, 100, 100), CVector3(180, 180, 101));
    tree.Insert(&o, 7, 3);
    EXPECT_EQ(DepthsOf(o), std::set<uint32_t>{3});
    EXPECT_EQ(o.cellList->size(), 4u);  // 2 x 2 x 1 cells of 80 m
}

TEST(OctreeTest, ObjectOutsideTheRootIsLinkedIntoTheRoot) {
    OctreeWorld w;
    COctree& tree = w.tree;
    platform::DebugCapture capture;
    TestBox& o = w.Make<TestBox>(CVector3(630, 10, 10), CVector3(650, 20, 20));
    tree.Insert(&o, 7, 3);
    ASSERT_EQ(o.cellList->size(), 1u);
    EXPECT_EQ((*o.cellList)[0].cell, tree.root.get());
    EXPECT_EQ(capture.Text(), "Object added to root\n");
}

TEST(OctreeTest, MaximumOnACentrePlaneFilesOnBothSides) {
    OctreeWorld w;
    COctree& tree = w.tree;
    TestBox& o = w.Make<TestBox>(CVector3(300, 10, 10), CVector3(320, 11, 11));  // max.x is the root's centre
    tree.Insert(&o, 7, 3);
    bool below = false, above = false;
    for (const OctreeCellRef& ref : *o.cellList) {
        if (ref.cell->box.maximum.x <= 320) below = true;
        if (ref.cell->box.minimum.x >= 320) above = true;
    }
    EXPECT_TRUE(below);
    EXPECT_TRUE(above);
}

TEST(OctreeTest, InsertByLevelsNeverLinksAboveDepthFour) {
    OctreeWorld w;
    COctree& tree = w.tree;
    TestBox& o = w.Make<TestBox>(Cube({10.5f, 10.5f, 10.5f}, 1.0f));
    tree.InsertAtDepth(&o, 0, true);
    EXPECT_EQ(DepthsOf(o), std::set<uint32_t>{4});

    TestBox& fine = w.Make<TestBox>(Cube({100.5f, 100.5f, 100.5f}, 1.0f));
    tree.InsertFine(&fine, 6);
    EXPECT_EQ(DepthsOf(fine), std::set<uint32_t>{6});
}

TEST(OctreeTest, RemovingTheLastObjectPrunesUpToTheFirstOccupiedCell) {
    OctreeWorld w;
    COctree& tree = w.tree;
    // A fills down to depth 6; B, 80 m wide, sits at depth 3 on the same path.
    TestBox& a = w.Make<TestBox>(Cube({10.5f, 10.5f, 10.5f}, 1.0f));
    TestBox& b = w.Make<TestBox>(CVector3(1, 1, 1), CVector3(79, 79, 2));
    tree.InsertFine(&a, 6);
    tree.Insert(&b, 7, 3);
    ASSERT_EQ(DepthsOf(a), std::set<uint32_t>{6});
    ASSERT_EQ(DepthsOf(b), std::set<uint32_t>{3});
    COctreeNode* depth3 = (*b.cellList)[0].cell;
    const uint32_t before = tree.CountCells(0);

    tree.RemoveObject(&a);
    EXPECT_FALSE(a.flags & CollisionFlags::InOctree);
    EXPECT_TRUE(a.cellList->empty());
    EXPECT_EQ(tree.CountCells(0), before - 3);  // depths 6, 5 and 4 went
    EXPECT_FALSE(depth3->HasChildren());
    EXPECT_FALSE(depth3->IsLeaf());  // pruning does not give the leaf bit back
}

TEST(OctreeTest, ObjectDestroyedWhileFiledLeavesNoEntryBehind) {
    OctreeWorld w;
    TestBox& kept = w.Box(Cube({10, 10, 10}, 1));
    w.tree.Insert(&kept, 7, 3);
    {
        TestBox doomed(CBoundingBox({300, 300, 300}, {340, 340, 340}), CollisionFlags::Drawable);
        w.tree.Insert(&doomed, 7, 3);
        ASSERT_EQ(doomed.cellList->size(), 8u);
    }
    w.tree.CollectAll(nullptr, 0);
    EXPECT_EQ(w.tree.results, BoundedObjectList{&kept});
    EXPECT_EQ(w.tree.CountCells(0), 4u);  // its cells were pruned with it
}

TEST(OctreeTest, ObjectWithoutCellListIsRemovedBySearching) {
    OctreeWorld w;
    COctree& tree = w.tree;
    TestBox& o = w.Make<TestBox>(Cube({10.5f, 10.5f, 10.5f}, 1.0f), CollisionFlags::NoCellList);
    tree.Insert(&o, 7, 3);
    EXPECT_EQ(o.cellList, nullptr);
    tree.QueryBox(o.box, nullptr, 0, 0);
    ASSERT_EQ(tree.results.size(), 1u);
    const uint32_t cells = tree.CountCells(0);

    tree.RemoveObject(&o);
    tree.QueryBox(kWorld, nullptr, 0, 0);
    EXPECT_TRUE(tree.results.empty());
    EXPECT_EQ(tree.CountCells(0), cells);  // no pruning without a cell list
}

// Removed by searching after its box changed, or became no number: every cell it is filed in
// lets go of it, so a walk of the tree never meets it after it is gone.
TEST(OctreeTest, ObjectWithoutCellListLeavesEveryCellWhateverItsBoxSays) {
    const float nan = std::nanf("");
    const CBoundingBox boxes[] = {
        CBoundingBox(CVector3(nan, nan, nan), CVector3(nan, nan, nan)),
        CBoundingBox(CVector3(10, 10, nan), CVector3(12, 12, 12)),
        Cube({500, 500, 500}, 1.0f),  // moved without being filed again
    };
    for (const CBoundingBox& changed : boxes) {
        OctreeWorld w;
        TestBox& o = w.Make<TestBox>(Cube({10.5f, 10.5f, 10.5f}, 1.0f), CollisionFlags::NoCellList);
        TestBox& kept = w.Make<TestBox>(Cube({10.5f, 10.5f, 10.5f}, 1.0f), CollisionFlags::NoCellList);
        w.tree.Insert(&o, 7, 3);
        w.tree.Insert(&kept, 7, 3);
        ASSERT_GT(o.filedCells, 0u);
        o.box = changed;
        w.tree.RemoveObject(&o);
        EXPECT_EQ(o.filedCells, 0u) << changed.minimum.x;
        w.tree.CollectAll(nullptr, 0);
        EXPECT_EQ(w.tree.results, BoundedObjectList{&kept}) << changed.minimum.x;
    }
}

TEST(OctreeTest, AddObjectRefilesAMovedObject) {
    OctreeWorld w;
    COctree& tree = w.tree;
    TestBox& o = w.Make<TestBox>(Cube({10, 10, 10}, 1.0f));
    tree.AddObject(&o, 7, 3);
    o.box = Cube({500, 500, 500}, 1.0f);
    tree.AddObject(&o, 7, 3);
    tree.QueryBox(Cube({10, 10, 10}, 1.0f), nullptr, 0, 0);
    EXPECT_TRUE(tree.results.empty());
    tree.QueryBox(Cube({500, 500, 500}, 1.0f), nullptr, 0, 0);
    EXPECT_EQ(tree.results, BoundedObjectList{&o});
    EXPECT_EQ(o.cellList->size(), 1u);
    EXPECT_EQ(tree.CountCells(0), 4u);  // the old path was pruned
}

TEST(OctreeTest, ResetRebuildsOverANewBoxAndKeepsTheObjects) {
    OctreeWorld w(CBoundingBox(CVector3(0, 0, 0), CVector3(1, 1, 1)));
    COctree& tree = w.tree;
    platform::DebugCapture capture;  // both land in the unit root at first
    TestBox& a = w.Make<TestBox>(Cube({10, 10, 10}, 1.0f));
    TestBox& b = w.Make<TestBox>(Cube({300, 200, 100}, 2.0f));
    tree.Insert(&a, 7, 3);
    tree.Insert(&b, 7, 3);
    tree.Reset(kWorld);
    EXPECT_EQ(DepthsOf(a), std::set<uint32_t>{3});
    EXPECT_EQ(DepthsOf(b), std::set<uint32_t>{3});
    tree.QueryBox(kWorld, nullptr, 0, 0);
    EXPECT_EQ(tree.results.size(), 2u);
}

TEST(OctreeTest, ClearEmptiesCellListsAndMembership) {
    ObjectStore store;
    TestBox& a = store.Box(Cube({10, 10, 10}, 1.0f));
    TestBox& b = store.Box(Cube({20, 20, 20}, 1.0f), CollisionFlags::NoCellList);
    auto tree = std::make_unique<COctree>();
    tree->Create(kWorld);
    tree->Insert(&a, 7, 3);
    tree->Insert(&b, 7, 3);
    tree.reset();
    EXPECT_FALSE(a.flags & CollisionFlags::InOctree);
    EXPECT_FALSE(b.flags & CollisionFlags::InOctree);
    ASSERT_NE(a.cellList, nullptr);
    EXPECT_TRUE(a.cellList->empty());
    EXPECT_EQ(COctree::GetCurrent(), nullptr);
}

TEST(OctreeTest, RebalanceMovesSparseDeepCellsUpToDepthThree) {
    OctreeWorld w;
    COctree& tree = w.tree;
    std::vector<TestBox*> crowd;
    for (int i = 0; i < 11; ++i) {
        crowd.push_back(&w.Box(Cube({10.0f + i, 10, 10}, 0.5f)));
        tree.InsertAtDepth(crowd.back(), 4, false);
    }
    TestBox& lonely = w.Make<TestBox>(Cube({600, 600, 600}, 1.0f));
    tree.InsertAtDepth(&lonely, 3, false);
    for (auto& o : crowd) ASSERT_EQ(DepthsOf(*o), std::set<uint32_t>{4});
    COctreeNode* depth3 = (*crowd[0]->cellList)[0].cell->parent;

    tree.Rebalance(12);
    for (auto& o : crowd) {
        ASSERT_EQ(o->cellList->size(), 1u);
        EXPECT_EQ((*o->cellList)[0].cell, depth3);
    }
    EXPECT_EQ(depth3->objects.Size(), 11u);
    EXPECT_FALSE(depth3->HasChildren());
    EXPECT_TRUE(depth3->IsLeaf());
    EXPECT_EQ(DepthsOf(lonely), std::set<uint32_t>{3});

    // A cell holding the minimum stays where it is.
    OctreeWorld w2;
    COctree& other = w2.tree;
    std::vector<TestBox*> full;
    for (int i = 0; i < 12; ++i) {
        full.push_back(&w2.Box(Cube({10.0f + i, 10, 10}, 0.5f)));
        other.InsertAtDepth(full.back(), 4, false);
    }
    other.Rebalance(12);
    for (auto& o : full) EXPECT_EQ(DepthsOf(*o), std::set<uint32_t>{4});
}

TEST(OctreeTest, RebalanceLiftsObjectsWithoutCellListsToo) {
    OctreeWorld w;
    COctree& tree = w.tree;
    TestBox& loose = w.Box(Cube({10, 10, 10}, 0.5f), CollisionFlags::NoCellList | CollisionFlags::Drawable);
    tree.InsertAtDepth(&loose, 4, false);
    COctreeNode* depth4 = tree.root->children[0]->children[0]->children[0]->children[0];
    ASSERT_NE(depth4, nullptr);
    ASSERT_EQ(depth4->objects.Size(), 1u);
    tree.Rebalance(12);
    COctreeNode* depth3 = tree.root->children[0]->children[0]->children[0];
    EXPECT_EQ(depth3->children[0], nullptr);
    EXPECT_TRUE(depth3->objects.Contains(&loose));
    EXPECT_TRUE(depth3->drawables.Contains(&loose));
    tree.RemoveObject(&loose);
    EXPECT_TRUE(depth3->objects.Empty());
    EXPECT_TRUE(depth3->drawables.Empty());
}

TEST(OctreeTest, RebalanceKeepsCellsThatVisibilitySetsName) {
    OctreeWorld w;
    COctree& tree = w.tree;
    // Cell 9 (child 0 of child 0) sees cell 73 (one level further down).
    const uint8_t file[] = {1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 73, 0, 0, 0};
    ASSERT_TRUE(tree.LoadVisibilityNodes(file, sizeof file));
    tree.Rebalance(12);
    COctreeNode* seeing = tree.LocateCell(9, false);
    ASSERT_NE(seeing, nullptr);
    ASSERT_NE(tree.LocateCell(73, false), nullptr);
    EXPECT_EQ(seeing->visibleCells->cells[0], tree.LocateCell(73, false));
}

TEST(OctreeTest, LocateCellFollowsCellCodes) {
    OctreeWorld w;
    COctree& tree = w.tree;
    EXPECT_EQ(tree.LocateCell(0, false), tree.root.get());
    EXPECT_EQ(tree.LocateCell(9, false), nullptr);
    EXPECT_EQ(tree.CountCells(0), 1u);
    COctreeNode* cell = tree.LocateCell(9, true);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Depth(), 2u);
    EXPECT_EQ(cell->parent, tree.root->children[0]);
    EXPECT_EQ(cell, tree.root->children[0]->children[0]);
    EXPECT_EQ(tree.CountCells(0), 3u);
    // 16 = 8 * 1 + 7 + 1: child 7 of child 0.
    EXPECT_EQ(tree.LocateCell(16, true), tree.root->children[0]->children[7]);
    EXPECT_EQ(tree.LocateCell(16, true)->box.minimum, CVector3(160, 160, 160));
}

TEST(OctreeTest, OctantMaskAndChildBounds) {
    const COctreeNode cell(kWorld, nullptr, 0, nullptr);
    struct Case {
        CBoundingBox box;
        uint32_t mask;
    };
    const Case cases[] = {
        {Cube({10, 10, 10}, 1), 0x01},
        {Cube({400, 10, 10}, 1), 0x10},
        {Cube({400, 400, 400}, 1), 0x80},
        {CBoundingBox({310, 10, 10}, {330, 11, 11}), 0x11},
        {CBoundingBox({310, 310, 310}, {330, 330, 330}), 0xFF},
        {CBoundingBox({320, 10, 10}, {330, 11, 11}), 0x10},  // min on the centre: maximum side
    };
    for (const Case& c : cases) EXPECT_EQ(cell.OctantMask(c.box), c.mask) << c.box.minimum.x;
    const CBoundingBox b5 = cell.ChildBounds(5);  // x and z on the maximum side
    EXPECT_EQ(b5.minimum, CVector3(320, 0, 320));
    EXPECT_EQ(b5.maximum, CVector3(640, 320, 640));
    EXPECT_EQ(cell.ChildIndexAt(CVector3(320, 1, 320)), 5);
}

TEST(OctreeTest, DrawableListFollowsTheBitAtFilingTime) {
    OctreeWorld w;
    COctree& tree = w.tree;
    TestBox& late = w.Make<TestBox>(Cube({10, 10, 10}, 1.0f));
    TestBox& early = w.Make<TestBox>(Cube({20, 20, 20}, 1.0f), CollisionFlags::Drawable);
    tree.Insert(&late, 7, 3);
    tree.Insert(&early, 7, 3);
    late.flags |= CollisionFlags::Drawable;
    early.flags &= ~CollisionFlags::Drawable;
    tree.CollectAll(nullptr, CollisionFlags::Drawable);
    EXPECT_TRUE(tree.results.empty());  // late is not listed yet; early is listed but filtered

    tree.AddObject(&late, 7, 3);
    tree.CollectAll(nullptr, CollisionFlags::Drawable);
    EXPECT_EQ(tree.results, BoundedObjectList{&late});
}

}  // namespace

namespace {

// Every object of a list through its links, newest first.
std::vector<CBoundedObject*> Linked(const OctreeObjectList& list) {
    std::vector<CBoundedObject*> out;
    for (OctreeEntry* e = list.First(); e; e = e->next) out.push_back(e->object);
    return out;
}

std::vector<CBoundedObject*> Walked(const OctreeObjectList& list) {
    std::vector<CBoundedObject*> out;
    list.ForEachObject([&](CBoundedObject* o) {
        out.push_back(o);
        return true;
    });
    return out;
}

void ExpectWalksFollowTheLinks(const COctreeNode* cell, size_t& crowded) {
    ASSERT_EQ(Walked(cell->objects), Linked(cell->objects)) << "cell at depth " << cell->Depth();
    ASSERT_EQ(Walked(cell->drawables), Linked(cell->drawables));
    if (cell->objects.Size() >= OctreeObjectList::kDenseFrom) ++crowded;
    for (const COctreeNode* child : cell->children)
        if (child) ExpectWalksFollowTheLinks(child, crowded);
}

// The box query as the links give it: cells in octant order, objects newest first, each marked
// seen once it qualifies.
void LinkedQuery(const COctreeNode* cell, const CBoundingBox& box, uint32_t stamp, std::set<const void*>& seen,
                 BoundedObjectList& out) {
    for (OctreeEntry* e = cell->objects.First(); e; e = e->next) {
        if (!seen.insert(e->object).second) continue;
        const CBoundingBox& b = e->object->box;
        if (b.minimum.x <= box.maximum.x && b.maximum.x >= box.minimum.x && b.minimum.y <= box.maximum.y &&
            b.maximum.y >= box.minimum.y && b.minimum.z <= box.maximum.z && b.maximum.z >= box.minimum.z)
            out.push_back(e->object);
    }
    const uint32_t m = cell->OctantMask(box);
    for (int i = 0; i < 8; ++i)
        if ((m & (1u << i)) && cell->children[i]) LinkedQuery(cell->children[i], box, stamp, seen, out);
}

}  // namespace

// Crowded cells walk their objects from an array kept beside the links: after filing, moving,
// removing and refiling at random, every cell's walk gives the links' order, and box queries
// the objects the links give, in the same order.
TEST(OctreeTest, CrowdedCellsWalkInTheLinksOrderThroughEveryChange) {
    OctreeWorld w;
    std::mt19937 random(17);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    std::vector<TestBox*> boxes;
    for (int i = 0; i < 400; ++i) {
        // Many small boxes in a 40 m corner, some drawable, a few large ones over them.
        const float size = i % 50 == 0 ? 30.0f : uniform(0.2f, 3.0f);
        TestBox& b = w.Box(Cube({uniform(10, 50), uniform(10, 50), uniform(10, 50)}, size),
                           i % 3 == 0 ? CollisionFlags::Drawable : 0u);
        w.tree.AddObject(&b, 7, 3);
        boxes.push_back(&b);
    }
    for (int round = 0; round < 30; ++round) {
        for (int k = 0; k < 60; ++k) {
            TestBox* b = boxes[random() % boxes.size()];
            switch (random() % 3) {
                case 0: w.tree.RemoveObject(b); break;
                case 1: {
                    const CVector3 shift(uniform(-2, 2), uniform(-2, 2), uniform(-2, 2));
                    b->box = CBoundingBox(b->box.minimum + shift, b->box.maximum + shift);
                    w.tree.AddObject(b, 7, 3);
                    break;
                }
                default: w.tree.AddObject(b, 7, 3); break;
            }
        }
        size_t crowded = 0;
        ExpectWalksFollowTheLinks(w.tree.root.get(), crowded);
        EXPECT_GT(crowded, 0u);
        const CVector3 lo(uniform(5, 50), uniform(5, 50), uniform(5, 50));
        const CBoundingBox query(lo, lo + CVector3(uniform(1, 20), uniform(1, 20), uniform(1, 20)));
        w.tree.QueryBox(query, nullptr, 0, 0);
        BoundedObjectList expected;
        std::set<const void*> seen;
        LinkedQuery(w.tree.root.get(), query, 0, seen, expected);
        ASSERT_EQ(w.tree.results, expected) << "round " << round;
    }
}

namespace {

// One world's cells side by side with another's: the same cells, each cell's objects and
// drawables in the same order (named by their index in the world's store) and the same copies.
void ExpectSameCells(const COctreeNode* a, const COctreeNode* b, const std::map<const CBoundedObject*, size_t>& ia,
                     const std::map<const CBoundedObject*, size_t>& ib) {
    auto names = [](const std::vector<CBoundedObject*>& objects, const std::map<const CBoundedObject*, size_t>& index) {
        std::vector<size_t> out;
        for (const CBoundedObject* o : objects) out.push_back(index.at(o));
        return out;
    };
    ASSERT_EQ(names(Linked(a->objects), ia), names(Linked(b->objects), ib)) << "cell at depth " << a->Depth();
    ASSERT_EQ(names(Linked(a->drawables), ia), names(Linked(b->drawables), ib));
    auto copies = [](const OctreeObjectList& list, const std::map<const CBoundedObject*, size_t>& index) {
        std::vector<std::vector<uint32_t>> out;
        size_t n = 0;
        if (const OctreeItem* items = list.Items(n))
            for (size_t i = n; i-- > 0;)
                if (const OctreeItem& it = items[i]; it.object)
                    out.push_back({uint32_t(index.at(it.object)), it.lo[0], it.lo[1], it.lo[2], it.hi[0], it.hi[1],
                                   it.hi[2], it.flags});
        return out;
    };
    ASSERT_EQ(copies(a->objects, ia), copies(b->objects, ib));
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(a->children[i] != nullptr, b->children[i] != nullptr);
        if (a->children[i]) ExpectSameCells(a->children[i], b->children[i], ia, ib);
    }
}

// The crowded cells holding the object, with the lengths of their arrays (holes included).
std::vector<std::pair<const COctreeNode*, size_t>> CrowdedArrays(const CBoundedObject& o) {
    std::vector<std::pair<const COctreeNode*, size_t>> out;
    for (const OctreeCellRef& ref : *o.cellList) {
        size_t n = 0;
        if (ref.cell->objects.Items(n)) out.push_back({ref.cell, n});
    }
    return out;
}

}  // namespace

// AddObject against leaving and being filed again, in a twin world: movers drifting a little each
// round (most stay in their cells, among crowded cells of still boxes, some alone), with boxes
// coming and going around them, leave both worlds with the same cells, lists, copies and query
// answers.
TEST(OctreeTest, RefilingInPlaceMatchesLeavingAndFilingAgain) {
    OctreeWorld in, out;
    std::map<const CBoundedObject*, size_t> ia, ib;
    std::mt19937 random(5);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    std::vector<TestBox*> movers[2], still[2];
    size_t kept = 0;
    for (int i = 0; i < 600; ++i) {
        const bool moving = i % 25 == 0;
        const float size = moving ? uniform(0.5f, 2.0f) : uniform(0.3f, 2.5f);
        const CBoundingBox b = Cube({uniform(5, 45), uniform(5, 45), uniform(5, 12)}, size);
        const uint32_t f = i % 3 == 0 ? CollisionFlags::Drawable : 0u;
        for (int w = 0; w < 2; ++w) {
            OctreeWorld& world = w ? out : in;
            TestBox& o = world.Box(b, f);
            (w ? ib : ia)[&o] = i;
            // The still ones are filed fine, as terrain is, making the cells the movers go to.
            if (moving)
                world.tree.AddObject(&o, 7, 3);
            else
                world.tree.InsertFine(&o, 6);
            (moving ? movers : still)[w].push_back(&o);
        }
    }
    for (int round = 0; round < 40; ++round) {
        for (size_t k = 0; k < movers[0].size(); ++k) {
            const CVector3 shift(uniform(-0.3f, 0.3f), uniform(-0.3f, 0.3f), uniform(-0.1f, 0.1f));
            const bool toggle = random() % 16 == 0;
            for (int w = 0; w < 2; ++w) {
                TestBox& o = *movers[w][k];
                o.box = CBoundingBox(o.box.minimum + shift, o.box.maximum + shift);
                if (toggle) o.flags ^= CollisionFlags::Drawable;
            }
            const auto before = CrowdedArrays(*movers[0][k]);
            in.tree.AddObject(movers[0][k], 7, 3);
            // Leaving and coming back grows or packs a crowded cell's array.
            if (!before.empty() && CrowdedArrays(*movers[0][k]) == before) ++kept;
            out.tree.RemoveObject(movers[1][k]);
            out.tree.Insert(movers[1][k], 7, 3);
        }
        // A few still boxes leave, most to come back newer than the movers near them, the rest
        // for good: the cells they leave may hold only a mover then.
        for (int k = 0; k < 24; ++k) {
            const size_t j = random() % still[0].size();
            const bool back = k < 3;
            for (int w = 0; w < 2; ++w) {
                (w ? out : in).tree.RemoveObject(still[w][j]);
                if (back) (w ? out : in).tree.InsertFine(still[w][j], 6);
            }
        }
        ExpectSameCells(in.tree.root.get(), out.tree.root.get(), ia, ib);
        EXPECT_EQ(in.tree.CountCells(0), out.tree.CountCells(0));
        const CVector3 lo(uniform(0, 40), uniform(0, 40), uniform(0, 10));
        const CBoundingBox query(lo, lo + CVector3(uniform(1, 15), uniform(1, 15), uniform(1, 5)));
        in.tree.QueryBox(query, nullptr, 0, 0);
        out.tree.QueryBox(query, nullptr, 0, 0);
        ASSERT_EQ(in.tree.results.size(), out.tree.results.size()) << "round " << round;
        for (size_t i = 0; i < in.tree.results.size(); ++i)
            ASSERT_EQ(ia.at(in.tree.results[i]), ib.at(out.tree.results[i])) << "round " << round;
    }
    // Both ways were taken.
    EXPECT_GT(kept, movers[0].size() * 5);
    EXPECT_LT(kept, movers[0].size() * 35);
}

// A mover left alone in a fine cell prunes it (and the empty cells above) by leaving, and is
// refiled into a coarser cell.
TEST(OctreeTest, RefilingAMoverLeftAloneInAFineCellMovesItUp) {
    OctreeWorld w;
    TestBox& still = w.Box(Cube({100, 100, 100}, 0.5f));
    TestBox& mover = w.Box(Cube({100.2f, 100.2f, 100.2f}, 0.5f));
    w.tree.InsertFine(&still, 6);
    w.tree.AddObject(&mover, 7, 3);
    const COctreeNode* fine = (*mover.cellList)[0].cell;
    ASSERT_EQ(fine->objects.Size(), 2u);
    w.tree.RemoveObject(&still);
    const uint32_t depth = fine->Depth();
    mover.box = Cube({100.25f, 100.2f, 100.2f}, 0.5f);
    w.tree.AddObject(&mover, 7, 3);
    ASSERT_EQ(mover.cellList->size(), 1u);
    EXPECT_LT((*mover.cellList)[0].cell->Depth(), depth);
}
