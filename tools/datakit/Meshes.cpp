#include "tools/datakit/Meshes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/FileSystem.h"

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

    void NamedPoint(const char* pointName, const CVector3& at) {
        MeshAttachPoint p;
        p.id = AttachPointIds::Named;
        p.SetBlob(pointName, uint32_t(std::char_traits<char>::length(pointName) + 1));
        p.xform.translation = at;
        points.push_back(p);
    }

    // The mesh with its textures (which it then owns), bounds and derived data.
    void Finish(const std::vector<CTexture*>& textures) {
        const uint32_t X = uint32_t(textures.size());
        mesh.CreateProcedural(name, uint32_t(positions.size()), uint32_t(faces.size()), X, X, 4, 1);
        mesh.vertices = positions;
        mesh.faceIndices = indices;
        mesh.faces = faces;
        mesh.textureCoords = {0, 0, 1, 0, 1, 1, 0, 1};
        for (uint32_t k = 0; k < X; ++k) mesh.textureObjects[k] = mesh.textures[k] = textures[k];
        for (const MeshAttachPoint& p : points) mesh.AddAttachPoint(p);
        mesh.ComputeFaceNormals();
        mesh.ComputeLightNormals(kSmoothingAngle);
        mesh.ComputeVertexNormals();
        mesh.ComputeTextureCoverage();
        mesh.UpdateBounds();
    }

    ShadedMesh mesh;

private:
    static constexpr float kSmoothingAngle = 1.0471976f;  // what the loader smooths one-frame meshes with
    const char* name;
    std::vector<CVector3> positions;
    std::vector<uint16_t> indices;
    std::vector<MeshFace> faces;
    std::vector<MeshAttachPoint> points;
};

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
    return b.mesh.Save((folder + "/ramp.mesh").c_str(), nullptr);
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
    return b.mesh.Save((folder + "/rail.mesh").c_str(), nullptr);
}

}  // namespace

bool WriteSampleMeshes(const std::string& dataFolder) {
    bool ok = true;
    for (const char* sub : {"/objects", "/objects/ramp", "/objects/rail"})
        ok &= platform::CreateDirectory(dataFolder + sub);
    ok &= WriteRamp(dataFolder + "/objects/ramp");
    ok &= WriteRail(dataFolder + "/objects/rail");
    return ok;
}

}  // namespace datakit
