/*
 * Loads a generated terrain mesh, wraps it in an instance, collects the lights the mesh carries
 * and passes both to the engine's light-map generator.
 */
#include "tools/datakit/LevelLightMaps.h"

#include <cstdio>

#include "engine/scene/LightList.h"
#include "engine/scene/LightMaps.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"

namespace datakit {

bool BakeLevelLightMaps(const std::string& folder, float texelSize) {
    ShadedMesh mesh;
    const std::string path = folder + "/terrain.mesh";
    if (!mesh.Load(path.c_str(), nullptr, 0, true, false)) return false;
    CMeshInstance terrain;
    terrain.SetMesh(&mesh, false, false, false, 1e6f, 1e6f, nullptr, true, nullptr);
    CLightList lights(nullptr);
    lights.Reset();
    terrain.CreateMeshLights(&lights, true);
    CRenderer renderer;
    // The generator gets the lights through the renderer, so the list is filled by
    // CreateMeshLights before the baking call.
    renderer.lights = &lights;
    const bool baked = GenerateLightMaps(&terrain, &renderer, texelSize, nullptr);
    if (!baked) std::fprintf(stderr, "datakit: cannot bake the light maps of %s\n", path.c_str());
    return baked;
}

}  // namespace datakit
