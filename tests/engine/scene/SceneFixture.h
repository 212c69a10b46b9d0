// The outdoor scene of the sample data (terrain with its lights and fog, trees with a distant
// version, windmills, a glass shelter, glowing lamps) drawn through the renderer front end, from a
// copy of the generated files so that loading never writes into the build's data folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Matrix44.h"
#include "engine/core/XForm.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/FileSystem.h"

namespace scenetest {

struct ScenePark {
    // Copies "scene/" of the data folder into folder; false when the build made no sample data.
    static bool CopySampleScene(const std::string& dataFolder, const std::string& folder) {
        std::error_code error;
        const std::filesystem::path from = std::filesystem::path(dataFolder) / "scene";
        if (!std::filesystem::exists(from / "terrain.mesh", error)) return false;
        std::filesystem::create_directories(folder, error);
        std::filesystem::copy(from, folder, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive, error);
        platform::InvalidatePathCache();
        return !error;
    }

    ShadedMesh* Load(const std::string& name) {
        auto mesh = std::make_unique<ShadedMesh>();
        if (!mesh->Load((folder + "/" + name).c_str(), nullptr, 0, true, false)) return nullptr;
        meshes.push_back(std::move(mesh));
        return meshes.back().get();
    }

    CMeshInstance* Place(ShadedMesh* mesh, const CVector3& at, float turn, bool singleSample, bool fade = true) {
        CXForm t(at);
        t.RotateLocalZ(turn);
        CMatrix44 m;
        t.ToMatrix44(m);
        auto instance = std::make_unique<CMeshInstance>();
        instance->SetMesh(mesh, false, singleSample, fade, 0.0f, 0.0f, &m, true, nullptr);
        instances.push_back(std::move(instance));
        return instances.back().get();
    }

    // Loads everything from the folder; false when a file is missing or damaged.
    bool Build(const std::string& sceneFolder) {
        folder = sceneFolder;
        ShadedMesh* terrainMesh = Load("terrain.mesh");
        ShadedMesh* treeMesh = Load("tree.mesh");
        ShadedMesh* windmillMesh = Load("windmill.mesh");
        ShadedMesh* glassMesh = Load("glass.mesh");
        if (!terrainMesh || !treeMesh || !windmillMesh || !glassMesh) return false;
        glow = std::make_unique<CTexture>();
        CFileLoader file;
        file.SetFile(folder + "/glow.tex", -1);
        if (!glow->Load(&file, true)) return false;

        terrain = Place(terrainMesh, {}, 0.0f, true, false);
        const std::vector<CMeshInstance*> level = {terrain};
        AddLevelLights(lights, level);
        std::vector<uint8_t> ini;
        platform::ReadWholeFile(folder + "/terrain.ini", ini);
        ini.push_back(0);
        ApplyLevelFog(fog, reinterpret_cast<const char*>(ini.data()), 1.0f, 0.0f);

        // A ring of trees round the plaza and a row running off toward the hills.
        const CVector3 trees[] = {{34, 30, 10}, {66, 30, 10}, {30, 52, 10}, {70, 56, 10},
                                  {44, 66, 10.2f}, {58, 68, 10.4f}, {40, 80, 13}, {52, 84, 14},
                                  {64, 86, 14.5f}, {76, 84, 14}};
        float turn = 0.0f;
        for (const CVector3& p : trees) {
            CVector3 at = p;
            at.z = TerrainHeightBelow(at);
            this->trees.push_back(Place(treeMesh, at, turn += 0.7f, true));
        }
        windmills.push_back(Place(windmillMesh, {26, 70, TerrainHeightBelow({26, 70, 0})}, 0.4f, true));
        windmills.push_back(Place(windmillMesh, {78, 38, TerrainHeightBelow({78, 38, 0})}, -0.6f, true));
        glass = Place(glassMesh, {46, 40, 10.0f}, 0.0f, true);
        lamps = {{50, 46, 14}, {40, 44, 12.5f}, {60, 44, 12.5f}};
        return true;
    }

    // The terrain's height under a point, from its faces.
    float TerrainHeightBelow(const CVector3& p) const {
        const ShadedMesh* m = terrain ? terrain->mesh : nullptr;
        if (!m) return p.z;
        for (uint32_t f = 0; f < m->GetFaceCount(); ++f) {
            const CVector3& a = m->vertices[m->faceIndices[f * 3]];
            const CVector3& b = m->vertices[m->faceIndices[f * 3 + 1]];
            const CVector3& c = m->vertices[m->faceIndices[f * 3 + 2]];
            const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
            if (d == 0.0f) continue;
            const float l0 = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) / d;
            const float l1 = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) / d;
            const float l2 = 1.0f - l0 - l1;
            if (l0 >= 0 && l1 >= 0 && l2 >= 0) return l0 * a.z + l1 * b.z + l2 * c.z;
        }
        return p.z;
    }

    void Aim(const CVector3& eye, const CVector3& target) {
        view.SetFieldOfView(1.3f);
        view.translation = eye;
        view.LookAt(target, {0.0f, 0.0f, 1.0f});
    }

    // One frame as the world draws it on the software path: objects, terrain, then the
    // translucent queue farthest first.
    void DrawFrame(CRasterizerInterface* device, float time, uint32_t windmillFrame) {
        renderer.view = &view;
        renderer.fog = &fog;
        renderer.lights = &lights;
        renderer.SetTime(time);
        if (renderer.defaultRasterizer != device) renderer.AttachDevice(device, &view, &fog, &lights, 0x1F);
        renderer.BeginScene(nullptr, nullptr, true);
        renderer.SetDeferTranslucent(true);
        renderer.SetDepthTest(true);
        renderer.Clear(true, true, 0xFF9DB8D8u);
        for (CMeshInstance* w : windmills) w->currentFrame = windmillFrame;
        for (auto& instance : instances)
            if (instance.get() != terrain) renderer.DrawMesh(instance.get());
        renderer.DrawMesh(terrain);
        for (const CVector3& lamp : lamps) renderer.DrawSprite(lamp, 1.2f, glow.get(), 0xFFFFFFFFu);
        renderer.SetDeferTranslucent(false);
        renderer.FlushSortedPrimitives();
        renderer.EndScene();
    }

    std::string folder;
    CLightList lights{nullptr};
    CFogState fog;
    CCameraView view;
    CRenderer renderer;
    std::vector<std::unique_ptr<ShadedMesh>> meshes;
    std::vector<std::unique_ptr<CMeshInstance>> instances;
    std::unique_ptr<CTexture> glow;
    CMeshInstance* terrain = nullptr;
    CMeshInstance* glass = nullptr;
    std::vector<CMeshInstance*> trees;
    std::vector<CMeshInstance*> windmills;
    std::vector<CVector3> lamps;
};

}  // namespace scenetest
