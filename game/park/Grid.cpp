/*
 * Builds the park's square grid and answers what lies where on it, which moves a skater can make
 * from a square, and what a route costs. Positions become a column and row, and from there a
 * square in one row-major array. Each square's move flags, with the section counts of the sixteen
 * cells around it, decide its moves; both the route search and the connectivity pass get them
 * through GridMoves. Connectivity starts at the first collected entrance, so
 * CollectEntrancesAndExits has to run before ComputeStrongConnectivity, and FindPath refuses to
 * run while groups are being computed.
 */
#include "game/park/Grid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/CachedCast.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameObject.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/Renderer.h"

// Entry d is the direction of the walk bit 0x2 << d, so this order is tied to the bit layout. The
// ninth entry is the zero offset that GetNeighbourOffset falls back on.
const float GridDirectionTable[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {0, 0}};

uint32_t LowestSetBit(uint32_t word) {
    // Without this the loop would never end on zero. The result 0 is also what a word with bit 0
    // set gives.
    if (word == 0) return 0;
    uint32_t i = 0;
    while (!(word & 1u)) word >>= 1, ++i;
    return i;
}

// Bit 0x8 has index 3 and gives entry 2, {0, 1}. Index 0, or anything above 9, gives the zero
// offset.
const float* GetNeighbourOffset(uint32_t bit) {
    const uint32_t i = LowestSetBit(bit);
    return GridDirectionTable[i >= 1 && i <= 9 ? i - 1 : 8];
}


namespace {

// The axis moves' link bits, in the order of the patterns.
constexpr uint32_t kAxisWalkBits[4] = {0x8, 0x80, 0x2, 0x20};
// Parallel to kAxisWalkBits: the same position in both arrays means the same direction, as in
// kAxis.
constexpr uint32_t kAxisStepBits[4] = {0x2000, 0x8000, 0x1000, 0x4000};
constexpr uint32_t kDiagonalWalkBits[4] = {0x4, 0x100, 0x10, 0x40};

// Axis moves: the target, the two cells the link runs between, the two ahead and the two
// behind; the seventh pair is unused.
constexpr CGrid::MovePattern kAxis[4] = {
    {{0, 1}, {{-1, 0}, {0, 0}, {-1, 1}, {0, 1}, {0, -1}, {-1, -1}, {0, 0}}},
    {{0, -1}, {{-1, -1}, {0, -1}, {-1, -2}, {0, -2}, {0, 0}, {-1, 0}, {0, 0}}},
    {{1, 0}, {{0, -1}, {0, 0}, {1, -1}, {1, 0}, {-1, 0}, {-1, -1}, {0, 0}}},
    {{-1, 0}, {{-1, -1}, {-1, 0}, {-2, -1}, {-2, 0}, {0, 0}, {0, -1}, {0, 0}}},
};
// A diagonal crosses one cell; moving by {1, 1} crosses {0, 0}. Its seven cells are that one, its
// four edge neighbours and the two corner neighbours that lie off the line of travel.
constexpr CGrid::MovePattern kDiagonal[4] = {
    {{1, 1}, {{-1, 0}, {0, 0}, {1, 0}, {0, 1}, {-1, 1}, {1, -1}, {0, -1}}},
    {{1, -1}, {{0, 0}, {0, -1}, {1, -1}, {0, -2}, {1, 0}, {-1, -2}, {-1, -1}}},
    {{-1, 1}, {{0, 0}, {-1, 0}, {-2, 0}, {-1, 1}, {-2, -1}, {0, 1}, {-1, -1}}},
    {{-1, -1}, {{-1, 0}, {-1, -1}, {-2, -1}, {-1, -2}, {-2, 0}, {0, -2}, {0, -1}}},
};

// Outside the i32 range (or not a number) gives INT32_MIN, as the processor's conversion does: no square.
int32_t Truncate(float v) { return v > -2147483520.0f && v < 2147483520.0f ? int32_t(v) : INT32_MIN; }

}  // namespace

// --- squares ---

void CGridSquare::Init(int32_t c, int32_t r, CGrid* owner) {
    column = c;
    row = r;
    grid = owner;
    // The row-major index, equal to the square's place in the grid's array: column 3, row 2 at
    // width 10 is 23. GridMoves uses it to look into severalSections.
    nodeId = r * owner->width + c;
    position = CVector3(owner->origin.x + float(c), owner->origin.y + float(r), owner->origin.z);
}

void CGridSquare::AddSectionId(int32_t id) {
    sectionIds.push_back(id);
    // Each change to the section list is reported to the grid, because the move search reads the
    // grid's per-square bytes and not this list. A square without an owner yet has nobody to tell.
    if (grid) grid->NoteSectionCount(*this);
}

// Takes out the first match only, so an id added twice stays listed once; an absent id changes
// nothing.
void CGridSquare::RemoveSectionId(int32_t id) {
    auto at = std::find(sectionIds.begin(), sectionIds.end(), id);
    if (at != sectionIds.end()) sectionIds.erase(at);
    if (grid) grid->NoteSectionCount(*this);
}

void CGridSquare::ClearSectionIds() {
    sectionIds.clear();
    if (grid) grid->NoteSectionCount(*this);
}

// Looks at the eight surrounding squares but not at this one. A reservingSkaterId of -1 means
// free, and neighbours beyond the edge are passed over. The square must have been given its grid
// by Init.
bool CGridSquare::HasOccupiedNeighbour() const {
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            const CGridSquare* s = grid->GetSquare(column + dx, row + dy);
            if (s && s->reservingSkaterId != -1) return true;
        }
    return false;
}

namespace {

// Two triangles sharing the diagonal a to c make a flat rectangle at height z; the corner's own z
// is ignored.
void DrawCell(CRenderer* renderer, const CVector3& corner, float sx, float sy, float z, uint32_t colour) {
    const CVector3 a(corner.x, corner.y, z), b(corner.x + sx, corner.y, z), c(corner.x + sx, corner.y + sy, z),
        d(corner.x, corner.y + sy, z);
    renderer->DrawTriangle(a, b, c, colour, true);
    renderer->DrawTriangle(a, c, d, colour, true);
}

}  // namespace

void CGridSquare::DrawNodeQuad(CRenderer* renderer, uint32_t colour) const {
    if (renderer) DrawCell(renderer, position, grid->cellSizeX, grid->cellSizeY, position.z, colour);
}

void CGrid::DrawSquareFill(CRenderer* renderer, int32_t column, int32_t row, uint32_t colour) {
    const CGridSquare* s = GetSquare(column, row);
    // Lifted by 0.01 so that the fill does not share a plane with the ground height it is drawn
    // at.
    if (renderer && s) DrawCell(renderer, s->position, cellSizeX, cellSizeY, s->centreGround.z + 0.01f, colour);
}

void CGridSquare::DrawCentreBox(CRenderer* renderer, uint32_t colour) const {
    if (!renderer) return;
    // Half extents of 0.4 make the outline 80% of the cell in each direction.
    const float hx = 0.4f * grid->cellSizeX, hy = 0.4f * grid->cellSizeY;
    const CVector3 c = centreGround;
    const CVector3 p[4] = {{c.x - hx, c.y - hy, c.z}, {c.x + hx, c.y - hy, c.z}, {c.x + hx, c.y + hy, c.z},
                           {c.x - hx, c.y + hy, c.z}};
    for (int k = 0; k < 4; ++k) renderer->DrawLine(p[k], p[(k + 1) % 4], colour);
}

// --- the grid ---

CGrid::CGrid(int32_t w, int32_t h, const CVector3& o, float sx, float sy)
    : origin(o), width(std::max(0, w)), height(std::max(0, h)), cellSizeX(sx), cellSizeY(sy) {
    // Negative dimensions were raised to 0 above, so an empty grid has no squares and the loop
    // below never divides by a zero width.
    squareCount = width * height;
    squares = std::vector<CGridSquare>(size_t(squareCount));
    severalSections.assign(size_t(squareCount), 0);
    // Every square keeps a pointer to this grid, and entrances and neighbour lists hold addresses
    // of squares, so neither the grid nor the array may be relocated afterwards.
    for (int32_t i = 0; i < squareCount; ++i) squares[size_t(i)].Init(i % width, i / width, this);
    // GridMoves works from kMoveMasks, built from the same constants at compile time, so changing
    // these member copies does not change which moves it allows.
    std::copy(std::begin(kAxis), std::end(kAxis), axisPatterns);
    std::copy(std::begin(kDiagonal), std::end(kDiagonal), diagonalPatterns);
    for (int k = 0; k < 4; ++k) {
        // The distance in the array from a square to the move's target: at width 10, {1, -1}
        // becomes -9. Slots 0 to 3 are axis moves and 4 to 7 diagonals, matching the bits
        // GridMoves returns.
        moveOffsets[k] = ptrdiff_t(kAxis[k].target[1]) * width + kAxis[k].target[0];
        moveOffsets[4 + k] = ptrdiff_t(kDiagonal[k].target[1]) * width + kDiagonal[k].target[0];
    }
}

CGrid::~CGrid() {
    entrances.clear();
    exits.clear();
}

CGridSquare* CGrid::GetSquareByIndex(int32_t index) {
    return index >= 0 && index < squareCount ? &squares[size_t(index)] : nullptr;
}

CGridSquare* CGrid::GetSquareAtPosition(float x, float y, float) {
    // With cells of size 1 the added half picks the nearest node: 2.6 from the origin gives column
    // 3, where GetSquareContaining gives 2.
    return GetSquare(Truncate((x - origin.x + 0.5f) / cellSizeX), Truncate((y - origin.y + 0.5f) / cellSizeY));
}

CGridSquare* CGrid::GetSquareContaining(float x, float y, float) {
    return GetSquare(Truncate((x - origin.x) / cellSizeX), Truncate((y - origin.y) / cellSizeY));
}

CGridSquare* CGrid::GetSquareAtPositionClamped(float x, float y, float) {
    // An empty grid would otherwise clamp to an upper bound of -1, below the lower one, which
    // std::clamp does not permit.
    if (squareCount == 0) return nullptr;
    const float fx = (x - origin.x) / cellSizeX, fy = (y - origin.y) / cellSizeY;
    // Clamped before the conversion, so a point far outside cannot overflow it.
    const int32_t c = Truncate(std::clamp(fx, 0.0f, float(width - 1)));
    const int32_t r = Truncate(std::clamp(fy, 0.0f, float(height - 1)));
    return GetSquare(c, r);
}

void CGrid::GetCellCentre(std::pair<float, float>& out, int32_t column, int32_t row) const {
    out = {(float(column) + 0.5f) * cellSizeX + origin.x, (float(row) + 0.5f) * cellSizeY + origin.y};
}

void CGrid::GetSquareCentre(std::pair<float, float>& out, int32_t index) const {
    // Guards the division by width; an empty grid answers with its origin.
    if (width <= 0) {
        out = {origin.x, origin.y};
        return;
    }
    GetCellCentre(out, index % width, index / width);
}

void CGrid::GetCellCorner(std::pair<float, float>& out, int32_t column, int32_t row) const {
    out = {float(column) * cellSizeX + origin.x, float(row) * cellSizeY + origin.y};
}

void CGrid::SnapToGridNode(CVector3& out, float x, float y, float, int32_t step) {
    // On an empty grid the output is left as the caller had it.
    if (squareCount == 0) return;
    step = std::max(1, step);
    auto snap = [step](float v, int32_t size) {
        // Limited first, because Truncate turns an out-of-range value into INT32_MIN, and a point
        // far to the right would then snap to column 0 instead of the last one.
        const int32_t t = Truncate(std::clamp(v, -2.0e9f, 2.0e9f));
        // Rounds down to a multiple of step, so 7 with step 4 gives 4. The clamp comes last, so
        // the result stays on the grid.
        return std::clamp(t - t % step, 0, size - 1);
    };
    out = GetSquare(snap((x - origin.x) / cellSizeX, width), snap((y - origin.y) / cellSizeY, height))->position;
}

// Tests the four cells that meet at the square's node: its own and those one column and one row
// lower. A missing cell counts as not clear, so nodes in column 0 or row 0 fail.
bool CGrid::IsBlockClear(const CGridSquare* square) {
    if (!square) return false;
    for (int32_t dy = 0; dy <= 1; ++dy)
        for (int32_t dx = 0; dx <= 1; ++dx) {
            const CGridSquare* s = GetSquare(square->column - dx, square->row - dy);
            if (!s || s->HasSeveralSections() || (s->moveFlags & GridMoveFlags::Unusable)) return false;
        }
    return true;
}

namespace {

// The cells a move pattern reads lie within two cells below and one above the node's own, in
// both directions: the sixteen of them are one bit each of a window word.
constexpr uint32_t WindowBit(const int32_t (&cell)[2]) { return 1u << ((cell[1] + 2) * 4 + (cell[0] + 2)); }

// For kAxis[0] the first two cells, {-1, 0} and {0, 0}, are bits 9 and 10, giving 0x600.
constexpr uint32_t WindowMask(const CGrid::MovePattern& p, int first, int count) {
    uint32_t mask = 0;
    for (int i = first; i < first + count; ++i) mask |= WindowBit(p.cells[i]);
    return mask;
}

// What a move asks of the window: the cells that must exist (its pattern's and its target's),
// the cells that must carry nothing but the terrain, and two pairs whose cells must agree.
struct MoveMasks {
    uint32_t exist, clear, ahead, behind;
};

// Cells 0 and 1 must be clear, 2 and 3 form the pair ahead, 4 and 5 the pair behind. The filler
// seventh is left out.
constexpr MoveMasks AxisMasksOf(const CGrid::MovePattern& p) {
    return {WindowMask(p, 0, 6) | WindowBit(p.target), WindowMask(p, 0, 2), WindowMask(p, 2, 2), WindowMask(p, 4, 2)};
}

// All seven cells must be clear, so no pairs are needed; an empty pair mask passes PairAgrees
// every time.
constexpr MoveMasks DiagonalMasksOf(const CGrid::MovePattern& p) {
    return {WindowMask(p, 0, 7) | WindowBit(p.target), WindowMask(p, 0, 7), 0, 0};
}

static_assert(std::endian::native == std::endian::little);  // the window reads four bytes at once

// A cell outside the window would silently share a bit with another: {2, 0} would land on bit 12,
// which belongs to {-2, 1}.
constexpr bool InWindow(const CGrid::MovePattern (&patterns)[4]) {
    for (const CGrid::MovePattern& p : patterns)
        for (const auto& cell : p.cells)
            if (cell[0] < -2 || cell[0] > 1 || cell[1] < -2 || cell[1] > 1) return false;
    return true;
}
static_assert(InWindow(kAxis) && InWindow(kDiagonal));

// The eight moves in the order they are appended: the axis moves, then the diagonals.
constexpr MoveMasks kMoveMasks[8] = {AxisMasksOf(kAxis[0]),         AxisMasksOf(kAxis[1]),
                                     AxisMasksOf(kAxis[2]),         AxisMasksOf(kAxis[3]),
                                     DiagonalMasksOf(kDiagonal[0]), DiagonalMasksOf(kDiagonal[1]),
                                     DiagonalMasksOf(kDiagonal[2]), DiagonalMasksOf(kDiagonal[3])};

// A square's walk bits (0x2 << d, d = 0..7, as bits 0..7 of the index) as a mask of the moves
// they allow, and its step bits (0x1000 << a, a = 0..3) as a mask of the axis moves.
constexpr std::array<uint8_t, 256> MoveBitsOf(const uint32_t (&bits)[8], uint32_t shift) {
    std::array<uint8_t, 256> table{};
    for (uint32_t index = 0; index < 256; ++index)
        for (uint32_t k = 0; k < 8; ++k)
            if (bits[k] && ((index << shift) & bits[k])) table[index] |= uint8_t(1u << k);
    return table;
}
constexpr uint32_t kWalkBits[8] = {kAxisWalkBits[0],     kAxisWalkBits[1],     kAxisWalkBits[2],     kAxisWalkBits[3],
                                   kDiagonalWalkBits[0], kDiagonalWalkBits[1], kDiagonalWalkBits[2], kDiagonalWalkBits[3]};
// The zeros leave the diagonals without a step form, so only walk bits can allow them.
constexpr uint32_t kStepBits[8] = {kAxisStepBits[0], kAxisStepBits[1], kAxisStepBits[2], kAxisStepBits[3], 0, 0, 0, 0};
// Flags 0x8 and 0x4 give index 6, and the entry is 0x11: move 0 towards {0, 1} and move 4 towards
// {1, 1}.
constexpr std::array<uint8_t, 256> kWalkMoves = MoveBitsOf(kWalkBits, 1);
constexpr std::array<uint8_t, 256> kStepMoves = MoveBitsOf(kStepBits, 12);

// Both cells of a pair carry further sections, or neither does.
bool PairAgrees(uint32_t several, uint32_t pair) { return (several & pair) == 0 || (several & pair) == pair; }

// The moves whose cells the window allows.
[[gnu::always_inline]] inline uint32_t AllowedMoves(uint32_t exists, uint32_t several) {
    // A shortcut with the loop's own answer: every cell exists, none breaks a clear mask, and each
    // pair agrees by having no further sections.
    if (exists == 0xFFFF && several == 0) return 0xFF;
    uint32_t allowed = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        const MoveMasks& a = kMoveMasks[k];
        // If all cells exist and only the node's own cell carries further sections, just move 7
        // survives. The other three diagonals need that cell clear, as do moves 0 and 2, while
        // moves 1 and 3 fail on the pair behind.
        if ((exists & a.exist) == a.exist && !(several & a.clear) && PairAgrees(several, a.ahead) &&
            PairAgrees(several, a.behind))
            allowed |= 1u << k;
    }
    return allowed;
}

}  // namespace

// Every pattern of a node reads the same window of cells, so the window is read once: which
// cells exist and which carry more than the terrain's section.
[[gnu::always_inline]] inline uint32_t CGrid::GridMoves(const CGridSquare* m, uint32_t& walk) {
    const int32_t c = m->column, r = m->row;
    uint32_t exists = 0, several = 0;
    // The whole window must be inside the grid before rows are read raw; at width 10 that means
    // columns 2 to 8. Squares nearer the edge take the cell-by-cell path.
    if (c >= 2 && r >= 2 && c + 1 < width && r + 1 < height) {
        exists = 0xFFFF;
        // Four bytes of 0 or 1 become four bits: the product gathers byte i at bit 28 + i, and no
        // other of its terms reaches those bits.
        const uint8_t* row = &severalSections[size_t((r - 2) * width + (c - 2))];
        // Depends on severalSections holding exactly 0 or 1. Bytes 1, 0, 1, 0 load as 0x00010001,
        // the product is 0x50A04080, and its top four bits are 5. The memcpy is there because the
        // address may be unaligned.
        auto four = [row, w = size_t(width)](size_t i) {
            uint32_t bytes;
            std::memcpy(&bytes, row + i * w, 4);
            return (bytes * 0x10204080u) >> 28;
        };
        // Row i goes to bits 4i to 4i + 3, the numbering WindowBit uses, so the masks fit either
        // path.
        several = four(0) | four(1) << 4 | four(2) << 8 | four(3) << 12;
    } else {
        for (int32_t dy = -2; dy <= 1; ++dy)
            for (int32_t dx = -2; dx <= 1; ++dx) {
                const CGridSquare* s = GetSquare(c + dx, r + dy);
                // A missing cell leaves its exist bit clear, which rules out each move whose
                // pattern includes it.
                if (!s) continue;
                const uint32_t bit = 1u << ((dy + 2) * 4 + (dx + 2));
                exists |= bit;
                if (severalSections[size_t(s->nodeId)]) several |= bit;
            }
    }
    walk = kWalkMoves[(m->moveFlags >> 1) & 0xFF];
    const uint32_t step = kStepMoves[(m->moveFlags >> 12) & 0xF];
    // Step moves pass the same window test as walk moves. The walk mask is handed back separately
    // so the caller can tell which kind allowed a move.
    return (walk | step) & AllowedMoves(exists, several);
}

// Every target of an allowed move lies inside the window, so it exists.
void CGrid::AppendGridMoves(CGridSquare* m, GraphNeighbours& out) {
    uint32_t walk;
    const uint32_t moves = GridMoves(m, walk);
    if (!moves) return;
    auto append = [&](uint32_t k) __attribute__((always_inline)) {
        if (!(moves & (1u << k))) return;
        // Plain pointer arithmetic, valid because m is an element of the grid's array and the
        // window test has shown that the target exists.
        CGridSquare* target = m + moveOffsets[k];
        const uint32_t flags = target->moveFlags;
        if (flags & GridMoveFlags::Unusable) return;
        const PathLinkData* link = &groundLink;
        // A walk bit wins when both kinds are set; the step link is used only without one. Grass
        // matters for axis moves alone, so a diagonal onto grass keeps the ground link.
        if (!(walk & (1u << k)))
            link = &stepLink;
        else if (k < 4 && (flags & GridMoveFlags::Grass))
            link = &grassLink;
        out.emplace_back(target, link);
    };
    // OpenNeighbours pushes in this same order; keep the two in step.
    append(0);
    append(1);
    append(2);
    append(3);
    append(4);
    append(5);
    append(6);
    append(7);
}

void CGrid::GetNeighbours(CGraphNode* node, GraphNeighbours& out) {
    auto* start = static_cast<CSkatePathNode*>(node);
    // A square alone in its ring has only grid moves, so the object lookups can be skipped.
    if (start->ringNext == start && start->IsGridSquare()) {
        AppendGridMoves(static_cast<CGridSquare*>(start), out);
        return;
    }
    CGameWorld* world = GetCurrentWorld();
    CSkatePathNode* m = start;
    // Nodes joined in a ring act as one place, so the moves of every member are gathered. The ring
    // is circular, and the loop ends on returning to the start.
    do {
        if (!m->IsGridSquare()) {
            // A node that is not a square gets its links from the object that owns it, looked up
            // afresh by id. Only edges leaving a member of this ring count, and each target is
            // replaced by its ring's representative.
            CGameObject* object = world ? world->GetObjectById(uint32_t(m->ownerSectionId)) : nullptr;
            if (const auto* owner = CachedDynamicCast<CSkatePathOwner>(object))
                for (const PathEdgeRecord& e : owner->GetPathEdges())
                    if (e.from && e.to && m->IsInRing(e.from)) out.emplace_back(e.to->GetRingRepresentative(), &e.link);
        } else {
            AppendGridMoves(static_cast<CGridSquare*>(m), out);
        }
        m = m->ringNext;
    } while (m != start);
}

namespace {

// A link's cost for a skater whose skill in a move category is skill(category).
template <class Skill>
float LinkCost(CGraphNode* fromNode, CGraphNode* toNode, const PathLinkData* link, Skill skill) {
    const auto* from = static_cast<const CSkatePathNode*>(fromNode);
    const auto* to = static_cast<const CSkatePathNode*>(toNode);
    const float d = ApproximateDistance(from->position, to->position);
    const float v = link ? link->difficulty : 0.0f;
    // A missing link is treated as FreeAir with difficulty 0, which reaches the default case and
    // costs the plain distance.
    switch (link ? link->kind : PathLinkKind::FreeAir) {
        case PathLinkKind::Air:
            // Any mismatch costs, in either direction: difficulty 0.8 against skill 0.5 gives 1.3
            // times the distance, and the factor stops at 2.
            return (std::min(std::fabs(v - skill(CPathUser::AirTrick)), 1.0f) + 1.0f) * d;
        case PathLinkKind::Ollie:
            return (std::min(std::fabs(v - skill(CPathUser::Flip)), 1.0f) + 1.0f) * d;
        case PathLinkKind::GrindLeft:
        case PathLinkKind::GrindRight: {
            // Difficulty plays no part here: skill 0.25 costs 1.75 times the distance, skill 1 or
            // more the distance itself, and negative skill twice the distance.
            const float x = 1.0f - skill(CPathUser::Grind);
            if (x < 0.0f) return d;
            return x <= 1.0f ? (x + 1.0f) * d : 2.0f * d;
        }
        case PathLinkKind::Walk:
        case PathLinkKind::Skate:
        case PathLinkKind::SkateToTop: {
            // Only a lack of skill is charged. Difficulty 0.7 with skill 0.4 gives 0.3, and
            // walking adds 0.5, making 1.8 times the distance.
            float x = std::clamp(v - skill(CPathUser::Coasting), 0.0f, 1.0f);
            if (link->kind == PathLinkKind::Walk) x += 0.5f;
            // A heavy surcharge for moving onto a non-square node that is on a line, so such a
            // route wins only if the alternatives are far longer.
            if (!to->IsGridSquare() && to->IsOnLine()) x += 10.0f;
            return (x + 1.0f) * d;
        }
        default:
            return (v + 1.0f) * d;
    }
}

}  // namespace

// searchingSkater is set only while FindPath runs; at other times each skill counts as 0.
float CGrid::EdgeCost(CGraphNode* from, CGraphNode* to, const PathLinkData* link) {
    return LinkCost(from, to, link,
                    [this](uint32_t category) { return searchingSkater ? searchingSkater->GetMoveSkill(category) : 0.0f; });
}

float CGrid::Heuristic(CGraphNode* node, CGraphNode* goal) {
    // Many links cost only one to two times their distance, so a factor of 4 pulls the search hard
    // towards the goal, and the path found need not be the cheapest.
    return 4.0f * ApproximateDistance(static_cast<CSkatePathNode*>(node)->position,
                                      static_cast<CSkatePathNode*>(goal)->position);
}

namespace {

// The route search as FindPath runs it: the grid's links and heuristic, with the skater's skills
// read once for the search rather than once a link.
struct SkaterSearch {
    CGrid& grid;
    // Indexed by move category, so a category used in LinkCost must be below 5. Without a skater
    // all are 0, as in CGrid::EdgeCost.
    float skills[5];

    SkaterSearch(CGrid& g, const CPathUser* skater) : grid(g) {
        for (uint32_t category = 0; category < 5; ++category)
            skills[category] = skater ? skater->GetMoveSkill(category) : 0.0f;
    }
    void GetNeighbours(CGraphNode* node, GraphNeighbours& out) { grid.GetNeighbours(node, out); }
    float EdgeCost(CGraphNode* from, CGraphNode* to, const PathLinkData* link) {
        return LinkCost(from, to, link, [this](uint32_t category) { return skills[category]; });
    }
    float Heuristic(CGraphNode* node, CGraphNode* goal) { return grid.Heuristic(node, goal); }
};

}  // namespace

bool CGrid::FindPath(const CPathUser* skater, CGraphNode* start, CGraphNode* goal, GraphNeighbours* path) {
    // Checked before anything is touched, so a refused search leaves path and searchingSkater as
    // they were.
    if (computingGroups) {
        DebugPrintf("FATAL: Cannot AStar search while connectivity groups are being calculated!\n");
        return false;
    }
    searchingSkater = skater;
    DebugPrintf("Doing Path Search for skater %i.\n", skater ? int(skater->GetPathUserId()) : -1);
    SkaterSearch search(*this, skater);
    const bool found = AStarSearchOf(search, start, goal, path);
    // Cleared so that the grid does not hold on to the skater after the call.
    searchingSkater = nullptr;
    return found;
}

// The same targets as GetNeighbours lists, in the same order: each allowed move's target is
// written, and kept unless it is unusable.
void CGrid::OpenNeighbours(DfsFrame& frame) {
    auto* node = static_cast<CSkatePathNode*>(frame.node);
    if (node->ringNext != node || !node->IsGridSquare()) {
        // Nodes in a larger ring, or outside the grid, need the general listing; the shortcut
        // below knows only grid moves.
        CDirectedGraph::OpenNeighbours(frame);
        return;
    }
    auto* m = static_cast<CGridSquare*>(node);
    uint32_t walk;
    const uint32_t moves = GridMoves(m, walk);
    // Room for all eight moves is needed even if fewer are kept, since a target is written before
    // it is judged.
    CGraphNode** out = ReserveNeighbours(8);
    size_t count = 0;
    auto push = [&](uint32_t k) __attribute__((always_inline)) {
        if (!(moves & (1u << k))) return;
        CGridSquare* target = m + moveOffsets[k];
        out[count] = target;
        // An unusable target does not advance the count, so the next one overwrites it, or it
        // stays beyond the counted end.
        count += (target->moveFlags & GridMoveFlags::Unusable) ? 0 : 1;
    };
    push(0);
    push(1);
    push(2);
    push(3);
    push(4);
    push(5);
    push(6);
    push(7);
    neighbourCount += count;
}

bool CGrid::StepStrongConnectivity(std::vector<std::vector<CGraphNode*>>* components, uint32_t budget) {
    return StepStrongConnectivityOf(*this, components, budget);
}

// Only begins the pass, from the first entrance; StepStrongConnectivity carries it on. Without
// entrances nothing starts.
void CGrid::ComputeStrongConnectivity() {
    if (entrances.empty()) return;
    DebugPrintf("Strong Connectivity: Begin\n");
    BeginStrongConnectivity(entrances.front());
}

// Compares with the first entrance only, and means something only once the groups have been
// computed. Sharing a strongly connected group means each can be reached from the other.
bool CGrid::IsConnectedToEntrance(const CGraphNode* node) const {
    return node && !entrances.empty() && node->group == entrances.front()->group;
}

// Rebuilds both lists in index order, so the lowest-numbered entrance becomes the connectivity
// start. They hold pointers into the square array, and a square with both flags enters both lists.
// Changed flags show up only after another call.
void CGrid::CollectEntrancesAndExits() {
    entrances.clear();
    exits.clear();
    for (CGridSquare& s : squares) {
        if (s.moveFlags & GridMoveFlags::Entrance) entrances.push_back(&s);
        if (s.moveFlags & GridMoveFlags::Exit) exits.push_back(&s);
    }
}
