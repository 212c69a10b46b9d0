// The ".mesh" file: a 240-byte header and the sections in their fixed order. Reading checks every
// count, size and index against the image; writing stores 0 in the header's pointer slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"

class ShadedMesh;
namespace platform {
class ByteReader;
class ByteWriter;
}  // namespace platform

class MeshFile {
public:
    // What the reader leaves for the upgrade step.
    struct ReadResult {
        bool ok = false;
        std::string error;  // why the image was refused
        // Light normals in the older vector form: their records and corner list are in the mesh,
        // the vectors (L x N) here.
        bool legacyLightNormals = false;
        std::vector<CVector3> legacyLightVectors;
    };

    // Limits that keep a damaged header from asking for absurd tables.
    static constexpr uint32_t kMaxVertices = 65536;  // faces index them with 16 bits
    static constexpr uint32_t kMaxChildren = 26;     // "-a" to "-z"
    static constexpr uint32_t kMaxTextures = 65535;
    static constexpr uint32_t kMaxFrames = 65535;

    // Fills the mesh from the image; on failure the mesh may hold a part and must be emptied.
    static ReadResult Read(ShadedMesh& mesh, const uint8_t* image, size_t size);
    static void Write(const ShadedMesh& mesh, platform::ByteWriter& out);
    // Why the reader would refuse what the mesh would be written as, or null.
    static const char* Unwritable(const ShadedMesh& mesh);
};
