// Route search and connectivity over park grids of 100 x 100 and 300 x 300 squares with
// obstacles: the grid's own A* beside a textbook one (std::priority_queue, a visited set, no
// stamps) and Boost Graph's astar_search on the same links and costs; the grid's connectivity
// run beside Boost's strong_components on the same graph (when Boost's headers are installed).
#include <benchmark/benchmark.h>

#ifdef QUARBY_HAVE_BOOST_GRAPH
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/strong_components.hpp>
#endif
#include <memory>
#include <queue>
#include <unordered_set>
#include <vector>

#include "game/park/Grid.h"
#include "platform/DebugOutput.h"

namespace {

// A path user with fixed answers: the same id always, and a skill of 0.4 whatever is asked, so the
// user adds no variation between runs.
class Skater : public CPathUser {
public:
    int32_t GetPathUserId() const override { return 1; }
    float GetMoveSkill(uint32_t) const override { return 0.4f; }
    void ReleaseReservedNode(CSkatePathNode*) override {}
};

// A park of open ground with rows of short walls and some grass, the same every run.
struct Park {
    std::unique_ptr<CGrid> grid;
    Skater skater;
    // The same links as a plain adjacency list: targets and costs per node.
    std::vector<uint32_t> firstLink;
    // The links of node v are entries firstLink[v] up to, but not including, firstLink[v + 1],
    // here and in cost, which runs parallel to this array.
    std::vector<uint32_t> target;
    std::vector<float> cost;
    int32_t start = 0, goal = 0;

    explicit Park(int32_t n) {
        grid = std::make_unique<CGrid>(n, n, CVector3(0, 0, 0), 1.0f, 1.0f);
        uint32_t seed = 2024;
        for (CGridSquare& s : grid->squares) {
            s.AddSectionId(1);
            s.moveFlags = 0x1FE;
            // The generator wraps at 32 bits and starts from a fixed seed, which is what makes the
            // park repeat.
            seed = seed * 1664525u + 1013904223u;
            // Rows 3, 9, 15 and so on are walled except for the last two columns of every ten,
            // which leaves gaps to pass through. On top of that, a top byte under 12 blocks about
            // 12 in 256 of the squares at random.
            const bool wall = (s.row % 6 == 3 && s.column % 10 < 8) || (seed >> 24) < 12;
            if (wall) s.moveFlags = GridMoveFlags::Unusable;
            if (((seed >> 16) & 0xFF) < 20) s.moveFlags |= GridMoveFlags::Grass;
        }
        // The scatter above may have blocked either corner, so both are reset to usable ground.
        // This has to come before the links are gathered, or they would reflect the old flags.
        grid->GetSquare(1, 1)->moveFlags = 0x1FE | GridMoveFlags::Entrance;
        grid->GetSquare(n - 2, n - 2)->moveFlags = 0x1FE;
        grid->CollectEntrancesAndExits();
        start = grid->GetSquare(1, 1)->nodeId;
        goal = grid->GetSquare(n - 2, n - 2)->nodeId;
        // Set around the GetNeighbours and EdgeCost calls, neither of which takes the skater as an
        // argument, and cleared once the links are copied.
        grid->searchingSkater = &skater;
        GraphNeighbours out;
        for (CGridSquare& s : grid->squares) {
            firstLink.push_back(uint32_t(target.size()));
            out.clear();
            grid->GetNeighbours(&s, out);
            for (auto& [node, link] : out) {
                // Links are stored by nodeId while firstLink is filled in the order of squares, so
                // the lists are right only if a square's nodeId is its index there. Heuristic and
                // the benchmarks index squares the same way.
                target.push_back(uint32_t(static_cast<CGridSquare*>(node)->nodeId));
                cost.push_back(grid->EdgeCost(&s, node, link));
            }
        }
        // One closing entry gives the last node an end like the others. The array therefore has
        // one element more than there are nodes, hence the size() - 1 in the searches below.
        firstLink.push_back(uint32_t(target.size()));
        grid->searchingSkater = nullptr;
    }

    float Heuristic(uint32_t a) const {
        return grid->Heuristic(&grid->squares[a], &grid->squares[size_t(goal)]);
    }
};

Park& ParkOf(int32_t n) {
    // Both parks are built on the first call, whichever size is asked for; any n other than 100
    // gets the large one.
    static Park small(100), large(300);
    return n == 100 ? small : large;
}

void BM_GridAStar(benchmark::State& state) {
    Park& park = ParkOf(int32_t(state.range(0)));
    platform::DebugCapture quiet;
    GraphNeighbours path;
    for (auto _ : state) {
        path.clear();
        const bool found = park.grid->FindPath(&park.skater, &park.grid->squares[size_t(park.start)],
                                               &park.grid->squares[size_t(park.goal)], &path);
        benchmark::DoNotOptimize(found);
        // Cleared on each pass so that captured output does not pile up over the iterations.
        quiet.Clear();
    }
    state.counters["expansions"] = double(park.grid->expansions);
    state.counters["route"] = double(path.size());
}

void BM_TextbookAStar(benchmark::State& state) {
    Park& park = ParkOf(int32_t(state.range(0)));
    const size_t n = park.firstLink.size() - 1;
    size_t expansions = 0;
    for (auto _ : state) {
        // The working arrays, set and queue are created inside the timed loop, so each search pays
        // for its own set-up.
        std::vector<float> g(n, 3.4e38f);
        std::vector<int32_t> parent(n, -1);
        std::unordered_set<uint32_t> closed;
        using Entry = std::pair<float, uint32_t>;
        // std::greater puts the lowest estimate on top; equal estimates fall back on the lower
        // node number.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        g[size_t(park.start)] = 0.0f;
        open.push({0.0f, uint32_t(park.start)});
        expansions = 0;
        while (!open.empty()) {
            const uint32_t v = open.top().second;
            open.pop();
            // The queue cannot lower an entry's priority, so a node is pushed again when a cheaper
            // way turns up. If it went in at 8 and later at 7, the 7 is popped and closes it, and
            // the 8 is dropped here.
            if (!closed.insert(v).second) continue;
            ++expansions;
            // The search ends when the goal is popped, not when it is first reached, as a cheaper
            // way to it may still be waiting in the queue.
            if (v == uint32_t(park.goal)) break;
            for (uint32_t e = park.firstLink[v]; e < park.firstLink[v + 1]; ++e) {
                const uint32_t w = park.target[e];
                // Closed nodes are not reopened, so the route is sure to be cheapest only if the
                // heuristic never drops by more than a link's cost along that link.
                if (closed.count(w)) continue;
                const float c = g[v] + park.cost[e];
                if (c < g[w]) {
                    g[w] = c;
                    parent[w] = int32_t(v);
                    open.push({c + park.Heuristic(w), w});
                }
            }
        }
        benchmark::DoNotOptimize(parent.data());
    }
    state.counters["expansions"] = double(expansions);
}

#ifdef QUARBY_HAVE_BOOST_GRAPH
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;

// Rebuilds the park's links as a Boost graph. With vecS storage the vertices are numbered 0 to n -
// 1, so node ids carry over unchanged as vertex numbers.
BoostGraph BoostGraphOf(const Park& park) {
    const size_t n = park.firstLink.size() - 1;
    BoostGraph g(n);
    for (uint32_t v = 0; v < n; ++v)
        for (uint32_t e = park.firstLink[v]; e < park.firstLink[v + 1]; ++e) boost::add_edge(v, park.target[e], park.cost[e], g);
    return g;
}

// Thrown to leave astar_search at the goal, since the algorithm would otherwise run on until its
// queue is empty.
struct FoundGoal {};

struct GoalVisitor : boost::default_astar_visitor {
    explicit GoalVisitor(uint32_t g) : goal(g) {}
    // Boost calls this when a vertex is taken off the queue, so the search stops at the same point
    // as the textbook one.
    void examine_vertex(uint32_t v, const BoostGraph&) const {
        if (v == goal) throw FoundGoal();
    }
    uint32_t goal;
};

struct ParkHeuristic : boost::astar_heuristic<BoostGraph, float> {
    explicit ParkHeuristic(const Park* p) : park(p) {}
    float operator()(uint32_t v) const { return park->Heuristic(v); }
    const Park* park;
};

void BM_BoostAStar(benchmark::State& state) {
    Park& park = ParkOf(int32_t(state.range(0)));
    const BoostGraph g = BoostGraphOf(park);
    const size_t n = boost::num_vertices(g);
    std::vector<uint32_t> predecessor(n);
    std::vector<float> distance(n);
    for (auto _ : state) {
        try {
            // astar_search resets both maps for every vertex at the start, so they can be reused
            // between passes. The one throw that ends a successful search is part of the measured
            // time.
            boost::astar_search(g, uint32_t(park.start), ParkHeuristic(&park),
                                boost::predecessor_map(predecessor.data())
                                    .distance_map(distance.data())
                                    .visitor(GoalVisitor(uint32_t(park.goal))));
        } catch (const FoundGoal&) {
        }
        benchmark::DoNotOptimize(predecessor.data());
    }
}
#endif

void BM_GridConnectivity(benchmark::State& state) {
    Park& park = ParkOf(int32_t(state.range(0)));
    platform::DebugCapture quiet;
    for (auto _ : state) {
        park.grid->ComputeStrongConnectivity();
        // ComputeStrongConnectivity starts a run and ContinueStrongConnectivity works through it
        // in slices, returning true at the end. The huge budget lets one call cover far more
        // visits than these grids should need.
        while (!park.grid->ContinueStrongConnectivity(1u << 30)) {
        }
        quiet.Clear();
    }
}

// What one tick of the in-game layer spends: a slice of 2000 visits.
void BM_GridConnectivityTickSlice(benchmark::State& state) {
    Park& park = ParkOf(int32_t(state.range(0)));
    platform::DebugCapture quiet;
    park.grid->ComputeStrongConnectivity();
    for (auto _ : state) {
        // A finished run is started again at once, so each iteration has work to do.
        if (park.grid->ContinueStrongConnectivity(2000)) park.grid->ComputeStrongConnectivity();
        quiet.Clear();
    }
    // The park is shared between benchmarks, so the run still in progress is completed, untimed,
    // and not left half done for the next one.
    while (!park.grid->ContinueStrongConnectivity(1u << 30)) {
    }
}

#ifdef QUARBY_HAVE_BOOST_GRAPH
void BM_BoostStrongComponents(benchmark::State& state) {
    Park& park = ParkOf(int32_t(state.range(0)));
    const BoostGraph g = BoostGraphOf(park);
    std::vector<int> component(boost::num_vertices(g));
    for (auto _ : state) {
        // Fills component with a number for each vertex and returns how many components there are;
        // the graph was built before the loop, so the conversion is not timed.
        const int count = boost::strong_components(g, component.data());
        benchmark::DoNotOptimize(count);
    }
}
#endif

}  // namespace

// The argument is the side of the park in squares, which ParkOf turns into the small or the large
// one.
BENCHMARK(BM_GridAStar)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextbookAStar)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridConnectivity)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridConnectivityTickSlice)->Arg(100)->Unit(benchmark::kMicrosecond);
#ifdef QUARBY_HAVE_BOOST_GRAPH
BENCHMARK(BM_BoostAStar)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostStrongComponents)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK_MAIN();
