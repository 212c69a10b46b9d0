#include "tools/datakit/Meshes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/scene/KeyframeController.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/Texture.h"
#include "platform/FileSystem.h"
#include "tools/datakit/ShadingTables.h"

namespace datakit {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Collects a mesh face by face, then makes it through the mesh's own procedural builder with the
// derived data the loader would otherwise compute. Corners take the four shared texture
// coordinates of a unit quad.
class MeshBuilder {
public:
    explicit MeshBuilder(const char* meshName) : name(meshName) {}

    uint16_t Vertex(const CVector3& p) {
        positions.push_back(p);
        return uint16_t(positions.size() - 1);
    }
    const CVector3& Position(uint16_t v) const { return positions[v]; }
    uint16_t VertexCount() const { return uint16_t(positions.size()); }
    void SetPositions(const std::vector<CVector3>& p) { positions = p; }

    // A quad a b c d (counter-clockwise seen from outside) as two faces over the unit square.
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t slot, Rgb colour) {
        Face(a, b, c, {0, 1, 2}, slot, colour);
        Face(a, c, d, {0, 2, 3}, slot, colour);
    }

    // Given counter-clockwise seen from outside; stored the other way round, since mesh faces
    // run clockwise seen from their front.
    void Face(uint16_t a, uint16_t b, uint16_t c, std::vector<uint32_t> tex, uint32_t slot, Rgb colour) {
        const CVector3& pa = positions[a];
        CVector3 n = (positions[b] - pa).Cross(positions[c] - pa);
        if (n.LengthSquared() > 0.0f) n.Normalize();
        // Baked shade: a sun from above and behind the viewer, never darker than half.
        CVector3 sun(0.3f, -0.5f, 0.81f);
        sun.Normalize();
        const float shade = 0.55f + 0.45f * std::max(0.0f, n.Dot(sun));
        const CColor baked(uint8_t(colour.r * shade), uint8_t(colour.g * shade), uint8_t(colour.b * shade), 255);
        const uint16_t order[3] = {a, c, b};
        const uint32_t coords[3] = {tex[0], tex[2], tex[1]};
        MeshFace face;
        face.materialSlot = slot;
        for (int k = 0; k < 3; ++k) {
            indices.push_back(order[k]);
            face.corners[k].textureCoord = coords[k];
            face.corners[k].colour = baked;
        }
        faces.push_back(face);
    }

    // An axis-aligned box with its six sides.
    void Box(const CVector3& lo, const CVector3& hi, uint32_t slot, Rgb colour) {
        uint16_t v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = Vertex({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        Quad(v[0], v[2], v[3], v[1], slot, colour);  // bottom
        Quad(v[4], v[5], v[7], v[6], slot, colour);  // top
        Quad(v[0], v[1], v[5], v[4], slot, colour);  // front
        Quad(v[2], v[6], v[7], v[3], slot, colour);  // back
        Quad(v[0], v[4], v[6], v[2], slot, colour);  // left
        Quad(v[1], v[3], v[7], v[5], slot, colour);  // right
    }

    // An upright closed cylinder around (x, y) with the given number of sides.
    void Cylinder(float x, float y, float radius, float z0, float z1, int sides, uint32_t slot, Rgb colour) {
        std::vector<uint16_t> low, high;
        for (int i = 0; i < sides; ++i) {
            const float a = 6.2831853f * float(i) / float(sides);
            const float cx = x + radius * std::cos(a), cy = y + radius * std::sin(a);
            low.push_back(Vertex({cx, cy, z0}));
            high.push_back(Vertex({cx, cy, z1}));
        }
        for (int i = 0; i < sides; ++i) {
            const int j = (i + 1) % sides;
            Quad(low[size_t(i)], low[size_t(j)], high[size_t(j)], high[size_t(i)], slot, colour);
        }
        for (int i = 1; i + 1 < sides; ++i) {
            Face(high[0], high[size_t(i)], high[size_t(i + 1)], {0, 1, 2}, slot, colour);
            Face(low[0], low[size_t(i + 1)], low[size_t(i)], {0, 2, 1}, slot, colour);
        }
    }

    void NamedPoint(const char* pointName, const CVector3& at) {
        MeshAttachPoint p;
        p.id = AttachPointIds::Named;
        p.SetBlob(pointName, uint32_t(std::char_traits<char>::length(pointName) + 1));
        p.xform.translation = at;
        points.push_back(p);
    }

    // The mesh with its textures (which it then owns), bounds and derived data. An animated mesh
    // gives the positions of every frame, the first being those of its vertices.
    void Finish(const std::vector<CTexture*>& textures, const std::vector<std::vector<CVector3>>& frames = {}) {
        const uint32_t X = uint32_t(textures.size());
        Make(X, frames);
        for (uint32_t k = 0; k < X; ++k) mesh.textureObjects[k] = mesh.textures[k] = textures[k];
        Derive(frames.size() > 1 ? kAnimatedSmoothingAngle : kSmoothingAngle);
    }

    // A finer mesh's coarser level of detail, drawn from the given detail down: it uses the
    // parent's textures and hangs at a placement of the parent that carries the threshold.
    void FinishLevelOfDetail(ShadedMesh& parentMesh, float threshold) {
        Make(parentMesh.textureCount, {});
        mesh.parent = mesh.materialOwner = &parentMesh;
        MeshAttachPoint placement;
        placement.id = kLevelOfDetailPoint;
        placement.SetBlob(&threshold, sizeof threshold);
        parentMesh.childAttachPoints.push_back(parentMesh.AddAttachPoint(placement));
        parentMesh.children.push_back(owner.release());
        // The parent's texture coverage takes in its children.
        Derive(kSmoothingAngle);
    }

    // A level of detail belongs to its parent once finished.
    std::unique_ptr<ShadedMesh> owner = std::make_unique<ShadedMesh>();
    ShadedMesh& mesh = *owner;

private:
    // What the loader smooths one-frame and animated meshes with.
    static constexpr float kSmoothingAngle = 1.0471976f;
    static constexpr float kAnimatedSmoothingAngle = 3.1415927f;
    static constexpr uint32_t kLevelOfDetailPoint = 1;

    void Make(uint32_t textureCount, const std::vector<std::vector<CVector3>>& frames) {
        const uint32_t N = std::max<uint32_t>(1, uint32_t(frames.size()));
        mesh.CreateProcedural(name, uint32_t(positions.size()), uint32_t(faces.size()), textureCount, textureCount,
                              4, N);
        mesh.vertices = positions;
        if (N > 1) {
            mesh.framePositions.clear();
            for (const std::vector<CVector3>& frame : frames)
                mesh.framePositions.insert(mesh.framePositions.end(), frame.begin(), frame.end());
        }
        mesh.faceIndices = indices;
        mesh.faces = faces;
        mesh.textureCoords = {0, 0, 1, 0, 1, 1, 0, 1};
        for (const MeshAttachPoint& p : points) mesh.AddAttachPoint(p);
    }

    void Derive(float smoothingAngle) {
        mesh.ComputeFaceNormals();
        mesh.SetFrame(0);
        mesh.ComputeLightNormals(smoothingAngle);
        mesh.ComputeVertexNormals();
        mesh.ComputeTextureCoverage();
        mesh.UpdateBounds();
    }
    const char* name;
    std::vector<CVector3> positions;
    std::vector<uint16_t> indices;
    std::vector<MeshFace> faces;
    std::vector<MeshAttachPoint> points;
};

// Meshes ship with their vertex-buffer sections, so the game has nothing to build and write back.
bool SaveMesh(ShadedMesh& mesh, const std::string& path) {
    mesh.BuildVertexBufferSections(mesh.GetFaceCount(), true, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12);
    return mesh.Save(path.c_str(), nullptr);
}

// A square texture of 32 x 32 from a per-pixel colour function.
template <typename ColourOf>
CTexture* MakeTexture(const char* name, ColourOf colourOf) {
    constexpr uint32_t kSide = 32;
    std::vector<uint8_t> argb(kSide * kSide * 4);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const Rgb c = colourOf(x, y);
            uint8_t* q = &argb[(y * kSide + x) * 4];
            q[0] = c.b, q[1] = c.g, q[2] = c.r, q[3] = 255;
        }
    auto* t = new CTexture;
    NoteTextureColours(argb.data(), kSide, kSide);
    t->CreateFromPixels(argb.data(), 4, kSide, kSide, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x10, name, true);
    return t;
}

// Plywood: planks along x with darker seams and a gentle grain.
CTexture* Plywood() {
    return MakeTexture("plywood", [](uint32_t x, uint32_t y) {
        const int grain = int((x * 7 + (y % 8) * 13) % 11) - 5;
        const bool seam = y % 8 == 0;
        return seam ? Rgb{118, 84, 50} : Rgb{uint8_t(196 + grain), uint8_t(156 + grain), uint8_t(104 + grain)};
    });
}

// Brushed steel: light grey with fine streaks.
CTexture* Steel() {
    return MakeTexture("steel", [](uint32_t x, uint32_t y) {
        const uint8_t v = uint8_t(168 + ((x * 31 + y * 3) % 9) * 4);
        return Rgb{v, uint8_t(v + 4), uint8_t(v + 10)};
    });
}

bool WriteRamp(const std::string& folder) {
    // A quarter-pipe-like wedge 4 long (x), 2.4 wide (y), rising to 1.2 at the back.
    MeshBuilder b("ramp");
    const float L = 4.0f, W = 2.4f, H = 1.2f;
    const uint16_t f0 = b.Vertex({0, 0, 0}), f1 = b.Vertex({0, W, 0});
    const uint16_t b0 = b.Vertex({L, 0, 0}), b1 = b.Vertex({L, W, 0});
    const uint16_t t0 = b.Vertex({L, 0, H}), t1 = b.Vertex({L, W, H});
    b.Quad(f0, t0, t1, f1, 0, {255, 255, 255});  // deck
    b.Quad(b0, b1, t1, t0, 1, {120, 124, 132});  // back wall
    b.Quad(f0, f1, b1, b0, 1, {90, 90, 96});      // underside
    b.Face(f0, b0, t0, {0, 1, 2}, 1, {150, 150, 158});  // side at y = 0
    b.Face(f1, t1, b1, {0, 2, 1}, 1, {150, 150, 158});  // side at y = W
    b.NamedPoint("lip", {L, W * 0.5f, H});
    b.NamedPoint("toe", {0, W * 0.5f, 0});
    b.Finish({Plywood(), Steel()});
    return SaveMesh(b.mesh, folder + "/ramp.mesh");
}

bool WriteRail(const std::string& folder) {
    // A round-ish grind bar 6 long on two square posts, 0.45 above the ground.
    MeshBuilder b("rail");
    const float L = 6.0f, H = 0.45f, r = 0.04f;
    b.Box({0, -r, H - r}, {L, r, H + r}, 0, {230, 230, 236});
    for (float x : {0.6f, L - 0.6f}) b.Box({x - 0.05f, -0.05f, 0}, {x + 0.05f, 0.05f, H - r}, 0, {200, 80, 60});
    b.NamedPoint("grind_start", {0, 0, H + r});
    b.NamedPoint("grind_end", {L, 0, H + r});
    b.Finish({Steel()});
    return SaveMesh(b.mesh, folder + "/rail.mesh");
}

// A small skinned figure: a square column 1 tall on two bones, the hip at the foot and the chest
// halfway up. The lower ring follows the hip, the upper the chest, the middle ring both by half;
// the chest sways sideways and back over a second, and the "head" point rides on it.
bool WriteFigure(const std::string& folder) {
    MeshBuilder b("figure");
    const float a = 0.15f, chestHeight = 0.5f;
    const float heights[3] = {0.0f, chestHeight, 1.0f};
    uint16_t ring[3][4];
    for (int k = 0; k < 3; ++k) {
        const float z = heights[k];
        ring[k][0] = b.Vertex({-a, -a, z});
        ring[k][1] = b.Vertex({a, -a, z});
        ring[k][2] = b.Vertex({a, a, z});
        ring[k][3] = b.Vertex({-a, a, z});
    }
    const Rgb shirt{60, 110, 200}, trousers{70, 70, 80};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            b.Quad(ring[k][i], ring[k][(i + 1) % 4], ring[k + 1][(i + 1) % 4], ring[k + 1][i], 0,
                   k ? shirt : trousers);
    b.Quad(ring[0][0], ring[0][3], ring[0][2], ring[0][1], 0, trousers);  // soles
    b.Quad(ring[2][0], ring[2][1], ring[2][2], ring[2][3], 0, shirt);     // shoulders
    b.NamedPoint("head", {0, 0, 1});
    b.Finish({MakeTexture("jersey", [](uint32_t x, uint32_t y) {
        return (x / 4 + y / 4) % 2 ? Rgb{230, 230, 230} : Rgb{200, 200, 210};
    })});
    ShadedMesh& m = b.mesh;

    auto skeleton = std::make_unique<CSkeletonData>();
    skeleton->bones.resize(2);
    std::strcpy(skeleton->bones[0].name, "hip");
    std::strcpy(skeleton->bones[1].name, "chest");
    skeleton->bones[1].parent = 0;
    skeleton->bones[1].rest.translation = {0, 0, chestHeight};
    skeleton->paletteCuttingCount = 2;
    skeleton->vertexCount = uint32_t(m.vertices.size());
    skeleton->influenceOffsets = {0};
    // The bones are not turned at rest, so a vertex in a bone's frame is only moved by its origin.
    const CVector3 origins[2] = {{0, 0, 0}, {0, 0, chestHeight}};
    auto influence = [&](uint32_t v, uint16_t bone, float weight) {
        SkinInfluence k;
        k.bone = bone;
        k.position = m.vertices[v] - origins[bone];
        k.normal = NormalTable::Get(m.vertexNormalIndices[v]);
        k.weight = weight;
        skeleton->influences.push_back(k);
    };
    for (uint32_t v = 0; v < m.vertices.size(); ++v) {
        const int k = int(v / 4);
        if (k == 1) {
            influence(v, 0, 0.5f);
            influence(v, 1, 0.5f);
        } else {
            influence(v, k ? 1 : 0, 1.0f);
        }
        skeleton->influenceOffsets.push_back(uint16_t(skeleton->influences.size()));
    }
    m.skeleton = std::move(skeleton);
    m.boneBinding.back() = 1;  // the head point moves with the chest
    m.flags |= MeshFlags::BoneBinding;

    m.animation = std::make_unique<MeshAnimationData>();
    m.animation->controllers.resize(1);
    CKeyframeController& sway = m.animation->controllers[0];
    std::strcpy(sway.name, "chest");
    sway.frameTime = 1.0f / 30.0f;
    const CVector3 offsets[3] = {{0, 0, 0}, {0.2f, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        PositionKey key;
        key.time = 0.5f * float(i);
        key.value = offsets[i];
        sway.positionKeys.push_back(key);
    }
    sway.UpdateInverseIntervals();
    return SaveMesh(m, folder + "/figure.mesh");
}

// Painted metal and warm lamp glass for the street furniture.
CTexture* PaintedMetal() {
    return MakeTexture("paint", [](uint32_t x, uint32_t y) {
        const int fleck = int((x * 13 + y * 7) % 5) - 2;
        return Rgb{uint8_t(38 + fleck), uint8_t(84 + fleck), uint8_t(58 + fleck)};
    });
}

CTexture* LampGlass() {
    return MakeTexture("lampglass", [](uint32_t x, uint32_t y) {
        const int dx = int(x) - 16, dy = int(y) - 16;
        const int glow = std::max(0, 60 - (dx * dx + dy * dy) / 5);
        return Rgb{255, uint8_t(std::min(255, 196 + glow)), uint8_t(std::min(255, 120 + glow * 2))};
    });
}

// A park lamp: a round post 3.5 tall with a lantern on top. The two coarser levels of detail
// have fewer sides and take over when the lamp is small on the screen.
void LampShape(MeshBuilder& b, int sides) {
    const float H = 3.5f;
    b.Cylinder(0, 0, 0.14f, 0.0f, 0.25f, sides, 0, {60, 66, 62});  // foot
    b.Cylinder(0, 0, 0.06f, 0.25f, H, sides, 0, {255, 255, 255});  // post
    b.Box({-0.22f, -0.22f, H}, {0.22f, 0.22f, H + 0.45f}, 1, {255, 240, 200});  // lantern
    b.Box({-0.28f, -0.28f, H + 0.45f}, {0.28f, 0.28f, H + 0.52f}, 0, {200, 200, 200});  // cap
}

bool WriteLamp(const std::string& folder) {
    MeshBuilder b("lamp");
    LampShape(b, 16);
    b.NamedPoint("light", {0, 0, 3.75f});
    b.Finish({PaintedMetal(), LampGlass()});
    const float thresholds[2] = {2.0f, 0.5f};
    const int sides[2] = {8, 4};
    const char* names[2] = {"lamp_LOD1", "lamp_LOD2"};
    for (int k = 0; k < 2; ++k) {
        MeshBuilder lod(names[k]);
        LampShape(lod, sides[k]);
        lod.FinishLevelOfDetail(b.mesh, thresholds[k]);
    }
    return SaveMesh(b.mesh, folder + "/lamp.mesh");
}

// A pennant on a pole that waves in eight frames: a cloth of 6 x 3 vertices whose columns swing
// further out the farther they are from the pole.
bool WriteBanner(const std::string& folder) {
    constexpr int kColumns = 6, kRows = 3, kFrames = 8;
    const float poleHeight = 3.0f, clothTop = 2.9f, clothHeight = 0.8f, clothLength = 1.5f;
    MeshBuilder b("banner");
    b.Cylinder(0, 0, 0.035f, 0.0f, poleHeight, 6, 0, {220, 220, 226});
    const uint16_t poleVertices = b.VertexCount();
    uint16_t cloth[kRows][kColumns];
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            cloth[r][c] = b.Vertex({clothLength * float(c) / float(kColumns - 1), 0.0f,
                                    clothTop - clothHeight * float(r) / float(kRows - 1)});
    const Rgb red{214, 52, 44}, gold{236, 188, 64};
    for (int r = 0; r + 1 < kRows; ++r)
        for (int c = 0; c + 1 < kColumns; ++c) {
            const Rgb colour = (r + c) % 2 ? gold : red;
            // Both sides of the cloth are seen.
            b.Quad(cloth[r + 1][c], cloth[r + 1][c + 1], cloth[r][c + 1], cloth[r][c], 1, colour);
            b.Quad(cloth[r][c], cloth[r][c + 1], cloth[r + 1][c + 1], cloth[r + 1][c], 1, colour);
        }
    b.NamedPoint("tip", {0, 0, poleHeight});

    std::vector<std::vector<CVector3>> frames(kFrames);
    for (int f = 0; f < kFrames; ++f) {
        std::vector<CVector3>& p = frames[size_t(f)];
        for (uint16_t v = 0; v < poleVertices; ++v) p.push_back(b.Position(v));
        const float phase = 6.2831853f * float(f) / float(kFrames);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                CVector3 q = b.Position(cloth[r][c]);
                const float reach = float(c) / float(kColumns - 1);
                q.y = 0.22f * reach * std::sin(phase + 1.3f * float(c));
                q.x *= 1.0f - 0.04f * reach * (1.0f + std::cos(phase));
                p.push_back(q);
            }
    }
    b.SetPositions(frames[0]);
    b.Finish({Steel(), MakeTexture("pennant", [](uint32_t x, uint32_t y) {
                  const int weave = int((x + y) % 4 == 0) * 18;
                  return Rgb{uint8_t(255 - weave), uint8_t(255 - weave), uint8_t(255 - weave)};
              })},
             frames);
    return SaveMesh(b.mesh, folder + "/banner.mesh");
}

}  // namespace

bool WriteSampleMeshes(const std::string& dataFolder) {
    bool ok = true;
    for (const char* sub :
         {"/objects", "/objects/ramp", "/objects/rail", "/objects/figure", "/objects/lamp", "/objects/banner"})
        ok &= platform::CreateDirectory(dataFolder + sub);
    ok &= WriteRamp(dataFolder + "/objects/ramp");
    ok &= WriteRail(dataFolder + "/objects/rail");
    ok &= WriteFigure(dataFolder + "/objects/figure");
    ok &= WriteLamp(dataFolder + "/objects/lamp");
    ok &= WriteBanner(dataFolder + "/objects/banner");
    return ok;
}

}  // namespace datakit
