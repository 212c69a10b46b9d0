// A loaded mesh, shared by its instances: name, flags, bounds, faces, placements, child meshes
// and the material owner's texture table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CTexture;

class ShadedMesh {
public:
    ShadedMesh() = default;
    ~ShadedMesh() = default;
    ShadedMesh(const ShadedMesh&) = delete;
    ShadedMesh& operator=(const ShadedMesh&) = delete;

    const char* GetName() const { return name.c_str(); }
    // Radius of the bounding sphere about the mesh's origin.
    float GetRadius() const { return boundingRadius; }
    std::vector<CTexture*>& GetTextures() { return textures; }

    std::string name;
    uint32_t flags = 0;
    float boundingRadius = 0.0f;
    std::vector<CTexture*> textures;  // the material owner's texture table
};
