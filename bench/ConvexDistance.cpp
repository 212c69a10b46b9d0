// Closest features of pairs of convex polyhedra (boxes, 20- and 200-vertex hulls) moving a little
// each step: the tracked search that starts from the last pair, against FCL's distance query
// (its own GJK solver) and Bullet's GJK pair detector on the same pairs and poses in the same
// run. Counters: fcl_over_tracked and bullet_over_tracked are time ratios (above 1: tracking is
// faster); max_diff_fcl and max_diff_bullet are the largest disagreements of the distances;
// calls_per_query is the tracker's mean number of search steps. A peer that is not installed
// leaves its counters out.
#include <benchmark/benchmark.h>

#ifdef QUARBY_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#endif

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef QUARBY_HAVE_FCL
#include <fcl/fcl.h>
#endif

#include "engine/physics/Polyhedron.h"
#include "engine/physics/VClip.h"

namespace {

constexpr int kSteps = 2000;

Polyhedron* Hull(const std::vector<CVector3>& points) {
    auto* p = new Polyhedron;
    p->AddRef();
    for (const CVector3& v : points) p->AddVertex(v);
    p->BuildHull();
    p->Check();
    return p;
}

std::vector<CVector3> Shape(int kind) {
    std::vector<CVector3> p;
    if (kind == 0) {
        for (int i = 0; i < 8; ++i) p.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.4f : -0.4f, i & 4 ? 0.3f : -0.3f});
        return p;
    }
    const int n = kind == 1 ? 20 : 200;
    for (int i = 0; i < n; ++i) {  // a golden-angle spiral over an ellipsoid
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / float(n);
        const float r = std::sqrt(1.0f - z * z), a = 2.3999632f * float(i);
        p.push_back({0.6f * r * std::cos(a), 0.5f * r * std::sin(a), 0.45f * z});
    }
    return p;
}

// One pair of shapes and the second one's poses relative to the first (at the origin): an orbit
// at a slowly breathing distance, turning as it goes.
struct Pair {
    explicit Pair(int kind) {
        a = Hull(Shape(kind));
        b = Hull(Shape(kind));
        for (int i = 0; i < kSteps; ++i) {
            const float t = 0.01f * float(i);
            TMatrix turn;
            AxisAngleToMatrix(turn, CVector3(0.3f, 0.5f, 0.8f).Normalized(), 1.7f * t);
            const float d = 1.6f + 0.25f * std::sin(3.0f * t);
            poses.push_back(CXForm(turn, CVector3(d * std::cos(t), d * std::sin(t), 0.3f * std::sin(2.0f * t))));
        }
        for (const CXForm& p : poses) {
            FrameTransform x12 = FrameTransform::FromXForm(p.GetRelative(CXForm()));
            x12s.push_back(x12);
            x21s.push_back(FrameTransform::Invert(x12));
        }
    }
    ~Pair() {
        a->Release();
        b->Release();
    }

    // A whole pass over the poses, starting from the first vertices once.
    double Tracked(std::vector<float>* out, double* calls) {
        const Feature* f1 = &a->vertices.front();
        const Feature* f2 = &b->vertices.front();
        CVector3 c1, c2;
        double sum = 0.0, steps = 0.0;
        for (int i = 0; i < kSteps; ++i) {
            const float d = VClip(a, b, x12s[i], x21s[i], f1, f2, c1, c2);
            steps += GetVClipLastCallCount();
            sum += d;
            if (out) (*out)[i] = d;
        }
        if (calls) *calls = steps / kSteps;
        return sum;
    }

    Polyhedron* a;
    Polyhedron* b;
    std::vector<CXForm> poses;
    std::vector<FrameTransform> x12s, x21s;
};

#ifdef QUARBY_HAVE_FCL
std::shared_ptr<fcl::Convexd> FclConvex(const Polyhedron& p) {
    auto vertices = std::make_shared<std::vector<fcl::Vector3d>>();
    std::map<const Vertex*, int> index;
    for (const Vertex& v : p.vertices) {
        index[&v] = int(vertices->size());
        vertices->emplace_back(v.position.x, v.position.y, v.position.z);
    }
    auto faces = std::make_shared<std::vector<int>>();
    for (const Face& f : p.faces) {
        faces->push_back(int(f.boundary.size()));
        for (const BoundaryEntry& e : f.boundary) faces->push_back(index[e.edge->left == &f ? e.edge->tail : e.edge->head]);
    }
    return std::make_shared<fcl::Convexd>(vertices, int(p.faces.size()), faces);
}

struct FclPair {
    explicit FclPair(const Pair& pair) : a(FclConvex(*pair.a)), b(FclConvex(*pair.b)) {
        request.gjk_solver_type = fcl::GST_INDEP;
        for (const CXForm& p : pair.poses) {
            fcl::Transform3d t = fcl::Transform3d::Identity();
            fcl::Matrix3d r;
            // The form's rows carry body axes; as a column matrix its rows are the columns.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) r(i, j) = p.row[j][i];
            t.linear() = r;
            t.translation() = fcl::Vector3d(p.translation.x, p.translation.y, p.translation.z);
            poses.push_back(t);
        }
    }
    double Pass(std::vector<float>* out) {
        double sum = 0.0;
        const fcl::Transform3d identity = fcl::Transform3d::Identity();
        for (size_t i = 0; i < poses.size(); ++i) {
            fcl::DistanceResultd result;
            fcl::distance(a.get(), identity, b.get(), poses[i], request, result);
            sum += result.min_distance;
            if (out) (*out)[i] = float(result.min_distance);
        }
        return sum;
    }
    std::shared_ptr<fcl::Convexd> a, b;
    fcl::DistanceRequestd request;
    std::vector<fcl::Transform3d> poses;
};
#endif

#ifdef QUARBY_HAVE_BULLET
std::unique_ptr<btConvexHullShape> BulletHull(const Polyhedron& p) {
    auto shape = std::make_unique<btConvexHullShape>();
    for (const Vertex& v : p.vertices) shape->addPoint(btVector3(v.position.x, v.position.y, v.position.z), false);
    shape->recalcLocalAabb();
    shape->setMargin(0.0f);
    return shape;
}

struct BulletPair {
    explicit BulletPair(const Pair& pair) : a(BulletHull(*pair.a)), b(BulletHull(*pair.b)) {
        for (const CXForm& p : pair.poses) {
            btMatrix3x3 r(p.row[0].x, p.row[1].x, p.row[2].x, p.row[0].y, p.row[1].y, p.row[2].y, p.row[0].z,
                          p.row[1].z, p.row[2].z);
            poses.emplace_back(r, btVector3(p.translation.x, p.translation.y, p.translation.z));
        }
    }
    double Pass(std::vector<float>* out) {
        double sum = 0.0;
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver epa;
        for (size_t i = 0; i < poses.size(); ++i) {
            btGjkPairDetector detector(a.get(), b.get(), &simplex, &epa);
            btDiscreteCollisionDetectorInterface::ClosestPointInput input;
            input.m_transformA.setIdentity();
            input.m_transformB = poses[i];
            btPointCollector output;
            detector.getClosestPoints(input, output, nullptr);
            sum += output.m_distance;
            if (out) (*out)[i] = float(output.m_distance);
        }
        return sum;
    }
    std::unique_ptr<btConvexHullShape> a, b;
    std::vector<btTransform> poses;
};
#endif

template <class F>
double SecondsPerQuery(F&& pass) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kSteps;
}

Pair& PairOf(int kind) {
    static std::map<int, std::unique_ptr<Pair>> pairs;
    auto& p = pairs[kind];
    if (!p) p = std::make_unique<Pair>(kind);
    return *p;
}

// A peer's speed and largest disagreement with the tracked distances on the same poses.
template <class Peer>
void ComparePeer(benchmark::State& state, Pair& pair, const std::vector<float>& ours, double tracked,
                 const char* name) {
    Peer peer(pair);
    const double seconds = SecondsPerQuery([&] { return peer.Pass(nullptr); });
    std::vector<float> theirs(kSteps);
    peer.Pass(&theirs);
    double diff = 0.0;
    for (int i = 0; i < kSteps; ++i) diff = std::fmax(diff, std::fabs(ours[i] - theirs[i]));
    const std::string n(name);
    state.counters[n + "_queries_per_s"] = 1.0 / seconds;
    state.counters[n + "_over_tracked"] = seconds / tracked;
    state.counters["max_diff_" + n] = diff;
}

void BM_TrackedConvexDistance(benchmark::State& state) {
    Pair& pair = PairOf(int(state.range(0)));
    double calls = 0.0;
    int64_t passes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pair.Tracked(nullptr, &calls));
        ++passes;
    }
    const double tracked = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                           double(passes * kSteps);
    state.SetItemsProcessed(passes * kSteps);

    std::vector<float> ours(kSteps);
    pair.Tracked(&ours, nullptr);
#ifdef QUARBY_HAVE_FCL
    ComparePeer<FclPair>(state, pair, ours, tracked, "fcl");
#endif
#ifdef QUARBY_HAVE_BULLET
    ComparePeer<BulletPair>(state, pair, ours, tracked, "bullet");
#endif
    state.counters["queries_per_s"] = 1.0 / tracked;
    state.counters["calls_per_query"] = calls;
}
// 0: boxes, 1: 20-vertex hulls, 2: 200-vertex hulls.
BENCHMARK(BM_TrackedConvexDistance)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
