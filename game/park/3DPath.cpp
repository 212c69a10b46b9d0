/*
 * Keeps a graph of points joined by directed half-links, for path searches. Nodes and half-links
 * refer to each other by index into two vectors that own them, and a node's outgoing half-links
 * form a circular list in both directions. The graph is read from a description, joined point by
 * point, or built from walkable terrain, and GetNeighbours, EdgeCost and Heuristic then present it
 * to a search. Removing only marks a half-link with from == -1, so other indices stay valid until
 * Compact frees the unused entries and renumbers the rest.
 */
#include "game/park/3DPath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "game/park/Grid.h"
#include "platform/ByteStream.h"
#include "platform/Random.h"
#include "platform/SystemInfo.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace {

// Five 32-bit words (version, description word and three counts), then the 16-byte identity.
constexpr size_t kHeaderBytes = 20 + 16;
constexpr size_t kNodeWords[2] = {11, 4};  // versions 100 and 101
constexpr size_t kHalfLinkWords = 8;
// One switch for every graph's drawing.
bool drawingOn = false;

// -1 stands for "none" and passes. With a count of 5 the accepted values are -1 to 4.
bool InRange(int32_t v, size_t count) { return v >= -1 && (v == -1 || size_t(v) < count); }

constexpr uint32_t kWalkableTerrain = 0x100004;

// A terrain polygon's corners and normal as the collision uses them.
bool PolygonShape(CTerrainPolygon* polygon, CVector3 corner[3], CVector3& normal) {
    CMeshInstance* instance = polygon ? polygon->GetMeshInstance() : nullptr;
    if (!instance || !instance->mesh || polygon->faceIndex < 0) return false;
    const ShadedMesh& mesh = *instance->mesh;
    const size_t face = size_t(polygon->faceIndex);
    if (face * 3 + 2 >= mesh.faceIndices.size()) return false;
    // Baked vertices are used only when there is one for each mesh vertex, since the face indices
    // are shared between both arrays.
    const bool baked = instance->baked && instance->bakedVertices.size() == mesh.vertices.size();
    const std::vector<CVector3>& points = baked ? instance->bakedVertices : mesh.vertices;
    for (int k = 0; k < 3; ++k) {
        const uint16_t v = mesh.faceIndices[face * 3 + size_t(k)];
        if (v >= points.size()) return false;
        corner[k] = points[v];
    }
    normal = (corner[1] - corner[0]).Cross(corner[2] - corner[0]);
    const float length = normal.Length();
    // A triangle without area has no normal, and dividing by its length would fail. By then the
    // corners have been written, so callers use them only after a true result.
    if (length <= 0.0f) return false;
    normal /= length;
    // Turned upwards whichever way the triangle winds, so that z measures the slope alone.
    if (normal.z < 0.0f) normal = -normal;
    return true;
}

// minNormalZ is the cosine of the steepest slope allowed: 0.7 admits about 45 degrees. Water is
// refused at any slope, while a polygon without a material passes.
bool Walkable(CBoundedObject* object, float minNormalZ, CVector3 corner[3]) {
    auto* polygon = dynamic_cast<CTerrainPolygon*>(object);
    CVector3 normal;
    if (!PolygonShape(polygon, corner, normal) || normal.z < minNormalZ) return false;
    return !(polygon->record.material && polygon->record.material->index == SurfaceMaterialIndex::Water);
}

}  // namespace

C3DPath::C3DPath() {
    flags = 0x800200;
    platform::CreateGuid(identity);
}

C3DPath::~C3DPath() { Clear(); }

void C3DPath::Clear() {
    for (PathHalfLink* h : halfLinks) delete h;
    for (CPathNode* n : nodes) delete n;
    halfLinks.clear();
    nodes.clear();
    linkNames.clear();
}

// Tests the range first, so -1 and stale indices can be passed in directly.
bool C3DPath::Live(int32_t i) const {
    return i >= 0 && size_t(i) < halfLinks.size() && halfLinks[size_t(i)]->from != -1;
}

// Called after the node is in the vector: a size of 1 means this is the first point, which starts
// the box afresh. Removing nodes does not shrink it.
void C3DPath::GrowBounds(const CVector3& p) {
    if (nodes.size() <= 1)
        box = CBoundingBox(p, p);
    else
        box.GrowToPoint(p);
}

// The result refers into linkNames or to a static empty string. A reference into linkNames can
// dangle once ConnectPoints adds a name or the graph is cleared.
const std::string& C3DPath::GetLinkName(int32_t halfLink) const {
    static const std::string none;
    if (halfLink < 0 || size_t(halfLink) >= halfLinks.size()) return none;
    const int32_t name = halfLinks[size_t(halfLink)]->name;
    return name >= 0 && size_t(name) < linkNames.size() ? linkNames[size_t(name)] : none;
}

void C3DPath::GetNeighbours(CGraphNode* node, GraphNeighbours& out) {
    const auto* n = static_cast<CPathNode*>(node);
    const int32_t first = n->firstHalfLink;
    if (!Live(first)) return;
    // The list is circular; a damaged one is cut off after every half-link was seen once.
    int32_t h = first;
    for (size_t steps = 0; steps < halfLinks.size(); ++steps) {
        const PathHalfLink& link = *halfLinks[size_t(h)];
        if (link.to >= 0 && size_t(link.to) < nodes.size()) out.emplace_back(nodes[size_t(link.to)], nullptr);
        h = link.next;
        if (h == first || !Live(h)) break;
    }
}

// The cost comes from the positions of the nodes, not from the length stored in the half-link.
// Heuristic uses the same measure.
float C3DPath::EdgeCost(CGraphNode* from, CGraphNode* to, const PathLinkData*) {
    return ApproximateDistance(static_cast<CPathNode*>(from)->position, static_cast<CPathNode*>(to)->position);
}

float C3DPath::Heuristic(CGraphNode* node, CGraphNode* goal) { return EdgeCost(node, goal, nullptr); }

// Everything is read into local vectors and checked before any node is made. The old graph is
// cleared first, so a refused description leaves an empty graph rather than the previous one, and
// filled is set either way.
bool C3DPath::ReadDescription(const uint8_t* blob, size_t size) {
    Clear();
    filled = true;
    platform::ByteReader in(blob, size);
    const uint32_t v = in.U32();
    if (!in.Ok() || (v != kVersion && v != kOlderVersion)) return false;
    auto refuse = [this](const char* why) {
        DebugPrintf("Path Graph: damaged description (%s)!\n", why);
        Clear();
        return false;
    };
    if (!in.Has(kHeaderBytes - 4)) return refuse("header runs past the end");
    version = v;
    descriptionWord = in.U32();
    const uint32_t nodeCount = in.U32(), halfLinkCount = in.U32(), nameCount = in.U32();
    in.ReadBytes(identity, 16);
    const size_t nodeWords = kNodeWords[v == kVersion ? 1 : 0];
    // Checked before the vectors are sized, and in 64 bits so that huge counts cannot wrap. In the
    // newer version 3 nodes and 4 half-links need 3 * 16 + 4 * 32 = 176 bytes.
    if (uint64_t(nodeCount) * nodeWords * 4 + uint64_t(halfLinkCount) * kHalfLinkWords * 4 > in.Remaining())
        return refuse("counts run past the end");
    // Each name takes at least its terminating byte, so there cannot be more names than bytes
    // left.
    if (nameCount > in.Remaining()) return refuse("names run past the end");

    std::vector<int32_t> firsts(nodeCount);
    std::vector<CVector3> points(nodeCount);
    for (uint32_t i = 0; i < nodeCount; ++i) {
        uint32_t w[11] = {};
        for (size_t k = 0; k < nodeWords; ++k) w[k] = in.U32();
        // The newer version stores the first link in word 0 and the point in words 1 to 3; the
        // older one has them in word 2 and words 8 to 10.
        const size_t firstAt = v == kVersion ? 0 : 2, pointAt = v == kVersion ? 1 : 8;
        firsts[i] = int32_t(w[firstAt]);
        float p[3];
        std::memcpy(p, &w[pointAt], sizeof p);
        points[i] = CVector3(p[0], p[1], p[2]);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return refuse("a node is not a point");
        if (!InRange(firsts[i], halfLinkCount)) return refuse("a node's first link is out of range");
    }
    std::vector<PathHalfLink> links(halfLinkCount);
    for (PathHalfLink& h : links) {
        in.U32();
        h.from = in.I32();
        h.to = in.I32();
        h.twin = in.I32();
        h.next = in.I32();
        h.previous = in.I32();
        h.name = in.I32();
        h.length = in.F32();
        if (!InRange(h.from, nodeCount) || !InRange(h.to, nodeCount) || !InRange(h.twin, halfLinkCount) ||
            !InRange(h.next, halfLinkCount) || !InRange(h.previous, halfLinkCount) || !InRange(h.name, nameCount))
            return refuse("a link names a node, link or name out of range");
        // Removed half-links may be stored and keep their -1 entries. A live one needs a target
        // and both neighbours, because the list code follows these without testing them.
        if (h.from != -1 && (h.to == -1 || h.next == -1 || h.previous == -1)) return refuse("a live link is not linked");
    }
    std::vector<std::string> names(nameCount);
    for (std::string& name : names) {
        name = in.CString();
        if (!in.Ok()) return refuse("a name runs past the end");
    }
    // Every node's list must close on itself through links that leave that node.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        if (firsts[i] == -1) continue;
        int32_t h = firsts[i];
        size_t steps = 0;
        do {
            // Also keeps the next line in range: a half-link that leaves this node is live, so its
            // next was checked above.
            if (links[size_t(h)].from != int32_t(i)) return refuse("a node's links leave another node");
            h = links[size_t(h)].next;
        } while (h != firsts[i] && ++steps <= halfLinkCount);
        // A chain such as 0, 1, 2, 1 never returns to its first link. The step count ends the
        // walk, and this test refuses it.
        if (h != firsts[i]) return refuse("a node's links do not close");
    }

    for (uint32_t i = 0; i < nodeCount; ++i) {
        auto* n = new CPathNode;
        n->firstHalfLink = firsts[i];
        n->position = points[i];
        nodes.push_back(n);
        GrowBounds(n->position);
    }
    for (const PathHalfLink& h : links) halfLinks.push_back(new PathHalfLink(h));
    linkNames = std::move(names);
    return true;
}

void C3DPath::Translate(const CVector3& offset) {
    for (CPathNode* n : nodes) n->position += offset;
    box.minimum += offset;
    box.maximum += offset;
}

// Returns the first node closer than radius, not the nearest, and adds one only when there is
// none. The comparison is strict, so a radius of 0 never merges points. A node emptied by
// RemoveNode can be found and used again until Compact.
int32_t C3DPath::AddNode(const CVector3& point, float radius) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        const CVector3 d = nodes[i]->position - point;
        if (std::fabs(d.x) < radius && std::fabs(d.y) < radius && d.LengthSquared() < radius * radius) return int32_t(i);
    }
    auto* n = new CPathNode;
    n->position = point;
    nodes.push_back(n);
    GrowBounds(point);
    return int32_t(nodes.size() - 1);
}

// Gives back the existing half-link when this direction is already present. Otherwise the record
// supplies its name and length, while its ends, twin and list entries are set here.
int32_t C3DPath::AddEdge(int32_t from, int32_t to, const PathHalfLink& record) {
    if (from < 0 || to < 0 || size_t(from) >= nodes.size() || size_t(to) >= nodes.size()) return -1;
    int32_t twin = -1;
    for (size_t i = 0; i < halfLinks.size(); ++i) {
        const PathHalfLink& h = *halfLinks[i];
        if (h.from == from && h.to == to) return int32_t(i);
        if (h.from == to && h.to == from && twin == -1) twin = int32_t(i);
    }
    auto* h = new PathHalfLink(record);
    h->from = from;
    h->to = to;
    const int32_t index = int32_t(halfLinks.size());
    halfLinks.push_back(h);
    CPathNode& node = *nodes[size_t(from)];
    if (!Live(node.firstHalfLink)) {
        node.firstHalfLink = index;
        // A lone half-link is its own neighbour on both sides, so the list is circular from the
        // start and the insertion below needs no special case.
        h->next = h->previous = index;
    } else {
        // Just before the first: at the end of the circle.
        PathHalfLink& first = *halfLinks[size_t(node.firstHalfLink)];
        PathHalfLink& last = *halfLinks[size_t(first.previous)];
        h->next = node.firstHalfLink;
        // Must be read before first.previous is overwritten below. Adding 9 to a circle holding
        // only 5 makes first and last the same link, and leaves 5 and 9 pointing at each other
        // both ways.
        h->previous = first.previous;
        last.next = index;
        first.previous = index;
    }
    h->twin = twin;
    if (twin != -1) halfLinks[size_t(twin)]->twin = index;
    return index;
}

// Points within radius of an existing node are joined to that node. Names are stored once and
// shared by index, with null treated as the empty name.
void C3DPath::ConnectPoints(const CVector3& a, const CVector3& b, const char* name, float radius) {
    const int32_t na = AddNode(a, radius), nb = AddNode(b, radius);
    int32_t nameIndex = -1;
    const std::string wanted = name ? name : "";
    auto at = std::find(linkNames.begin(), linkNames.end(), wanted);
    if (at == linkNames.end()) {
        linkNames.push_back(wanted);
        nameIndex = int32_t(linkNames.size() - 1);
    } else {
        nameIndex = int32_t(at - linkNames.begin());
    }
    PathHalfLink record;
    record.name = nameIndex;
    // Measured between the points given, which may differ slightly from the nodes they were merged
    // into.
    record.length = (b - a).Length();
    AddEdge(na, nb, record);
    // The second call finds the first half-link as its opposite and ties the two together as
    // twins.
    AddEdge(nb, na, record);
    filled = true;
}

void C3DPath::RemoveHalfLink(int32_t index) {
    if (!Live(index)) return;
    PathHalfLink& h = *halfLinks[size_t(index)];
    CPathNode& node = *nodes[size_t(h.from)];
    // A half-link that is its own successor is the last one in its list, so the node is left
    // without any.
    if (h.next == index) {
        node.firstHalfLink = -1;
    } else {
        halfLinks[size_t(h.previous)]->next = h.next;
        halfLinks[size_t(h.next)]->previous = h.previous;
        if (node.firstHalfLink == index) node.firstHalfLink = h.next;
    }
    if (h.twin >= 0 && size_t(h.twin) < halfLinks.size() && halfLinks[size_t(h.twin)]->twin == index)
        halfLinks[size_t(h.twin)]->twin = -1;
    // Done last, since the unlinking above still needs these values. The object itself stays in
    // the vector until Compact or Clear.
    h.from = h.to = h.twin = h.next = h.previous = -1;
}

void C3DPath::RemoveNode(int32_t index) {
    if (index < 0 || size_t(index) >= nodes.size()) return;
    while (Live(nodes[size_t(index)]->firstHalfLink)) {
        const int32_t h = nodes[size_t(index)]->firstHalfLink;
        // Read before the removal, which resets the twin to -1. Each pass takes away the node's
        // first half-link, so the loop ends when the list is empty.
        const int32_t twin = halfLinks[size_t(h)]->twin;
        RemoveHalfLink(h);
        RemoveHalfLink(twin);
    }
    nodes[size_t(index)]->firstHalfLink = -1;
}

// Builds maps from old to new indices, with -1 for dropped entries, and then rewrites the kept
// records through them. With half-link 1 of four removed, the map is 0, -1, 1, 2. Nodes without
// outgoing half-links are deleted too, so indices and node pointers obtained earlier must not be
// used afterwards.
void C3DPath::Compact() {
    std::vector<int32_t> linkMap(halfLinks.size(), -1), nodeMap(nodes.size(), -1);
    std::vector<PathHalfLink*> keptLinks;
    for (size_t i = 0; i < halfLinks.size(); ++i) {
        if (halfLinks[i]->from == -1) {
            delete halfLinks[i];
            continue;
        }
        linkMap[i] = int32_t(keptLinks.size());
        keptLinks.push_back(halfLinks[i]);
    }
    std::vector<CPathNode*> keptNodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i]->firstHalfLink == -1) {
            delete nodes[i];
            continue;
        }
        nodeMap[i] = int32_t(keptNodes.size());
        keptNodes.push_back(nodes[i]);
    }
    auto mapLink = [&](int32_t i) { return i >= 0 && size_t(i) < linkMap.size() ? linkMap[size_t(i)] : -1; };
    auto mapNode = [&](int32_t i) { return i >= 0 && size_t(i) < nodeMap.size() ? nodeMap[size_t(i)] : -1; };
    for (PathHalfLink* h : keptLinks) {
        h->from = mapNode(h->from);
        h->to = mapNode(h->to);
        h->twin = mapLink(h->twin);
        h->next = mapLink(h->next);
        h->previous = mapLink(h->previous);
    }
    for (CPathNode* n : keptNodes) n->firstHalfLink = mapLink(n->firstHalfLink);
    halfLinks = std::move(keptLinks);
    nodes = std::move(keptNodes);
}

int32_t C3DPath::FindNearestEdge(const CVector3& point) const {
    int32_t best = -1;
    float bestDistance = FLT_MAX;
    for (size_t i = 0; i < halfLinks.size(); ++i) {
        const PathHalfLink& h = *halfLinks[i];
        if (h.from == -1) continue;
        const CVector3 a = nodes[size_t(h.from)]->position, b = nodes[size_t(h.to)]->position;
        const CVector3 ab = b - a;
        const float len2 = ab.LengthSquared();
        // The position of the closest point along the edge, held between its ends; an edge of no
        // length counts as its start. For an edge from (0,0,0) to (10,0,0) and the point (4,3,0),
        // t is 0.4 and the squared distance is 9.
        const float t = len2 > 0.0f ? std::clamp((point - a).Dot(ab) / len2, 0.0f, 1.0f) : 0.0f;
        const float d = (a + ab * t - point).LengthSquared();
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(i);
        }
    }
    return best;
}

// Raising the stamp makes marks from earlier searches stale, so they need no clearing.
int32_t C3DPath::FindNearestNode(const CVector3& point, const std::vector<int32_t>& excluded) {
    // The excluded nodes carry this search's stamp.
    ++stamp;
    for (int32_t e : excluded)
        if (e >= 0 && size_t(e) < nodes.size()) nodes[size_t(e)]->stamp = stamp;
    int32_t best = -1;
    // Nodes 100000 units away or farther are not found, and the result is then -1.
    float bestDistance = 100000.0f * 100000.0f;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const CPathNode& n = *nodes[i];
        if (n.firstHalfLink == -1 || n.stamp == stamp) continue;
        const float d = (n.position - point).LengthSquared();
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(i);
        }
    }
    return best;
}

// Adds to out without emptying it. A node exactly at the radius is included, one without outgoing
// half-links is not.
void C3DPath::CollectNodesInRadius(const CVector3& point, float radius, const std::vector<int32_t>& excluded,
                                   std::vector<int32_t>& out) {
    ++stamp;
    for (int32_t e : excluded)
        if (e >= 0 && size_t(e) < nodes.size()) nodes[size_t(e)]->stamp = stamp;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const CPathNode& n = *nodes[i];
        if (n.firstHalfLink == -1 || n.stamp == stamp) continue;
        if ((n.position - point).LengthSquared() <= radius * radius) out.push_back(int32_t(i));
    }
}

// Each walkable triangle contributes points on the edges it shares with walkable neighbours, and
// its centre if asked. Every pair of these is joined when a sphere can sweep between them.
// Neighbouring triangles produce the same points on their common edge, and ConnectPoints merges
// them, which links the triangles into one graph. Existing nodes are kept.
void C3DPath::BuildFromPolygons(float minNormalZ, int32_t samplesPerEdge, bool addCentres, float sphereRadius,
                                int32_t heightCount, float heightSpacing) {
    COctree* octree = GetWorldOctree();
    if (!octree || !octree->root) return;
    BoundedObjectList all;
    octree->QueryBox(octree->root->box, &all, kWalkableTerrain, 0);
    std::vector<CBoundedObject*> polygons;
    CVector3 corner[3];
    for (CBoundedObject* o : all)
        if (Walkable(o, minNormalZ, corner)) polygons.push_back(o);
    const int32_t samples = std::max(1, samplesPerEdge);
    for (size_t i = 0; i < polygons.size(); ++i) {
        DebugPrintf("Processing poly %d out of %d.\n", int(i), int(polygons.size()));
        CVector3 own[3];
        // Only fills in the corners; the polygon already passed this test above.
        Walkable(polygons[i], minNormalZ, own);
        std::vector<CVector3> points;
        auto take = [&](const CVector3& p) {
            for (const CVector3& q : points)
                if ((p - q).LengthSquared() < 0.0001f) return;
            points.push_back(p);
        };
        BoundedObjectList near;
        CBoundingBox around = polygons[i]->box;
        octree->QueryBox(around.Inflate(CVector3(1, 1, 1)), &near, kWalkableTerrain, 0);
        for (CBoundedObject* o : near) {
            CVector3 other[3];
            if (o == polygons[i] || !Walkable(o, minNormalZ, other)) continue;
            for (int e = 0; e < 3; ++e) {
                const CVector3 &a = own[e], &b = own[(e + 1) % 3];
                for (int f = 0; f < 3; ++f) {
                    const CVector3 &c = other[f], &d = other[(f + 1) % 3];
                    // The shared edge may run either way in the other triangle, so both pairings
                    // are tried, with corners allowed to differ by less than 0.1.
                    const bool same = ((a - d).LengthSquared() < 0.01f && (b - c).LengthSquared() < 0.01f) ||
                                      ((a - c).LengthSquared() < 0.01f && (b - d).LengthSquared() < 0.01f);
                    if (!same) continue;
                    // Evenly spaced and never at the corners: three samples lie at 0.25, 0.5 and
                    // 0.75. That set is the same from either end of the edge, so both triangles
                    // agree on it.
                    for (int32_t k = 1; k <= samples; ++k)
                        take(a + (b - a) * (float(k) / float(samples + 1)) + CVector3(0, 0, 0.1f));
                }
            }
        }
        if (addCentres) take((own[0] + own[1] + own[2]) * (1.0f / 3.0f) + CVector3(0, 0, 0.1f));
        for (size_t p = 0; p < points.size(); ++p)
            for (size_t q = p + 1; q < points.size(); ++q) {
                bool clear = true;
                for (int32_t h = 0; h < std::max(1, heightCount) && clear; ++h) {
                    // The lowest sphere rests its underside at the height of the points. With
                    // radius 0.5, spacing 1 and two heights, the centres are lifted by 0.5 and
                    // 1.5, and one blocked height rejects the pair.
                    const CVector3 lift(0, 0, sphereRadius + float(h) * heightSpacing);
                    BeamInfo sweep(points[p] + lift, points[q] + lift, sphereRadius);
                    CBoundedObject* hit = nullptr;
                    clear = !octree->Intersect(sweep, &hit, CollisionFlags::Terrain);
                }
                if (clear) ConnectPoints(points[p], points[q], "", 0.01f);
            }
    }
    DebugPrintf("Graph Contains %d nodes and %d edges.\n", int(nodes.size()), int(halfLinks.size()));
}

void C3DPath::Draw(CRenderer* renderer) {
    if (!DebugEngineOn || !renderer) return;
    if (platform::WasKeyPressed('P')) drawingOn = !drawingOn;
    if (!drawingOn) return;
    for (const PathHalfLink* h : halfLinks)
        if (h->from != -1) renderer->DrawLine(nodes[size_t(h->from)]->position, nodes[size_t(h->to)]->position, 0xFF00FF00u);
    const CVector3 eye = renderer->view ? renderer->view->translation : CVector3();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const CPathNode& n = *nodes[i];
        if (n.firstHalfLink == -1) continue;
        const CVector3& p = n.position;
        // Spheres are drawn only within 10 units of the eye on each axis, while the lines above
        // are drawn at any distance.
        if (!IsBetween(p.x, eye.x - 10.0f, eye.x + 10.0f) || !IsBetween(p.y, eye.y - 10.0f, eye.y + 10.0f) ||
            !IsBetween(p.z, eye.z - 10.0f, eye.z + 10.0f))
            continue;
        uint32_t colour = 0xFFFF0000u;
        if (int32_t(i) != highlightedNode) {
            // A colour per connectivity group.
            platform::srand(uint32_t(n.group));
            colour = 0xFF000000u | uint32_t(platform::rand() & 0xFF) << 16 | uint32_t(platform::rand() & 0xFF) << 8 |
                     uint32_t(platform::rand() & 0xFF);
            // Seeding by group gives a group the same colour in each frame. The generator is then
            // reseeded from the clock, so later random numbers do not repeat the group's sequence.
            platform::srand(platform::GetTimeMs());
        }
        DrawWireSphere(renderer, p, 0.5f, colour);
    }
}
