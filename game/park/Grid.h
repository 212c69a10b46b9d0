// The park's ground: one grid of 1 m cells that is also the walking and skating graph. Each cell
// is a path node at its lower corner; its move flags stand for its eight possible links, so no
// link is stored. Sections' skate-path nodes join the graph through rings at grid corners.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/Vector3.h"
#include "game/park/DirectedGraph.h"
#include "game/park/SkatePathNode.h"

class CGrid;
class COctree;
class CRenderer;
class ShadedMesh;
namespace platform {
class ByteReader;
}

// Direction d = 0..7 counter-clockwise from +x, 8 for none; as a bit, 2 << d.
extern const float GridDirectionTable[9][2];
// Index of the lowest set bit, 0 for a zero word.
uint32_t LowestSetBit(uint32_t word);
// The direction named by a direction bit.
const float* GetNeighbourOffset(uint32_t bit);

// The measure the grid uses for lengths: the largest absolute coordinate difference plus a
// quarter of the other two.
inline float ApproximateDistance(const CVector3& a, const CVector3& b) {
    const float x = std::fabs(a.x - b.x), y = std::fabs(a.y - b.y), z = std::fabs(a.z - b.z);
    if (x >= y && x >= z) return x + 0.25f * (y + z);
    return y >= z ? y + 0.25f * (x + z) : z + 0.25f * (x + y);
}

namespace GridBuildFlags {
constexpr uint32_t NoBuild = 0x1;
constexpr uint32_t Planar = 0x2;
constexpr uint32_t Flat = 0x4;
}  // namespace GridBuildFlags

namespace GridMoveFlags {
constexpr uint32_t Unusable = 0x1;
constexpr uint32_t WalkBase = 0x2;  // << d
constexpr uint32_t Entrance = 0x200;
constexpr uint32_t Exit = 0x400;
constexpr uint32_t Grass = 0x800;
constexpr uint32_t StepBase = 0x1000;  // << (d / 2) for the axis directions
}  // namespace GridMoveFlags

class CGridSquare : public CSkatePathNode {
public:
    ~CGridSquare() override = default;

    void Init(int32_t column, int32_t row, CGrid* grid);
    void GetCoordinates(std::pair<int32_t, int32_t>& out) const { out = {column, row}; }

    // Something besides the terrain's own section stands here.
    bool HasSeveralSections() const { return sectionIds.size() > 1; }
    int32_t GetSectionId(size_t i) const { return i < sectionIds.size() ? sectionIds[i] : -1; }
    const std::vector<int32_t>& GetSectionIds() const { return sectionIds; }
    void AddSectionId(int32_t id);
    void RemoveSectionId(int32_t id);
    void ClearSectionIds();
    // One of the eight squares around has a skater resting on it.
    bool HasOccupiedNeighbour() const;

    // The cell as two triangles at the node's height.
    void DrawNodeQuad(CRenderer* renderer, uint32_t colour) const;
    void DrawCentreBox(CRenderer* renderer, uint32_t colour) const;

    uint8_t covered = 0;
    uint32_t buildFlags = 0;
    uint32_t moveFlags = 0;
    float slopeX = 0.0f, slopeY = 0.0f;
    CVector3 centreGround;
    int32_t column = 0, row = 0;
    CGrid* grid = nullptr;

private:
    // Changed only through the methods above, which keep the grid's copy of the count in step.
    std::vector<int32_t> sectionIds;
};

class CGrid : public CDirectedGraph {
public:
    // A move tested by its target and seven pattern cells, offsets from the node's cell.
    struct MovePattern {
        int32_t target[2];
        int32_t cells[7][2];
    };

    CGrid(int32_t width, int32_t height, const CVector3& origin, float cellSizeX, float cellSizeY);
    ~CGrid() override;

    void GetSize(std::pair<int32_t, int32_t>& out) const { out = {width, height}; }
    CGridSquare* GetSquare(int32_t column, int32_t row) {
        if (column < 0 || row < 0 || column >= width || row >= height) return nullptr;
        return &squares[size_t(row * width + column)];
    }
    CGridSquare* LookupSquare(int32_t column, int32_t row) { return GetSquare(column, row); }
    CGridSquare* GetSquareByIndex(int32_t index);
    // Column and row of (x - origin + 0.5) / cell size, truncated toward zero.
    CGridSquare* GetSquareAtPosition(float x, float y, float z);
    // Column and row of (x - origin) / cell size, truncated toward zero.
    CGridSquare* GetSquareContaining(float x, float y, float z);
    // As GetSquareContaining, clamped into the grid: always a square.
    CGridSquare* GetSquareAtPositionClamped(float x, float y, float z);
    void GetCellCentre(std::pair<float, float>& out, int32_t column, int32_t row) const;
    void GetSquareCentre(std::pair<float, float>& out, int32_t index) const;
    void GetCellCorner(std::pair<float, float>& out, int32_t column, int32_t row) const;
    // The node of the square whose column and row are rounded down to multiples of step.
    void SnapToGridNode(CVector3& out, float x, float y, float z, int32_t step);
    // The four cells meeting at the square's corner all exist, carry nothing but the terrain
    // and are usable.
    bool IsBlockClear(const CGridSquare* square);

    void GetNeighbours(CGraphNode* node, GraphNeighbours& out) final;
    float EdgeCost(CGraphNode* from, CGraphNode* to, const PathLinkData* link) final;
    float Heuristic(CGraphNode* node, CGraphNode* goal) final;
    // The connectivity run with the grid's own fetching of neighbours.
    bool StepStrongConnectivity(std::vector<std::vector<CGraphNode*>>* components, uint32_t budget) final;

    // The route search as skaters ask for it; refused while connectivity is being worked out.
    bool FindPath(const CPathUser* skater, CGraphNode* start, CGraphNode* goal, GraphNeighbours* path);
    // Starts a connectivity run from the first entrance; none without entrances.
    void ComputeStrongConnectivity();
    bool IsConnectedToEntrance(const CGraphNode* node) const;
    // A square's list of sections changed.
    void NoteSectionCount(const CGridSquare& square) {
        severalSections[size_t(square.nodeId)] = square.HasSeveralSections() ? 1 : 0;
    }

    // The entrance and exit lists, in index order, from the squares' flags.
    void CollectEntrancesAndExits();
    // The cell as two triangles just above its centre ground; nothing outside the grid.
    void DrawSquareFill(CRenderer* renderer, int32_t column, int32_t row, uint32_t colour);

    // Every square's flags, heights and links by probing the terrain in the octree with
    // vertical rays, then the terrain's named boxes.
    void Build(const ShadedMesh* terrain, COctree* octree);
    void BuildSquares(COctree* octree);
    void BuildNodes(COctree* octree);
    void ApplyBoxAnnotations(const ShadedMesh* terrain);
    // The cache record after its signature: version, sizes, one record per square.
    void WriteGridData(std::vector<uint8_t>& out) const;
    // False, with the squares as they were, for another version or size, a short record or a
    // value that is not a number.
    bool ReadGridData(platform::ByteReader& in);
    // The park file's grid record: every square's ring link id, covered byte and section ids.
    void WriteGridState(std::vector<uint8_t>& out);
    // Saved ring ids and covered bytes, section lists emptied; false for another version or size.
    bool ReadGridState(platform::ByteReader& in);
    // Each square's saved ring id becomes its ring.
    void ResolveSquareLinks();

    MovePattern axisPatterns[4];
    MovePattern diagonalPatterns[4];
    std::vector<CGridSquare*> entrances;
    std::vector<CGridSquare*> exits;
    const CPathUser* searchingSkater = nullptr;
    CVector3 origin;
    int32_t width = 0, height = 0;
    int32_t squareCount = 0;
    float cellSizeX = 1.0f, cellSizeY = 1.0f;
    std::vector<CGridSquare> squares;
    PathLinkData groundLink{0.2f, PathLinkKind::Skate, 0};
    PathLinkData grassLink{0.5f, PathLinkKind::Walk, 1};
    PathLinkData stepLink{0.3f, PathLinkKind::Ollie, 2};

private:
    friend class CDirectedGraph;  // the connectivity step calls OpenNeighbours

    // The moves whose pattern cells allow them and the square's flags take, as bits in the order
    // of the patterns, axis moves first; walk gets the ones taken by a walk bit.
    uint32_t GridMoves(const CGridSquare* square, uint32_t& walk);
    void AppendGridMoves(CGridSquare* square, GraphNeighbours& out);

    // A lone square's moves go on the neighbour stack without being listed first.
    void OpenNeighbours(DfsFrame& frame);

    // How far each move's target lies in the squares' array.
    ptrdiff_t moveOffsets[8] = {};

    // One byte a square, in square order: 1 where it lists more than one section. The moves of
    // a node read sixteen of them, four to a row.
    std::vector<uint8_t> severalSections;
};
