// The park grid as a graph: lookups, link patterns and costs, rings, the route search and its
// heap, and connectivity run in slices.
#include "game/park/Grid.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime/GameObject.h"
#include "engine/runtime/GameWorld.h"
#include "platform/DebugOutput.h"

namespace {

constexpr uint32_t kAllWalks = 0x1FE;
constexpr int32_t kTerrainSection = 1;

// A skater with one skill for every move category.
class Skater : public CPathUser {
public:
    explicit Skater(float all = 0.0f) { skills.fill(all); }
    int32_t GetPathUserId() const override { return 7; }
    float GetMoveSkill(uint32_t category) const override { return category < 5 ? skills[category] : 0.0f; }
    void ReleaseReservedNode(CSkatePathNode* node) override { released.push_back(node); }

    std::array<float, 5> skills{};
    std::vector<CSkatePathNode*> released;
};

// A grid of the given picture, one character a cell, the bottom row first: '.' walkable every
// way, '#' unusable, 'E' an entrance, 'S' a second section stands there, '>' walkable only east.
std::unique_ptr<CGrid> GridOf(const std::vector<std::string>& rows) {
    const int32_t h = int32_t(rows.size()), w = int32_t(rows[0].size());
    auto grid = std::make_unique<CGrid>(w, h, CVector3(10, 20, 3), 1.0f, 1.0f);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            CGridSquare& s = *grid->GetSquare(c, r);
            s.AddSectionId(kTerrainSection);
            s.moveFlags = kAllWalks;
            switch (rows[size_t(r)][size_t(c)]) {
                case '#': s.moveFlags = GridMoveFlags::Unusable; break;
                case 'E': s.moveFlags |= GridMoveFlags::Entrance; break;
                case 'S': s.AddSectionId(50); break;
                case '>': s.moveFlags = 0x2; break;
                case 'x': s.moveFlags = 0; break;
                default: break;
            }
        }
    grid->CollectEntrancesAndExits();
    return grid;
}

using Cell = std::pair<int32_t, int32_t>;

// The route as cells, start first.
std::vector<Cell> Route(CGrid& grid, Cell from, Cell to, bool* found = nullptr) {
    Skater skater(0.5f);
    GraphNeighbours path;
    const bool ok = grid.FindPath(&skater, grid.GetSquare(from.first, from.second), grid.GetSquare(to.first, to.second), &path);
    if (found) *found = ok;
    std::vector<Cell> cells;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        auto* s = static_cast<CGridSquare*>(it->first);
        cells.push_back({s->column, s->row});
    }
    return cells;
}

std::vector<Cell> Cells(std::initializer_list<Cell> list) { return list; }

}  // namespace

TEST(ParkGrid, LookupsTruncateTowardZeroAndSnap) {
    auto grid = GridOf({"........", "........", "........", "........"});
    CGrid& g = *grid;
    EXPECT_EQ(g.GetSquare(8, 0), nullptr);
    EXPECT_EQ(g.GetSquareByIndex(9), g.GetSquare(1, 1));
    EXPECT_EQ(g.GetSquareByIndex(32), nullptr);
    EXPECT_EQ(g.GetSquare(3, 2)->nodeId, 19);
    EXPECT_EQ(g.GetSquare(3, 2)->position, CVector3(13, 22, 3));
    // x from origin - 1.5 up to origin + 0.5 falls into column 0, and so on.
    struct Case {
        float x;
        int32_t atPosition, containing, clamped;
    };
    const Case cases[] = {{8.6f, 0, -1, 0}, {9.4f, 0, 0, 0}, {10.49f, 0, 0, 0}, {10.5f, 1, 0, 0},
                          {10.99f, 1, 0, 0}, {11.0f, 1, 1, 1}, {17.6f, -1, 7, 7}, {1e9f, -1, -1, 7},
                          // Past what an i32 holds, as a saved section may say.
                          {5.6e23f, -1, -1, 7}, {-5.6e23f, -1, -1, 0}};
    for (const Case& c : cases) {
        auto column = [](CGridSquare* s) { return s ? s->column : -1; };
        EXPECT_EQ(column(g.GetSquareAtPosition(c.x, 20.2f, 0)), c.atPosition) << c.x;
        EXPECT_EQ(column(g.GetSquareContaining(c.x, 20.2f, 0)), c.containing) << c.x;
        EXPECT_EQ(column(g.GetSquareAtPositionClamped(c.x, 20.2f, 0)), c.clamped) << c.x;
    }
    EXPECT_EQ(g.GetSquareAtPositionClamped(-1e30f, 1e30f, 0), g.GetSquare(0, 3));
    std::pair<float, float> p;
    g.GetCellCentre(p, 2, 1);
    EXPECT_EQ(p, (std::pair<float, float>(12.5f, 21.5f)));
    g.GetSquareCentre(p, 10);
    EXPECT_EQ(p, (std::pair<float, float>(12.5f, 21.5f)));
    g.GetCellCorner(p, 2, 1);
    EXPECT_EQ(p, (std::pair<float, float>(12.0f, 21.0f)));
    CVector3 snapped;
    g.SnapToGridNode(snapped, 15.7f, 22.2f, 0, 2);  // column 5 snaps to 4
    EXPECT_EQ(snapped, g.GetSquare(4, 2)->position);
    g.SnapToGridNode(snapped, 3.0f, 20.0f, 0, 2);  // left of the origin: column 0
    EXPECT_EQ(snapped, g.GetSquare(0, 0)->position);
    EXPECT_EQ(LowestSetBit(0), 0u);
    EXPECT_EQ(LowestSetBit(0x100), 8u);
    EXPECT_EQ(GetNeighbourOffset(0x8)[1], 1.0f);  // d = 2: (0, 1)
    EXPECT_EQ(GetNeighbourOffset(0x200)[0], 0.0f);
}

TEST(ParkGrid, NeighbourPatternsBlockClearAndSquareTests) {
    auto grid = GridOf({".....", ".....", "..S..", ".....", "....."});
    CGrid& g = *grid;
    GraphNeighbours out;
    g.GetNeighbours(g.GetSquare(0, 3), out);  // column 0: no links at all
    EXPECT_TRUE(out.empty());
    g.GetNeighbours(g.GetSquare(3, 0), out);  // row 0 too
    EXPECT_TRUE(out.empty());
    g.GetNeighbours(g.GetSquare(1, 1), out);
    // North and east need no cell with a second section; south and west would need row or
    // column -1; of the diagonals only north-east has its seven cells, and its target may carry
    // a section, since the target's own sections are not looked at.
    std::set<Cell> targets;
    for (auto& [node, link] : out) {
        targets.insert({static_cast<CGridSquare*>(node)->column, static_cast<CGridSquare*>(node)->row});
        EXPECT_EQ(link, &g.groundLink);
    }
    EXPECT_EQ(targets, (std::set<Cell>{{1, 2}, {2, 1}, {2, 2}}));
    // Moving east from (2, 3) runs between (2, 2) and (2, 3): the section blocks it.
    out.clear();
    g.GetNeighbours(g.GetSquare(2, 3), out);
    for (auto& [node, link] : out) EXPECT_NE(node, g.GetSquare(3, 3));

    EXPECT_FALSE(g.IsBlockClear(g.GetSquare(0, 2)));
    EXPECT_FALSE(g.IsBlockClear(g.GetSquare(2, 0)));
    EXPECT_TRUE(g.IsBlockClear(g.GetSquare(1, 1)));
    EXPECT_FALSE(g.IsBlockClear(g.GetSquare(3, 3)));  // (2, 2) is among its four cells
    g.GetSquare(1, 0)->moveFlags |= GridMoveFlags::Unusable;
    EXPECT_FALSE(g.IsBlockClear(g.GetSquare(1, 1)));

    CGridSquare& s = *g.GetSquare(2, 2);
    EXPECT_TRUE(s.HasSeveralSections());
    EXPECT_EQ(s.GetSectionId(1), 50);
    EXPECT_EQ(s.GetSectionId(2), -1);
    s.RemoveSectionId(99);
    s.RemoveSectionId(50);
    EXPECT_FALSE(s.HasSeveralSections());
    EXPECT_FALSE(s.HasOccupiedNeighbour());
    g.GetSquare(3, 3)->reservingSkaterId = 4;
    EXPECT_TRUE(s.HasOccupiedNeighbour());
    EXPECT_FALSE(g.GetSquare(3, 3)->HasOccupiedNeighbour());

    // Grass and step links.
    g.GetSquare(2, 4)->moveFlags |= GridMoveFlags::Grass;
    g.GetSquare(3, 2)->moveFlags = 0x2000;  // a step up north only
    out.clear();
    g.GetNeighbours(g.GetSquare(2, 3), out);
    bool grass = false;
    for (auto& [node, link] : out) grass |= node == g.GetSquare(2, 4) && link == &g.grassLink;
    EXPECT_TRUE(grass);
    out.clear();
    g.GetNeighbours(g.GetSquare(3, 2), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, g.GetSquare(3, 3));
    EXPECT_EQ(out[0].second, &g.stepLink);
}

TEST(ParkGrid, LinkCostsFollowTheSkatersSkills) {
    auto grid = GridOf({"....", "....", "....", "...."});
    CGrid& g = *grid;
    CGridSquare* a = g.GetSquare(1, 1);
    CGridSquare* b = g.GetSquare(3, 2);  // approximate distance 2 + 0.25
    const float d = 2.25f;
    EXPECT_FLOAT_EQ(ApproximateDistance(a->position, b->position), d);
    CObjectSkatePathNode line;
    line.ownerSectionId = 9;
    line.onLine = true;
    line.position = b->position;
    struct Case {
        uint32_t kind;
        float difficulty, skill;
        bool toLine;
        float factor;
    };
    const Case cases[] = {
        {PathLinkKind::Skate, 0.2f, 0.0f, false, 1.2f},    // ground, unskilled
        {PathLinkKind::Skate, 0.2f, 1.0f, false, 1.0f},    // ground, skilled
        {PathLinkKind::Walk, 0.5f, 0.0f, false, 2.0f},     // grass
        {PathLinkKind::Walk, 0.5f, 1.0f, false, 1.5f},
        {PathLinkKind::Skate, 0.2f, 1.0f, true, 11.0f},    // onto a section's line
        {PathLinkKind::Ollie, 0.3f, 0.3f, false, 1.0f},
        {PathLinkKind::Ollie, 0.3f, 0.0f, false, 1.3f},
        {PathLinkKind::Ollie, 0.3f, 1.0f, false, 1.7f},
        {PathLinkKind::Air, 0.5f, 3.0f, false, 2.0f},      // the difference is capped at 1
        {PathLinkKind::GrindLeft, 0.0f, 1.0f, false, 1.0f},
        {PathLinkKind::GrindRight, 0.0f, 0.0f, false, 2.0f},
        {PathLinkKind::GrindLeft, 0.0f, 1.5f, false, 1.0f},
        {PathLinkKind::GrindLeft, 0.0f, -0.5f, false, 2.0f},
        {PathLinkKind::FreeAir, 0.25f, 1.0f, false, 1.25f},
    };
    for (const Case& c : cases) {
        Skater skater(c.skill);
        g.searchingSkater = &skater;
        const PathLinkData link{c.difficulty, c.kind, 0};
        EXPECT_FLOAT_EQ(g.EdgeCost(a, c.toLine ? static_cast<CSkatePathNode*>(&line) : b, &link), c.factor * d)
            << c.kind << " " << c.skill;
    }
    g.searchingSkater = nullptr;
    EXPECT_FLOAT_EQ(g.Heuristic(a, b), 4.0f * d);
}

TEST(ParkGrid, RingsPickTheirRepresentativeAndLeaveOnDestruction) {
    auto grid = GridOf({"...", "...", "..."});
    CGridSquare* square = grid->GetSquare(1, 1);
    EXPECT_EQ(square->GetRingRepresentative(), square);
    EXPECT_TRUE(square->RingHasUnownedNode());
    CObjectSkatePathNode seven, four, externalTwo;
    seven.ownerSectionId = 7;
    four.ownerSectionId = 4;
    externalTwo.ownerSectionId = 2;
    externalTwo.external = true;
    EXPECT_FALSE(seven.RingHasUnownedNode());
    square->JoinRing(&seven);
    square->JoinRing(&externalTwo);
    square->JoinRing(&four);
    EXPECT_EQ(square->GetRingSize(), 4u);
    EXPECT_TRUE(seven.IsInRing(&four));
    EXPECT_EQ(square->GetRingRepresentative(), &four);
    EXPECT_EQ(externalTwo.GetRingRepresentative(), &four);
    EXPECT_TRUE(seven.RingHasUnownedNode());
    {
        CObjectSkatePathNode three;
        three.ownerSectionId = 3;
        seven.JoinRing(&three);
        EXPECT_EQ(square->GetRingRepresentative(), &three);
    }
    // Gone with its destructor.
    EXPECT_EQ(square->GetRingSize(), 4u);
    EXPECT_EQ(square->GetRingRepresentative(), &four);

    // A node a skater reserved tells the skater when it goes.
    CGameWorld world(nullptr, nullptr);
    SetCurrentWorld(&world);
    struct Walker : CGameObject, Skater {};
    auto* walker = new Walker;  // the world owns what it registers
    world.RegisterObject(walker, 30);
    CSkatePathNode* released = nullptr;
    {
        auto node = std::make_unique<CObjectSkatePathNode>();
        node->reservingSkaterId = 30;
        released = node.get();
    }
    ASSERT_EQ(walker->released.size(), 1u);
    EXPECT_EQ(walker->released[0], released);
    SetCurrentWorld(nullptr);
}

namespace {

// A section of the world whose links lead from its nodes.
struct Section : CGameObject, CSkatePathOwner {
    const std::vector<PathEdgeRecord>& GetPathEdges() const override { return edges; }
    std::vector<PathEdgeRecord> edges;
};

}  // namespace

TEST(ParkGrid, RoutesOverCraftedGrids) {
    struct Case {
        const char* name;
        std::vector<std::string> picture;
        Cell from, to;
        bool found;
        std::vector<Cell> route;  // empty: any route of that length
        size_t length;
    };
    const std::vector<Case> cases = {
        {"straight", {"........", "........", "........", "........"}, {1, 2}, {6, 2}, true,
         Cells({{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}), 6},
        {"diagonal", {"........", "........", "........", "........", "........"}, {1, 1}, {4, 4}, true,
         Cells({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), 4},
        {"bend round a wall", {"........", "...#....", "...#....", "...#....", "........"}, {1, 2}, {5, 2}, true, {}, 0},
        {"to itself", {"....", "....", "...."}, {2, 1}, {2, 1}, true, Cells({{2, 1}}), 1},
        {"walled in", {".......", "..###..", "..#.#..", "..###..", "......."}, {1, 1}, {3, 2}, false, {}, 0},
        {"one way east", {"xxxxxx", "xxxxxx", "x>>>.x", "xxxxxx", "xxxxxx"}, {1, 2}, {4, 2}, true,
         Cells({{1, 2}, {2, 2}, {3, 2}, {4, 2}}), 4},
        {"one way, not back", {"xxxxxx", "xxxxxx", "x>>>.x", "xxxxxx", "xxxxxx"}, {4, 2}, {1, 2}, false, {}, 0},
    };
    for (const Case& c : cases) {
        auto grid = GridOf(c.picture);
        bool found = false;
        const std::vector<Cell> route = Route(*grid, c.from, c.to, &found);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_TRUE(CPriorityQueue::Shared().Empty()) << c.name;
        for (CGridSquare& s : grid->squares) EXPECT_EQ(s.queueIndex, -1) << c.name;
        if (!c.found) {
            EXPECT_TRUE(route.empty()) << c.name;
            continue;
        }
        if (!c.route.empty()) {
            EXPECT_EQ(route, c.route) << c.name;
        }
        ASSERT_FALSE(route.empty()) << c.name;
        EXPECT_EQ(route.front(), c.from) << c.name;
        EXPECT_EQ(route.back(), c.to) << c.name;
        // Every step is a link the grid offers, and no step goes through the wall.
        for (size_t i = 1; i < route.size(); ++i) {
            GraphNeighbours out;
            grid->GetNeighbours(grid->GetSquare(route[i - 1].first, route[i - 1].second), out);
            bool linked = false;
            for (auto& [node, link] : out) linked |= node == grid->GetSquare(route[i].first, route[i].second);
            EXPECT_TRUE(linked) << c.name << " step " << i;
        }
    }

    // Two equal ways round a block: the same one every time.
    auto grid = GridOf({"........", "........", "...#....", "........", "........"});
    const std::vector<Cell> first = Route(*grid, {1, 2}, {5, 2});
    EXPECT_EQ(Route(*grid, {1, 2}, {5, 2}), first);
    EXPECT_EQ(first.size(), 5u);

    // The route starts with a null link and otherwise names the links taken.
    Skater skater;
    GraphNeighbours path;
    ASSERT_TRUE(grid->FindPath(&skater, grid->GetSquare(1, 1), grid->GetSquare(3, 1), &path));
    EXPECT_EQ(path.back().second, nullptr);
    EXPECT_EQ(path.front().second, &grid->groundLink);
    EXPECT_FALSE(grid->AStarSearch(nullptr, grid->GetSquare(1, 1), &path));
}

TEST(ParkGrid, RoutesEnterSectionsThroughRings) {
    CGameWorld world(nullptr, nullptr);
    SetCurrentWorld(&world);
    auto grid = GridOf({"xxxxxx", "xxxxxx", "xxxxxx", "xxxxxx"});
    // A rail section from the corner of (1, 1) to that of (4, 2), over ground nobody can walk.
    auto* rail = new Section;
    world.RegisterObject(rail, 60);
    CObjectSkatePathNode on, off;
    on.ownerSectionId = off.ownerSectionId = 60;
    on.position = grid->GetSquare(1, 1)->position;
    off.position = grid->GetSquare(4, 2)->position;
    grid->GetSquare(1, 1)->JoinRing(&on);
    grid->GetSquare(4, 2)->JoinRing(&off);
    rail->edges.push_back({&on, &off, {0.0f, PathLinkKind::GrindLeft, 10}});
    Skater skater(1.0f);
    GraphNeighbours path;
    ASSERT_TRUE(grid->FindPath(&skater, grid->GetSquare(1, 1), &off, &path));
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0].first, &off);
    EXPECT_EQ(path[0].second->id, 10u);
    // A section that is gone offers nothing.
    world.RemoveObjectById(60);
    EXPECT_FALSE(grid->FindPath(&skater, grid->GetSquare(1, 1), &off, &path));
    SetCurrentWorld(nullptr);
}

TEST(ParkGrid, HeapTieRules) {
    CPriorityQueue heap;
    CGraphNode a, b, c, d;
    a.f = 5;
    b.f = 5;
    heap.Push(&a);
    heap.Push(&b);
    EXPECT_EQ(b.queueIndex, 0);  // as cheap as its parent: it rises
    EXPECT_EQ(heap.Pop(), &b);
    EXPECT_EQ(b.queueIndex, -1);
    EXPECT_EQ(heap.Pop(), &a);
    EXPECT_EQ(heap.Pop(), nullptr);
    // Sifting down between equal children takes the right one.
    a.f = 1, b.f = 3, c.f = 3, d.f = 9;
    for (CGraphNode* n : {&a, &b, &c, &d}) heap.Push(n);
    EXPECT_EQ(heap.Pop(), &a);
    EXPECT_EQ(heap.Pop(), &c);
    // Decrease-key moves a node up; the indices stay the positions.
    d.f = 0;
    heap.Update(&d);
    EXPECT_EQ(heap.Pop(), &d);
    EXPECT_EQ(heap.Size(), 1u);
    heap.Clear();
    EXPECT_EQ(b.queueIndex, -1);
}

namespace {

// Groups as classes: which of the given cells share the entrance's group after a run.
std::vector<bool> Connected(CGrid& grid) {
    std::vector<bool> out;
    for (CGridSquare& s : grid.squares) out.push_back(grid.IsConnectedToEntrance(&s));
    return out;
}

std::vector<bool> RunConnectivity(CGrid& grid, uint32_t budget, int* calls = nullptr) {
    grid.ComputeStrongConnectivity();
    int n = 0;
    while (!grid.ContinueStrongConnectivity(budget)) ++n;
    if (calls) *calls = n + 1;
    return Connected(grid);
}

}  // namespace

TEST(ParkConnectivity, GroupsSlicedRunsAndRefusal) {
    // The right half can be entered only one way: east along row 2 into a dead end.
    const std::vector<std::string> picture = {"xxxxxxxxx", "x....>..x", "x.E..>..x", "x....>..x", "xxxxxxxxx"};
    auto grid = GridOf(picture);
    platform::DebugCapture capture;
    const std::vector<bool> oneShot = RunConnectivity(*grid, 1u << 30);
    EXPECT_NE(capture.Text().find("Strong Connectivity: Begin\n"), std::string::npos);
    EXPECT_TRUE(grid->IsConnectedToEntrance(grid->GetSquare(2, 2)));
    EXPECT_TRUE(grid->IsConnectedToEntrance(grid->GetSquare(4, 3)));
    EXPECT_FALSE(grid->IsConnectedToEntrance(grid->GetSquare(6, 2)));  // reached, but no way back
    EXPECT_FALSE(grid->IsConnectedToEntrance(grid->GetSquare(0, 0)));  // never reached

    for (uint32_t budget : {1u, 2u, 3u, 7u}) {
        auto again = GridOf(picture);
        int calls = 0;
        EXPECT_EQ(RunConnectivity(*again, budget, &calls), oneShot) << budget;
        EXPECT_GT(calls, 1) << budget;
    }

    // No route search while groups are being worked out.
    grid->ComputeStrongConnectivity();
    ASSERT_FALSE(grid->ContinueStrongConnectivity(3));
    capture.Clear();
    bool found = true;
    Route(*grid, {2, 2}, {3, 2}, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(capture.Text(), "FATAL: Cannot AStar search while connectivity groups are being calculated!\n");

    // A run restarted half-way gives the groups of a clean run.
    grid->ComputeStrongConnectivity();
    for (int i = 0; i < 5; ++i) grid->ContinueStrongConnectivity(4);
    EXPECT_EQ(RunConnectivity(*grid, 4), oneShot);

    // Without an entrance no run starts and nothing is connected.
    auto closed = GridOf({"....", "....", "...."});
    closed->ComputeStrongConnectivity();
    EXPECT_FALSE(closed->IsComputingGroups());
    EXPECT_EQ(Connected(*closed), std::vector<bool>(12, false));
}
