// Patch tiles of any neighbour links, level bytes and bend angles: levels picked for a few
// cameras, and every tile tessellated into buffers of its own counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ByteReader in(data, size);
    MeshPatch patch;
    const uint32_t tiles = in.U8() % 9;
    patch.vertices.resize(16 * tiles);
    // Points lie 8 apart, four to a row, with rows running on from tile to tile: vertex 21, in
    // tile 1, sits at x 8, y 40. Heights span -128 to 127.
    for (size_t i = 0; i < patch.vertices.size(); ++i)
        patch.vertices[i].position = CVector3(float(i % 4) * 8.0f, float(i / 4) * 8.0f, float(in.I8()));
    for (uint32_t t = 0; t < tiles; ++t) {
        MeshPatchTile tile;
        tile.firstVertex = 16 * t;
        tile.neighbourEdges = in.U8();
        for (uint16_t& n : tile.neighbours) {
            const uint8_t b = in.U8();
            // High bytes become 0xFFF0 to 0xFFFF; the rest give 0 to the tile count, one past the
            // last index. With 3 tiles, 7 becomes 3 and 0xFF becomes 0xFFFF.
            n = b >= 0xF0 ? uint16_t(0xFF00 | b) : uint16_t(b % (tiles + 1));
        }
        for (uint8_t& l : tile.levels) l = in.U8();
        for (uint8_t& a : tile.bendAngles) a = in.U8();
        patch.tiles.push_back(tile);
    }
    ShadedMesh mesh;
    mesh.boundingRadius = 40.0f;
    CMeshInstance owner;
    owner.mesh = &mesh;
    CMeshPatchInstance state(&patch, &owner);
    CCameraView camera;
    // One state serves all four distances, so each level choice follows the previous one.
    for (float d : {0.0f, 50.0f, 130.0f, 1e6f}) {
        camera.translation = CVector3(d, d * 0.5f, 10.0f);
        state.UpdatePatchLod(camera);
        for (PatchTileState& s : state.tileStates) {
            // The call without buffers comes first, and the counts in the state then size both
            // arrays exactly. The strides are 6 bytes for three indices and 8 for two floats.
            TessellatePatchTile(s, nullptr, 0, nullptr, 0);
            std::vector<uint16_t> triangles(size_t(s.triangleCount) * 3);
            std::vector<float> uv(size_t(s.vertexCount) * 2);
            TessellatePatchTile(s, triangles.data(), 6, uv.data(), 8);
            for (uint16_t i : triangles)
                if (i >= s.vertexCount) __builtin_trap();
        }
    }
    return 0;
}
