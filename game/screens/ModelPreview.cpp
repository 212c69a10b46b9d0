/*
 * Draws a catalogue model into a 2D panel and keeps the one mesh instance needed for it.
 * GetDefinitionModel finds the mesh, SetModel wraps it in an instance placed at a fixed point away
 * from the park, and Draw renders that instance once per call. The model itself never turns: the
 * angle advanced by Turn moves the eye round it. Draw borrows the renderer's own view, so whatever
 * it changes there has to be put back before it returns.
 */
#include "game/screens/ModelPreview.h"

#include <cmath>

#include "engine/core/BoundingBox.h"
#include "engine/core/XForm.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "game/park/ObjectCatalogue.h"

namespace {

// Where previews stand, well inside every level's space.
const CVector3 kPreviewPoint(1010.0f, 1010.0f, 1010.0f);
// The eye circles the preview point at this radius and sits 100 * sin(22.5 degrees), about 38.3,
// higher, so it looks slightly down on the model from about 107 units away.
constexpr float kEyeDistance = 100.0f;
// The model's diagonal spans 70 pixels.
constexpr float kPixelsPerDiagonal = 0.014285714f;

}  // namespace

ShadedMesh* GetDefinitionModel(const CObjectDefinition* definition) {
    CGameWorld* world = GetCurrentWorld();
    if (!definition || definition->meshResource == -1 || !world || !world->resources) return nullptr;
    return static_cast<ShadedMesh*>(world->resources->Get(definition->meshResource));
}

CModelPreview::~CModelPreview() { delete instance; }

void CModelPreview::SetModel(ShadedMesh* model) {
    if (!model) return;
    CXForm place(TMatrix(), kPreviewPoint);
    // The target lies one unit along x from the place itself, so each model gets the same heading
    // whatever was shown before.
    place.TurnToward(kPreviewPoint + CVector3(1, 0, 0), true);
    delete instance;
    instance = new CMeshInstance;
    instance->SetMesh(model, false, true, true, 0.05f, 0.05f, nullptr, true, nullptr);
    instance->SetLocalTransform(place, 0);
    instance->UpdateWorldTransform();
    instance->SetLodDistances(false, 1000000.0f, 1000000.0f, false, true);
}

void CModelPreview::Draw(CRenderer* renderer, CSurfaceDesc*& lock, int x, int y, float farPlane) {
    if (!instance || !instance->mesh || !renderer || !renderer->view) return;
    CRasterizerInterface* rasterizer = renderer->rasterizer ? renderer->rasterizer : GetCurrentRasterizer();
    if (!rasterizer) return;
    // The 3D scene cannot be drawn while the 2D pass holds the back buffer locked. The caller's
    // own pointer is cleared through the reference, so it does not go on writing to bits that are
    // no longer locked.
    if (lock && lock->bits) {
        rasterizer->UnlockBackBuffer();
        lock = nullptr;
    }
    CCameraView& view = *renderer->view;
    const CXForm savedPlacement = view;
    const float savedFar = view.farDistance, savedWidth = view.orthographicWidth;
    const bool savedOrthographic = view.orthographic;

    const CSurfaceDesc* back = rasterizer->GetBackBufferDesc();
    const int width = back ? int(back->width) : 640, height = back ? int(back->height) : 480;
    // The offset of the wanted point from the screen's centre in pixels: (400, 300) on a 640 by
    // 480 buffer gives (80, 60).
    const float dx = float(x - width / 2), dy = float(y - height / 2);
    if (farPlane > 0.0f) view.farDistance = farPlane;

    view.SetOrthographic();
    CBoundingBox bounds;
    instance->GetWorldBounds(bounds);
    const CVector3 size = bounds.maximum - bounds.minimum;
    // The width grows with the model, so large and small ones look the same size. A diagonal of 7
    // on a 640 pixel screen gives 7 * 640 / 70 = 64 units across, which is 10 pixels a unit and 70
    // for the diagonal.
    view.SetOrthographicWidth(size.Length() * float(width) * kPixelsPerDiagonal);
    const CVector3 centre = (bounds.minimum + bounds.maximum) * 0.5f;
    CXForm eye(TMatrix(), kPreviewPoint + CVector3(kEyeDistance * std::sin(angle), kEyeDistance * std::cos(angle),
                                                    kEyeDistance * std::sin(3.14159265f / 8.0f)));
    eye.TurnToward(centre, true);
    static_cast<CXForm&>(view) = eye;

    // A first, empty scene gives the renderer the new view's scale, which moves the eye so that
    // the centre lands on the point.
    if (renderer->BeginScene(nullptr, nullptr, true)) renderer->EndScene();
    const float scale = renderer->orthographicScale;
    // Dividing by the scale turns pixels into world units: 80 pixels at 10 pixels a unit shift the
    // eye by 8 along the view's own axis. Without a usable scale the model stays in the middle of
    // the screen.
    if (scale > 0.0f) view.translation = view.translation + view.row[1] * (dx / scale) + view.row[2] * (dy / scale);

    if (renderer->BeginScene(nullptr, nullptr, true)) {
        CRasterizerInterface* device = renderer->rasterizer ? renderer->rasterizer : rasterizer;
        device->Clear(true, false, 0xFF000000u);
        device->SetZEnable(true, 0);
        renderer->SetDeferTranslucent(true);
        renderer->DrawMesh(instance);
        // Translucent parts were held back by the deferral above and have to be flushed before the
        // scene ends.
        renderer->FlushSortedPrimitives();
        renderer->EndScene();
    }

    static_cast<CXForm&>(view) = savedPlacement;
    view.orthographicWidth = savedWidth;
    view.farDistance = savedFar;
    if (!savedOrthographic) view.SetPerspective();
}
