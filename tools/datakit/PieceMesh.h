// The park pieces' meshes: coloured solids over one fine grain texture, built from polygons that
// orient themselves away from a point inside, with the skate-path strings as placements; and a
// small isometric painter that turns the same faces into the piece's catalogue icon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/scene/ShadedMesh.h"

namespace datakit {

struct Paint {
    uint8_t r, g, b;
    Paint Shade(float f) const;
};

// The paint with a grain that keeps flat colours from looking printed. A colour lives in the
// texture rather than in the corners, whose colour only lights it: the software rasterizer takes
// nothing but the grey level from a corner's colour.
CTexture* PaintedGrain(Paint paint);

class PieceMesh {
public:
    explicit PieceMesh(std::string meshName) : name(std::move(meshName)) {}

    // A convex polygon; its winding is chosen so that it faces away from inside.
    void Polygon(const std::vector<CVector3>& corners, Paint paint, const CVector3& inside);
    // An axis-aligned block with its five visible sides (no bottom).
    void Block(const CVector3& lo, const CVector3& hi, Paint paint);
    // A profile in x and z (counter-clockwise, all points seen from its last one) swept along y
    // from y0 to y1; top faces in top paint, ends in side paint.
    void Sweep(const std::vector<std::pair<float, float>>& profile, float y0, float y1, Paint top, Paint side);
    // The same profile swept along x (its first coordinate then runs along y).
    void SweepAlongX(const std::vector<std::pair<float, float>>& profile, float x0, float x1, Paint top, Paint side);
    // A placement carrying a skate-path string.
    void PathNode(const std::string& text, const CVector3& at);
    // Any other placement: its id, transform and data.
    void Placement(uint32_t id, const CXForm& at, const std::vector<uint8_t>& data);

    bool Save(const std::string& path) const;
    // The piece seen from the front-left above, on a soft background, as w x h BGR pixels.
    std::vector<uint8_t> Icon(int w, int h, Paint background) const;

private:
    struct Tri {
        CVector3 p[3];
        Paint paint;
        float light;
    };
    void Triangle(const CVector3& a, const CVector3& b, const CVector3& c, Paint paint);

    std::string name;
    std::vector<Tri> tris;
    std::vector<std::pair<std::string, CVector3>> nodes;
    std::vector<MeshAttachPoint> placements;
};

// Gives a one-texture mesh of flat faces the normals, coverage, bounds and vertex-buffer
// sections the loader would otherwise compute, then writes it.
bool DeriveAndSaveMesh(ShadedMesh& mesh, const std::string& path);

// An uncompressed 24-bit Targa of top-first BGR rows.
std::vector<uint8_t> TargaFile(int w, int h, const std::vector<uint8_t>& bgrTopFirst);

}  // namespace datakit
