// The world's layer stack, cameras, tick and render.
#include <algorithm>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/DebugWords.h"
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/MessageManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadowManager.h"
#include "engine/spatial/ViewVolume.h"
#include "engine/ui/MouseCursor.h"
#include "platform/Window.h"

namespace {
constexpr uint32_t kDebugColor = 0xFFFFFF00u;
}

// ---- Layer stack ---------------------------------------------------------------------------

void CGameWorld::AddLayerAtBottom(CGameActionLayer* layer) {
    if (!layer) return;
    layers.insert(layers.begin(), layer);
    layer->Init(true);
    DebugPrintf("Adding Layer\n");
}

// The stack takes ownership: Tick deletes a layer once it is marked for destroy. The layer is
// already on the stack when its Init runs. One pushed from inside Tick's layer walk lands above
// the cursor, so it gets its first input and update on the next tick.
void CGameWorld::PushLayer(CGameActionLayer* layer) {
    if (!layer) return;
    layers.push_back(layer);
    layer->Init(true);
    DebugPrintf("Adding Layer\n");
}

// "Current" is the layer at tickCursor, the one Tick is working on. With layers A, B, C and the
// cursor at 1, the new layer goes to index 2, between B and C, where the downward walk has already
// passed. If the cursor is not inside the stack, the layer goes on top.
void CGameWorld::InsertLayerAboveCurrent(CGameActionLayer* layer) {
    if (!layer) return;
    if (tickCursor < layers.size()) {
        layers.insert(layers.begin() + long(tickCursor) + 1, layer);
        DebugPrintf("Adding Layer\n");
        layer->Init(true);
    } else {
        PushLayer(layer);
    }
}

// Inserting at the cursor itself pushes the current layer up one place. With A, B, C and the
// cursor at 2, the new layer takes index 2 and C moves to 3; the walk goes on at index 1, so the
// new layer waits for the next tick. A cursor of 0 means the bottom.
void CGameWorld::InsertLayerBelowCurrent(CGameActionLayer* layer) {
    if (!layer) return;
    if (tickCursor != 0 && tickCursor <= layers.size()) {
        layers.insert(layers.begin() + long(tickCursor), layer);
        DebugPrintf("Adding Layer\n");
        layer->Init(true);
    } else {
        AddLayerAtBottom(layer);
    }
}

// Returns false when the current layer is already on top or the cursor is past the end. Moving the
// layer up is harmless to a running walk: with A, B, C and the cursor at 1 the stack becomes A, C,
// B, and the walk goes on with A, so no layer is skipped or updated twice.
bool CGameWorld::BringLayerIntoFocus() {
    if (tickCursor + 1 >= layers.size()) return false;
    CGameActionLayer* layer = layers[tickCursor];
    layers.erase(layers.begin() + long(tickCursor));
    layers.push_back(layer);
    DebugPrintf("Bringing Layer Into Focus\n");
    return true;
}

// Layers are only marked here; Tick erases and deletes them when its walk reaches them, and Render
// skips them until then. That makes it possible to call this from a layer's own code.
void CGameWorld::CloseAllLayers() {
    CGameActionLayer* panel = GetGlobalMessagePanelLayer();
    for (CGameActionLayer* layer : layers)
        if (layer != panel) layer->MarkForDestroy();
}

// Unlike CloseAllLayers, this includes the global message panel. Inactive layers stay on the stack
// without input, update or drawing, but Tick still deletes those marked for destroy.
void CGameWorld::DeactivateAllLayers() {
    for (CGameActionLayer* layer : layers) layer->active = false;
}

void CGameWorld::ActivateAllLayers() {
    for (CGameActionLayer* layer : layers) layer->active = true;
}

// ---- Cameras -------------------------------------------------------------------------------

int32_t CGameWorld::AddCamera(CGenericCam* camera) {
    cameras.push_back(camera);
    return int32_t(cameras.size()) - 1;
}

// The index is stored unchecked. One outside the list, such as -1, makes GetActiveCamera fall back
// to its default camera, and the renderer keeps its present view until RenderScene sets it again.
void CGameWorld::SetActiveCamera(int32_t index) {
    activeCamera = index;
    if (renderer && index >= 0 && size_t(index) < cameras.size() && cameras[size_t(index)])
        renderer->view = cameras[size_t(index)]->view;
}

CGenericCam* CGameWorld::GetActiveCamera() {
    if (activeCamera >= 0 && size_t(activeCamera) < cameras.size()) return cameras[size_t(activeCamera)];
    // Built on first use and kept until the program ends.
    static CObserverCam* defaultCamera = new CObserverCam;
    return defaultCamera;
}

void CGameWorld::RemoveActiveCamera() {
    if (activeCamera < 0 || size_t(activeCamera) >= cameras.size()) return;
    CGenericCam* camera = cameras[size_t(activeCamera)];
    cameras.erase(cameras.begin() + activeCamera);
    delete camera;
    // The modulo keeps the index inside the shortened list: removing the last of three cameras
    // (index 2) leaves two, and (2 + 1) % 2 selects index 1. With none left, -1 hands over to the
    // default camera.
    activeCamera = cameras.empty() ? -1 : int32_t((size_t(activeCamera) + 1) % cameras.size());
}

CGenericCam* CGameWorld::SelectNextCamera() {
    if (cameras.empty()) return GetActiveCamera();
    size_t count = cameras.size();
    // With no active camera, starting from the last index makes the first step look at index 0.
    size_t start = activeCamera >= 0 ? size_t(activeCamera) : count - 1;
    CGenericCam* looked = nullptr;
    // Running to count inclusive makes the current camera the last one looked at, so it can be
    // chosen again if it alone qualifies. If none qualifies, activeCamera stays as it was and the
    // last entry looked at is returned.
    for (size_t step = 1; step <= count; ++step) {
        size_t index = (start + step) % count;
        looked = cameras[index];
        if (looked && looked->enabled && !looked->excludeFromCycling) {
            activeCamera = int32_t(index);
            return looked;
        }
    }
    return looked;
}

// ---- Tick ----------------------------------------------------------------------------------

void CGameWorld::Tick(float step) {
    if (mouseCursor) mouseCursor->Update();
    dt = step;
    invDt = 1.0f / step;
    // The fraction is dropped: a step of 1/60 second gives 16 milliseconds.
    PumpNetwork(uint32_t(step * 1000.0f));
    if (CWorldEffects* layer = GetWorldEffects()) layer->HandleDebugKeys(step);
    if (input) {
        input->Update();
        input->TakeEvents(tickEvents);
    }
    tickEvents.insert(tickEvents.end(), inputQueue.begin(), inputQueue.end());
    // Emptied before any layer runs, so events that layers post during this tick are kept for the
    // next one.
    inputQueue.clear();
    mouseClaimed = false;

    bool modalMet = false;
    // The walk goes from the top layer down and uses the member cursor, not a local, because the
    // insert and focus methods place layers relative to it.
    tickCursor = uint32_t(layers.size());
    while (tickCursor > 0) {
        --tickCursor;
        // Calls made by the previous layer may have shortened the stack, so the index is checked
        // again.
        if (tickCursor >= layers.size()) continue;
        CGameActionLayer* layer = layers[tickCursor];
        if (layer->IsDestroyPending()) {
            // Erasing moves only the layers above, which have had their turn, so the next
            // decrement still reaches the right one. The layer leaves the stack before it is
            // deleted, so the stack never holds a dangling pointer.
            layers.erase(layers.begin() + long(tickCursor));
            delete layer;
            DebugPrintf("Erasing Layer\n");
            continue;
        }
        for (const InputEvent& event : tickEvents) DetectDebugWords(event);
        if (!layer->active) continue;
        // Input goes down to the first active modal layer, which still gets it; layers below are
        // blocked but go on updating. With A, B, C where B is modal, C and B handle the events and
        // A does not, yet all three can update. Modality is read after the layer's input, so a
        // change made there counts at once.
        if (!modalMet) {
            for (const InputEvent& event : tickEvents) layer->HandleInput(event);
            layer->inputBlocked = false;
            modalMet = layer->IsModal();
        } else {
            layer->inputBlocked = true;
        }
        // Checked again because the layer may have closed itself while handling input; it is then
        // deleted on the next tick.
        if (!layer->IsDestroyPending()) layer->Update(step);
    }

    // The active camera gets the events whether or not a modal layer stopped them. The default
    // camera gets none, as it is not in the list.
    if (activeCamera >= 0 && size_t(activeCamera) < cameras.size())
        for (const InputEvent& event : tickEvents) cameras[size_t(activeCamera)]->HandleInput(event);
    if (weather)
        if (CWorldEffects* layer = GetWorldEffects()) layer->TickWeather(weather, step);
    // Runs after the layers and camera input, so the sound uses the view as this tick left it.
    if (sound) sound->Update(int32_t(step * 1000.0f), *GetActiveCamera()->view);
    tickEvents.clear();
}

// ---- Render --------------------------------------------------------------------------------

void CGameWorld::Render(CRenderer* r) {
    CSurfaceDesc* lock = nullptr;
    // Drawn from the bottom up, the reverse of the tick, so upper layers cover lower ones. All
    // share one lock pointer by reference, so a lock taken by one layer is known to the next.
    for (size_t i = 0; i < layers.size(); ++i) {
        CGameActionLayer* layer = layers[i];
        if (layer->active && !layer->IsDestroyPending()) layer->Render(r, lock);
    }
    DrawAfterLayers(r, lock);
    CRasterizerInterface* rasterizer = r && r->rasterizer ? r->rasterizer : GetCurrentRasterizer();
    if (rasterizer) {
        // The rasterizer is asked directly whether the back buffer is still locked, and any lock
        // is released before the overlay and Present.
        CSurfaceDesc* desc = rasterizer->GetBackBufferDesc();
        if (desc && desc->bits) {
            lock = nullptr;
            rasterizer->UnlockBackBuffer();
        }
    }
    if (mouseCursor) DrawOverlay(r, lock);
    if (rasterizer) rasterizer->Present();
}

void CGameWorld::RenderScene(CRenderer* r, CSurfaceDesc*& lock) {
    if (!r) return;
    CRasterizerInterface* rasterizer = r->rasterizer;
    // A hardware rasterizer gives up the layers' back buffer lock before the scene is drawn; the
    // caller's pointer is cleared too. A software one keeps it.
    if (lock && lock->bits && rasterizer && rasterizer->IsSoftware() == 0) {
        rasterizer->UnlockBackBuffer();
        lock = nullptr;
    }
    r->lights = lights;
    r->fog = fog;
    r->view = GetActiveCamera()->view;
    r->SetTime(float(time));
    if (r->view) r->view->BuildViewVolume(r->view->orthographic);

    if (!DebugEngineOn) {
        cullingView = r->view;
    } else {
        if (platform::WasKeyPressed(platform::VK_F8) && r->view) {
            cullCameraFrozen = !cullCameraFrozen;
            if (cullCameraFrozen) {
                // A copy, not a pointer, so culling stays at this position while the drawing
                // camera moves on.
                frozenCullingView = *r->view;
                ShowPanelMessage("Cull Cam Enabled.\n");
            } else {
                ShowPanelMessage("Cull Cam Disabled.\n");
            }
        }
        cullingView = cullCameraFrozen ? &frozenCullingView : r->view;
    }

    if (!r->BeginScene(nullptr, nullptr, true)) return;
    // Without a view volume CollectVisible would collect every drawable object instead of culling.
    if (cullingView && !cullingView->viewVolume) cullingView->BuildViewVolume(cullingView->orthographic);
    rasterizer = r->rasterizer;
    if (rasterizer) {
        rasterizer->SetDrawingEnabled(true);
        rasterizer->Reserved61(1);
        rasterizer->SetCulling(true);
    }
    // Must come before DrawVisible, which draws the list this fills.
    CollectVisible(cullingView);

    const bool software = rasterizer && rasterizer->IsSoftware() != 0;
    if (!software) {
        r->Clear(true, cullCameraFrozen, 0xFF000000u);
        r->SetDeferTranslucent(true);
        if (rasterizer) {
            rasterizer->SetZWrite(true);
            rasterizer->SetCulling(true);
        }
        r->SetDepthTest(true);
        ClearStripMarks();
        DrawVisible(r);
        if (cullCameraFrozen && cullingView) DrawViewFrustum(r, *cullingView, kDebugColor);
        DrawSky(r);
        DrawTerrain(r);
        if (effects)
            if (CWorldEffects* layer = GetWorldEffects()) layer->RenderEffects(effects, r);
        DrawSceneExtras(r);
        // Deferral covers all the scene draws above and ends before the flush that draws what was
        // held back.
        r->SetDeferTranslucent(false);
        r->FlushSortedPrimitives();
        if (DebugEngineOn) {
            using namespace platform;
            const bool ctrlShift = IsKeyDown(VK_CONTROL) && IsKeyDown(VK_SHIFT);
            if (ctrlShift && IsKeyDown('S')) showShadowFrusta = !showShadowFrusta;
            if (showShadowFrusta && shadows) shadows->DrawDebug(r);
            if (cullCameraFrozen) DrawCullingCells(r, 3, 0.0f);
            if (ctrlShift && IsKeyDown(VK_F10)) {
                if (cullingView != r->view) {
                    DrawCullingCells(r, 5, 0.5f);
                    for (CBoundedObject* object : octree.results) DrawWireBox(r, object->box, kDebugColor);
                } else {
                    DrawOctreeCells(r, octree, 0, kDebugColor);
                }
            }
            if (ctrlShift && IsKeyDown(VK_F9)) {
                if (lights) lights->DrawLights(r);
                if (shadows) shadows->DrawDebug(r);
            }
        }
    } else {
        DrawSceneExtras(r);
        r->SetDeferTranslucent(true);
        if (rasterizer) {
            rasterizer->SetZWrite(true);
            rasterizer->SetCulling(true);
        }
        r->SetDepthTest(true);
        r->Clear(true, cullCameraFrozen, 0xFF000000u);
        ClearStripMarks();
        DrawVisible(r);
        DrawTerrain(r);
        // Without them no smoke, spark or dust would show where most players play.
        if (effects)
            if (CWorldEffects* layer = GetWorldEffects()) layer->RenderEffects(effects, r);
        if (rasterizer) {
            // Unlike the hardware path, this one turns culling and depth writes off before the
            // held-back primitives are flushed.
            rasterizer->SetCulling(false);
            rasterizer->SetZWrite(false);
        }
        r->SetDeferTranslucent(false);
        r->FlushSortedPrimitives();
    }
    r->EndScene();
}

// Objects whose flags hold 0x200 (drawable), collected in the octree's result list.
void CGameWorld::CollectVisible(CCameraView* view) {
    octree.results.clear();
    if (!view || !view->viewVolume) {
        octree.CollectAll(nullptr, CollisionFlags::Drawable);
        return;
    }
    const CViewVolume& volume = *view->viewVolume;
    // The starting mode is 1: it uses the visibility nodes once they are loaded and plain view
    // volume culling until then. Mode 2 goes by position alone, and values other than 1 to 3
    // collect everything.
    switch (visibilityMode) {
    case 1:
        if (visibilityNodesLoaded)
            octree.CollectVisible(view->translation, volume, nullptr, CollisionFlags::Drawable, 5);
        else
            octree.QueryViewVolume(volume, nullptr, CollisionFlags::Drawable, 5);
        break;
    case 2:
        octree.CollectPotentiallyVisible(view->translation, nullptr, CollisionFlags::Drawable);
        break;
    case 3:
        octree.QueryViewVolume(volume, nullptr, CollisionFlags::Drawable, 4);
        break;
    default:
        octree.CollectAll(nullptr, CollisionFlags::Drawable);
        break;
    }
}

void CGameWorld::DrawVisible(CRenderer* r) {
    for (size_t i = 0; i < octree.results.size(); ++i) octree.results[i]->Draw(r);
}

void CGameWorld::ClearStripMarks() {
    for (CMeshInstance* instance : GetStripInstanceList())
        std::fill(instance->stripMarks.begin(), instance->stripMarks.end(), 0u);
}

// The cells potentially visible from the culling view, each shrunk by inset on every side.
void CGameWorld::DrawCullingCells(CRenderer* r, int depth, float inset) {
    if (!cullingView || !cullingView->viewVolume) return;
    OctreeCellList cells;
    octree.CollectVisibleCells(cells, cullingView->translation, *cullingView->viewVolume, 0, depth);
    // An inset of 0.5 draws a cell spanning 0 to 10 as 0.5 to 9.5, which keeps those boxes apart
    // from the ones drawn with inset 0.
    const CVector3 shrink(inset, inset, inset);
    for (COctreeNode* cell : cells)
        DrawWireBox(r, CBoundingBox(cell->box.minimum + shrink, cell->box.maximum - shrink), kDebugColor);
}

// Without a session manager the text is dropped.
void CGameWorld::ShowPanelMessage(const char* text) {
    if (CSessionManager* session = GetSessionManager()) session->ShowText(text);
}

CGameActionLayer* CGameWorld::GetGlobalMessagePanelLayer() const { return CMessageManager::GetGlobalPanel(); }
