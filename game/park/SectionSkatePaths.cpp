// The skate-path graphs of sections: reading the strings artists write on mesh placements,
// joining coincident nodes into rings with the grid and the sections around, and the lookups
// skaters and park files make over all of them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "engine/core/CachedCast.h"
#include "engine/core/Tokenizer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/GeometryHelpers.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SectionFootprint.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"

namespace {

// Largest distance, in world units, at which two path nodes count as the same point.
constexpr float kCoincident = 0.01f;
// In grid cells, added on each side of the footprint when looking for sections to join.
constexpr int32_t kNeighbourMargin = 5;

CGrid* ParkGrid() {
    CSkatePark* park = GetSkatePark();
    return park ? park->grid : nullptr;
}

// Text without a leading number gives 0. The clamp matters where long is wider than 32 bits.
int32_t ParseInteger(const char* text) {
    const long v = std::strtol(text, nullptr, 10);
    return int32_t(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

struct Word {
    const char* text;
    uint32_t value;
};

constexpr Word kNodeKinds[] = {
    {"grind", SkateNodeKind::Grind},       {"ollie", SkateNodeKind::Ollie},
    {"air", SkateNodeKind::Air},           {"pee", SkateNodeKind::Pee},
    {"first_aid", SkateNodeKind::FirstAid}, {"cash_machine", SkateNodeKind::CashMachine},
    {"buy_food", SkateNodeKind::BuyFood},  {"buy_drink", SkateNodeKind::BuyDrink},
    {"buy_tshirt", SkateNodeKind::BuyTShirt}, {"buy_skateboard", SkateNodeKind::BuySkateboard},
};

constexpr Word kEdgeKinds[] = {
    {"air", PathLinkKind::Air},          {"free_air", PathLinkKind::FreeAir},
    {"walk", PathLinkKind::Walk},        {"ollie", PathLinkKind::Ollie},
    {"skate", PathLinkKind::Skate},      {"skate_to_top", PathLinkKind::SkateToTop},
    {"grind_left", PathLinkKind::GrindLeft}, {"grind_right", PathLinkKind::GrindRight},
};

// Leaves out untouched when the word is not in the table, so a caller can preload it with a
// default.
template <size_t N>
bool LookUp(const Word (&table)[N], const char* word, uint32_t& out) {
    for (const Word& w : table)
        if (std::strcmp(w.text, word) == 0) {
            out = w.value;
            return true;
        }
    return false;
}

float DistanceSquared(const CVector3& a, const CVector3& b) { return (a - b).LengthSquared(); }

CSkatableSection* SectionById(int32_t id) {
    CGameWorld* world = GetCurrentWorld();
    // Negative ids are refused before the cast, which would turn -1 into 4294967295.
    if (!world || id < 0) return nullptr;
    return dynamic_cast<CSkatableSection*>(world->GetObjectById(uint32_t(id)));
}

// Each section listed on the squares, once, in the order met.
void CollectSectionsOnSquares(CGrid& grid, const std::vector<GridCell>& cells, int32_t except,
                              std::vector<CSkatableSection*>& out) {
    // A section spanning several squares is listed on each of them; the set lets it through once.
    std::set<int32_t> seen;
    for (const GridCell& c : cells) {
        const CGridSquare* square = grid.GetSquare(c.first, c.second);
        if (!square) continue;
        for (int32_t id : square->GetSectionIds())
            if (id != except && seen.insert(id).second)
                if (CSkatableSection* s = SectionById(id)) out.push_back(s);
    }
}

}  // namespace

// --- the string grammar ---

uint32_t SkateNodeKindFromWord(const char* word, bool& known) {
    uint32_t kind = SkateNodeKind::Air;
    known = LookUp(kNodeKinds, word, kind);
    return known ? kind : SkateNodeKind::Air;
}

// Reads one node from its string. For example "skatenode=3,target=grind,link={dest=4,type=walk}"
// gives local id 3, kind Grind and one walk link to local id 4. Delimiters are skipped, so only
// the order of the words counts: the id, then the node's keywords, then its links.
bool ParseSkateNodeString(const char* text, SkateNodeString& out) {
    out = SkateNodeString();
    CTokenizer tokens(text, ",{}=\n", "//", 256);
    std::string t;
    // Moves t to the next word that is not a delimiter. At the end of the text t is empty, which
    // matches no keyword and so ends each loop below.
    auto next = [&]() -> const std::string& {
        do {
            tokens.SkipCommentLine();
            t = tokens.NextToken();
        } while (!t.empty() && tokens.WasDelimiter());
        return t;
    };
    next();
    // The leading word "string" is optional.
    if (t == "string") next();
    if (t != "skatenode") return false;
    out.localId = ParseInteger(next().c_str());
    next();
    for (;;) {
        if (t == "target") {
            // With "target=line", line is no node kind, so the kind becomes Air and the next round
            // sets onLine.
            bool known = false;
            const std::string word = next();
            out.kind = SkateNodeKindFromWord(word.c_str(), known);
            // A word outside the table is read again as the next keyword.
            if (known) next();
        } else if (t == "external") {
            out.external = 1;
            next();
        } else if (t == "line") {
            out.onLine = 1;
            next();
        } else if (t == "action") {
            out.action = 1;
            next();
        } else {
            break;
        }
    }
    // Each "link" opens one link, which runs until a word that is none of its keywords. If that
    // word is not another "link", the rest of the text is ignored and the node still counts as
    // read.
    while (t == "link") {
        SkateNodeLink link;
        bool hasDest = false;
        next();
        for (;;) {
            if (t == "dest") {
                link.dest = ParseInteger(next().c_str());
                hasDest = true;
            } else if (t == "type") {
                uint32_t kind = link.kind;
                // An unknown type word leaves the link's default kind in place.
                if (LookUp(kEdgeKinds, next().c_str(), kind)) link.kind = kind;
            } else if (t == "diff") {
                const float d = std::strtof(next().c_str(), nullptr);
                // strtof accepts "inf" and "nan", which must not get into the link.
                link.diff = std::isfinite(d) ? d : 0.5f;
            } else {
                break;
            }
            next();
        }
        // A link that names no destination has nothing to join and is dropped.
        if (hasDest) out.links.push_back(link);
    }
    return true;
}

float GetEdgeDifficulty(const PathEdgeRecord& edge) {
    if (!edge.from || !edge.to) return 0.0f;
    const CVector3 d = edge.to->position - edge.from->position;
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    // Guards the division by h below. It comes before the switch, so a vertical edge gets 0
    // whatever its kind, FreeAir included.
    if (h == 0.0f) return 0.0f;
    float v = 0.0f;
    switch (edge.link.kind) {
        // Reaches the full 1 at 8 units of horizontal distance.
        case PathLinkKind::Air: v = h * 0.125f; break;
        case PathLinkKind::FreeAir: v = 1.0f; break;
        // A rise counts on top of the distance, a drop does not: 2 units across and 1 up gives 3 *
        // 0.25 = 0.75, while 1 down gives 0.5.
        case PathLinkKind::Ollie: v = (d.z > 0.0f ? h + d.z : h) * 0.25f; break;
        case PathLinkKind::Skate:
        case PathLinkKind::SkateToTop:
        case PathLinkKind::GrindLeft:
        // The factor is 2 / pi, which maps slopes from flat to vertical onto 0 to 1; 45 degrees
        // gives 0.5, uphill or down.
        case PathLinkKind::GrindRight: v = std::atan(std::fabs(d.z / h)) * 0.63661975f; break;
        default: v = 0.0f;
    }
    return std::clamp(v, 0.0f, 1.0f);
}

// --- a section's graph ---

void CSkatableSection::ParseSkateNodes() {
    // Clearing first lets the section be parsed again without doubling its nodes, and leaves it
    // with none when there is no mesh.
    ClearSkateNodes();
    const ShadedMesh* mesh = GetSourceMesh();
    if (!mesh) return;
    const CXForm world = GetWorldTransform();
    std::vector<uint32_t> placements;
    mesh->CollectAttachPoints(AttachPointIds::Named, placements);
    struct Pending {
        CObjectSkatePathNode* from;
        SkateNodeLink link;
    };
    // Links wait until all nodes exist, since one may name a node from a later placement. These
    // entries, the map and the edges hold pointers to nodes, so that container must keep its
    // elements in place while it grows.
    std::vector<Pending> links;
    std::map<int32_t, CObjectSkatePathNode*> byLocalId;
    for (uint32_t i : placements) {
        const MeshAttachPoint& p = mesh->attachPoints[i];
        if (p.data.empty()) continue;
        // The bytes may lack a terminator, so the length is bounded by the size of the data.
        const std::string text(reinterpret_cast<const char*>(p.data.data()),
                               strnlen(reinterpret_cast<const char*>(p.data.data()), p.data.size()));
        SkateNodeString s;
        if (!ParseSkateNodeString(text.c_str(), s)) continue;
        CObjectSkatePathNode& node = nodes.emplace_back();
        node.position = world.TransformPoint(p.xform.translation);
        node.localTransform = p.xform;
        node.kind = s.kind;
        node.external = s.external;
        node.onLine = s.onLine;
        node.action = s.action;
        node.ownerSectionId = int32_t(CGameObject::id);
        // When two placements share a local id, the later one receives the links aimed at it; both
        // remain as nodes.
        byLocalId[s.localId] = &node;
        for (const SkateNodeLink& l : s.links) links.push_back({&node, l});
    }
    for (const Pending& l : links) {
        auto to = byLocalId.find(l.link.dest);
        // A link to a local id that this mesh does not have is dropped.
        if (to == byLocalId.end()) continue;
        PathEdgeRecord e;
        e.from = l.from;
        e.to = to->second;
        e.link.kind = l.link.kind;
        // A placeholder until RenumberSectionPaths numbers the links; FindSkatePathEdgeById takes
        // 0 to mean the grid's ground link.
        e.link.id = 0;
        // Comes after both ends and the kind are set, because the difficulty is worked out from
        // them.
        e.link.difficulty = GetEdgeDifficulty(e);
        edges.push_back(e);
    }
}

void CSkatableSection::LinkToNeighbours() {
    CGrid* grid = ParkGrid();
    if (!grid) return;
    std::vector<CSkatableSection*> neighbours;
    // A base section joins no neighbours; its nodes are still tied to grid squares below.
    if (!isBase) {
        std::vector<GridCell> cells;
        CollectFootprintCells(cells, CGameObject::id, kNeighbourMargin);
        // The section's own id is left out, so its nodes are not compared with themselves.
        CollectSectionsOnSquares(*grid, cells, int32_t(CGameObject::id), neighbours);
    }
    for (CObjectSkatePathNode& n : nodes) {
        for (CSkatableSection* s : neighbours)
            for (CObjectSkatePathNode& m : s->nodes)
                if (ApproximateDistance(n.position, m.position) <= kCoincident) n.SpliceRing(&m);
        // A node lying on a square's own position joins that square's ring, which ties the
        // section's paths to the grid.
        CGridSquare* square = grid->GetSquareAtPosition(n.position.x, n.position.y, n.position.z);
        if (square && ApproximateDistance(square->position, n.position) <= kCoincident) n.SpliceRing(square);
    }
}

// --- lookups ---

std::vector<CSkatableSection*> CollectWorldSections() {
    std::vector<CSkatableSection*> out;
    CGameWorld* world = GetCurrentWorld();
    if (!world) return out;
    for (ObjectIdTable::Node* n = world->objectsById.First(); n; n = world->objectsById.Next(n))
        if (auto* s = dynamic_cast<CSkatableSection*>(n->object)) out.push_back(s);
    return out;
}

CSkatePathNode* FindSkatePathNodeById(int32_t id) {
    if (id < 0) return nullptr;
    CGrid* grid = ParkGrid();
    // Squares and section nodes share one range of ids. With 100 squares, 0 to 99 are squares and
    // 100 is the first id a section node can get, so the lookup holds only while
    // RenumberSectionPaths' numbering is current.
    if (grid && id < grid->squareCount) return grid->GetSquareByIndex(id);
    for (CSkatableSection* s : CollectWorldSections())
        for (CObjectSkatePathNode& n : s->nodes)
            if (n.nodeId == id) return &n;
    return nullptr;
}

const PathLinkData* FindSkatePathEdgeById(int32_t id) {
    if (id < 0) return nullptr;
    // The three links the grid owns have fixed ids. Section links are numbered from 10, so 3 to 9
    // find nothing once they are numbered.
    if (id <= 2) {
        CGrid* grid = ParkGrid();
        if (!grid) return nullptr;
        return id == 0 ? &grid->groundLink : id == 1 ? &grid->grassLink : &grid->stepLink;
    }
    for (CSkatableSection* s : CollectWorldSections())
        for (const PathEdgeRecord& e : s->edges)
            if (e.link.id == uint32_t(id)) return &e.link;
    return nullptr;
}

// Searches the 3 by 3 squares around the point. A clear square is itself a candidate; one with
// several sections offers those sections' nodes instead. Either must be connected to the entrance,
// and null comes back when none is.
CSkatePathNode* FindNearestStartNode(const CVector3& p) {
    CGrid* grid = ParkGrid();
    CGridSquare* under = grid ? grid->GetSquareAtPosition(p.x, p.y, p.z) : nullptr;
    if (!under) return nullptr;
    float best = FLT_MAX;
    CSkatePathNode* found = nullptr;
    // Keeps a section that lies on several of the nine squares from being searched again.
    std::set<int32_t> visited;
    for (int32_t dc = -1; dc <= 1; ++dc)
        for (int32_t dr = -1; dr <= 1; ++dr) {
            CGridSquare* s = grid->GetSquare(under->column + dc, under->row + dr);
            if (!s) continue;
            if (grid->IsBlockClear(s)) {
                const float d = DistanceSquared(s->position, p);
                // The distance is compared first, so the connection is looked up only for a square
                // that would win.
                if (d < best && grid->IsConnectedToEntrance(s)) best = d, found = s;
            } else if (s->HasSeveralSections()) {
                for (int32_t id : s->GetSectionIds()) {
                    if (!visited.insert(id).second) continue;
                    CSkatableSection* section = SectionById(id);
                    if (!section) continue;
                    for (CObjectSkatePathNode& n : section->nodes) {
                        CSkatePathNode* r = n.GetRingRepresentative();
                        const float d = DistanceSquared(r->position, p);
                        if (grid->IsConnectedToEntrance(r) && d < best) best = d, found = r;
                    }
                }
            }
        }
    // A winning square was taken as itself, so it is exchanged for its ring's representative here;
    // nodes were exchanged already.
    return found ? found->GetRingRepresentative() : nullptr;
}

void CollectReachableNodesOfKind(CSkatePathNode* start, std::vector<CSkatePathNode*>& out, uint32_t kind) {
    // Group -1 marks a node in no group. Without this test, ungrouped nodes would match each other
    // and pass for reachable.
    if (!start || start->group == -1) return;
    for (CSkatableSection* s : GetSectionList())
        for (CObjectSkatePathNode& n : s->nodes) {
            // Nodes joined in one ring share a representative, so out can receive the same pointer
            // more than once.
            CSkatePathNode* r = n.GetRingRepresentative();
            const CObjectSkatePathNode* owned = CachedDynamicCast<CObjectSkatePathNode>(r);
            // A ring may be represented by a grid square, which has no kind to compare.
            if (!owned) continue;
            // AnyTrick is a range test, so it depends on the numeric order of the kinds from 2 up
            // to Air.
            const bool wanted = owned->kind == kind ||
                                (kind == SkateNodeKind::AnyTrick && owned->kind >= 2 && owned->kind <= SkateNodeKind::Air);
            if (wanted && r->group == start->group) out.push_back(r);
        }
}

// Appends to out without clearing it. The pointers lead into the sections' own edge lists and hold
// only until those change. However large the radius, only sections on the 3 by 3 squares around
// the point are searched.
void CollectSectionEdgesNear(std::vector<const PathEdgeRecord*>& out, const CVector3& point, float radius,
                             uint32_t kindMask) {
    CGrid* grid = ParkGrid();
    CGridSquare* under = grid ? grid->GetSquareAtPosition(point.x, point.y, point.z) : nullptr;
    if (!under) return;
    std::vector<GridCell> cells;
    for (int32_t dc = -1; dc <= 1; ++dc)
        for (int32_t dr = -1; dr <= 1; ++dr) cells.emplace_back(under->column + dc, under->row + dr);
    std::vector<CSkatableSection*> sections;
    CollectSectionsOnSquares(*grid, cells, -1, sections);
    for (CSkatableSection* s : sections)
        for (const PathEdgeRecord& e : s->edges) {
            // Every bit of the mask must be present: a mask of 6 takes kind 6 but not 2, and a
            // mask of 0 takes all kinds.
            if (!e.from || !e.to || (e.link.kind & kindMask) != kindMask) continue;
            // Measures to the nearest point of the edge, so a long edge is found by its middle as
            // well as its ends.
            const CVector3 nearest = ClosestPointOnSegment(e.from->position, e.to->position, point);
            if (DistanceSquared(nearest, point) < radius * radius) out.push_back(&e);
        }
}
