// Static vertex light files of any bytes against a small level: loading ends, and reports
// whether every record found its instance; a file the level wrote itself always loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/physics/StaticVertexLights.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/physics/TerrainTriangleTree.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "fuzz/ScratchFile.h"
#include "platform/DebugOutput.h"

namespace {

// A square of ground made of two triangles in a 64-unit tree. The tree is declared before the
// light list, which takes its address, and the destructor's body releases the collision while tree
// and instance still exist.
struct Level {
    Level() {
        tree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(64, 64, 64)));
        mesh.CreateProcedural("ground", 4, 2, 0, 0, 4, 1);
        mesh.vertices = {{10, 10, 5}, {30, 10, 5}, {30, 30, 5}, {10, 30, 5}};
        mesh.faceIndices = {0, 2, 1, 0, 3, 2};
        mesh.ComputeFaceNormals();
        mesh.ComputeLightNormals(1.0f);
        mesh.ComputeVertexNormals();
        mesh.UpdateBounds();
        // The instance gets the mesh once its normals and bounds are computed, and the collision
        // is then built from the instance.
        instance.SetMesh(&mesh, false, false, true, 1e6f, 1e6f, nullptr, true, nullptr);
        BuildTerrainCollision(&tree, &instance, nullptr, 6, nullptr, false, true);
        lights.Reset();
    }
    ~Level() { ReleaseTerrainCollision(&instance, &tree); }
    COctree tree;
    ShadedMesh mesh;
    CMeshInstance instance;
    CLightList lights{&tree};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and never deleted, so whatever one input loads into the level stays for the next.
    static Level* level = new Level;
    const std::string& path = fuzzsupport::ScratchFile("vlights", ".bin");
    // Runs for the first input only, and must come before Store, which puts the input's bytes in
    // the same scratch file.
    static const bool own = [&] {
        return SaveStaticVertexLights(&level->tree, &level->lights, path.c_str()) &&
               LoadStaticVertexLights(&level->tree, path.c_str(), 0.0);
    }();
    if (!own) std::abort();
    if (!fuzzsupport::Store(path, data, size)) return 0;
    LoadStaticVertexLights(&level->tree, path.c_str(), 0.0);
    return 0;
}
