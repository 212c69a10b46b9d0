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
    if (nodes.empty()) return;
    // The plain walk, nothing pruned: a node's triangles are tested together when it is taken
    // from the stack, its children pushed in item order. Each node's run and children first.
    struct Binary {
        uint32_t first = 0, count = 0;
        uint32_t child[2] = {kNoChild, kNoChild};
    };
    std::vector<Binary> binary(nodes.size());
    std::vector<RayTriangle> runs;
    runs.reserve(triangles.size());
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        Binary& r = binary[at];
        r.first = uint32_t(runs.size());
        int children = 0;
        for (const Item& item : nodes[at].items) {
            if (item.kind == kChildItem) {
                if (children == 2 || item.index >= nodes.size()) return;
                r.child[children++] = item.index;
                stack.push_back(item.index);
                continue;
            }
            const Triangle& t = triangles[item.index];
            runs.push_back({vertices[t.index[0]].position, vertices[t.index[1]].position,
                            vertices[t.index[2]].position, t.normal, t.box, {t.index[0], t.index[1], t.index[2]}});
        }
        r.count = uint32_t(runs.size()) - r.first;
        if (r.count && children) return;
    }

    // Folded nodes: the children of a node's children, or the child itself where it is a run.
    auto childrenOf = [&](uint32_t at, uint32_t out[4]) {
        int n = 0;
        for (uint32_t c : binary[at].child) {
            if (c == kNoChild) continue;
            if (binary[c].count == 0 && binary[c].child[0] != kNoChild) {
                for (uint32_t g : binary[c].child)
                    if (g != kNoChild) out[n++] = g;
            } else {
                out[n++] = c;
            }
        }
        return n;
    };
    // A root that is a run is the one child of the first folded node.
    const bool rootIsRun = binary[0].count || binary[0].child[0] == kNoChild;
    std::vector<std::pair<uint32_t, uint32_t>> pending{{0, 0}};  // (folded node, binary node)
    rayNodes.emplace_back();
    while (!pending.empty()) {
        const auto [at, from] = pending.back();
        pending.pop_back();
        uint32_t kids[4] = {0};
        const int n = at == 0 && rootIsRun ? 1 : childrenOf(from, kids);
        RayNode node;
        for (int c = 0; c < 4; ++c) {
            node.ref[c] = kNoChild;
            node.count[c] = 0;
            for (int a = 0; a < 3; ++a) {
                // An empty slot (kNoChild) is never taken, whatever its box.
                node.lo[a][c] = c < n ? nodes[kids[c]].box.minimum[a] : 1.0f;
                node.hi[a][c] = c < n ? nodes[kids[c]].box.maximum[a] : -1.0f;
            }
            if (c >= n) continue;
            const Binary& k = binary[kids[c]];
            if (k.count || k.child[0] == kNoChild) {
                node.ref[c] = kLeaf | k.first;
                node.count[c] = k.count;
            } else {
                node.ref[c] = uint32_t(rayNodes.size());
                rayNodes.emplace_back();
                pending.push_back({node.ref[c], kids[c]});
            }
        }
        rayNodes[at] = node;
    }
    rayTriangles = std::move(runs);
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
            if (!tree->rayNodes.empty() && tree->rayTriangles.size() == tree->triangles.size())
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
    // Bit c for each of the node's four children whose box the segment meets, with its entry.
    uint32_t Meets(const TerrainTriangleTree::RayNode& node, float entry[4]) const {
        constexpr float m = SegmentFilter::kMargin;
        float t0[4] = {0.0f, 0.0f, 0.0f, 0.0f}, t1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        bool in[4] = {true, true, true, true};
        for (int a = 0; a < 3; ++a) {
            for (int c = 0; c < 4; ++c) {
                const float l = node.lo[a][c] - m, h = node.hi[a][c] + m;
                if (still[a]) {
                    in[c] = in[c] && start[a] >= l && start[a] <= h;
                    continue;
                }
                const float p = (l - start[a]) * inverse[a], q = (h - start[a]) * inverse[a];
                t0[c] = std::max(t0[c], std::min(p, q));
                t1[c] = std::min(t1[c], std::max(p, q));
            }
        }
        uint32_t meets = 0;
        for (int c = 0; c < 4; ++c) {
            entry[c] = t0[c];
            meets |= uint32_t(in[c] && t0[c] <= t1[c] && node.ref[c] != TerrainTriangleTree::kNoChild) << c;
        }
        return meets;
    }
};

struct RayStackEntry {
    uint32_t ref;
    uint32_t count;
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
    if (!triangles.empty()) stack.push_back({0, 0, 0.0f});
    while (!stack.empty()) {
        const RayStackEntry top = stack.back();
        stack.pop_back();
        if (top.entry > best.fraction) continue;
        if (top.ref & kLeaf) {
            for (uint32_t k = top.ref & ~kLeaf, end = k + top.count; k < end; ++k) {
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
            continue;
        }
        const RayNode& node = rayNodes[top.ref];
        float near[4];
        const uint32_t meets = slabs.Meets(node, near);
        // Farthest first onto the stack, so the nearest is taken next.
        RayStackEntry found[4];
        int n = 0;
        for (int c = 0; c < 4; ++c) {
            if (!(meets & (1u << c)) || near[c] > best.fraction) continue;
            int at = n++;
            for (; at > 0 && found[at - 1].entry < near[c]; --at) found[at] = found[at - 1];
            found[at] = {node.ref[c], node.count[c], near[c]};
        }
        // Every box taken is asked for now; the farther ones are mostly reached too.
        for (int k = 0; k < n; ++k) {
            stack.push_back(found[k]);
            const char* next = found[k].ref & kLeaf
                                   ? reinterpret_cast<const char*>(&rayTriangles[found[k].ref & ~kLeaf])
                                   : reinterpret_cast<const char*>(&rayNodes[found[k].ref]);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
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
