// A light-map file of any bytes loaded onto a small mesh whose one page file is in place.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ScratchFile.h"
#include "engine/scene/LightMaps.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"

namespace {

struct Scene {
    Scene() {
        const std::string& bin = fuzzsupport::ScratchFile("light_map_file", "_lightmaps.bin");
        // The loader is given only this base, so the suffix comes off here and goes back on when
        // each input is stored: "X_lightmaps.bin" gives "X".
        base = bin.substr(0, bin.size() - std::string("_lightmaps.bin").size());
        CTexture* page = CreateLightMapPage(64);
        page->SaveToFile(LightMapPageName(base, 0, "lit"), false);
        delete page;
        mesh.CreateProcedural("fuzz", 4, 2, 0, 0, 0, 1);
        mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        // Two triangles sharing a diagonal make a unit square, matching the 4 and 2 passed above.
        mesh.faceIndices = {0, 2, 1, 0, 3, 2};
    }
    std::string base;
    ShadedMesh mesh;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and never freed, so the page file is written once per process.
    static Scene* scene = new Scene;
    if (!fuzzsupport::Store(scene->base + "_lightmaps.bin", data, size)) return 0;
    CMeshInstance instance;
    instance.mesh = &scene->mesh;
    LoadLightMaps(&instance, scene->base.c_str());
    for (uint32_t f = 0; f < 2; ++f) instance.GetFaceLightmapTexture(f);
    // The mesh outlives this run, so its sections and strips are dropped before the next input.
    scene->mesh.sections.reset();
    scene->mesh.strips.reset();
    return 0;
}
