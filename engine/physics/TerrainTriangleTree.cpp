#include "engine/physics/TerrainTriangleTree.h"

#include <algorithm>
#include <memory>

#include "engine/physics/GenericIntersection.h"
#include "engine/physics/RayInfo.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"

namespace {

constexpr uint8_t kChildItem = 0;
constexpr uint8_t kTriangleItem = 1;
constexpr size_t kMaximumNodes = 0x10000;

struct TreeCache {
    std::unique_ptr<TerrainTriangleTree[]> slots;
    std::list<TerrainTriangleTree*> recency;  // least recently used first
    std::vector<uint32_t> workStack;
};

TreeCache& Cache() {
    static TreeCache cache;
    return cache;
}

// A straight segment for pruning nodes: the node box grown by the ray bounds' own margin, so that
// any hit the triangle test can report inside the box (its point lies on the segment, in the
// triangle within rounding) is kept.
struct SegmentFilter {
    static constexpr float kMargin = 0.1f;
    bool active = false;
    CVector3 start, delta;

    // Where the segment enters the grown box, as a fraction; false when it misses the box.
    bool Enters(const CBoundingBox& box, float& entry) const {
        float t0 = 0.0f, t1 = 1.0f;
        for (int a = 0; a < 3; ++a) {
            const float lo = box.minimum[a] - kMargin, hi = box.maximum[a] + kMargin;
            if (delta[a] == 0.0f) {
                if (!(start[a] >= lo && start[a] <= hi)) return false;
                continue;
            }
            float near = (lo - start[a]) / delta[a], far = (hi - start[a]) / delta[a];
            if (near > far) std::swap(near, far);
            t0 = std::max(t0, near);
            t1 = std::min(t1, far);
            if (!(t0 <= t1)) return false;
        }
        entry = t0;
        return true;
    }
};

void Grow(CBoundingBox& box, bool& first, const CBoundingBox& other) {
    if (first) {
        box = other;
        first = false;
    } else {
        box.GrowToBox(other);
    }
}

}  // namespace

void TerrainTriangleTree::ResetCache() {
    TreeCache& cache = Cache();
    cache.recency.clear();
    cache.slots.reset();
    cache.workStack.clear();
}

TerrainTriangleTree* TerrainTriangleTree::Get(CMeshPatchInstance* instance, uint32_t tile) {
    TreeCache& cache = Cache();
    if (!cache.slots) {
        cache.slots = std::make_unique<TerrainTriangleTree[]>(kSlotCount);
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            cache.recency.push_front(&cache.slots[i]);
            cache.slots[i].recency = cache.recency.begin();
        }
    }
    uint16_t remembered = kNoSlot;
    if (instance && tile < instance->cacheSlots.size()) remembered = instance->cacheSlots[tile];
    TerrainTriangleTree* tree = nullptr;
    if (remembered != kNoSlot && remembered < kSlotCount) {
        TerrainTriangleTree* slot = &cache.slots[remembered];
        if (slot->patchInstance == instance && slot->tileIndex == int32_t(tile)) tree = slot;
    }
    if (!tree) {
        tree = cache.recency.front();
        tree->Build(instance, tile);
        if (instance && tile < instance->cacheSlots.size())
            instance->cacheSlots[tile] = uint16_t(tree - cache.slots.get());
    }
    cache.recency.splice(cache.recency.end(), cache.recency, tree->recency);
    return tree;
}

void TerrainTriangleTree::Build(CMeshPatchInstance* instance, uint32_t tile) {
    patchInstance = instance;
    tileIndex = int32_t(tile);
    vertices.clear();
    triangles.clear();
    nodes.clear();
    if (!instance || !instance->patch || tile >= instance->tileStates.size()) return;
    PatchTileState state = instance->tileStates[tile];
    TessellatePatchTile(state, nullptr, 0, nullptr, 0);
    vertices.resize(state.vertexCount);
    triangles.resize(vertices.empty() ? 0 : state.triangleCount);
    if (!vertices.empty())
        TessellatePatchTile(state, triangles.data(), sizeof(Triangle), vertices.data(), sizeof(Vertex));
    // Indices come from the tessellation; one past the vertices would read out of bounds.
    for (Triangle& t : triangles)
        for (uint16_t& i : t.index)
            if (i >= vertices.size()) t.index[0] = t.index[1] = t.index[2] = 0;

    const CXForm identity;
    const CXForm& world = instance->owner ? instance->owner->GetWorldTransform() : identity;
    for (Vertex& v : vertices) v.position = world.TransformPoint(instance->patch->EvaluateTile(tile, v.u, v.v));
    BuildNodes();
}

void TerrainTriangleTree::BuildNodes() {
    nodes.clear();
    for (Triangle& t : triangles) {
        const CVector3& p0 = vertices[t.index[0]].position;
        const CVector3& p1 = vertices[t.index[1]].position;
        const CVector3& p2 = vertices[t.index[2]].position;
        t.normal = (p2 - p0).Cross(p1 - p0);
        t.normal.Normalize();
        t.box.SetFromThreePoints(p0, p1, p2);
    }
    Node root;
    bool first = true;
    for (size_t i = 0; i < triangles.size(); ++i) {
        Grow(root.box, first, triangles[i].box);
        root.items.push_back({uint16_t(i), kTriangleItem});
    }
    nodes.push_back(std::move(root));

    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        const CBoundingBox box = nodes[at].box;
        const CVector3 e = box.maximum - box.minimum;
        const CVector3 c = box.minimum + e * 0.5f;
        const int axis = (e.x >= e.y && e.x >= e.z) ? 0 : (e.y >= e.x && e.y >= e.z) ? 1 : 2;
        Node child[2];
        bool firstBox[2] = {true, true};
        for (const Item& item : nodes[at].items) {
            const CBoundingBox& tb = triangles[item.index].box;
            const float centre = (tb.minimum[axis] + tb.maximum[axis]) * 0.5f;
            const int side = (centre - c[axis] <= 0.0f) ? 1 : 0;
            child[side].items.push_back(item);
            Grow(child[side].box, firstBox[side], tb);
        }
        if (child[0].items.size() <= 1 || child[1].items.size() <= 1 || nodes.size() + 2 > kMaximumNodes) continue;
        const uint32_t n = uint32_t(nodes.size());
        nodes[at].items = {{uint16_t(n), kChildItem}, {uint16_t(n + 1), kChildItem}};
        nodes.push_back(std::move(child[0]));
        nodes.push_back(std::move(child[1]));
        stack.push_back(n);
        stack.push_back(n + 1);
    }
    BuildRayNodes();
}

void TerrainTriangleTree::BuildRayNodes() {
    rayNodes.clear();
    rayTriangles.clear();
    rayNodes.resize(nodes.size());
    rayTriangles.reserve(triangles.size());
    // The plain walk, nothing pruned: a node's triangles are tested together when it is taken
    // from the stack, its children pushed in item order.
    std::vector<uint32_t> stack;
    if (!nodes.empty()) stack.push_back(0);
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        const Node& node = nodes[at];
        RayNode& r = rayNodes[at];
        r.child[0] = r.child[1] = kNoChild;
        r.first = uint32_t(rayTriangles.size());
        int children = 0;
        for (const Item& item : node.items) {
            if (item.kind == kChildItem) {
                if (children == 2 || item.index >= nodes.size()) {
                    rayNodes.clear();
                    rayTriangles.clear();
                    return;
                }
                r.lo[children] = nodes[item.index].box.minimum;
                r.hi[children] = nodes[item.index].box.maximum;
                r.child[children++] = item.index;
                stack.push_back(item.index);
                continue;
            }
            const Triangle& t = triangles[item.index];
            rayTriangles.push_back({vertices[t.index[0]].position, vertices[t.index[1]].position,
                                    vertices[t.index[2]].position, t.normal, t.box,
                                    {t.index[0], t.index[1], t.index[2]}});
        }
        r.count = uint32_t(rayTriangles.size()) - r.first;
    }
}

bool TerrainTriangleTree::Query(TerrainTriangleTree* tree, GenericIntersection& query) {
    if (!tree) return false;
    std::vector<uint32_t>& stack = Cache().workStack;
    stack.clear();
    CIntersectionResult best = query.result;
    best.Reset();
    if (!tree->nodes.empty() && !tree->triangles.empty()) stack.push_back(0);
    const CBoundingBox bounds = query.GetBounds();
    // Rays also skip nodes and triangles their segment misses, or enters only beyond the best hit
    // so far: a long slanted ray's box overlaps most of the tree. The walk order stays, so equal hits
    // keep their order.
    SegmentFilter segment;
    if (query.kind == QueryKind::Ray) {
        if (const RayInfo* ray = dynamic_cast<const RayInfo*>(&query); ray && ray->IsFinite()) {
            if (!tree->rayNodes.empty() && tree->rayNodes.size() == tree->nodes.size() &&
                tree->rayTriangles.size() == tree->triangles.size())
                return tree->QueryRay(query, ray->start, ray->end - ray->start);
            segment.active = true;
            segment.start = ray->start;
            segment.delta = ray->end - ray->start;
        }
    }
    while (!stack.empty()) {
        const Node& node = tree->nodes[stack.back()];
        stack.pop_back();
        if (!node.box.Overlaps(bounds)) continue;
        float entry = 0.0f;
        if (segment.active && (!segment.Enters(node.box, entry) || entry > best.fraction)) continue;
        for (const Item& item : node.items) {
            if (item.kind == kChildItem) {
                stack.push_back(item.index);
                continue;
            }
            const Triangle& t = tree->triangles[item.index];
            if (!t.box.Overlaps(bounds)) continue;
            if (segment.active && (!segment.Enters(t.box, entry) || entry > best.fraction)) continue;
            const Vertex& a = tree->vertices[t.index[0]];
            const Vertex& b = tree->vertices[t.index[1]];
            const Vertex& c = tree->vertices[t.index[2]];
            if (!query.IntersectTriangle(a.position, b.position, c.position, t.normal, false, nullptr)) continue;
            if (!(query.result.fraction < best.fraction)) continue;
            best = query.result;
            const float wa = query.result.u, wb = query.result.v;
            best.u = a.u + (b.u - a.u) * wa + (c.u - a.u) * wb;
            best.v = a.v + (b.v - a.v) * wa + (c.v - a.v) * wb;
        }
    }
    query.result = best;
    return best.fraction < kNoHitFraction;
}

namespace {

// The segment against boxes grown by the filter's margin, with its reciprocal direction taken
// once. A box is entered at t0 when t0 <= t1; an axis the segment does not move along only
// asks whether the start lies within.
struct RaySlabs {
    float start[3], inverse[3];
    bool still[3];

    RaySlabs(const CVector3& s, const CVector3& d) {
        for (int a = 0; a < 3; ++a) {
            start[a] = s[a];
            still[a] = d[a] == 0.0f;
            inverse[a] = still[a] ? 0.0f : 1.0f / d[a];
        }
    }
    bool Enters(const CVector3& lo, const CVector3& hi, float& entry) const {
        constexpr float m = SegmentFilter::kMargin;
        float t0 = 0.0f, t1 = 1.0f;
        for (int a = 0; a < 3; ++a) {
            const float l = lo[a] - m, h = hi[a] + m;
            if (still[a]) {
                if (!(start[a] >= l && start[a] <= h)) return false;
                continue;
            }
            float near = (l - start[a]) * inverse[a], far = (h - start[a]) * inverse[a];
            if (near > far) std::swap(near, far);
            t0 = std::max(t0, near);
            t1 = std::min(t1, far);
        }
        entry = t0;
        return t0 <= t1;
    }
};

struct RayStackEntry {
    uint32_t node;
    float entry;
};

std::vector<RayStackEntry>& RayStack() {
    static std::vector<RayStackEntry> stack;
    return stack;
}

}  // namespace

// Nearest nodes first, a node dropped once the best hit lies before its entry. Every triangle
// the plain walk could find at the final fraction is still tested, and of equal hits the one
// that walk meets first (the lower rank) wins, so the answer is the plain walk's.
bool TerrainTriangleTree::QueryRay(GenericIntersection& query, const CVector3& start, const CVector3& delta) const {
    CIntersectionResult best = query.result;
    best.Reset();
    uint32_t bestRank = 0;
    const RayTriangle* bestTriangle = nullptr;
    const CBoundingBox bounds = query.GetBounds();
    const RaySlabs slabs(start, delta);
    std::vector<RayStackEntry>& stack = RayStack();
    stack.clear();
    float entry = 0.0f;
    if (!triangles.empty() && slabs.Enters(nodes[0].box.minimum, nodes[0].box.maximum, entry))
        stack.push_back({0, entry});
    while (!stack.empty()) {
        const RayStackEntry top = stack.back();
        stack.pop_back();
        if (top.entry > best.fraction) continue;
        const RayNode& node = rayNodes[top.node];
        for (uint32_t k = node.first, end = node.first + node.count; k < end; ++k) {
            const RayTriangle& t = rayTriangles[k];
            if (!t.box.Overlaps(bounds)) continue;
            if (!slabs.Enters(t.box.minimum, t.box.maximum, entry) || entry > best.fraction) continue;
            if (!query.IntersectTriangle(t.p0, t.p1, t.p2, t.normal, false, nullptr)) continue;
            const float f = query.result.fraction;
            if (!(f < best.fraction || (f == best.fraction && k < bestRank))) continue;
            best = query.result;
            bestRank = k;
            bestTriangle = &t;
            for (uint16_t i : t.index) __builtin_prefetch(&vertices[i]);
        }
        float near[2];
        bool enters[2] = {false, false};
        for (int c = 0; c < 2; ++c)
            enters[c] = node.child[c] != kNoChild && slabs.Enters(node.lo[c], node.hi[c], near[c]) &&
                        !(near[c] > best.fraction);
        // The nearer child is taken first.
        if (enters[0] && enters[1]) {
            const int first = near[1] < near[0] ? 1 : 0;
            stack.push_back({node.child[1 - first], near[1 - first]});
            stack.push_back({node.child[first], near[first]});
        } else if (enters[0]) {
            stack.push_back({node.child[0], near[0]});
        } else if (enters[1]) {
            stack.push_back({node.child[1], near[1]});
        }
        if (!stack.empty()) __builtin_prefetch(&rayNodes[stack.back().node]);
    }
    if (bestTriangle) {
        const Vertex& a = vertices[bestTriangle->index[0]];
        const Vertex& b = vertices[bestTriangle->index[1]];
        const Vertex& c = vertices[bestTriangle->index[2]];
        const float wa = best.u, wb = best.v;
        best.u = a.u + (b.u - a.u) * wa + (c.u - a.u) * wb;
        best.v = a.v + (b.v - a.v) * wa + (c.v - a.v) * wb;
    }
    query.result = best;
    return best.fraction < kNoHitFraction;
}
