#include "tools/datakit/SceneMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/FileSystem.h"
#include "tools/datakit/ShadingTables.h"

namespace datakit {
namespace {

constexpr float kPi = 3.14159265f;
// The scene lies in positive space, the terrain from (10, 10) to (90, 90).
constexpr float kTerrainMin = 10.0f, kTerrainSize = 80.0f;

struct Rgba {
    uint8_t r, g, b, a;
};

// A small deterministic noise: a hash of the cell, 0..1.
float Noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

template <typename ColourOf>
CTexture* Texture(const char* name, uint32_t side, ColourOf colourOf) {
    std::vector<uint8_t> argb(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const Rgba c = colourOf(x, y);
            uint8_t* q = &argb[(size_t(y) * side + x) * 4];
            q[0] = c.b, q[1] = c.g, q[2] = c.r, q[3] = c.a;
        }
    auto* t = new CTexture;
    NoteTextureColours(argb.data(), side, side);
    t->CreateFromPixels(argb.data(), 4, side, side, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x10, name, true);
    return t;
}

CTexture* Grass() {
    return Texture("grass", 32, [](uint32_t x, uint32_t y) {
        const float n = Noise(x, y, 1), blade = Noise(x / 2, y, 2);
        return Rgba{uint8_t(70 + 30 * n), uint8_t(120 + 50 * blade), uint8_t(40 + 20 * n), 255};
    });
}

CTexture* Concrete() {
    return Texture("concrete", 32, [](uint32_t x, uint32_t y) {
        const bool joint = x % 16 == 0 || y % 16 == 0;
        const uint8_t v = uint8_t(joint ? 120 : 170 + 25 * Noise(x, y, 3));
        return Rgba{v, v, uint8_t(v - 6), 255};
    });
}

CTexture* Bark() {
    return Texture("bark", 16, [](uint32_t x, uint32_t y) {
        const uint8_t v = uint8_t(80 + 40 * Noise(x, y / 4, 4));
        return Rgba{uint8_t(v + 20), uint8_t(v - 10), uint8_t(v / 2), 255};
    });
}

CTexture* Leaves() {
    return Texture("leaves", 16, [](uint32_t x, uint32_t y) {
        const float n = Noise(x, y, 5);
        return Rgba{uint8_t(40 + 40 * n), uint8_t(100 + 70 * n), uint8_t(30 + 20 * n), 255};
    });
}

CTexture* Painted() {
    return Texture("windmill", 16, [](uint32_t x, uint32_t y) {
        const bool stripe = (x / 4 + y / 4) % 2 == 0;
        return stripe ? Rgba{235, 232, 220, 255} : Rgba{190, 50, 40, 255};
    });
}

// A sky gradient: deep blue at the top (v 0), pale at the horizon (v 1), flagged unlit.
CTexture* SkyGradient() {
    CTexture* t = Texture("sky", 32, [](uint32_t x, uint32_t y) {
        const float v = float(y) / 31.0f, cloud = Noise(x / 4, y / 2, 6) > 0.85f ? 0.25f : 0.0f;
        auto mix = [&](float a, float b) { return uint8_t(std::min(255.0f, a + (b - a) * v + 255.0f * cloud * v)); };
        return Rgba{mix(60, 200), mix(110, 220), mix(200, 240), 255};
    });
    t->flags |= TextureFlags::Sky;
    return t;
}

// Tinted glass: a frame and a pane whose texels alternate between tint and clear, so it shows
// through where blending is not available, drawn from both sides. Blended, the tint lets the
// scene through too; keyed, it stays (its alpha is above the key's half).
CTexture* Glass() {
    CTexture* t = Texture("glass", 16, [](uint32_t x, uint32_t y) {
        const bool frame = x == 0 || y == 0 || x == 15 || y == 15;
        if (frame) return Rgba{60, 70, 80, 255};
        return (x / 3 + y / 3) % 2 == 0 ? Rgba{170, 215, 240, 160} : Rgba{0, 0, 0, 0};
    });
    // Translucent: blended, sorted with the scene's other translucent faces, no depth written.
    t->SetBlendMode(0x300, 0, 0, true);
    return t;
}

// A warm glow for camera-facing sprites: a bright core and a ring of rays, clear around them.
CTexture* Glow() {
    return Texture("glow", 16, [](uint32_t x, uint32_t y) {
        const float dx = (float(x) - 7.5f) / 7.5f, dy = (float(y) - 7.5f) / 7.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const bool ray = std::fabs(dx) < 0.15f || std::fabs(dy) < 0.15f;
        const bool lit = r < 0.45f || (ray && r < 0.95f);
        const float f = std::max(0.0f, 1.0f - r);
        return lit ? Rgba{255, uint8_t(190 + 60 * f), uint8_t(90 + 120 * f), 255} : Rgba{0, 0, 0, 0};
    });
}

// Collects faces of parametric surfaces and boxes, then fills a mesh through its own
// procedural builder with the derived data the loader would otherwise compute.
class Surfaces {
public:
    using PointOf = std::function<CVector3(float u, float v)>;

    // A rows x cols sheet; faces are wound so their front is where the (du x dv) side faces,
    // or the other side with inward set. Colours come per corner, slots per cell.
    void Sheet(int cols, int rows, const PointOf& at, const std::function<uint32_t(int, int)>& slotOf,
               const std::function<CColor(const CVector3&)>& colourOf, float uRepeat, float vRepeat, bool inward) {
        const uint16_t base = uint16_t(positions.size());
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= cols; ++i) {
                const float u = float(i) / float(cols), v = float(j) / float(rows);
                positions.push_back(at(u, v));
                coords.push_back(u * uRepeat);
                coords.push_back(v * vRepeat);
            }
        auto id = [&](int i, int j) { return uint16_t(base + j * (cols + 1) + i); };
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                const uint16_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
                const uint32_t slot = slotOf(i, j);
                Face(a, b, c, slot, colourOf, inward);
                Face(a, c, d, slot, colourOf, inward);
            }
    }

    // A column of the given radius around the z axis from z0 to z1, radius scaled toward the top.
    void Column(const CVector3& foot, float radius, float topScale, float z0, float z1, int sides, uint32_t slot,
                CColor colour) {
        Sheet(
            sides, 1,
            [=](float u, float v) {
                const float a = u * 2.0f * kPi, r = radius * (1.0f + (topScale - 1.0f) * v);
                return foot + CVector3(std::cos(a) * r, std::sin(a) * r, z0 + (z1 - z0) * v);
            },
            [=](int, int) { return slot; }, [=](const CVector3&) { return colour; }, 2.0f, 1.0f, false);
    }

    // A flat blade: a quad with its two sides.
    void Blade(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d, uint32_t slot, CColor colour) {
        for (bool back : {false, true})
            Sheet(
                1, 1,
                [=](float u, float v) {
                    const CVector3 lo = a + (b - a) * u, hi = d + (c - d) * u;
                    return lo + (hi - lo) * v;
                },
                [=](int, int) { return slot; }, [=](const CVector3&) { return colour; }, 1.0f, 1.0f, back);
    }

    // A mesh given no textures takes its material slots from its parent (slots of them).
    void Fill(ShadedMesh& mesh, const char* name, const std::vector<CTexture*>& textures, uint32_t frames = 1,
              uint32_t slots = 0) {
        const uint32_t X = uint32_t(textures.size());
        mesh.CreateProcedural(name, uint32_t(positions.size()), uint32_t(faces.size()), X, X ? X : slots,
                              uint32_t(coords.size() / 2), frames);
        mesh.vertices = positions;
        mesh.faceIndices = indices;
        mesh.faces = faces;
        mesh.textureCoords = coords;
        for (uint32_t k = 0; k < X; ++k) mesh.textureObjects[k] = mesh.textures[k] = textures[k];
    }

    // Derived data once the positions (and every frame) are in place.
    static void Derive(ShadedMesh& mesh) {
        mesh.ComputeFaceNormals();
        mesh.ComputeLightNormals(1.0471976f);
        mesh.ComputeLightNormalIndices();
        mesh.ComputeVertexNormals();
        mesh.ComputeTextureCoverage();
        mesh.UpdateBounds();
    }

    std::vector<CVector3> positions;

private:
    void Face(uint16_t a, uint16_t b, uint16_t c, uint32_t slot, const std::function<CColor(const CVector3&)>& colourOf,
              bool inward) {
        // Mesh faces run clockwise seen from their front.
        const uint16_t order[3] = {a, inward ? b : c, inward ? c : b};
        MeshFace face;
        face.materialSlot = slot;
        for (int k = 0; k < 3; ++k) {
            indices.push_back(order[k]);
            face.corners[k].textureCoord = order[k];
            face.corners[k].colour = colourOf(positions[order[k]]);
        }
        faces.push_back(face);
    }

    std::vector<uint16_t> indices;
    std::vector<MeshFace> faces;
    std::vector<float> coords;
};

float TerrainHeight(float x, float y) {
    const float u = (x - kTerrainMin) / kTerrainSize, v = (y - kTerrainMin) / kTerrainSize;
    // A flat plaza in the middle, hills rising toward the far edges.
    const float plaza = std::clamp((std::hypot(u - 0.5f, v - 0.45f) - 0.18f) * 4.0f, 0.0f, 1.0f);
    return 10.0f + plaza * (2.2f * std::sin(u * 7.0f) * std::cos(v * 5.0f) + 3.0f * v * v);
}

// 120 bytes of a light record: kind, flags, colour, orientation rows, position, outer range or
// radius, box, falloff, inner range, lengths or cone angles, priority.
std::vector<uint8_t> LightRecord(uint32_t kind, uint32_t flags, const CVector3& colour, float outer, float inner,
                                 const CBoundingBox& box, float outerLength, float innerLength) {
    std::vector<uint8_t> r(120, 0);
    auto put = [&](size_t at, const void* p, size_t n) { std::memcpy(&r[at], p, n); };
    put(0, &kind, 4);
    put(4, &flags, 4);
    put(8, &colour, 12);
    put(72, &outer, 4);
    put(76, &box.minimum, 12);
    put(88, &box.maximum, 12);
    put(104, &inner, 4);
    put(108, &outerLength, 4);
    put(112, &innerLength, 4);
    return r;
}

void AddLight(ShadedMesh& mesh, const CXForm& placement, const std::vector<uint8_t>& record) {
    MeshAttachPoint p;
    p.id = 10000;
    p.xform = placement;
    p.SetBlob(record.data(), uint32_t(record.size()));
    mesh.AddAttachPoint(p);
}

bool WriteTerrain(const std::string& folder) {
    Surfaces s;
    const float plazaLo = 0.32f, plazaHi = 0.68f;
    auto slotOf = [&](int i, int j) {
        const float u = (float(i) + 0.5f) / 24.0f, v = (float(j) + 0.5f) / 24.0f;
        return (u > plazaLo && u < plazaHi && v > plazaLo - 0.05f && v < plazaHi - 0.05f) ? 1u : 0u;
    };
    s.Sheet(
        24, 24,
        [](float u, float v) {
            const float x = kTerrainMin + u * kTerrainSize, y = kTerrainMin + v * kTerrainSize;
            return CVector3(x, y, TerrainHeight(x, y));
        },
        slotOf,
        [](const CVector3& p) {
            // Hollows a little darker than the crests.
            const uint8_t v = uint8_t(std::clamp(200.0f + (p.z - 10.0f) * 12.0f, 150.0f, 255.0f));
            return CColor(v, v, v, 255);
        },
        12.0f, 12.0f, false);
    ShadedMesh mesh;
    s.Fill(mesh, "terrain", {Grass(), Concrete()});
    Surfaces::Derive(mesh);
    // Warm lamp over the plaza, the low sun and a cool sky fill.
    const CBoundingBox none;
    AddLight(mesh, CXForm(CVector3(50.0f, 46.0f, 14.0f)),
             LightRecord(3, 0x41, {1.4f, 1.0f, 0.55f}, 16.0f, 4.0f, none, 0.0f, 0.0f));
    CXForm sun(CVector3(20.0f, 20.0f, 200.0f));
    sun.TurnToward(CVector3(60.0f, 70.0f, 10.0f), true);
    AddLight(mesh, sun, LightRecord(2, 0x1, {0.85f, 0.8f, 0.65f}, 0.0f, 0.0f, none, 0.0f, 0.0f));
    AddLight(mesh, CXForm(CVector3(0.0f, 0.0f, 0.0f)),
             LightRecord(1, 0x1, {0.32f, 0.34f, 0.4f}, 0.0f, 0.0f,
                         CBoundingBox({0.0f, 0.0f, 0.0f}, {100.0f, 100.0f, 60.0f}), 0.0f, 0.0f));
    return mesh.Save((folder + "/terrain.mesh").c_str(), nullptr);
}

bool WriteSky(const std::string& folder) {
    Surfaces s;
    const CVector3 centre(50.0f, 50.0f, 0.0f);
    s.Sheet(
        16, 6,
        [&](float u, float v) {
            const float a = u * 2.0f * kPi, e = (1.0f - v) * kPi * 0.5f;
            return centre + CVector3(std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e)) * 300.0f;
        },
        [](int, int) { return 0u; }, [](const CVector3&) { return CColor(255, 255, 255, 255); }, 4.0f, 1.0f, false);
    ShadedMesh mesh;
    s.Fill(mesh, "sky", {SkyGradient()});
    Surfaces::Derive(mesh);
    return mesh.Save((folder + "/sky.mesh").c_str(), nullptr);
}

// A tree: trunk and a crown of two cones; its distant version is a single coarse cone.
void TreeShape(Surfaces& s, int sides) {
    const CVector3 foot;
    s.Column(foot, 0.25f, 0.7f, 0.0f, 1.6f, sides, 0, CColor(200, 190, 180, 255));
    s.Column(foot, 1.6f, 0.05f, 1.4f, 4.0f, sides, 1, CColor(230, 255, 230, 255));
    if (sides > 4) s.Column(foot, 1.1f, 0.02f, 3.0f, 5.2f, sides, 1, CColor(240, 255, 240, 255));
}

bool WriteTree(const std::string& folder) {
    Surfaces fine, coarse;
    TreeShape(fine, 12);
    TreeShape(coarse, 4);
    auto* distant = new ShadedMesh;
    coarse.Fill(*distant, "tree_LOD1", {}, 1, 2);
    Surfaces::Derive(*distant);
    ShadedMesh mesh;
    fine.Fill(mesh, "tree", {Bark(), Leaves()});
    Surfaces::Derive(mesh);
    // The distant version takes over at 60 pixels and below.
    MeshAttachPoint lod;
    lod.id = 0;
    const float threshold = 60.0f;
    lod.SetBlob(&threshold, 4);
    const uint32_t point = mesh.AddAttachPoint(lod);
    distant->parent = &mesh;
    distant->parentPlacement = int32_t(point);
    distant->materialOwner = &mesh;
    mesh.children.push_back(distant);
    mesh.childAttachPoints.push_back(point);
    return mesh.Save((folder + "/tree.mesh").c_str(), nullptr);
}

// A windmill: a post and four blades turning a quarter turn over eight frames.
bool WriteWindmill(const std::string& folder) {
    constexpr uint32_t kFrames = 8;
    const CVector3 hub(0.0f, -0.3f, 5.0f);
    Surfaces s;
    s.Column(CVector3(), 0.35f, 0.6f, 0.0f, 5.2f, 8, 0, CColor(230, 230, 230, 255));
    const size_t bladeStart = s.positions.size();
    for (int k = 0; k < 4; ++k) {
        const float a = float(k) * kPi * 0.5f;
        const CVector3 along(std::cos(a), 0.0f, std::sin(a)), across(-std::sin(a), 0.0f, std::cos(a));
        s.Blade(hub + across * 0.1f, hub + along * 3.0f + across * 0.35f, hub + along * 3.0f - across * 0.35f,
                hub - across * 0.1f, 0, CColor(255, 255, 255, 255));
    }
    ShadedMesh mesh;
    s.Fill(mesh, "windmill", {Painted()}, kFrames);
    const size_t V = s.positions.size();
    for (uint32_t f = 0; f < kFrames; ++f) {
        const float turn = float(f) / float(kFrames) * kPi * 0.5f;
        for (size_t i = 0; i < V; ++i) {
            CVector3 p = s.positions[i];
            if (i >= bladeStart) {
                const CVector3 d = p - hub;
                p = hub + CVector3(d.x * std::cos(turn) - d.z * std::sin(turn), d.y,
                                   d.x * std::sin(turn) + d.z * std::cos(turn));
            }
            mesh.framePositions[size_t(f) * V + i] = p;
        }
    }
    Surfaces::Derive(mesh);
    mesh.SetFrame(0);
    return mesh.Save((folder + "/windmill.mesh").c_str(), nullptr);
}

// A glass shelter: a tinted pane on two posts with a pane for a roof.
bool WriteGlass(const std::string& folder) {
    Surfaces s;
    const CColor clear(255, 255, 255, 255);
    s.Blade({0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 2.4f}, {0.0f, 0.0f, 2.4f}, 0, clear);
    s.Blade({0.0f, 0.0f, 2.4f}, {4.0f, 0.0f, 2.4f}, {4.0f, 1.6f, 2.6f}, {0.0f, 1.6f, 2.6f}, 0, clear);
    ShadedMesh mesh;
    s.Fill(mesh, "glass", {Glass()});
    Surfaces::Derive(mesh);
    return mesh.Save((folder + "/glass.mesh").c_str(), nullptr);
}

const char kSceneFog[] =
    "// Morning haze lying in the hollows\r\n"
    "fog = {\r\n"
    "  constantFog = false\r\n"
    "  fogStartElevation = 9\r\n"
    "  fogEndElevation = 16\r\n"
    "  zeroVisibilityDistance = 140\r\n"
    "  offsetCoefficient = 0.05\r\n"
    "  offsetCoefficientBG = 0.1\r\n"
    "  insideFogColor = 190, 200, 210\r\n"
    "  outsideFogColor = 220, 225, 235\r\n"
    "}\r\n";

}  // namespace

bool WriteSceneMeshes(const std::string& data) {
    const std::string folder = data + "/scene";
    bool ok = platform::CreateDirectory(folder);
    ok &= WriteTerrain(folder);
    ok &= WriteSky(folder);
    ok &= WriteTree(folder);
    ok &= WriteWindmill(folder);
    ok &= WriteGlass(folder);
    CTexture* glow = Glow();
    ok &= glow->SaveToFile(folder + "/glow.tex", false);
    delete glow;
    const std::vector<uint8_t> ini(kSceneFog, kSceneFog + sizeof kSceneFog - 1);
    ok &= platform::WriteWholeFile(folder + "/terrain.ini", ini);
    return ok;
}

}  // namespace datakit
