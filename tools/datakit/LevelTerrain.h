// The pieces a level folder is made of: a terrain builder that collects ground, structures,
// markers, cameras and lights into one mesh, and the textures it paints them with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/ShadedMesh.h"

class CTexture;

namespace datakit {

struct Rgb8 {
    uint8_t r, g, b;
};

// A deterministic hash of a lattice point, 0..1.
float Hash01(int32_t x, int32_t y, uint32_t seed);
// Smooth value noise over a lattice of the given spacing, 0..1.
float SmoothNoise(float x, float y, float spacing, uint32_t seed);

// A square texture of side texels from a per-texel colour; surface is the ground material the
// physics reads from the texture (the engine's surface index, e.g. 7 grass, 16 water).
CTexture* PaintTexture(const char* name, uint32_t side, uint32_t surface,
                       const std::function<Rgb8(uint32_t x, uint32_t y)>& colourOf);

// The ids of the placements a level mesh carries.
namespace LevelPoint {
constexpr uint32_t Camera = 107;
constexpr uint32_t NamedBox = 50003;
constexpr uint32_t Light = 10000;
constexpr uint32_t AnimationSet = 63;
constexpr uint32_t StructureNoFade = 1018;
}  // namespace LevelPoint

// Collects the faces of a level mesh. Faces are given counter-clockwise seen from their front;
// texture coordinates come from the corner positions, projected along the face's main axis and
// repeated every `repeat` metres of the slot's texture.
class LevelMesh {
public:
    explicit LevelMesh(std::string meshName) : name(std::move(meshName)) {}

    // A texture slot; the mesh owns the texture once finished.
    uint32_t AddTexture(CTexture* texture, float repeat);

    uint16_t Vertex(const CVector3& p);
    void Triangle(uint16_t a, uint16_t b, uint16_t c, uint32_t slot, Rgb8 tint);
    void Quad(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d, uint32_t slot, Rgb8 tint);
    // A quad seen from inside (its corners clockwise from the viewer), with its own texture
    // coordinates: corner 0 at (u0, v0), 1 at (u1, v0), 2 at (u1, v1), 3 at (u0, v1); not shaded.
    void InwardQuad(const std::array<CVector3, 4>& p, float u0, float u1, float v0, float v1, uint32_t slot);
    // Height-field ground on the lattice of the given rising x and y lines; cells whose slot
    // function answers kNoFace are left open (for a pool or a basin built apart).
    static constexpr uint32_t kNoFace = 0xFFFFFFFFu;
    void Ground(const std::vector<float>& xs, const std::vector<float>& ys,
                const std::function<float(float, float)>& height, const std::function<uint32_t(float, float)>& slotOf,
                const std::function<Rgb8(float, float, float)>& tintOf);
    // Closes the outside of the ground laid last: a face from each segment of its outer edge
    // straight down to `bottom`, turned outward. Seen from beyond the terrain, land that rises
    // toward its edge otherwise shows the void beneath it through the back of its rim.
    void CloseOuterEdge(float bottom, uint32_t slot, Rgb8 tint);
    // Curved ground of tilesX x tilesY square bicubic tiles of `size` metres from (x0, y0), the
    // control heights taken from `height` and evened out across the tiles' shared edges so that
    // the surface runs on smoothly from tile to tile. Its outer edges meet ordinary faces: they
    // keep at least 2^seamLevel segments a tile, so that the seam has the lattice's own corners.
    // The ordinary ground beneath it is left out by the caller. Each row of tiles is a section.
    void CurvedGround(float x0, float y0, int tilesX, int tilesY, float size,
                      const std::function<float(float, float)>& height, uint32_t slot, uint8_t seamLevel);
    // An axis-aligned block without its underside.
    void Block(const CVector3& lo, const CVector3& hi, uint32_t slot, Rgb8 tint);
    // An upright column around (x, y), closed on top.
    void Column(float x, float y, float radius, float z0, float z1, int sides, uint32_t slot, Rgb8 tint);
    // A flight of steps rising along +x (or +y) from `from`, each step `rise` high and `run` deep.
    void Steps(const CVector3& from, float width, int count, float rise, float run, bool alongY, uint32_t slot,
               Rgb8 tint);
    // A curved bank rising from the ground at `foot` away from the park, as a quarter of a circle
    // of the given radius: along +x facing -x when alongY is false, along +y otherwise.
    void Bank(const CVector3& foot, float length, float radius, int segments, bool alongY, bool reversed,
              uint32_t slot, Rgb8 tint);

    // Placements.
    void NamedBox(const char* boxName, const CVector3& lo, const CVector3& hi);
    void MeshKey(uint32_t seed);
    void Camera(uint32_t kind, const CVector3& eye, const CVector3& target, uint32_t secondWord);
    void Light(const CXForm& placement, const std::vector<uint8_t>& record);
    // Any other placement: its id, transform and data.
    void Placement(uint32_t id, const CXForm& placement, const std::vector<uint8_t>& data);

    // A fly-over for the level intro: a child node named "CameraPath" whose keys run through the
    // eye points in seconds, looking at the target, and the track that plays it.
    void CameraPath(const std::vector<CVector3>& eyes, const CVector3& target, float seconds);

    // A face of its own texture coordinates and corner colours, counter-clockwise seen from its
    // front.
    void Facet(const std::array<CVector3, 3>& p, const std::array<std::pair<float, float>, 3>& uv,
               const std::array<CColor, 3>& colours, uint32_t slot);
    // The ground the land ends in: the texture and tint of the shelf before the rim, in the middle
    // of the south edge (false before Ground, or when no face lies there). Read before Save.
    struct EdgeGround {
        std::vector<uint8_t> bgra;
        uint32_t side = 0;
        float repeat = 1.0f;
        Rgb8 tint{255, 255, 255};
    };
    bool GetEdgeGround(EdgeGround& out) const;

    // Builds the mesh with its derived data and writes it with its texture archive.
    bool Save(const std::string& path);

    uint32_t FaceCount() const { return uint32_t(faces.size()); }
    // The lowest corner of the vertices: the level loader moves it to (1000, 1000, 1000).
    CVector3 LowestCorner() const;

private:
    uint32_t TexCoord(float u, float v);
    void AddFace(const uint16_t (&order)[3], const uint32_t (&coordsOf)[3], uint32_t slot, const CColor& colour);
    // The slot of the texture tinted by the hue, made on first use.
    uint32_t TintedSlot(uint32_t slot, Rgb8 hue);

    std::string name;
    std::vector<CVector3> positions;
    std::vector<uint16_t> indices;
    std::vector<MeshFace> faces;
    std::vector<float> coords;
    std::map<std::pair<float, float>, uint32_t> coordIndex;
    std::vector<CTexture*> textures;
    std::vector<float> repeats;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> tintedSlots;  // (slot, hue) -> tinted slot
    uint32_t edgeSlot = kNoFace;
    std::vector<uint16_t> outerEdge;  // the last ground's rim corners, counter-clockwise from above
    Rgb8 edgeTint{255, 255, 255};
    std::vector<MeshAttachPoint> points;
    std::unique_ptr<MeshPatch> patch;
    std::vector<MeshPatchRecord> patchRecords;
    std::vector<CVector3> pathEyes;
    CVector3 pathTarget;
    float pathSeconds = 0.0f;
};

// The 120-byte light record of a placement: kind 1 ambient (box relative to the placement),
// 2 directional (shining along the placement's first axis), 3 point.
std::vector<uint8_t> LightRecord(uint32_t kind, uint32_t flags, const CVector3& colour, float outerRange,
                                 float innerRange, const CVector3& boxLo, const CVector3& boxHi, float outerLength,
                                 float innerLength);

}  // namespace datakit
