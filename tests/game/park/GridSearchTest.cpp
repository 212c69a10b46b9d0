// The grid's links, routes and connectivity groups on generated grids with walls, grass, steps,
// one-way cells and further sections, set against the move patterns, against plain reachability
// and against the routes and groups these grids have always given.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/park/Grid.h"
#include "platform/DebugOutput.h"
#include "tests/support/Checksum.h"

namespace {

class Skater : public CPathUser {
public:
    int32_t GetPathUserId() const override { return 3; }
    float GetMoveSkill(uint32_t category) const override { return 0.15f * float(category); }
    void ReleaseReservedNode(CSkatePathNode*) override {}
};

struct Lcg {
    uint32_t state;
    uint32_t Next() { return (state = state * 1664525u + 1013904223u) >> 8; }
    bool Chance(uint32_t percent) { return Next() % 100 < percent; }
};

// A grid whose squares each lose some of their links, some walls, grass, steps and cells where a
// second section stands; an entrance at a usable square.
std::unique_ptr<CGrid> RandomGrid(uint32_t seed) {
    Lcg rng{seed};
    const int32_t w = 6 + int32_t(rng.Next() % 20), h = 5 + int32_t(rng.Next() % 14);
    auto grid = std::make_unique<CGrid>(w, h, CVector3(-3, 7, 1), 1.0f, 1.0f);
    for (CGridSquare& s : grid->squares) {
        s.AddSectionId(1);
        if (rng.Chance(4)) s.AddSectionId(40 + int32_t(rng.Next() % 3));
        for (uint32_t d = 0; d < 8; ++d)
            if (rng.Chance(93)) s.moveFlags |= GridMoveFlags::WalkBase << d;
        for (uint32_t a = 0; a < 4; ++a)
            if (rng.Chance(10)) s.moveFlags |= GridMoveFlags::StepBase << a;
        if (rng.Chance(15)) s.moveFlags |= GridMoveFlags::Grass;
        if (rng.Chance(7)) s.moveFlags = GridMoveFlags::Unusable;
        s.position.z += float(rng.Next() % 4) * 0.25f;
    }
    CGridSquare& entrance = grid->squares[rng.Next() % grid->squares.size()];
    entrance.moveFlags = 0x1FE | GridMoveFlags::Entrance;
    grid->CollectEntrancesAndExits();
    return grid;
}

// The links the move patterns give, read cell by cell.
GraphNeighbours PatternMoves(CGrid& grid, CGridSquare& m) {
    GraphNeighbours out;
    auto several = [&](const int32_t (&cell)[2], bool& exists) {
        const CGridSquare* s = grid.GetSquare(m.column + cell[0], m.row + cell[1]);
        exists = exists && s;
        return s && s->HasSeveralSections();
    };
    const uint32_t walk[4] = {0x8, 0x80, 0x2, 0x20}, step[4] = {0x2000, 0x8000, 0x1000, 0x4000};
    for (int k = 0; k < 4; ++k) {
        const CGrid::MovePattern& p = grid.axisPatterns[k];
        CGridSquare* t = grid.GetSquare(m.column + p.target[0], m.row + p.target[1]);
        if (!t || (t->moveFlags & GridMoveFlags::Unusable)) continue;
        bool exists = true, s[6];
        for (int i = 0; i < 6; ++i) s[i] = several(p.cells[i], exists);
        if (!exists || s[0] || s[1] || s[2] != s[3] || s[4] != s[5]) continue;
        if (m.moveFlags & walk[k])
            out.emplace_back(t, (t->moveFlags & GridMoveFlags::Grass) ? &grid.grassLink : &grid.groundLink);
        else if (m.moveFlags & step[k])
            out.emplace_back(t, &grid.stepLink);
    }
    const uint32_t diagonal[4] = {0x4, 0x100, 0x10, 0x40};
    for (int k = 0; k < 4; ++k) {
        const CGrid::MovePattern& p = grid.diagonalPatterns[k];
        CGridSquare* t = grid.GetSquare(m.column + p.target[0], m.row + p.target[1]);
        if (!(m.moveFlags & diagonal[k]) || !t || (t->moveFlags & GridMoveFlags::Unusable)) continue;
        bool exists = true, clear = true;
        for (const auto& cell : p.cells) clear = !several(cell, exists) && clear;
        if (clear && exists) out.emplace_back(t, &grid.groundLink);
    }
    return out;
}

std::vector<bool> Reachable(CGrid& grid, CGridSquare* from, bool backwards) {
    std::vector<std::vector<int32_t>> links(grid.squares.size());
    for (CGridSquare& s : grid.squares) {
        GraphNeighbours out;
        grid.GetNeighbours(&s, out);
        for (const auto& [n, link] : out) {
            const int32_t to = static_cast<CGridSquare*>(n)->nodeId;
            if (backwards)
                links[size_t(to)].push_back(s.nodeId);
            else
                links[size_t(s.nodeId)].push_back(to);
        }
    }
    std::vector<bool> seen(grid.squares.size(), false);
    std::vector<int32_t> todo{from->nodeId};
    seen[size_t(from->nodeId)] = true;
    while (!todo.empty()) {
        const int32_t v = todo.back();
        todo.pop_back();
        for (int32_t w : links[size_t(v)])
            if (!seen[size_t(w)]) seen[size_t(w)] = true, todo.push_back(w);
    }
    return seen;
}

}  // namespace

TEST(ParkGridSearch, NeighboursFollowTheMovePatternsEverywhereOnTheGrid) {
    auto expectPatterns = [](CGrid& grid, uint32_t seed) {
        for (CGridSquare& s : grid.squares) {
            GraphNeighbours out;
            grid.GetNeighbours(&s, out);
            ASSERT_EQ(out, PatternMoves(grid, s)) << "seed " << seed << " square " << s.column << "," << s.row;
        }
    };
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        auto grid = RandomGrid(seed);
        expectPatterns(*grid, seed);
        // Sections taken away and lists emptied and refilled change the links with them.
        Lcg rng{seed};
        for (CGridSquare& s : grid->squares) {
            if (s.HasSeveralSections() && rng.Chance(50)) s.RemoveSectionId(s.GetSectionId(1));
            if (rng.Chance(5)) {
                s.ClearSectionIds();  // as a park file being read leaves them, at times for good
                if (rng.Chance(50)) s.AddSectionId(1);
            } else if (rng.Chance(3)) {
                s.AddSectionId(45);
            }
        }
        expectPatterns(*grid, seed);
    }
}

TEST(ParkGridSearch, GroupsAreTheEntrancesTwoWayReach) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        auto grid = RandomGrid(seed);
        for (uint32_t budget : {5u, 1u << 30}) {
            grid->ComputeStrongConnectivity();
            while (!grid->ContinueStrongConnectivity(budget)) {
            }
            CGridSquare* entrance = grid->entrances.front();
            const std::vector<bool> out = Reachable(*grid, entrance, false), back = Reachable(*grid, entrance, true);
            for (CGridSquare& s : grid->squares)
                ASSERT_EQ(grid->IsConnectedToEntrance(&s), out[size_t(s.nodeId)] && back[size_t(s.nodeId)])
                    << "seed " << seed << " square " << s.column << "," << s.row;
        }
    }
}

// Routes, their links and the nodes each search took, and every node's group and stamp after
// the runs, as these grids have always given them: a change in tie order or in the links shows.
TEST(ParkGridSearch, RoutesAndGroupsStayAsTheyWere) {
    platform::DebugCapture quiet;
    Skater skater;
    testsupport::Checksum routes, groups;  // each value added as 8 bytes
    int found = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        auto grid = RandomGrid(seed);
        grid->ComputeStrongConnectivity();
        while (!grid->ContinueStrongConnectivity(2000)) {
        }
        Lcg rng{seed * 7919u};
        for (int k = 0; k < 12; ++k) {
            CGridSquare* from = &grid->squares[rng.Next() % grid->squares.size()];
            CGridSquare* to = &grid->squares[rng.Next() % grid->squares.size()];
            GraphNeighbours path;
            const bool ok = grid->FindPath(&skater, from, to, &path);
            found += ok;
            routes.Add(uint64_t(ok));
            routes.Add(uint64_t(grid->expansions));
            for (const auto& [node, link] : path) {
                routes.Add(uint64_t(static_cast<CGridSquare*>(node)->nodeId));
                routes.Add(uint64_t(link ? link->id + 1 : 0));
            }
        }
        for (const CGridSquare& s : grid->squares) {
            groups.Add(uint64_t(int64_t(s.group)));
            groups.Add(uint64_t(s.stamp));
        }
    }
    EXPECT_GT(found, 240);  // most of the 480 searches find a route
    EXPECT_EQ(routes.value, 515330860313239194ull);
    EXPECT_EQ(groups.value, 8219924012272783237ull);
}
