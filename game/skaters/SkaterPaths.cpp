// Where a skater goes and how it gets there: chains of skate targets, rest squares, exits and
// facilities planned over the park's graph, and the stepping along a planned path. The picks keep
// their candidate lists and search results from call to call: a whole crowd plans again at once
// when the park changes, and once grown the lists allocate nothing.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/core/CachedCast.h"
#include "engine/runtime/GameWorld.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatableSection.h"
#include "game/skaters/Skater.h"
#include "engine/core/DebugPrintf.h"
#include "platform/Random.h"

namespace {

// A line that leads nowhere near an action node is given up after this many places.
constexpr uint32_t kMaxLineSteps = 64;

// Scaled for a 15-bit draw: 0 gives 0 and 32767 gives exactly 1, so both ends can come out.
float Random01() { return float(platform::rand()) / 32767.0f; }

// Looks the piece up by id on each call. The result is null for a null node, an unowned one (id
// -1), when there is no world, or when the id doesn't lead to a skatable section, so callers must
// test it.
CSkatableSection* OwnerSection(const CSkatePathNode* node) {
    if (!node || node->ownerSectionId == -1) return nullptr;
    CGameWorld* world = GetCurrentWorld();
    return world ? CachedDynamicCast<CSkatableSection>(world->GetObjectById(uint32_t(node->ownerSectionId))) : nullptr;
}

// The id test comes first, so plain squares are turned away without paying for the dynamic_cast.
const CObjectSkatePathNode* SectionNode(const CSkatePathNode* node) {
    return node && node->ownerSectionId != -1 ? dynamic_cast<const CObjectSkatePathNode*>(node) : nullptr;
}

// A missing link reads as Skate. Callers that must tell a real skate link from the linkless first
// step of a path test the pointer as well.
uint32_t LinkKind(const PathLinkData* link) { return link ? link->kind : PathLinkKind::Skate; }

// Parameter of p projected on the line a..b, in x and y or in three dimensions.
float ProjectOnLine(const CVector3& p, const CVector3& a, const CVector3& b, bool flat) {
    // The result is 0 at a and 1 at b and isn't clamped. With a at the origin, b at (4,0,0) and p
    // at (1,2,0), q.d is 4 and the squared length 16, which gives 0.25.
    CVector3 d = b - a, q = p - a;
    if (flat) d.z = q.z = 0.0f;
    const float len = d.LengthSquared();
    // Two points that coincide give 0 instead of a division by zero. In the flat case this also
    // covers points straight above each other.
    return len > 0.0f ? q.Dot(d) / len : 0.0f;
}

// A null grid yields false here, so callers check for null separately before they rely on the
// answer.
bool Computing(CGrid* grid) { return grid && grid->IsComputingGroups(); }

// How far out a skater off the paths looks for a square to walk back to, in squares.
constexpr int32_t kWayBackReach = 24;

// The nearest square to p of the ring r squares out (in either direction) around the square at
// (column, row) that is clear and reached from the entrance, or null.
CGridSquare* NearestOpenSquareOnRing(CGrid& grid, int32_t column, int32_t row, int32_t r, const CVector3& p) {
    CGridSquare* found = nullptr;
    float best = FLT_MAX;
    for (int32_t dc = -r; dc <= r; ++dc)
        for (int32_t dr = -r; dr <= r; ++dr) {
            // Keeps just the rim of the block: for r = 2 the loops visit 25 squares and 16 pass.
            // For r = 0 the one square is the centre itself.
            if (std::max(std::abs(dc), std::abs(dr)) != r) continue;
            CGridSquare* s = grid.GetSquare(column + dc, row + dr);
            if (!s || !grid.IsBlockClear(s) || !grid.IsConnectedToEntrance(s)) continue;
            const float d = (s->position - p).LengthSquared();
            // The distance is squared because it is only compared, and the strict test keeps the
            // first of two equally near squares.
            if (d < best) best = d, found = s;
        }
    return found;
}

// A skate target's score from its parts: d the distance to the bias point, u the weight drawn, and
// the distance to the nearest facility of an unmet need, which counts only when there are any.
inline float SkateTargetScore(float d, float u, float familiarity, float nearestFacility, bool pulled) {
    // Scores are negative and the highest wins, so distance and familiarity both count against a
    // candidate. With u = 0.5, familiarity 0.2 and d = 10 the score is -(1.5 * 1.2 * 10 + 0.5) =
    // -18.5; with a needed facility 8 away it is -(18 + 4) = -22.
    if (!pulled) return -((u + 1.0f) * (familiarity + 1.0f) * d + u);
    return -((u + 1.0f) * (familiarity + 1.0f) * d + nearestFacility * u);
}

float NearestFacility(const CSkatePathNode* c, const std::vector<CSkatePathNode*>& facilities) {
    // An empty list returns this large start value. Both callers keep it out of the score when
    // there are no facilities.
    float m = 1.0e7f;
    for (CSkatePathNode* f : facilities) m = std::min(m, ApproximateDistance(c->position, f->position));
    return m;
}

// The candidates of one skate pick, field by field. What a score reads of a candidate stays the
// same over the whole chain; only the bias point and the drawn weights change from link to link.
class SkateCandidates {
public:
    // Must run before Best for each new chain: it refills the arrays, forgets the visited pieces
    // and decides whether facilities pull. Resizing keeps the storage of earlier, larger picks.
    void Prepare(const CSkater& skater, const std::vector<CSkatePathNode*>& candidates,
                 const std::vector<CSkatePathNode*>& facilities) {
        const size_t n = candidates.size();
        for (auto* v : {&x, &y, &z, &familiarity, &nearest}) v->resize(n);
        sections.resize(n);
        visited.clear();
        nodes = candidates;
        pulled = !facilities.empty();
        int32_t lastSection = -2;
        float shared = 0.0f;
        for (size_t k = 0; k < n; ++k) {
            CSkatePathNode* c = candidates[k];
            // Candidates are their rings' representatives, so the candidates of one piece share
            // its familiarity; they mostly come one after another.
            if (c->ownerSectionId != lastSection || c->ownerSectionId == -1) {
                // Unowned nodes all carry -1, which doesn't make them one piece, so each of them
                // gets its own lookup instead of the shared value.
                lastSection = c->ownerSectionId;
                shared = skater.GetTargetFamiliarity(c);
            }
            sections[k] = c->ownerSectionId;
            x[k] = c->position.x, y[k] = c->position.y, z[k] = c->position.z;
            familiarity[k] = shared;
            nearest[k] = pulled ? NearestFacility(c, facilities) : 0.0f;
        }
    }

    // The best scoring candidate not yet visited, the first on ties; null when all are visited.
    // Every candidate draws its weight, visited or not, in list order.
    CSkatePathNode* Best(const CVector3& bias, platform::Random15& random) {
        // One pass over the arrays, drawing from the caller's generator. The draw comes before the
        // visited test, so the number of draws per link depends on the list length alone. The
        // visited list is searched only for a candidate that would otherwise take the lead.
        int32_t best = -1;
        float bestScore = -3.4028235e38f;
        for (size_t k = 0; k < x.size(); ++k) {
            const float u = float(random.Next()) / 32767.0f;
            const float d = ApproximateDistance(bias, CVector3(x[k], y[k], z[k]));
            const float s = SkateTargetScore(d, u, familiarity[k], nearest[k], pulled);
            if (s > bestScore && !Visited(sections[k])) best = int32_t(k), bestScore = s;
        }
        return best < 0 ? nullptr : nodes[size_t(best)];
    }

    // The chain has reached the piece: none of its nodes is taken again.
    void Visit(int32_t section) { visited.push_back(section); }

private:
    // Index k means the same candidate here, in the sections and in the float arrays, so they must
    // be resized and filled together.
    std::vector<CSkatePathNode*> nodes;
    std::vector<int32_t> sections;
    std::vector<float> x, y, z, familiarity, nearest;
    std::vector<int32_t> visited;  // the pieces of the chain, a handful
    bool pulled = false;

    bool Visited(int32_t section) const { return std::find(visited.begin(), visited.end(), section) != visited.end(); }
};

}  // namespace

// Walks the result backwards to get travelling order. A result of G, B, S (goal first) appends S,
// B, G. With skipFirst the S is left out, because the path being extended already ends on it. An
// empty result appends nothing.
void CSkater::AppendSearchResult(const GraphNeighbours& result, bool skipFirst) {
    // The search lists the route from its goal back to its start.
    for (size_t k = result.size(); k-- > 0;) {
        if (skipFirst && k == result.size() - 1) continue;
        path.push_back({static_cast<CSkatePathNode*>(result[k].first), result[k].second});
    }
}

// A search that returns no steps still leaves a one-step path holding the start without a link, so
// the path is never empty afterwards. The index isn't touched here; SetOffOnPath resets it.
void CSkater::SetPathFromSearch(const GraphNeighbours& result, CSkatePathNode* start) {
    path.clear();
    AppendSearchResult(result, false);
    if (path.empty()) path.push_back({start, nullptr});
}

// Call it once the path is in place. The index goes back to 0 before the activity changes, so
// following starts at the first step of the new plan.
void CSkater::SetOffOnPath() {
    pathMode = 1;
    movementMode = SkaterMovementMode::Skating;
    pathIndex = 0;
    TurnVelocityToward(GetStepAimPoint(0));
    SetActivity(SkaterActivity::GoToTarget, 0);
}

CSkatePathNode* CSkater::FindStartNode() {
    const CVector3& p = transform.translation;
    if (CSkatePathNode* start = FindNearestStartNode(p)) return start;
    // Off the paths: a ridden skater let go on a piece or at the park's edge, or one pushed off
    // the squares. It heads for the nearest square it can walk from instead of giving up.
    CGrid* grid = GetSkaterGrid();
    // Only the square under the skater is needed here, as the centre of the ring search; it
    // needn't be clear or connected itself.
    const CGridSquare* under = grid ? grid->GetSquareAtPositionClamped(p.x, p.y, p.z) : nullptr;
    if (!under) return nullptr;
    std::pair<int32_t, int32_t> at;
    under->GetCoordinates(at);
    const auto [column, row] = at;
    // Rings grow outwards and the first one with an open square wins, so at most 49 by 49 squares
    // are looked at. The choice is nearest within a ring, not overall: a corner of ring 3, about
    // 4.2 squares out, beats a ring 4 square at 4.
    for (int32_t r = 0; r <= kWayBackReach; ++r)
        if (CGridSquare* s = NearestOpenSquareOnRing(*grid, column, row, r, p)) return s->GetRingRepresentative();
    return nullptr;
}

// Builds a chain of pieces: each round scores the candidates around a random point, searches a
// route from the last piece to the winner and appends it. While the groups are being computed it
// returns false with the old path intact. Past that point the old path is gone, even when the
// result is false.
bool CSkater::PickSkateTarget() {
    CGrid* grid = GetSkaterGrid();
    if (!grid || Computing(grid)) {
        DebugPrintf("PickSkateTarget: Postponing pathfind for connectivity\n");
        return false;
    }
    // These are shared by all skaters' calls and hold nothing meaningful between them. Each one is
    // cleared or refilled before it is read.
    static std::vector<CSkatePathNode*> candidates, facilities;
    static SkateCandidates scored;
    static GraphNeighbours result;
    candidates.clear();
    result.clear();
    path.clear();
    pathIndex = 0;
    pathMode = 1;
    movementMode = SkaterMovementMode::Skating;
    SetActivity(SkaterActivity::Skate, 0);
    CSkatePathNode* start = FindStartNode();
    if (!start) {
        DebugPrintf("Skater Cannot Find start node!\n");
        LeavePark();
        return false;
    }
    // The start goes in once, without a link. Each search result is then appended without its own
    // first node, which is already the end of the path.
    path.push_back({start, nullptr});
    CollectReachableNodesOfKind(start, candidates, SkateNodeKind::AnyTrick);
    if (candidates.empty()) return false;
    CollectNeededFacilities(start, facilities);
    scored.Prepare(*this, candidates, facilities);
    platform::Random15& random = platform::GlobalRandom();
    CSkatePathNode* from = start;
    // Counts route steps on pieces, not pieces, and is checked after a whole link is added. Links
    // with 6, 7 and 5 such steps take it to 10, 3 and -2, so the chain stops after the third and
    // may overshoot.
    int32_t budget = 16;
    for (;;) {
        std::pair<float, float> centre;
        // A new random square for each link keeps the chain from clustering around one spot. The
        // max avoids a modulo by zero on a grid without squares.
        grid->GetSquareCentre(centre, random.Next() % std::max(1, grid->squareCount));
        const CVector3 bias(centre.first, centre.second, transform.translation.z);
        CSkatePathNode* best = scored.Best(bias, random);
        // Every piece has been visited, so the chain ends early. That is a normal finish, and the
        // path built so far is used.
        if (!best) break;
        scored.Visit(best->ownerSectionId);
        // Cleared per link, so the append and the budget count below see this link's steps alone.
        result.clear();
        if (!grid->FindPath(this, from, best, &result)) {
            DebugPrintf("Target is not reachable from start node!\n");
            return false;
        }
        AppendSearchResult(result, true);
        from = best;
        for (const auto& step : result)
            if (static_cast<CSkatePathNode*>(step.first)->ownerSectionId != -1) --budget;
        if (budget <= 0) break;
    }
    // The result is ignored on purpose of the chain: without a free square to end on, the plan
    // simply stops at the last piece.
    ExtendPathToFreeSquare();
    TurnVelocityToward(GetStepAimPoint(0));
    return true;
}

// Looks at the owner of the ring's representative, not of the node passed in, and returns the
// share the skater's records hold for that kind of piece. Without an owner or a definition it is
// 0, which leaves the distance unweighted in the score.
float CSkater::GetTargetFamiliarity(CSkatePathNode* c) const {
    if (CSkatableSection* s = OwnerSection(c->GetRingRepresentative()); s && s->definition)
        return GetSkaterPlaceShare(*records, int32_t(s->definition->kind));
    return 0.0f;
}

// The list is emptied first, so a target kind without a case yields an empty list, and that is
// what switches off the pull toward facilities.
void CSkater::CollectNeededFacilities(CSkatePathNode* start, std::vector<CSkatePathNode*>& facilities) const {
    facilities.clear();
    switch (targetKind) {
        case SkaterTargetKind::Food: CollectReachableNodesOfKind(start, facilities, SkateNodeKind::BuyFood); break;
        case SkaterTargetKind::Bathroom: CollectReachableNodesOfKind(start, facilities, SkateNodeKind::Pee); break;
        // Either of these needs gathers both kinds of shop, so both pull on the score.
        case SkaterTargetKind::TShirt:
        case SkaterTargetKind::Skateboard:
            CollectReachableNodesOfKind(start, facilities, SkateNodeKind::BuyTShirt);
            CollectReachableNodesOfKind(start, facilities, SkateNodeKind::BuySkateboard);
            break;
        case SkaterTargetKind::Drink: CollectReachableNodesOfKind(start, facilities, SkateNodeKind::BuyDrink); break;
        default: break;
    }
}

// Collects the facilities afresh on each call. For scoring many candidates, the overload that
// takes the familiarity and the list avoids repeating that search.
float CSkater::ScoreSkateTarget(CSkatePathNode* start, CSkatePathNode* c, const CVector3& bias) {
    const float familiarity = GetTargetFamiliarity(c);
    std::vector<CSkatePathNode*> facilities;
    CollectNeededFacilities(start, facilities);
    return ScoreSkateTarget(c, bias, familiarity, facilities);
}

// Uses the same formula as SkateCandidates::Best and draws one weight per call, so scoring the
// same candidate twice can give different results.
float CSkater::ScoreSkateTarget(CSkatePathNode* c, const CVector3& bias, float familiarity,
                                const std::vector<CSkatePathNode*>& facilities) {
    const float d = ApproximateDistance(bias, c->position);
    const float u = Random01();
    return SkateTargetScore(d, u, familiarity, NearestFacility(c, facilities), !facilities.empty());
}

// Gathers the free squares near the skater, prefers one with an occupied neighbour, and reserves
// it once a route is known.
bool CSkater::PickRestTarget() {
    CGrid* grid = GetSkaterGrid();
    if (!grid || Computing(grid)) {
        DebugPrintf("PickRestTarget: Postponing pathfind for connectivity\n");
        return false;
    }
    static std::vector<CGridSquare*> candidates;
    candidates.clear();
    static GraphNeighbours result;
    result.clear();
    const CVector3& p = transform.translation;
    CGridSquare* sq = grid->GetSquareAtPosition(p.x, p.y, p.z);
    if (!sq) return false;
    // A window of 20 by 20 squares, one shorter on the high side: from column 30 it covers 20 to
    // 39.
    for (int32_t c = sq->column - 10; c <= sq->column + 9; ++c)
        for (int32_t r = sq->row - 10; r <= sq->row + 9; ++r) {
            CGridSquare* s = grid->LookupSquare(c, r);
            // A rest square must be reachable from the entrance, clear, uncovered, buildable,
            // touched by at most one section and not reserved by anyone.
            if (s && grid->IsConnectedToEntrance(s) && grid->IsBlockClear(s) && !s->covered &&
                s->GetSectionIds().size() <= 1 && !(s->buildFlags & GridBuildFlags::NoBuild) && s->reservingSkaterId == -1)
                candidates.push_back(s);
        }
    if (candidates.empty()) return false;
    CSkatePathNode* start = FindStartNode();
    if (!start) {
        DebugPrintf("Skater Cannot Find start node!\n");
        return false;
    }
    const size_t n = candidates.size();
    const size_t r = size_t(platform::rand()) % n;
    CGridSquare* target = candidates[r];
    // Scans once round the list from the random index: with n = 5 and r = 3 the order is 3, 4, 0,
    // 1, 2. The first square with an occupied neighbour wins; if there is none, the random pick
    // stands.
    for (size_t k = 0; k < n; ++k)
        if (candidates[(r + k) % n]->HasOccupiedNeighbour()) {
            target = candidates[(r + k) % n];
            break;
        }
    if (!grid->FindPath(this, start, target, &result)) return false;
    // Reserved only after the search succeeds, so a failed one keeps the earlier reservation.
    // HandleArrival compares against the reserved node to recognise that the skater has reached
    // its rest square.
    ReserveNode(target);
    SetPathFromSearch(result, start);
    SetOffOnPath();
    return true;
}

bool CSkater::PickExitTarget() {
    CGrid* grid = GetSkaterGrid();
    if (!grid || Computing(grid)) {
        DebugPrintf("PickExitTarget: Postponing pathfind for connectivity\n");
        return false;
    }
    CSkatePathNode* start = FindStartNode();
    if (!start) {
        DebugPrintf("Skater Cannot Find start node!\n");
        return false;
    }
    CGridSquare* target = nullptr;
    float best = FLT_MAX;
    for (CGridSquare* e : grid->exits) {
        // Nodes in different groups aren't connected, so such an exit is dropped here and not left
        // to fail in the search.
        if (e->group != start->group) continue;
        const float d = ApproximateDistance(start->position, e->position);
        if (d < best) best = d, target = e;
    }
    if (!target) return false;
    static GraphNeighbours result;
    result.clear();
    if (!grid->FindPath(this, start, target, &result)) return false;
    SetPathFromSearch(result, start);
    SetOffOnPath();
    return true;
}

// Adds a route from the last path node to an unreserved open square some way off. It tries square
// rings of growing size and takes the first square that can be reached. When none can, the path is
// left as it was. The square found isn't reserved.
bool CSkater::ExtendPathToFreeSquare() {
    CGrid* grid = GetSkaterGrid();
    if (!grid || Computing(grid) || path.empty()) return false;
    CSkatePathNode* last = path.back().node;
    CGridSquare* sq = grid->GetSquareAtPosition(last->position.x, last->position.y, last->position.z);
    if (!sq) {
        DebugPrintf("Skater Cannot Find starting gridsquare for search!\n");
        return false;
    }
    static GraphNeighbours result;
    result.clear();
    // The first radius is 7 to 10. It grows by 4 while below 31, so a start at 7 tries 7, 11, 15,
    // 19, 23 and 27: six rings.
    int32_t R = (platform::rand() & 3) + 7;
    while (8 * R < 248) {
        const int32_t ring = 8 * R;
        const int32_t startAt = platform::rand() % ring;
        for (int32_t k = 0; k < ring; ++k) {
            // The rim of 8R squares is cut into four sides of 2R, each leaving its last corner to
            // the next, so no square is tried twice. For R = 7 and at = 20, side is 1 and along is
            // 6, which is 7 columns over and 1 row up from the centre.
            const int32_t at = (startAt + k) % ring, side = at / (2 * R), along = at % (2 * R);
            int32_t c = sq->column, r = sq->row;
            switch (side) {
                case 0: c += -R + along, r += R; break;
                case 1: c += R, r += R - along; break;
                case 2: c += R - along, r -= R; break;
                default: c -= R, r += -R + along; break;
            }
            CGridSquare* s = grid->LookupSquare(c, r);
            if (!s || s->covered || !grid->IsBlockClear(s) || !grid->IsConnectedToEntrance(s) || s->reservingSkaterId != -1)
                continue;
            result.clear();
            if (grid->FindPath(this, last, s, &result)) {
                AppendSearchResult(result, true);
                return true;
            }
        }
        R += 4;
    }
    return false;
}

// Walks from the end of the path along nodes marked onLine, choosing at random at each fork, until
// it stands on an action node. It returns true at once if the path already ends on one. On failure
// the places added so far stay in the path.
bool CSkater::ExtendPathThroughLine() {
    CGrid* grid = GetSkaterGrid();
    if (!grid || path.empty()) return false;
    CSkatePathNode* n = path.back().node;
    if (const CObjectSkatePathNode* s = SectionNode(n); s && s->action) return true;
    static GraphNeighbours neighbours;
    static std::vector<std::pair<CSkatePathNode*, const PathLinkData*>> lineNodes;
    for (uint32_t steps = 0; steps < kMaxLineSteps; ++steps) {
        neighbours.clear();
        grid->GetNeighbours(n, neighbours);
        lineNodes.clear();
        for (const auto& [node, link] : neighbours) {
            auto* next = static_cast<CSkatePathNode*>(node);
            // The link is kept with its node because a path step stores the link that leads into
            // it.
            if (const CObjectSkatePathNode* s = SectionNode(next); s && s->onLine) lineNodes.emplace_back(next, link);
        }
        if (lineNodes.empty()) return false;
        const auto& pick = lineNodes[size_t(platform::rand()) % lineNodes.size()];
        path.push_back({pick.first, pick.second});
        n = pick.first;
        if (const CObjectSkatePathNode* s = SectionNode(n); s && s->action) return true;
    }
    DebugPrintf("Skater line walk gave up without reaching its action node.\n");
    return false;
}

// Narrows the reachable nodes in stages, each with its own result code, so the caller can tell why
// nothing was found: out of range, all reserved or too expensive. The nearest of the rest becomes
// the target.
int32_t CSkater::PickActionTarget(uint32_t nodeKind, float budget) {
    CGrid* grid = GetSkaterGrid();
    if (!grid || Computing(grid)) {
        DebugPrintf("PickActionTarget: Postponing pathfind for connectivity\n");
        return ActionPick::Postponed;
    }
    static std::vector<CSkatePathNode*> candidates;
    candidates.clear();
    static GraphNeighbours result;
    result.clear();
    CSkatePathNode* start = FindStartNode();
    if (!start) {
        DebugPrintf("Skater Cannot Find start node!\n");
        return ActionPick::SearchFailed;
    }
    CollectReachableNodesOfKind(start, candidates, nodeKind);
    if (candidates.empty()) return ActionPick::NoneReachable;
    path.clear();
    // The budget is compared with the approximate distance from the start, not with the length of
    // the route.
    std::erase_if(candidates, [&](CSkatePathNode* c) { return ApproximateDistance(start->position, c->position) > budget; });
    if (candidates.empty()) return ActionPick::SearchFailed;
    std::erase_if(candidates, [](CSkatePathNode* c) { return c->reservingSkaterId != -1; });
    if (candidates.empty()) return ActionPick::AllTaken;
    std::erase_if(candidates, [&](CSkatePathNode* c) {
        auto* f = dynamic_cast<CSkatableFacility*>(OwnerSection(c));
        if (!f || !f->definition) return false;
        // Compares the relative markup with what the skater tolerates. With useFee 4 and a fee of
        // 9 it is 9 / 5 - 1 = 0.8: at stinginess 0.5 the limit is 0.5 and the node is dropped, at
        // 0.1 it is 0.9 and the node stays. The added 1 keeps a useFee of zero from dividing by
        // zero.
        return f->fee / (f->definition->useFee + 1.0f) - 1.0f > 1.0f - stinginess;
    });
    if (candidates.empty()) return ActionPick::TooExpensive;
    CSkatePathNode* target = nullptr;
    float best = FLT_MAX;
    for (CSkatePathNode* c : candidates) {
        const float d = ApproximateDistance(start->position, c->position);
        if (d < best) best = d, target = c;
    }
    // Taking this node gives up whichever one the skater held before, since it holds one at a
    // time.
    ReserveNode(target);
    if (!grid->FindPath(this, start, target, &result)) {
        DebugPrintf("Target is not reachable from start node!\n");
        return ActionPick::SearchFailed;
    }
    SetPathFromSearch(result, start);
    // The order matters, as both calls extend from the last node of the path: first along the line
    // to its action node, then away to a free square so the skater has somewhere to go afterwards.
    ExtendPathThroughLine();
    ExtendPathToFreeSquare();
    SetOffOnPath();
    PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
    return ActionPick::Found;
}

// Sets the throttle for the current step, turns the body during a flight, and hands over to
// DecideWhatToDo when the path has run out. It doesn't advance the path; HandleArrival and
// AdvancePathStep do that.
void CSkater::FollowPath() {
    throttle = 1.0f;
    const uint32_t i = pathIndex;
    if (IsOnAirEdge() && !IsOnGround() && i > 0) {
        // Flight progress over the ground, ignoring height, so the arc of the jump doesn't disturb
        // it.
        const float t = std::clamp(ProjectOnLine(transform.translation, GetStepAimPoint(i - 1), GetStepAimPoint(i), true), 0.0f, 1.0f);
        const CSkatePathNode* node = path[i].node;
        if (CSkatableSection* s = OwnerSection(node))
            if (const CObjectSkatePathNode* owned = SectionNode(node)) {
                const CXForm world = s->GetWorldTransform().Compose(owned->localTransform);
                CQuaternion q;
                q.SetFromMatrix(world.GetRotation());
                CQuaternion r;
                // Blends from the orientation stored at take-off to that of the landing node in
                // the world. The spin is added on top in proportion to t, so it is complete on
                // landing.
                r.Slerp(airOrientation, q, t);
                transform.SetRotation(r.ToMatrix());
                transform.RotateLocalZ(t * airSpin);
            }
    } else if (IsOnGround()) {
        // Before a drop the skater brakes if it moves on fairly level ground, and otherwise creeps
        // forward at half throttle so it still gets over the edge.
        if (IsAtDropEdge())
            throttle = velocity.ApproxLength() > 0.2f && contactNormal.z > 0.7f ? -1.0f : 0.5f;
        else if (IsOnSkateToTopEdge()) {
            // Eases off toward the top: p = 0 gives 1.0, p = 0.5 gives 0.85 and p = 1 gives 0.4.
            // The step after the climb does the reverse and builds up from 0.2 to 1.0.
            const float p = GetStepProgress();
            throttle = (1.0f - p * p) * 0.6f + 0.4f;
        } else if (CameFromSkateToTopEdge())
            throttle = GetStepProgress() * 0.8f + 0.2f;
    }
    const uint32_t slow = tuning.SlowdownSteps();
    // Near the end of the path this replaces whatever throttle was chosen above. With 10 steps and
    // slow = 3 it starts at index 8: a skater faster than 1 brakes, a slower one gets 2/3 and then
    // 1/3 throttle.
    if (pathIndex + slow > path.size() && movementMode != SkaterMovementMode::Walking) {
        if (velocity.ApproxLength() > 1.0f)
            throttle = -0.2f;
        else
            throttle = std::clamp(float(path.size() - pathIndex) / float(slow), 0.0f, 1.0f);
    }
    CGameWorld* world = GetCurrentWorld();
    if (pathIndex < path.size())
        if (CSkatableSection* s = OwnerSection(path[pathIndex].node)) s->AddUseTime(world ? world->dt : 0.033f);
    // Kept last because deciding may replace the path, and nothing after it reads the old one.
    if (pathIndex >= path.size()) {
        SetActivity(SkaterActivity::Decide, 0);
        DecideWhatToDo();
    }
}

// A step's link leads into its node, so the link of the current step is the stretch being
// travelled now.
bool CSkater::IsOnAirEdge() const { return HasPathRemaining() && path[pathIndex].link && path[pathIndex].link->kind == PathLinkKind::Air; }

bool CSkater::IsOnSkateToTopEdge() const {
    return HasPathRemaining() && path[pathIndex].link && path[pathIndex].link->kind == PathLinkKind::SkateToTop;
}

// Looks one step back: the climb is done and the skater is on the stretch that follows it.
bool CSkater::CameFromSkateToTopEdge() const {
    return HasPathRemaining() && pathIndex > 0 && path[pathIndex - 1].link &&
           path[pathIndex - 1].link->kind == PathLinkKind::SkateToTop;
}

// Measured in three dimensions, so that height gained on a steep climb counts. The first step has
// no earlier point to measure from and reports 0.
float CSkater::GetStepProgress() const {
    if (!HasPathRemaining() || pathIndex == 0) return 0.0f;
    return std::clamp(ProjectOnLine(transform.translation, GetStepAimPoint(pathIndex - 1), GetStepAimPoint(pathIndex), false), 0.0f,
                      1.0f);
}

// True where a level stretch ends in a drop of more than 1. Aim heights of 3 before, 3.2 here and
// 1.5 next qualify: 3.2 is above 2.5, and the step up is only 0.2. It needs a step on either side
// of the current one.
bool CSkater::IsAtDropEdge() const {
    const uint32_t i = pathIndex;
    if (!HasPathRemaining() || i == 0 || i + 1 >= path.size()) return false;
    // LinkKind reads a null link as Skate, hence the separate pointer test.
    if (LinkKind(path[i].link) != PathLinkKind::Skate || !path[i].link) return false;
    if (!path[i + 1].link || path[i + 1].link->kind != PathLinkKind::Skate) return false;
    if (path[i].node->RingHasUnownedNode()) return false;
    const CVector3 a = GetStepAimPoint(i), b = GetStepAimPoint(i + 1), before = GetStepAimPoint(i - 1);
    return a.z > b.z + 1.0f && std::fabs(a.z - before.z) <= 0.5f;
}

// Gives the point to steer for, which is not always the node itself. Before a skate link going
// down it is shifted toward the next node, before a flight it is shifted back toward the previous
// one, both by tuning[11]; otherwise it is raised by tuning[0]. An index past the end gives the
// skater's own position, which TurnVelocityToward ignores.
CVector3 CSkater::GetStepAimPoint(uint32_t i) const {
    if (i >= path.size()) return transform.translation;
    const CVector3 p = path[i].node->position;
    if (i + 1 < path.size()) {
        const SkaterPathStep& next = path[i + 1];
        if (next.link && next.link->kind == PathLinkKind::Skate && p.z > next.node->position.z) {
            CVector3 d = next.node->position - p;
            d.z = 0.0f;
            const float len = d.ApproxLength();
            // With the next node straight below there is no horizontal direction; d stays zero and
            // the node's own position is returned.
            if (len > 0.0f) d = d / len;
            return p + d * tuning[11];
        }
        if (i > 0 && next.link && next.link->kind == PathLinkKind::Air) {
            CVector3 d = p - path[i - 1].node->position;
            d.z = 0.0f;
            const float len = d.ApproxLength();
            if (len > 0.0f) d = d / len;
            return p - d * tuning[11];
        }
    }
    return p + CVector3(0.0f, 0.0f, tuning[0]);
}

// Changes the direction of horizontal travel and keeps its speed; velocity.z is left alone. A
// point directly above or below, or a skater with no horizontal speed, leaves the velocity
// unchanged.
void CSkater::TurnVelocityToward(const CVector3& point) {
    const CVector3 d = point - transform.translation;
    if (d.x == 0.0f && d.y == 0.0f) return;
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    if (speed == 0.0f) return;
    const float heading = std::atan2(velocity.y, velocity.x), target = std::atan2(d.y, d.x);
    float diff = heading - target;
    diff = std::fmod(diff, 6.2831855f);
    if (diff < 0.0f) diff += 6.2831855f;
    if (diff <= 0.01f) return;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    velocity.x = d.x / len * speed;
    velocity.y = d.y / len * speed;
}

// Solves z + v*t + a*t*t = height for the flight time, with a being half of tuning[1], which must
// be negative. It also resets the state of the flight that FollowPath and the tricks read.
float CSkater::StartFlightToHeight(float height) {
    const float a = tuning[1] * 0.5f;
    const float c = (transform.translation.z - height) * a * 4.0f;
    float disc = velocity.z * velocity.z - c;
    // The height is out of reach at the present speed, so the upward speed is raised to just
    // enough to peak there. With tuning[1] = -10, a rise of 1.25 and v = 3, c is 25, v becomes 5
    // and t is 0.5.
    if (disc < 0.0f) {
        velocity.z = std::sqrt(std::fabs(c));
        disc = 0.0f;
    } else {
        disc = std::sqrt(disc);
    }
    // The later of the two crossings is the one on the way down. With tuning[1] = -10, v = 5 and
    // no height difference the roots are 0 and 1, so the flight lasts 1.
    const float t = std::max((disc - velocity.z) / (2.0f * a), (-velocity.z - disc) / (2.0f * a));
    airTime = 10.0f;
    hitObject = nullptr;
    flightTime = t;
    trickProgress = 0.0f;
    CGameWorld* world = GetCurrentWorld();
    trickStartTime = world ? float(world->time) : 0.0f;
    airOrientation.SetFromMatrix(transform.GetRotation());
    airSpin = 0.0f;
    return t;
}

// Set velocity.z first: the flight time follows from it, and the horizontal speed is then chosen
// to cover the distance in that time. A distance of 3 in 0.5 needs 6. The cap at top speed means a
// far point may not be reached.
float CSkater::LaunchToward(const CVector3& point) {
    const float t = StartFlightToHeight(point.z + tuning[0]);
    if (t > 0.0f) {
        CVector3 d = point - transform.translation;
        d.z = 0.0f;
        const float distance = d.Length();
        const float speed = std::min(distance / t, ComputerRow(pathMode).topSpeed);
        if (distance > 0.0f) {
            velocity.x = d.x / distance * speed;
            velocity.y = d.y / distance * speed;
        }
    }
    return t;
}

// Counts the unbroken run from the current step on, that step included. A step without a link ends
// it.
uint32_t CSkater::CountStepsOfLinkKind(uint32_t kind) const {
    uint32_t n = 0;
    for (uint32_t i = pathIndex; i < path.size() && path[i].link && path[i].link->kind == kind; ++i) ++n;
    return n;
}

void CSkater::StartGrind() {
    movementMode = SkaterMovementMode::Grinding;
    // Upward speed would lift the skater off the rail it is just starting on; downward speed is
    // kept.
    if (velocity.z > 0.0f) velocity.z = 0.0f;
    grindStepCounter = 0;
    currentTrick = ChooseSkaterTrick(*this, 4);
    PlayMove(currentTrick, 0.0f, 0.2f, 1.0f);
    if (soundRank < kSoundSkaters)
        PlaySkaterSoundFile(currentTrick > 48 ? "data/sounds/skating/start_grind.wav" : "data/sounds/skating/start_slide.wav");
}

// A skater holds at most one node. The old one is released only once the new one is known to be
// available, so a refusal leaves the current reservation in force. Asking again for the held node
// succeeds without any change.
bool CSkater::ReserveNode(CSkatePathNode* node) {
    if (!node) return false;
    if (node == reservedNode) return true;
    if (node->reservingSkaterId != -1 && node->reservingSkaterId != int32_t(CGameObject::id)) return false;
    ReleaseReservedNode();
    node->reservingSkaterId = int32_t(CGameObject::id);
    reservedNode = node;
    return true;
}

void CSkater::ReleaseReservedNode() {
    if (!reservedNode) return;
    // The mark is cleared only while it still carries this skater's id, so another skater's claim
    // is never wiped.
    if (reservedNode->reservingSkaterId == int32_t(CGameObject::id)) reservedNode->reservingSkaterId = -1;
    reservedNode = nullptr;
}

void CSkater::ReleaseReservedNode(CSkatePathNode* node) {
    // Only the pointer is dropped; the node's own mark isn't written, since the node is about to
    // go.
    if (node == reservedNode) reservedNode = nullptr;
    // The node is going: no step of the plan may point at it any longer.
    if (std::any_of(path.begin(), path.end(), [&](const SkaterPathStep& s) { return s.node == node; })) ClearPath();
}

// Decides what reaching the current node means: start resting, start using an action node, wait in
// a queue, or move on. In the first three cases the index stays where it is, so the same step is
// looked at again later.
void CSkater::HandleArrival() {
    if (pathIndex >= path.size()) return;
    CSkatePathNode* node = path[pathIndex].node;
    if (targetKind == SkaterTargetKind::Rest && activity == SkaterActivity::GoToTarget && node == reservedNode) {
        SetActivity(SkaterActivity::UseFacility, 0);
        return;
    }
    const CObjectSkatePathNode* owned = SectionNode(node);
    if (owned && owned->action) {
        SetActivity(SkaterActivity::UseFacility, 0);
        return;
    }
    if (pathIndex + 1 < path.size()) {
        CSkatePathNode* next = path[pathIndex + 1].node;
        if (const CObjectSkatePathNode* n = SectionNode(next); n && n->onLine) {
            // The next place in the line is claimed before this one is left, and claiming it frees
            // the current one. If someone else holds it, the skater queues where it stands and
            // keeps its place.
            if (!ReserveNode(next)) {
                SetActivity(SkaterActivity::Queue, 0);
                return;
            }
        } else if (owned && owned->onLine) {
            ReleaseReservedNode();
        }
    }
    AdvancePathStep();
}

// Finishes the current link, moves to the next step and starts the movement its link calls for.
// For a skater on its way out, the exit check comes first.
void CSkater::AdvancePathStep() {
    if (targetKind == SkaterTargetKind::Leaving) {
        CGrid* grid = GetSkaterGrid();
        const CVector3& p = transform.translation;
        CGridSquare* s = grid ? grid->GetSquareAtPosition(p.x + 0.5f, p.y + 0.5f, p.z) : nullptr;
        // Being off the squares counts as having left, just like standing on an exit square. The
        // return keeps the rest from running on a skater that is gone.
        if (!s || (s->moveFlags & GridMoveFlags::Exit)) {
            LeavePark();
            return;
        }
    }
    if (pathIndex < path.size()) {
        const uint32_t reached = LinkKind(path[pathIndex].link);
        // Speed from the finished link would carry over into the next: after a climb only a slight
        // sink of 0.5 remains, and after a flight the horizontal speed is dropped while the
        // vertical is kept.
        if (path[pathIndex].link && reached == PathLinkKind::SkateToTop) velocity = CVector3(0.0f, 0.0f, -0.5f);
        else if (path[pathIndex].link && reached == PathLinkKind::Air) velocity.x = velocity.y = 0.0f;
    }
    ++pathIndex;
    // The index may stop at the end of the path; FollowPath notices that and asks for a new
    // decision.
    if (pathIndex >= path.size()) return;
    const SkaterPathStep& step = path[pathIndex];
    uint32_t k = LinkKind(step.link);
    if (seekingHelp) k = PathLinkKind::Walk;
    const CVector3 P = GetStepAimPoint(pathIndex);
    TurnVelocityToward(P);
    // The kinds are compared by order, so a kind placed after GrindRight starts no movement here.
    // Neither does a step without a link.
    if (!step.link || k > PathLinkKind::GrindRight) return;
    CGameWorld* world = GetCurrentWorld();
    const double now = world ? world->time : 0.0;
    if ((k == PathLinkKind::GrindLeft || k == PathLinkKind::GrindRight) && !IsPlayerControlled()) {
        if (movementMode != SkaterMovementMode::Grinding) {
            // From the ground a grind starts in full, with trick, move and sound. In the air only
            // the mode changes, and the running trick carries on.
            if (IsOnGround()) StartGrind();
            else movementMode = SkaterMovementMode::Grinding;
        }
        ++grindStepCounter;
        // A hop along the rail needs four grind steps since the last one, a coin toss, and at
        // least three steps of the same kind still ahead, the current one included, so the skater
        // has rail left to land on.
        if (grindStepCounter >= 4 && (platform::rand() & 1) && CountStepsOfLinkKind(k) >= 3) {
            grindStepCounter = 0;
            PlayMove(MOVE_LAUNCH, 0.0f, 0.2f, 1.0f);
            velocity.z = 1.0f;
            currentTrick = ChooseSkaterTrick(*this, 2);
        }
    }
    switch (k) {
        case PathLinkKind::Air:
        case PathLinkKind::FreeAir:
            // An upward speed already higher than tuning[13] is kept. It must be set before the
            // calls below, which work out the flight time from it.
            velocity.z = std::max(velocity.z, tuning[13]);
            if (k == PathLinkKind::Air) LaunchToward(P);
            else StartFlightToHeight(transform.translation.z);
            PlayMove(MOVE_LAUNCH, 0.0f, 0.2f, 1.0f);
            currentTrick = ChooseSkaterTrick(*this, 3);
            if (soundRank < kSoundSkaters) PlaySkaterSoundFile("data/sounds/skating/ollie.wav");
            break;
        case PathLinkKind::Walk:
            // The change of mode is the trigger, so the foot-stop move plays once and not again at
            // each walking step.
            if (movementMode != SkaterMovementMode::Walking) {
                movementMode = SkaterMovementMode::Walking;
                PlayMove(MOVE_FOOT_STOP, animationTime, 0.0f, 1.0f);
            }
            break;
        case PathLinkKind::Ollie: {
            if (movementMode == SkaterMovementMode::Grinding) {
                movementMode = SkaterMovementMode::Skating;
                int32_t move;
                uint32_t category;
                // A grind trick still pending is settled before the ollie picks a new trick below.
                if (GetPendingSkaterTrick(*records, move, category) && category == MOVE_GRIND)
                    ResolveSkaterTricks(*this, true, false, now, 0.0f);
            }
            // The rise to the aim point plus tuning[19], held between tuning[19] and tuning[20].
            // The next line turns it into take-off speed: with tuning[1] = -10 and h = 0.8 that is
            // sqrt(16) = 4.
            const float h = std::clamp(P.z + tuning[0] - transform.translation.z + tuning[19], tuning[19], tuning[20]);
            velocity.z = std::sqrt(-2.0f * tuning[1] * h);
            LaunchToward(P);
            PlayMove(MOVE_LAUNCH, 0.0f, 0.2f, 1.0f);
            currentTrick = ChooseSkaterTrick(*this, 2);
            if (soundRank < kSoundSkaters) PlaySkaterSoundFile("data/sounds/skating/ollie.wav");
            break;
        }
        case PathLinkKind::Skate:
            movementMode = SkaterMovementMode::Skating;
            // The coast move starts only once the push timer has reached 0.5, and not if a
            // coasting move is already playing, so it isn't restarted at every step.
            if (IsOnGround() && pushTimer >= 0.5f) {
                if (GetPlayingCategory() != MOVE_COASTING) PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
                lean = 0.0f;
            }
            break;
        default: break;
    }
}
