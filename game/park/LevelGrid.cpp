/*
 * Sizes and places the park's grid from named markers in the terrain mesh, then fills its squares
 * from a cache file or by casting vertical rays into the octree. Probing runs in three stages: the
 * ground of each cell, the nodes with their links, and the terrain's named boxes. The cache holds
 * the result of all three behind a 16-byte terrain signature. Both ways end by collecting
 * entrances and exits from the squares' flags, which the connectivity run started afterwards
 * depends on. The terrain's own section is then listed in each square and joined to the graph, and
 * connectivity is started again.
 */
#include "game/park/LevelGrid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/core/FileLoader.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/core/Tokenizer.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Shell.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "platform/Time.h"

namespace {

constexpr uint32_t kNamedBox = 50003;
constexpr uint32_t kNamedPoint = 50000;
constexpr uint32_t kIdentity = 50002;
// Cached flags already contain the outcome of the probing thresholds and of the box rules.
// Changing either, or the record layout, calls for a new number here, or existing files keep
// supplying the old results.
constexpr uint32_t kGridDataVersion = 3;
// Two flag words and eight floats of 4 bytes each: 2 * 4 + 8 * 4 = 40. It must agree with what
// WriteGridData writes for a square.
constexpr size_t kSquareRecordBytes = 40;
constexpr uint32_t kLava = 17;
constexpr uint32_t kProgressMs = 5000;

// What a vertical probe found: the height of the nearest terrain below the top of the world
// (0 for none) and the surface material there, when the terrain says.
struct Probe {
    bool hit = false;
    float height = 0.0f;
    int32_t material = -1;
};

// Running total over all grids, read through GridProbeRayCount. Probes without an octree root are
// not counted.
uint64_t g_probeRays = 0;

// The ray runs from the top of the root box to its bottom, so what lies under a bridge or roof is
// not seen. A miss and ground at height 0 give the same height; callers that care must look at
// hit.
Probe ProbeAt(COctree* octree, float x, float y) {
    Probe p;
    if (!octree || !octree->root) return p;
    ++g_probeRays;
    const CBoundingBox& world = octree->root->box;
    RayInfo ray(CVector3(x, y, world.maximum.z), CVector3(x, y, world.minimum.z));
    CBoundedObject* hit = nullptr;
    if (!octree->CastRay(ray, &hit, CollisionFlags::Terrain | CollisionFlags::Collidable, true, 0) || !hit) return p;
    p.hit = true;
    p.height = ray.result.point.z;
    // Only static primitives carry a surface material. Any other hit still gives a height but
    // leaves the material at -1.
    if (auto* primitive = dynamic_cast<CStaticCollisionPrimative*>(hit))
        if (primitive->record.kind == ContactKind::StaticPrimitive && primitive->record.material)
            p.material = int32_t(primitive->record.material->index);
    return p;
}

// Progress lines at most every five seconds of real time.
class Progress {
public:
    // The clock starts at construction, so work that finishes within five seconds prints nothing.
    explicit Progress(const char* format) : text(format), last(platform::GetTimeMs()) {}
    void At(int32_t index, int32_t count) {
        const uint32_t now = platform::GetTimeMs();
        // Subtracting unsigned and comparing signed survives the wrap of the millisecond counter:
        // from 0xFFFFFF00 to 0x00001300 gives 5120, which is due.
        if (int32_t(now - last) < int32_t(kProgressMs)) return;
        last = now;
        DebugPrintf(text, int(index), int(count));
    }

private:
    const char* text;
    uint32_t last;
};

// The pointer leads into the terrain's own data and is good only as long as that mesh is. Null
// when the terrain has no identity point or fewer than 16 bytes in it.
const uint8_t* IdentityOf(const ShadedMesh* terrain) {
    const int at = terrain ? terrain->FindAttachPoint(kIdentity) : -1;
    if (at < 0 || terrain->attachPoints[size_t(at)].data.size() < 16) return nullptr;
    return terrain->attachPoints[size_t(at)].data.data();
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// The data is six floats, minimum then maximum relative to the marker, followed by the name. A
// marker at (10, 20, 0) with minimum (-5, -5, 0) gives a box starting at (5, 15, 0); the marker's
// rotation plays no part. Exactly 24 bytes give an empty name, fewer give false with both outputs
// untouched.
bool ReadMarkerBox(const MeshAttachPoint& marker, CBoundingBox& box, std::string& name) {
    if (marker.data.size() < 24) return false;
    float f[6];
    std::memcpy(f, marker.data.data(), sizeof f);
    const CVector3 at = marker.xform.translation;
    box = CBoundingBox(CVector3(f[0], f[1], f[2]) + at, CVector3(f[3], f[4], f[5]) + at);
    const char* text = reinterpret_cast<const char*>(marker.data.data() + 24);
    name.assign(text, strnlen(text, marker.data.size() - 24));
    return true;
}

// Names are compared without regard to case here, whereas CreateGridForTerrain wants its box name
// exactly. The boxes come back in attach point order.
std::vector<CBoundingBox> CollectMarkerBoxes(const ShadedMesh* terrain, const char* wanted) {
    std::vector<CBoundingBox> out;
    if (!terrain) return out;
    for (const MeshAttachPoint& p : terrain->attachPoints) {
        CBoundingBox box;
        std::string name;
        if (p.id == kNamedBox && ReadMarkerBox(p, box, name) && StrEqualNoCase(name.c_str(), wanted)) out.push_back(box);
    }
    return out;
}

// Tries a grid box first, then a grid origin point, then falls back to 100 by 100 cells at the
// world's origin. The first match in attach point order wins. The caller owns the grid.
CGrid* CreateGridForTerrain(const ShadedMesh* terrain) {
    if (terrain) {
        for (const MeshAttachPoint& p : terrain->attachPoints) {
            CBoundingBox box;
            std::string name;
            if (p.id != kNamedBox || !ReadMarkerBox(p, box, name) || name != "box_string,grid") continue;
            // Clamped while still a float, because converting one that does not fit an int32_t is
            // undefined. The fraction is dropped: a box 63.9 wide gives 63 columns.
            const int32_t w = int32_t(std::clamp(box.maximum.x - box.minimum.x, 0.0f, 4096.0f));
            const int32_t h = int32_t(std::clamp(box.maximum.y - box.minimum.y, 0.0f, 4096.0f));
            return new CGrid(w, h, box.minimum, 1.0f, 1.0f);
        }
        for (const MeshAttachPoint& p : terrain->attachPoints) {
            if (p.id != kNamedPoint || p.data.empty()) continue;
            const std::string text(reinterpret_cast<const char*>(p.data.data()),
                                   strnlen(reinterpret_cast<const char*>(p.data.data()), p.data.size()));
            // Of the eleven tokens only three are used: index 2 for the name, 6 for the width and
            // 10 for the height. Text that atoi cannot read counts as 0.
            CTokenizer tokens(text.c_str(), ",=", "//", 256);
            std::string t[11];
            for (std::string& token : t) token = tokens.NextToken();
            if (t[2] != "gridorigin") continue;
            const int32_t w = std::clamp(std::atoi(t[6].c_str()), 0, 4096);
            const int32_t h = std::clamp(std::atoi(t[10].c_str()), 0, 4096);
            return new CGrid(w, h, p.xform.translation, 1.0f, 1.0f);
        }
    }
    DebugPrintf("Fatal Error: No GRID ORIGIN found in mesh.\n");
    return new CGrid(100, 100, CVector3(0, 0, 0), 1.0f, 1.0f);
}

void BuildLevelGrid() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    const ShadedMesh* terrain =
        park->terrainMeshes.empty() || !park->terrainMeshes.back() ? nullptr : park->terrainMeshes.back()->mesh;
    CGrid* grid = CreateGridForTerrain(terrain);
    // The squares live inside the grid, so pointers to squares of the old one end here.
    delete park->grid;
    park->grid = grid;

    const std::string path = park->terrainFolder + "grid_data.bin";
    uint8_t signature[16] = {};
    if (const uint8_t* id = IdentityOf(terrain)) std::memcpy(signature, id, 16);
    // Without a level folder and its terrain there is nothing the cache could belong to.
    const bool keepsCache = terrain && !park->terrainFolder.empty();
    bool cached = false;
    if (keepsCache && platform::FileExists(path)) {
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> bytes = CFileLoader(path, CFileLoader::kWholeFile).Load(&size);
        if (bytes && size >= 16) {
            // A cache made for another terrain is rebuilt, not trusted.
            const bool stale = std::memcmp(bytes.get(), signature, 16) != 0;
            if (stale) DebugPrintf("Warning: grid_data.bin is older than terrain mesh.\n");
            // The reader starts behind the signature, since ReadGridData expects the version as
            // its first word.
            platform::ByteReader in(bytes.get() + 16, size - 16);
            if (!stale && grid->ReadGridData(in) && in.Remaining() == 0 && !Shell().LevelTourActive) {
                DebugPrintf("Grid initialized from grid_data.bin with %d entrances.\n", int(grid->entrances.size()));
                cached = true;
            }
        }
    }
    if (!cached) {
        DebugPrintf("No valid grid_data file found -- re-calculating...\n");
        grid->Build(terrain, &park->octree);
        // WriteGridData appends, so the file becomes signature, then grid record, the layout read
        // above.
        std::vector<uint8_t> file(signature, signature + 16);
        grid->WriteGridData(file);
        if (keepsCache) platform::WriteWholeFile(path, file);
    }
    DebugPrintf("Grid Initialized: %d by %d\n", int(grid->width), int(grid->height));
    // Needed after loading as well as after probing, because the cache does not store
    // connectivity.
    grid->ComputeStrongConnectivity();
}

namespace {

// AddObject comes first, as the id listed in the squares is read from the section after it. With
// the terrain in each square's list, one more section is what makes HasSeveralSections true.
// Connectivity comes last because the skate nodes and their links are part of the graph it walks.
CSkatableSection* ListTerrainSection(CSkatableSection* section, CSkatePark* park) {
    park->AddObject(section, kNoObjectId);
    if (park->grid)
        for (CGridSquare& s : park->grid->squares) s.AddSectionId(int32_t(section->CGameObject::id));
    section->ParseSkateNodes();
    section->LinkToNeighbours();
    if (park->grid) park->grid->ComputeStrongConnectivity();
    return section;
}

}  // namespace

// Builds the section from the terrain file in the level's folder, placed like the last terrain
// mesh. If the file cannot be registered, the park gets no terrain section and the squares' lists
// stay as they are.
void CreateTerrainSection() {
    CSkatePark* park = GetSkatePark();
    if (!park || park->terrainMeshes.empty() || !park->terrainMeshes.back() || !park->resources) return;
    std::string path = park->terrainFolder + "terrain.mesh";
    const int32_t index = park->resources->Register(path);
    if (index < 0) {
        DebugPrintf("No terrain section: \"%s\" cannot be registered.\n", path.c_str());
        return;
    }
    auto* section = new CSkatableSection;
    section->CreateBody(park->terrainMeshes.back()->GetWorldTransform(), index, true);
    ListTerrainSection(section, park);
}

// The same for a mesh already in memory and a given placement. Returns null without a park or a
// mesh.
CSkatableSection* CreateTerrainSectionFromMesh(ShadedMesh* terrain, const CXForm& placement) {
    CSkatePark* park = GetSkatePark();
    if (!park || !terrain) return nullptr;
    auto* section = new CSkatableSection;
    section->CreateBodyFromMesh(placement, terrain, true);
    return ListTerrainSection(section, park);
}

// --- probing ---

uint64_t GridProbeRayCount() { return g_probeRays; }

// The order counts: the box stage measures distances between node positions, which BuildNodes
// sets.
void CGrid::Build(const ShadedMesh* terrain, COctree* octree) {
    BuildSquares(octree);
    BuildNodes(octree);
    ApplyBoxAnnotations(terrain);
}

// Takes 25 probes per cell, five by five, at one to five sixths of its width, so none falls on the
// border shared with a neighbour. Indices run from 1 to 5; row and column 0 of h stay unused.
void CGrid::BuildSquares(COctree* octree) {
    Progress progress("Processed %d of %d gridsquares.\n");
    for (CGridSquare& s : squares) {
        progress.At(s.nodeId, squareCount);
        const float step = cellSizeX / 6.0f;
        std::pair<float, float> corner;
        GetCellCorner(corner, s.column, s.row);
        float h[6][6] = {};
        for (int i = 1; i <= 5; ++i)
            for (int j = 1; j <= 5; ++j) {
                const Probe p = ProbeAt(octree, corner.first + float(i) * step, corner.second + float(j) * step);
                h[i][j] = p.height;
                // Only the middle sample decides about water and lava. A cell with a wet edge and
                // a dry middle can still be built on.
                if (i == 3 && j == 3 && (p.material == int32_t(SurfaceMaterialIndex::Water) || p.material == int32_t(kLava)))
                    s.buildFlags |= GridBuildFlags::NoBuild;
            }
        std::pair<float, float> centre;
        GetCellCentre(centre, s.column, s.row);
        s.centreGround = CVector3(centre.first, centre.second, h[3][3]);
        // Slopes come from three corner samples, 4 steps apart. With 1 m cells that is 0.667 m, so
        // A = 0 and B = 0.2 give a slopeX of 0.3.
        const float A = h[1][1], B = h[5][1], C = h[1][5], L = 4.0f * step;
        s.slopeX = (B - A) / L;
        s.slopeY = (C - A) / L;
        bool planar = true;
        // Each sample is compared with the plane through those three corners. With slopeX 0.3,
        // slopeY 0 and A = 0, the plane is 0.1 high at i = 3; a sample of 0.25 there is 0.15 off
        // and ends the test.
        for (int i = 1; i <= 5 && planar; ++i)
            for (int j = 1; j <= 5 && planar; ++j)
                planar = std::fabs(h[i][j] - (A + float(i - 1) * s.slopeX * step + float(j - 1) * s.slopeY * step)) <= 0.1f;
        if (planar) s.buildFlags |= GridBuildFlags::Planar;
        // Looks at the corner slopes alone, so a level cell with a bump in its middle is Flat
        // without being Planar.
        if (std::fabs(s.slopeX) < 0.01f && std::fabs(s.slopeY) < 0.01f) s.buildFlags |= GridBuildFlags::Flat;
    }
}

// Three passes that cannot be merged: links compare a node with its neighbours' heights, so all
// heights come first, and the last pass copies links that must already be complete.
void CGrid::BuildNodes(COctree* octree) {
    // Node heights: the corner, raised to a ledge that starts just beside it.
    for (CGridSquare& s : squares) {
        std::pair<float, float> corner;
        GetCellCorner(corner, s.column, s.row);
        const Probe base = ProbeAt(octree, corner.first, corner.second);
        if (base.material == int32_t(SurfaceMaterialIndex::Water)) s.moveFlags |= GridMoveFlags::Unusable;
        float height = base.height;
        bool raised = false;
        for (int d = 0; d < 8; ++d) {
            const Probe p = ProbeAt(octree, corner.first + 0.01f * GridDirectionTable[d][0],
                                    corner.second + 0.01f * GridDirectionTable[d][1]);
            // Over the 0.01 offset a rise must exceed 0.02 to count as a ledge; smaller ones are
            // taken for slope. Of several ledges around the corner the highest wins.
            if ((p.height - base.height) * 100.0f > 2.0f && (!raised || p.height > height)) {
                height = p.height;
                raised = true;
            }
        }
        s.position = CVector3(corner.first, corner.second, height);
    }

    // Walk and step links toward d = 0..3.
    Progress progress("Processed %d of %d gridnodes.\n");
    for (CGridSquare& s : squares) {
        progress.At(s.nodeId, squareCount);
        // Four directions are enough, as the other four are the same links seen from their far
        // ends.
        for (int d = 0; d < 4; ++d) {
            const int32_t dx = int32_t(GridDirectionTable[d][0]), dy = int32_t(GridDirectionTable[d][1]);
            const CGridSquare* n = GetSquare(s.column + dx, s.row + dy);
            if (!n) continue;
            const float ex = n->position.x - s.position.x, ey = n->position.y - s.position.y;
            // Unit vector across the link, used to shift probes sideways. For d = 0 the link runs
            // along x and this is (0, 1).
            float px = -ey, py = ex;
            const float length = std::sqrt(px * px + py * py);
            if (length != 0.0f) px /= length, py /= length;
            // Twelve samples split the link into 13 parts, the nodes being its ends. With 1 m
            // cells the limit of 3 allows a height change of about 0.23 between samples.
            const float step = cellSizeX / 13.0f;
            bool passable = true;
            float deviation = 0.0f;
            const float offsets[3] = {0.0f, 0.1f, -0.1f};
            for (int line = 0; line < 3; ++line) {
                float previous = s.position.z;
                for (int i = 1; i <= 12; ++i) {
                    const Probe p = ProbeAt(octree, s.position.x + float(dx * i) * step + offsets[line] * px,
                                            s.position.y + float(dy * i) * step + offsets[line] * py);
                    // A hole rules out walking but leaves deviation alone, so a step link across
                    // it remains possible.
                    if (!p.hit) {
                        passable = false;
                        continue;
                    }
                    deviation = std::max(deviation, std::fabs(p.height - s.position.z));
                    // The first sample of a side line would be compared with the node, which lies
                    // on the centre line, so a sideways slope would count as a climb. That one
                    // comparison is left out.
                    if (!(i == 1 && line > 0) && std::fabs(p.height - previous) / step > 3.0f) passable = false;
                    previous = p.height;
                }
                // Only the centre line ends at the neighbour's node, so only it is checked against
                // that height.
                if (line == 0) {
                    deviation = std::max(deviation, std::fabs(n->position.z - s.position.z));
                    if (std::fabs(n->position.z - previous) / step > 3.0f) passable = false;
                }
            }
            // Two probes at the middle of the link, 0.04 apart across it, find an edge running
            // along the link. A difference of 0.15 gives 3.75, above the limit of 3, and rules out
            // both kinds of link.
            const float mx = s.position.x + ex * 0.5f, my = s.position.y + ey * 0.5f;
            const float a = ProbeAt(octree, mx + 0.02f * px, my + 0.02f * py).height;
            const float b = ProbeAt(octree, mx - 0.02f * px, my - 0.02f * py).height;
            const bool wall = std::fabs(a - b) * 25.0f > 3.0f;
            // Walking is preferred; a step link is the fallback for the axis directions only. A
            // 0.5 kerb between two samples is a slope of 6.5, too steep to walk, but its deviation
            // is below 1.1, so d = 2 gets StepBase << 1.
            if (!wall && passable)
                s.moveFlags |= GridMoveFlags::WalkBase << d;
            else if ((d == 0 || d == 2) && !wall && deviation < 1.1f)
                s.moveFlags |= GridMoveFlags::StepBase << (d / 2);
        }
    }

    // Every link both ways or neither.
    for (CGridSquare& s : squares)
        for (int d = 4; d < 8; ++d) {
            const CGridSquare* n = GetSquare(s.column + int32_t(GridDirectionTable[d][0]),
                                             s.row + int32_t(GridDirectionTable[d][1]));
            if (!n) continue;
            // Direction d - 4 of the neighbour points back at this square. For d = 6 its walk bit
            // 0x8 becomes 0x80 here, and its step bit 0x2000 becomes 0x8000.
            if (n->moveFlags & (GridMoveFlags::WalkBase << (d - 4))) s.moveFlags |= GridMoveFlags::WalkBase << d;
            if ((d == 4 || d == 6) && (n->moveFlags & (GridMoveFlags::StepBase << ((d - 4) / 2))))
                s.moveFlags |= GridMoveFlags::StepBase << (d / 2);
        }
}

// Turns the terrain's named boxes into square flags, then closes the surroundings of entrances and
// exits to building. Boxes with names outside the table are skipped. Entrances and exits have two
// accepted spellings each.
void CGrid::ApplyBoxAnnotations(const ShadedMesh* terrain) {
    struct Rule {
        const char* name;
        uint32_t build, move;
    };
    static const Rule kRules[] = {
        {"box_string,no_use", GridBuildFlags::NoBuild, GridMoveFlags::Unusable},
        {"box_string,no_skate", GridBuildFlags::NoBuild, 0},
        {"box_string,no_build", GridBuildFlags::NoBuild, 0},
        {"box_string,entrance", GridBuildFlags::NoBuild, GridMoveFlags::Entrance},
        {"box_string,type=entrance", GridBuildFlags::NoBuild, GridMoveFlags::Entrance},
        {"box_string,exit", GridBuildFlags::NoBuild, GridMoveFlags::Exit},
        {"box_string,type=exit", GridBuildFlags::NoBuild, GridMoveFlags::Exit},
        {"box_string,grass", 0, GridMoveFlags::Grass},
    };
    if (terrain)
        for (const MeshAttachPoint& p : terrain->attachPoints) {
            CBoundingBox box;
            std::string name;
            if (p.id != kNamedBox || !ReadMarkerBox(p, box, name)) continue;
            const Rule* rule = nullptr;
            for (const Rule& r : kRules)
                if (StrEqualNoCase(name.c_str(), r.name)) {
                    rule = &r;
                    break;
                }
            if (!rule) continue;
            if (rule->move == GridMoveFlags::Entrance) DebugPrintf("Entrance Box Found\n");
            for (CGridSquare& s : squares) {
                std::pair<float, float> c;
                GetSquareCentre(c, s.nodeId);
                // A square belongs to a box when its centre does, seen from above: the box's
                // height is not considered.
                if (!IsBetween(c.first, box.minimum.x, box.maximum.x) || !IsBetween(c.second, box.minimum.y, box.maximum.y))
                    continue;
                // Flags are only added, so overlapping boxes combine and their order does not
                // matter.
                s.buildFlags |= rule->build;
                s.moveFlags |= rule->move;
                if (rule->move == GridMoveFlags::Entrance) DebugPrintf("Entrance Square Found\n");
                if (rule->move == GridMoveFlags::Exit) DebugPrintf("Exit Square Found\n");
            }
        }
    // Has to follow the box loop, which sets the flags these lists are made from, and precede the
    // gate distances below.
    CollectEntrancesAndExits();
    DebugPrintf("%d entrances\n", int(entrances.size()));
    // Nothing is built where skaters come and go.
    std::vector<const CGridSquare*> gates(entrances.begin(), entrances.end());
    gates.insert(gates.end(), exits.begin(), exits.end());
    // The distance is the grid's own measure: two cells across and two along at equal height is 2
    // + 0.25 * 2 = 2.5, within reach, while three and one is 3.25, outside. Height differences
    // count too.
    for (CGridSquare& s : squares)
        for (const CGridSquare* g : gates)
            if (ApproximateDistance(s.position, g->position) <= 3.0f) {
                s.buildFlags |= GridBuildFlags::NoBuild;
                break;
            }
}

// --- the cache ---

void CGrid::WriteGridData(std::vector<uint8_t>& out) const {
    platform::ByteWriter w;
    w.U32(kGridDataVersion);
    w.U32(uint32_t(width));
    w.U32(uint32_t(height));
    // Squares go out in array order without an index, and ReadGridData relies on the same order of
    // squares and fields.
    for (const CGridSquare& s : squares) {
        w.U32(s.moveFlags);
        w.U32(s.buildFlags);
        w.F32(s.slopeX);
        w.F32(s.slopeY);
        for (const CVector3& v : {s.centreGround, s.position}) w.F32(v.x), w.F32(v.y), w.F32(v.z);
    }
    const std::vector<uint8_t> bytes = w.Take();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Everything is read and checked in a separate list before the first square is touched, which is
// what leaves the squares alone on failure.
bool CGrid::ReadGridData(platform::ByteReader& in) {
    // Only the version this build writes is read; another one is rebuilt rather than trusted.
    if (in.U32() != kGridDataVersion || !in.Ok()) return false;
    if (in.U32() != uint32_t(width) || in.U32() != uint32_t(height) || !in.Ok()) return false;
    // Checked before the list is allocated, so a short file costs no memory. The largest grid made
    // here, 4096 by 4096, needs 671,088,640 bytes.
    if (!in.Has(size_t(squareCount) * kSquareRecordBytes)) return false;
    struct Record {
        uint32_t move, build;
        float slope[2], centre[3], node[3];
    };
    std::vector<Record> records(static_cast<size_t>(squareCount));
    for (Record& r : records) {
        r.move = in.U32();
        r.build = in.U32();
        for (float& f : r.slope) f = in.F32();
        for (float& f : r.centre) f = in.F32();
        for (float& f : r.node) f = in.F32();
        // Infinities are refused as well as NaN, so one bad float rejects the whole record.
        for (float f : {r.slope[0], r.slope[1], r.centre[0], r.centre[1], r.centre[2], r.node[0], r.node[1], r.node[2]})
            if (!Finite(f)) return false;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        CGridSquare& s = squares[i];
        const Record& r = records[i];
        s.moveFlags = r.move;
        s.buildFlags = r.build;
        s.slopeX = r.slope[0];
        s.slopeY = r.slope[1];
        s.centreGround = CVector3(r.centre[0], r.centre[1], r.centre[2]);
        s.position = CVector3(r.node[0], r.node[1], r.node[2]);
    }
    // The lists hold pointers to squares and are not stored; they are made again from the flags
    // just read.
    CollectEntrancesAndExits();
    return true;
}
