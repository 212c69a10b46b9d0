// A small patched ground for the drawing tests: a 3 x 3 grid of curved tiles over one shared
// 10 x 10 grid of control vertices, neighbours set, in one solid colour, and no ordinary faces.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Matrix44.h"
#include "engine/core/XForm.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"

namespace patchtest {

constexpr int kTiles = 3;
constexpr int kGrid = 3 * kTiles + 1;
constexpr float kSpacing = 12.0f;
constexpr float kSide = kSpacing * (kGrid - 1);  // 108 units across

// Edge k of a tile touches edge (k + 2) mod 4 of the neighbour on that side.
constexpr uint8_t kFacingEdges = 2 | (3 << 2) | (0 << 4) | (1 << 6);

inline std::unique_ptr<CTexture> SolidTexture(uint32_t argb) {
    std::vector<uint32_t> pixels(16 * 16, argb);
    auto t = std::make_unique<CTexture>();
    t->CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 4, 16, 16, 0xFF0000, 0xFF00, 0xFF,
                        0xFF000000, 0, "ground", true);
    t->fileRef.SetFile("ground.tex", -1);  // the software store takes only textures of a file
    return t;
}

// Rows of control vertices run toward -y, so the lit side of the tiles faces up (+z).
inline void FillGround(MeshPatch& patch, uint8_t bend) {
    patch.vertices.resize(size_t(kGrid) * kGrid);
    for (int gy = 0; gy < kGrid; ++gy)
        for (int gx = 0; gx < kGrid; ++gx) {
            MeshPatchVertex& c = patch.vertices[size_t(gy) * kGrid + size_t(gx)];
            const float x = float(gx) * kSpacing, y = kSide - float(gy) * kSpacing;
            c.position = CVector3(x, y, 9.0f * std::sin(x / 18.0f) * std::cos(y / 21.0f));
            c.u = x / kSide;
            c.v = y / kSide;
        }
    patch.tiles.resize(size_t(kTiles) * kTiles);
    for (int j = 0; j < kTiles; ++j)
        for (int i = 0; i < kTiles; ++i) {
            MeshPatchTile& t = patch.tiles[size_t(j) * kTiles + size_t(i)];
            t.firstVertex = uint32_t(3 * j * kGrid + 3 * i);
            t.rowWidth = kGrid;
            t.neighbourEdges = kFacingEdges;
            auto at = [](int x, int y) { return uint16_t(y * kTiles + x); };
            t.neighbours[0] = j > 0 ? at(i, j - 1) : kPatchNoNeighbour;
            t.neighbours[1] = i + 1 < kTiles ? at(i + 1, j) : kPatchNoNeighbour;
            t.neighbours[2] = j + 1 < kTiles ? at(i, j + 1) : kPatchNoNeighbour;
            t.neighbours[3] = i > 0 ? at(i - 1, j) : kPatchNoNeighbour;
            t.materialSet = 0;
            t.bendAngles[0] = t.bendAngles[1] = bend;
        }
    patch.materialSets.resize(1);
    patch.materialSets[0].textureSlots[0] = 0;
}

// The mesh owns the texture; the instance stands at the origin.
struct PatchGround {
    explicit PatchGround(uint32_t argb = 0xFFD02020u, uint8_t bend = 100) {
        mesh.CreateProcedural("PatchGround", 0, 0, 1, 1, 0, 1);
        mesh.textureObjects[0] = mesh.textures[0] = SolidTexture(argb).release();
        mesh.patch = new MeshPatch;
        FillGround(*mesh.patch, bend);
        mesh.flags |= MeshFlags::Patch;
        // The levels are chosen per tile within three radii of the origin.
        mesh.boundingRadius = kSide * 1.5f;
        instance = std::make_unique<CMeshInstance>();
        Bind();
    }
    void Bind() {
        CMatrix44 identity;
        CXForm().ToMatrix44(identity);
        instance->SetMesh(&mesh, false, true, false, 0.0f, 0.0f, &identity, false, nullptr);
    }
    CMeshPatchInstance& Patch() { return *instance->patch; }

    ShadedMesh mesh;
    std::unique_ptr<CMeshInstance> instance;  // before the mesh goes
};

// A camera over the ground looking at its middle.
inline void Aim(CCameraView& view, const CVector3& eye) {
    view.SetFieldOfView(1.3f);
    view.translation = eye;
    view.LookAt(CVector3(kSide * 0.5f, kSide * 0.5f, 0.0f), {0.0f, 0.0f, 1.0f});
}

// The renderer front end on a device, with the ground's view, fog and lights.
struct GroundFrame {
    GroundFrame() {
        Aim(view, {54, -18, 78});
        ambient.Setup({0.8f, 0.8f, 0.8f}, CBoundingBox({-1000, -1000, -1000}, {1000, 1000, 1000}),
                      LightFlags::Enabled, 0.0f);
        lights.AddLight(&ambient);
    }
    void Draw(CRasterizerInterface* device, CMeshInstance* instance, CMeshSection* visibleSection = nullptr) {
        if (renderer.defaultRasterizer != device) renderer.AttachDevice(device, &view, &fog, &lights, 0x1F);
        renderer.SetTime(time += 1.0f);  // the lights fade in over the first frames
        renderer.BeginScene(nullptr, nullptr, true);
        renderer.SetDepthTest(true);
        renderer.Clear(true, true, 0xFF2040C0u);
        if (visibleSection) visibleSection->Draw(&renderer);
        renderer.DrawMesh(instance);
        renderer.FlushSortedPrimitives();
        renderer.EndScene();
    }
    CCameraView view;
    CFogState fog;
    CAmbientLight ambient;  // outlives the list
    CLightList lights{nullptr};
    CRenderer renderer;
    float time = 0.0f;
};

}  // namespace patchtest
