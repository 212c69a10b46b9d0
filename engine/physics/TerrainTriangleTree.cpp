#include "engine/physics/TerrainTriangleTree.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/spatial/GenericIntersection.h"
#include "engine/spatial/RayInfo.h"
#include "platform/Lanes.h"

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
    rayPackets.clear();
    rayOrder.clear();
    if (nodes.empty()) return;
    // The plain walk, nothing pruned: a node's triangles are tested together when it is taken
    // from the stack, its children pushed in item order. Each node's run and children first;
    // a node's whole subtree then holds the ranks from its run's first on.
    struct Binary {
        uint32_t first = 0, count = 0, size = 0;
        uint32_t child[2] = {kNoChild, kNoChild};
    };
    std::vector<Binary> binary(nodes.size());
    std::vector<uint16_t> order;
    order.reserve(triangles.size());
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        Binary& r = binary[at];
        r.first = uint32_t(order.size());
        int children = 0;
        for (const Item& item : nodes[at].items) {
            if (item.kind == kChildItem) {
                if (children == 2 || item.index >= nodes.size() || item.index <= at) return;
                r.child[children++] = item.index;
                stack.push_back(item.index);
                continue;
            }
            order.push_back(item.index);
        }
        r.count = uint32_t(order.size()) - r.first;
        if (r.count && children) return;
    }
    // Children come after their parent.
    for (size_t i = nodes.size(); i-- > 0;) {
        Binary& r = binary[i];
        r.size = r.count;
        for (uint32_t c : r.child)
            if (c != kNoChild) r.size += binary[c].size;
    }

    // A subtree of a few triangles is one leaf: its packets cost about what one box would.
    constexpr uint32_t kLeafTriangles = 8;
    auto isLeaf = [&](uint32_t at) { return binary[at].child[0] == kNoChild || binary[at].size <= kLeafTriangles; };
    auto addLeaf = [&](uint32_t at) {
        const uint32_t firstPacket = uint32_t(rayPackets.size());
        for (uint32_t k = binary[at].first, end = k + binary[at].size; k < end; k += 4) {
            RayPacket packet{};
            packet.first = k;
            packet.count = std::min(end - k, 4u);
            for (uint32_t c = 0; c < packet.count; ++c) {
                const Triangle& t = triangles[order[k + c]];
                const CVector3& p0 = vertices[t.index[0]].position;
                const CVector3 e1 = vertices[t.index[1]].position - p0, e2 = vertices[t.index[2]].position - p0;
                // The ray test's choice of axes, from the same normal.
                const CVector3& n = t.normal;
                int ia, ib;
                RayInfo::ProjectionAxes(n, ia, ib);
                packet.axes |= uint32_t(ia == 1) << c | uint32_t(ib == 2) << (4 + c);
                for (int a = 0; a < 3; ++a) {
                    packet.p0[a][c] = p0[a];
                    packet.normal[a][c] = n[a];
                }
                packet.e1[0][c] = e1[ia];
                packet.e1[1][c] = e1[ib];
                packet.e2[0][c] = e2[ia];
                packet.e2[1][c] = e2[ib];
                packet.det[c] = e1[ia] * e2[ib] - e1[ib] * e2[ia];
            }
            rayPackets.push_back(packet);
        }
        return firstPacket;
    };

    // Folded nodes: the children of a node's children, or the child itself where it is a leaf.
    auto childrenOf = [&](uint32_t at, uint32_t out[4]) {
        int n = 0;
        for (uint32_t c : binary[at].child) {
            if (c == kNoChild) continue;
            if (isLeaf(c)) {
                out[n++] = c;
                continue;
            }
            for (uint32_t g : binary[c].child)
                if (g != kNoChild) out[n++] = g;
        }
        return n;
    };
    // A root that is a leaf is the one child of the first folded node.
    const bool rootIsLeaf = isLeaf(0);
    std::vector<std::pair<uint32_t, uint32_t>> pending{{0, 0}};  // (folded node, binary node)
    rayNodes.emplace_back();
    while (!pending.empty()) {
        const auto [at, from] = pending.back();
        pending.pop_back();
        uint32_t kids[4] = {0};
        const int n = at == 0 && rootIsLeaf ? 1 : childrenOf(from, kids);
        RayNode node;
        for (int c = 0; c < 4; ++c) {
            node.ref[c] = kNoChild;
            node.count[c] = 0;
            for (int a = 0; a < 3; ++a) {
                // An empty slot (kNoChild) is never taken, whatever its box.
                node.lo[a][c] = (c < n ? nodes[kids[c]].box.minimum[a] : 1.0f) - SegmentFilter::kMargin;
                node.hi[a][c] = (c < n ? nodes[kids[c]].box.maximum[a] : -1.0f) + SegmentFilter::kMargin;
            }
            if (c >= n) continue;
            if (isLeaf(kids[c])) {
                node.ref[c] = kLeaf | addLeaf(kids[c]);
                node.count[c] = uint32_t(rayPackets.size()) - (node.ref[c] & ~kLeaf);
            } else {
                node.ref[c] = uint32_t(rayNodes.size());
                rayNodes.emplace_back();
                pending.push_back({node.ref[c], kids[c]});
            }
        }
        rayNodes[at] = node;
    }
    rayOrder = std::move(order);
}

bool TerrainTriangleTree::Query(TerrainTriangleTree* tree, GenericIntersection& query) {
    if (!tree) return false;
    // Rays also skip nodes and triangles their segment misses, or enters only beyond the best hit
    // so far: a long slanted ray's box overlaps most of the tree. The walk order stays, so equal hits
    // keep their order. A plain ray is told by its type alone, before any cast.
    RayInfo* ray = nullptr;
    const bool plainRay = typeid(query) == typeid(RayInfo);
    if (query.kind == QueryKind::Ray) ray = plainRay ? static_cast<RayInfo*>(&query) : dynamic_cast<RayInfo*>(&query);
    if (ray && !ray->IsFinite()) ray = nullptr;
    if (ray && !tree->rayNodes.empty() && tree->rayOrder.size() == tree->triangles.size())
        return tree->QueryRay(*ray, plainRay);
    std::vector<uint32_t>& stack = Cache().workStack;
    stack.clear();
    CIntersectionResult best = query.result;
    best.Reset();
    if (!tree->nodes.empty() && !tree->triangles.empty()) stack.push_back(0);
    const CBoundingBox bounds = query.GetBounds();
    SegmentFilter segment;
    if (ray) {
        segment.active = true;
        segment.start = ray->start;
        segment.delta = ray->end - ray->start;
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
    bool moving;  // along every axis
    __m128 startLanes[3], inverseLanes[3];

    RaySlabs(const CVector3& s, const CVector3& d) {
        for (int a = 0; a < 3; ++a) {
            start[a] = s[a];
            still[a] = d[a] == 0.0f;
            inverse[a] = still[a] ? 0.0f : 1.0f / d[a];
            startLanes[a] = _mm_set1_ps(start[a]);
            inverseLanes[a] = _mm_set1_ps(inverse[a]);
        }
        moving = !still[0] && !still[1] && !still[2];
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
    // Bit c for each of the node's four children whose (grown) box the segment meets no later
    // than the fraction limit, with its entry. The lanes' min and max pick as std::min and
    // std::max do, operands swapped.
    uint32_t Meets(const TerrainTriangleTree::RayNode& node, float limit, float entry[4]) const {
        __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(1.0f);
        __m128 in = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (int a = 0; a < 3; ++a) {
            const __m128 l = _mm_load_ps(node.lo[a]), h = _mm_load_ps(node.hi[a]), s = startLanes[a];
            if (!moving && still[a]) {
                in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(s, l), _mm_cmple_ps(s, h)));
                continue;
            }
            const __m128 inv = inverseLanes[a];
            const __m128 p = _mm_mul_ps(_mm_sub_ps(l, s), inv), q = _mm_mul_ps(_mm_sub_ps(h, s), inv);
            t0 = _mm_max_ps(_mm_min_ps(q, p), t0);
            t1 = _mm_min_ps(_mm_max_ps(q, p), t1);
        }
        _mm_storeu_ps(entry, t0);
        const __m128i empty = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(node.ref)),
                                              _mm_set1_epi32(-1));
        const __m128 near = _mm_and_ps(_mm_cmple_ps(t0, t1), _mm_cmple_ps(t0, _mm_set1_ps(limit)));
        const int met = _mm_movemask_ps(_mm_and_ps(in, near));
        return uint32_t(met & ~_mm_movemask_ps(_mm_castsi128_ps(empty)));
    }
};

// The ray's start, end and end - start in every lane.
struct RayLanes {
    __m128 s[3], e[3], d[3];

    explicit RayLanes(const RayInfo& ray) {
        const CVector3 delta = ray.end - ray.start;
        for (int a = 0; a < 3; ++a) {
            s[a] = _mm_set1_ps(ray.start[a]);
            e[a] = _mm_set1_ps(ray.end[a]);
            d[a] = _mm_set1_ps(delta[a]);
        }
    }
    // RayInfo::IntersectTriangle on four triangles, step for step: bit c when lane c's triangle
    // is hit, its fraction in lane c of fraction.
    uint32_t Hits(const TerrainTriangleTree::RayPacket& t, float fraction[4]) const {
        __m128 w0[3], w1[3];
        const __m128 p0[3] = {_mm_load_ps(t.p0[0]), _mm_load_ps(t.p0[1]), _mm_load_ps(t.p0[2])};
        const __m128 n[3] = {_mm_load_ps(t.normal[0]), _mm_load_ps(t.normal[1]), _mm_load_ps(t.normal[2])};
        for (int a = 0; a < 3; ++a) {
            w0[a] = _mm_mul_ps(n[a], _mm_sub_ps(s[a], p0[a]));
            w1[a] = _mm_mul_ps(n[a], _mm_sub_ps(e[a], p0[a]));
        }
        const __m128 d0 = _mm_add_ps(_mm_add_ps(w0[0], w0[1]), w0[2]);
        const __m128 d1 = _mm_add_ps(_mm_add_ps(w1[0], w1[1]), w1[2]);
        __m128 ok = _mm_cmplt_ps(d1, d0);
        if (!_mm_movemask_ps(ok)) return 0;
        const __m128 f = _mm_div_ps(d0, _mm_sub_ps(d0, d1));
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(f, _mm_setzero_ps()), _mm_cmple_ps(f, _mm_set1_ps(1.0f))));
        if (!_mm_movemask_ps(ok)) return 0;
        __m128 h[3];
        for (int a = 0; a < 3; ++a) h[a] = _mm_sub_ps(_mm_add_ps(s[a], _mm_mul_ps(d[a], f)), p0[a]);
        const __m128i bits = _mm_set_epi32(8, 4, 2, 1), axes = _mm_set1_epi32(int(t.axes));
        const __m128 onY = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(axes, bits), bits));
        const __m128i high = _mm_slli_epi32(bits, 4);
        const __m128 onZ = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(axes, high), high));
        const __m128 ha = _mm_or_ps(_mm_and_ps(onY, h[1]), _mm_andnot_ps(onY, h[0]));
        const __m128 hb = _mm_or_ps(_mm_and_ps(onZ, h[2]), _mm_andnot_ps(onZ, h[1]));
        const __m128 e1a = _mm_load_ps(t.e1[0]), e1b = _mm_load_ps(t.e1[1]);
        const __m128 e2a = _mm_load_ps(t.e2[0]), e2b = _mm_load_ps(t.e2[1]);
        const __m128 det = _mm_load_ps(t.det);
        const __m128 u = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(e2b, ha), _mm_mul_ps(hb, e2a)), det);
        const __m128 v = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(hb, e1a), _mm_mul_ps(e1b, ha)), det);
        const __m128 zero = _mm_setzero_ps();
        ok = _mm_and_ps(ok, _mm_cmpneq_ps(det, zero));
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmpge_ps(v, zero)));
        ok = _mm_and_ps(ok, _mm_cmple_ps(_mm_add_ps(u, v), _mm_set1_ps(1.0f)));
        _mm_storeu_ps(fraction, f);
        return uint32_t(_mm_movemask_ps(ok));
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
bool TerrainTriangleTree::QueryRay(RayInfo& ray, bool exact) const {
    CIntersectionResult best = ray.result;
    best.Reset();
    uint32_t bestRank = 0;
    bool found = false;
    const CBoundingBox bounds = exact ? CBoundingBox() : ray.GetBounds();
    const RaySlabs slabs(ray.start, ray.end - ray.start);
    const RayLanes lanes(ray);
    std::vector<RayStackEntry>& stack = RayStack();
    stack.clear();
    if (!triangles.empty()) stack.push_back({0, 0, 0.0f});
    // A lane's hit that would be the best so far is tested again by the ray itself, which
    // writes the result as the plain walk's test would.
    auto consider = [&](uint32_t k, float f) {
        if (!(f < best.fraction || (f == best.fraction && k < bestRank))) return;
        const Triangle& t = triangles[rayOrder[k]];
        const CVector3 &p0 = vertices[t.index[0]].position, &p1 = vertices[t.index[1]].position,
                       &p2 = vertices[t.index[2]].position;
        const bool hit = exact ? ray.RayInfo::IntersectTriangle(p0, p1, p2, t.normal, false, nullptr)
                               : ray.IntersectTriangle(p0, p1, p2, t.normal, false, nullptr);
        if (!hit) return;
        f = ray.result.fraction;
        if (!(f < best.fraction || (f == best.fraction && k < bestRank))) return;
        best = ray.result;
        bestRank = k;
        found = true;
    };
    while (!stack.empty()) {
        const RayStackEntry top = stack.back();
        stack.pop_back();
        if (top.entry > best.fraction) continue;
        if (top.ref & kLeaf) {
            for (uint32_t p = top.ref & ~kLeaf, end = p + top.count; p < end; ++p) {
                const RayPacket& packet = rayPackets[p];
                if (exact) {
                    float f[4];
                    for (uint32_t hits = lanes.Hits(packet, f); hits; hits &= hits - 1) {
                        const int c = __builtin_ctz(hits);
                        consider(packet.first + uint32_t(c), f[c]);
                    }
                    continue;
                }
                for (uint32_t k = packet.first, last = k + packet.count; k < last; ++k) {
                    const CBoundingBox& box = triangles[rayOrder[k]].box;
                    float entry = 0.0f;
                    if (!box.Overlaps(bounds)) continue;
                    if (!slabs.Enters(box.minimum, box.maximum, entry) || entry > best.fraction) continue;
                    consider(k, -1.0f);
                }
            }
            continue;
        }
        const RayNode& node = rayNodes[top.ref];
        float near[4];
        // Farthest first onto the stack, so the nearest is taken next.
        RayStackEntry next[4];
        int n = 0;
        for (uint32_t meets = slabs.Meets(node, best.fraction, near); meets; meets &= meets - 1) {
            const int c = __builtin_ctz(meets);
            int at = n++;
            for (; at > 0 && next[at - 1].entry < near[c]; --at) next[at] = next[at - 1];
            next[at] = {node.ref[c], node.count[c], near[c]};
        }
        // Every box taken is asked for now; the farther ones are mostly reached too.
        for (int k = 0; k < n; ++k) {
            stack.push_back(next[k]);
            const char* ahead = next[k].ref & kLeaf
                                    ? reinterpret_cast<const char*>(&rayPackets[next[k].ref & ~kLeaf])
                                    : reinterpret_cast<const char*>(&rayNodes[next[k].ref]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
    }
    if (found) {
        const Triangle& t = triangles[rayOrder[bestRank]];
        const Vertex& a = vertices[t.index[0]];
        const Vertex& b = vertices[t.index[1]];
        const Vertex& c = vertices[t.index[2]];
        const float wa = best.u, wb = best.v;
        best.u = a.u + (b.u - a.u) * wa + (c.u - a.u) * wb;
        best.v = a.v + (b.v - a.v) * wa + (c.v - a.v) * wb;
    }
    ray.result = best;
    return best.fraction < kNoHitFraction;
}
