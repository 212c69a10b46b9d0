/*
 * Carries a frame from setup to hand-off: AttachDevice stores the borrowed device, view, fog and
 * lights, SetView derives the projection numbers, and BeginScene resets the queues and opens the
 * device's frame. Points become view-space records, are projected, and are copied into a growing
 * vertex pool that is addressed by index. DrawMesh picks a level of detail, lends the shared mesh
 * the instance's textures, gathers lights, and sends the result to the device, the sorted queue or
 * the software path, with attached children afterwards. EndScene advances the frame counter that
 * per-frame texture work and layer stamps are compared with, so mesh drawing belongs between
 * BeginScene and EndScene.
 */
#include "engine/scene/Renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/core/Color.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/XForm.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/DDTexture.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshLayer.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/PatchDrawing.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VertexFetchInterface.h"

namespace {
constexpr uint32_t kInitialWorkingVertices = 256;
// Floor for the eye distance in size calculations, so an object at the eye gets a large finite
// size instead of a division by zero.
constexpr float kNearestLodDistance = 0.1f;
constexpr uint32_t kTranslucentBlend = 3;

// Makes index `used` valid, roughly doubling the pool: a full pool of 256 grows to 513, and an
// empty one to 1. The resize may move the storage, so pointers and references into a pool must be
// taken after the last allocation.
template <typename T>
void GrowFor(std::vector<T>& pool, size_t used) {
    if (used >= pool.size()) pool.resize(2 * used + 1);
}
}  // namespace

// The queue keeps a raw pointer back to this renderer. Copying is deleted in the class, so that
// pointer cannot end up naming a different object.
CRenderer::CRenderer() {
    working.resize(kInitialWorkingVertices);
    sectionQueue.renderer = this;
}

// A null device is accepted: the borrowed pointers and flags are still stored and the device setup
// is skipped. The fog record is handed over before the first, empty frame is run.
bool CRenderer::AttachDevice(CRasterizerInterface* device, CCameraView* v, CFogState* fogState,
                             CLightList* lightList, uint32_t flags) {
    defaultRasterizer = rasterizer = device;
    view = v;
    fog = fogState;
    lights = lightList;
    if (device) {
        device->SetFogRecord(fogState);
        device->BeginFrame();
        device->EndFrame();
    }
    attachFlags = flags;
    if (device) {
        device->Reserved61(1);
        device->SetFog(true);
        device->SetupTextureStages(true);
        device->SetCulling(true);
        device->SetZEnable(true, 0);
        device->SetZWrite(true);
    }
    return true;
}

// Recomputes everything that depends on the view or the viewport, so it has to run again after
// either changes. With a null view the matrix and scales keep their previous values, while the
// viewport numbers are still refreshed.
bool CRenderer::SetView(CCameraView* v, const float* vp) {
    view = v;
    if (vp) {
        std::copy(vp, vp + 6, viewport);
    } else {
        // Only the back buffer can supply the right and bottom edges here. When there is none,
        // those two keep whatever they held before.
        viewport[0] = viewport[1] = viewport[2] = 0.0f;
        viewport[5] = 1.0f;
        if (rasterizer)
            if (CSurfaceDesc* d = rasterizer->GetBackBufferDesc()) {
                viewport[3] = float(d->width);
                viewport[4] = float(d->height);
            }
    }
    width = viewport[3] - viewport[0];
    height = viewport[4] - viewport[1];
    originX = viewport[0];
    originY = viewport[1];
    // The field of view spans the larger side, so 640x480 and 480x640 both give 320.
    halfLargerSide = 0.5f * std::max(width, height);
    centreX = 0.5f * width;
    centreY = 0.5f * height;
    if (view) {
        view->GetViewMatrix(viewMatrix);
        farDistance = view->farDistance;
        nearDistance = view->nearDistance;
        inverseFar = farDistance != 0.0f ? 1.0f / farDistance : 0.0f;
        inverseNear = nearDistance != 0.0f ? 1.0f / nearDistance : 0.0f;
        inverseDepthRange = 1.0f / (farDistance - nearDistance);
        farTimesNear = farDistance * nearDistance;
        // Each projection kind refreshes its own scale and leaves the other kind's untouched, so
        // users must test the view's kind before choosing one. A width of 64 units on a 640-pixel
        // viewport gives 10 pixels per unit.
        if (view->orthographic) {
            orthographicScale = 2.0f * halfLargerSide / view->orthographicWidth;
            nearPlaneScale = orthographicScale;
            doubledScale = 2.0f * orthographicScale;
        } else {
            // With a half-angle tangent of 1 and a half side of 320 the scale is 320: a point as
            // far sideways as it is deep lands 320 pixels from the centre, on the viewport's edge.
            inverseTanHalfFov = 1.0f / view->tanHalfFov;
            projectionScale = halfLargerSide * inverseTanHalfFov;
            inverseProjectionScale = 1.0f / projectionScale;
            nearPlaneScale = inverseNear * projectionScale;
            doubledScale = 2.0f * projectionScale;
        }
        nearPlaneDepth = 0.0f;
    }
    if (!rasterizer) return true;
    rasterizer->SetTransforms(view, viewport);
    return true;
}

// Chooses the device for this scene alone; EndScene puts the default one back. With useDevice
// false the rasterizer is null, and the drawing calls here still do their arithmetic but submit
// nothing.
bool CRenderer::BeginScene(const float* vp, CRasterizerInterface* target, bool useDevice) {
    rasterizer = useDevice ? (target ? target : defaultRasterizer) : nullptr;
    SetView(view, vp);
    if (rasterizer) {
        rasterizer->SetCulling(true);
        rasterizer->SetZEnable(true, 0);
        rasterizer->SetZWrite(true);
        rasterizer->SetFogRecord(fog);
        rasterizer->SetSectionFrame(frameCounter);
    }
    // Setting the count to zero reuses the record storage without freeing it. Record indices from
    // the previous scene are meaningless from here on.
    recordCount = 0;
    sortedEntries.clear();
    sortIndices.clear();
    persistent.clear();
    ++stampCounter;
    frameStamp = stampCounter;
    statistics = RendererStatistics();
    // The fog must be updated for the camera before its colour is read, or the device would be
    // given the colour from before the update.
    if (fog && view) {
        fog->UpdateForCamera(*view);
        if (rasterizer) rasterizer->SetFogColor(fog->GetFogColor().ToArgb());
    }
    pendingBlots.clear();
    inScene = true;
    return rasterizer ? rasterizer->BeginFrame() : true;
}

// The order matters: EndFrame lets the device finish its queued triangles, then the blots are
// blended over them, and only then does the default rasterizer return, because the blots belong to
// the picture of this scene's device.
bool CRenderer::EndScene() {
    ++frameCounter;
    if (rasterizer) rasterizer->EndFrame();
    inScene = false;
    BlendPendingBlots();
    rasterizer = defaultRasterizer;
    return true;
}

// The points are copied, so the caller's list may go away before the scene ends.
void CRenderer::BlendBlots(const std::vector<SpritePoint>& points) {
    pendingBlots.insert(pendingBlots.end(), points.begin(), points.end());
    if (!inScene) BlendPendingBlots();
}

// Needs a locked picture with pixel memory. Without one the waiting blots are dropped, not kept
// for a later frame, since the list is cleared either way.
void CRenderer::BlendPendingBlots() {
    if (pendingBlots.empty()) return;
    if (rasterizer && rasterizer->currentLockedDesc && rasterizer->currentLockedDesc->bits) {
        // The blender takes pointers, which are built here after the list has stopped growing;
        // pointers taken while points were still being inserted could dangle.
        blotPointers.resize(pendingBlots.size());
        for (size_t i = 0; i < pendingBlots.size(); ++i) blotPointers[i] = &pendingBlots[i];
        BlendSpritesTo16Bit(rasterizer->currentLockedDesc, rasterizer->GetCacheDepthA(), blotPointers);
    }
    pendingBlots.clear();
}

void CRenderer::Clear(bool clearDepth, bool clearTarget, uint32_t color) {
    if (rasterizer) rasterizer->Clear(clearDepth, clearTarget, color);
}

void CRenderer::SetDepthTest(bool on) {
    if (rasterizer) rasterizer->SetZEnable(on, 0);
}

// View space has x as depth, y to the left and z up, hence the subtractions. With a scale of 320
// on a 640x480 viewport, the point (10, 2, 1) has rhw 0.1 and k 32, and lands at (256, 208).
void CRenderer::ProjectPoint(VertexRecord& r) const {
    // A point exactly on the near plane counts as behind it. Callers recognise this case by
    // comparing rhw with kOffScreenRhw, so the value must be stored unchanged and the screen
    // position must not be used.
    if (r.x <= nearDistance) {
        r.sx = r.sy = 0.0f;
        r.sz = FLT_MIN;
        r.rhw = kOffScreenRhw;
        return;
    }
    // Without perspective the depth is linear and rhw is the same for every vertex, so
    // interpolation across a face has no perspective correction.
    if (view && view->orthographic) {
        r.sx = centreX - r.y * orthographicScale + originX;
        r.sy = centreY - r.z * orthographicScale + originY;
        r.sz = (r.x - nearDistance) * inverseDepthRange;
        r.rhw = inverseNear;
        return;
    }
    r.rhw = 1.0f / r.x;
    const float k = r.rhw * projectionScale;
    r.sx = centreX - r.y * k + originX;
    r.sy = centreY - r.z * k + originY;
    // Maps the near plane to 0 and the far plane to 1: at x = near the product is far, leaving 0,
    // and at x = far it is near, leaving the full range.
    r.sz = (farDistance - r.rhw * farTimesNear) * inverseDepthRange;
}

CVector3 CRenderer::WorldToView(const CVector3& p) const {
    float out[4];
    Matrix44TransformPoint(out, viewMatrix, p);
    return {out[0], out[1], out[2]};
}

// The eye is the origin of view space, so the point's length is its distance from the eye. The
// height part has to come from the world position, because view-space z tilts with the camera.
float CRenderer::GetFogFactor(const CVector3& viewPoint, float worldZ) const {
    if (!fog || !fog->enabled) return 1.0f;
    return fog->GetDistanceFogFactor(fog->GetHeightFactor(worldZ), viewPoint.ApproxLength());
}

// Factor 1 gives 0xFF000000 and 0.5 gives 0x7F000000, as the fraction is cut off. The factor must
// lie between 0 and 1 to fit the alpha byte.
uint32_t CRenderer::FogSpecular(const CVector3& viewPoint, float worldZ) const {
    return uint32_t(GetFogFactor(viewPoint, worldZ) * 255.0f) << 24;
}

// Returns an index to a slot that may still hold an earlier record, so SetVertexRecord must fill
// it before use.
uint32_t CRenderer::AllocVertexRecord() {
    GrowFor(records, recordCount);
    return recordCount++;
}

uint32_t CRenderer::AllocTLVertex() {
    GrowFor(working, workingCount);
    return workingCount++;
}

// Copies the projection and fog only; diffuse and texture coordinates stay as the slot last had
// them, and the caller must set those it needs. The index written back into the record lets later
// steps find the emitted vertex.
void CRenderer::EmitTLVertex(uint32_t tlIndex, uint32_t recordIndex) {
    VertexRecord& r = records[recordIndex];
    TLVertex& v = working[tlIndex];
    v.x = r.sx, v.y = r.sy, v.z = r.sz, v.rhw = r.rhw;
    v.specular = r.specular;
    r.tlIndex = int32_t(tlIndex);
}

void CRenderer::SetVertexRecord(uint32_t recordIndex, const CVector3& p, uint32_t specular) {
    VertexRecord& r = records[recordIndex];
    r.x = p.x, r.y = p.y, r.z = p.z;
    r.specular = specular;
    // Records are reused between scenes, so an old vertex link is removed here; -1 means that no
    // vertex has been emitted for this record yet.
    r.tlIndex = -1;
    ProjectPoint(r);
}

// Grows the index list to room for 2n + 1 triangles: 3 indices at first, then 9, then 21. Indices
// are stored in 16 bits, so a batch's vertex numbers must stay below 65536.
void CRenderer::AppendTriangle(uint32_t a, uint32_t b, uint32_t c) {
    if (size_t(triangleCount) * 3 + 3 > indices.size()) indices.resize(6 * size_t(triangleCount) + 3);
    uint16_t* at = indices.data() + size_t(triangleCount) * 3;
    at[0] = uint16_t(a), at[1] = uint16_t(b), at[2] = uint16_t(c);
    ++triangleCount;
}

// Takes view-space ends and cuts the line at the near plane. Both ends behind draws nothing; one
// end behind is replaced by the point where the line crosses the plane.
void CRenderer::DrawViewLine(const CVector3& a, const CVector3& b, uint32_t color) {
    const uint32_t base = workingCount;
    uint32_t ends[2];
    const CVector3 points[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        const uint32_t r = AllocVertexRecord();
        SetVertexRecord(r, points[i], 0xFF000000u);
        ends[i] = r;
        const uint32_t t = AllocTLVertex();
        EmitTLVertex(t, r);
        working[t].diffuse = color;
    }
    const bool behindA = records[ends[0]].rhw == kOffScreenRhw, behindB = records[ends[1]].rhw == kOffScreenRhw;
    if (behindA && behindB) return;
    if (behindA != behindB) {
        const uint32_t behind = behindA ? ends[0] : ends[1], front = behindA ? ends[1] : ends[0];
        // The fraction of the way from the hidden end to the visible one. With near 0.3 and depths
        // -0.7 and 1.3 it is 1.0 / 2.0 = 0.5. The divisor cannot be zero, because one end is at or
        // before the plane and the other beyond it.
        const float t = (nearDistance - records[behind].x) / (records[front].x - records[behind].x);
        const uint32_t n = AllocTLVertex();
        MakeNearPlaneVertex(n, behind, front, t);
        // The cut vertex was allocated after both ends, so it is copied over the hidden end's
        // slot. That keeps the line at base and base + 1, the two vertices the fixed indices name.
        working[uint32_t(records[behind].tlIndex)] = working[n];
    }
    if (!rasterizer) return;
    static const uint16_t kLine[2] = {0, 1};
    rasterizer->DrawLines(working.data() + base, 2, kLine, 1);
}

void CRenderer::DrawLine(const CVector3& a, const CVector3& b, uint32_t color) {
    DrawViewLine(WorldToView(a), WorldToView(b), color);
}

void CRenderer::DrawTriangle(const CVector3& a, const CVector3& b, const CVector3& c, uint32_t color,
                             bool twoSided) {
    const uint32_t base = workingCount;
    int behind = 0;
    for (const CVector3* p : {&a, &b, &c}) {
        const uint32_t r = AllocVertexRecord();
        SetVertexRecord(r, WorldToView(*p), 0xFF000000u);
        behind += records[r].rhw == kOffScreenRhw;
        const uint32_t t = AllocTLVertex();
        EmitTLVertex(t, r);
        working[t].diffuse = color;
    }
    // Corners behind the near plane would be drawn at the screen's corner: such triangles are
    // dropped whole.
    if (behind > 0 || !rasterizer) return;
    // Culling drops one winding, so a two-sided triangle is sent twice with the last two corners
    // swapped. The vertex pointer is formed after the loop because an allocation inside it can
    // move the pool.
    static const uint16_t kFront[3] = {0, 1, 2}, kBack[3] = {0, 2, 1};
    rasterizer->DrawPrimitives(working.data() + base, 3, kFront, 1, nullptr, nullptr, 0);
    if (twoSided) rasterizer->DrawPrimitives(working.data() + base, 3, kBack, 1, nullptr, nullptr, 0);
}

// Pixels covered by a length at a point: size 2 at distance 64 with a scale of 320 gives 10. Under
// an orthographic view the distance plays no part.
float CRenderer::GetProjectedSize(const CVector3& point, float size) const {
    if (view && view->orthographic) return size * orthographicScale;
    const CVector3 eye = view ? view->translation : CVector3();
    return size * projectionScale / std::max((point - eye).ApproxLength(), kNearestLodDistance);
}

// Pixels come first, since the device copy is made from them. A texture that already has a device
// copy is not uploaded again, so this can be called on each use.
void CRenderer::LoadTextureOnDevice(CTexture* texture) {
    if (!texture) return;
    if (!texture->HasPixels()) texture->Load(nullptr, true);
    if (rasterizer && !(texture->bitmap && texture->bitmap->deviceTexture)) rasterizer->LoadTexture(texture);
}

// Does nothing until a device copy exists, which is why callers run LoadTextureOnDevice first.
void CRenderer::NoteTextureSize(CTexture* texture, float pixels) {
    if (texture && texture->bitmap && texture->bitmap->deviceTexture) texture->bitmap->deviceTexture->NoteScreenSize(pixels);
}

float CRenderer::TexelScale(const ShadedMesh* mesh, uint32_t slot) {
    const ShadedMesh* owner = mesh ? mesh->MaterialOwner() : nullptr;
    return owner && slot < owner->coverage.size() ? owner->coverage[slot] : 1.0f;
}

// --- Meshes ---

void CRenderer::DrawMesh(CMeshInstance* instance) {
    // Stricter than DrawMeshInstance, which copes without fog or lights: this entry refuses to
    // draw unless fog, view and lights are all attached.
    if (!instance || !instance->mesh || !fog || !view || !lights) {
        DebugPrintf("Invalid Parameters passed to DrawMesh.\n");
        return;
    }
    // Done here and not in DrawMeshInstance, so attached children drawn through the recursion do
    // not pass through this step.
    if (instance->animate) {
        instance->CopyAnimTime(instance);
        instance->Animate();
    }
    DrawMeshInstance(instance);
}

// Overrides replace slots from the front: two overrides on a table of four change slots 0 and 1
// and leave 2 and 3, and surplus overrides are ignored. An empty result tells RestoreTextures that
// there is nothing to put back.
std::vector<CTexture*> CRenderer::CopyOverrides(CMeshInstance* instance) {
    std::vector<CTexture*> saved;
    if (instance->materialOverrides.empty() || !instance->mesh) return saved;
    std::vector<CTexture*>& table = instance->mesh->GetTextures();
    saved = table;
    const size_t n = std::min(table.size(), instance->materialOverrides.size());
    std::copy_n(instance->materialOverrides.begin(), n, table.begin());
    return saved;
}

void CRenderer::RestoreTextures(CMeshInstance* instance, std::vector<CTexture*>& saved) {
    // Another instance of the shared mesh must not draw with this one's overrides.
    if (saved.empty() || !instance->mesh) return;
    std::vector<CTexture*>& table = instance->mesh->GetTextures();
    // If the table changed size while the instance was drawn, the saved copy no longer matches its
    // slots and is not written back.
    if (table.size() == saved.size()) table = saved;
}

// The light set lives on the owner of the levels of detail, so a change of level keeps the same
// set. It is updated around the mesh's world-space centre before being gathered from, and the
// drawn level is pointed back at the instance itself at the end.
void CRenderer::GatherInstanceLights(CMeshInstance* instance, CMeshInstance* lod) {
    instance->SetDrawnLod(lod);
    if (lights && instance->mesh) {
        const CVector3 centre = instance->GetWorldTransform().TransformPoint(instance->mesh->centre);
        CLightSet& set = instance->GetLodOwner()->lightSet;
        lights->UpdateLightSet(set, centre, currentTime, 0xFFFFFFFFu);
        lights->GatherFromLightSet(set);
    }
    instance->SetDrawnLod(instance);
}

// Draws one instance and then its attached children. The instance's own part sits in a lambda so
// that its early returns skip just that part: children are still visited when the parent is
// hidden, too small or has no vertices.
void CRenderer::DrawMeshInstance(CMeshInstance* instance) {
    [&] {
        if (instance->switch0 || !(instance->opacity > 0.0f)) return;
        CMeshInstance* lod = nullptr;
        // A forced level bypasses SelectLod, and with it the minimum-size test and the update of
        // the fade distance.
        if (instance->forcedLod >= 0) {
            if (uint32_t(instance->forcedLod) >= instance->GetLodCount()) {
                DebugPrintf("Could not render non-existent LOD.\n");
                return;
            }
            lod = instance->lodTable[size_t(instance->forcedLod)].instance;
        } else {
            lod = SelectLod(instance);
        }
        if (!lod || !lod->mesh) return;
        // The curved tiles draw beside the ordinary faces; a mesh may have only tiles.
        if (lod->patch) DrawPatchTiles(*this, lod);
        if (lod->mesh->vertices.empty()) return;
        ShadedMesh* mesh = lod->mesh;
        // The mesh is shared between instances and may still be set to another one's frame.
        mesh->SetFrame(instance->currentFrame);
        std::vector<CTexture*> saved = CopyOverrides(instance);
        // Restores the shared texture table on whichever return leaves the lambda from here on,
        // including the one after the device path.
        struct Restore {
            CRenderer* r;
            CMeshInstance* i;
            std::vector<CTexture*>& s;
            ~Restore() { r->RestoreTextures(i, s); }
        } restore{this, instance, saved};
        // Has to precede the light gathering, which places the mesh's centre with this transform.
        instance->UpdateWorldTransform();
        GatherInstanceLights(instance, lod);
        if (instance->switch0 || !(instance->opacity > 0.0f)) return;
        CMatrix44 world;
        lod->GetWorldTransform().ToMatrix44(world);
        SetModelTransform(world);

        // A false answer means the device draws the mesh itself. True, or having no rasterizer,
        // continues with the software path below.
        if (rasterizer && !rasterizer->PrepareMeshDeviceData(lod)) {
            DrawMeshOnDevice(lod);
            return;
        }
        if (fog) {
            CFogRecord record;
            record.on = fog->enabled;
            record.constant = fog->settings.constantFog;
            record.referenceHeight = fog->settings.fogEndElevation;
            record.heightFactor = fog->inverseBandHeight;
            lod->UpdateFog(record);
        }

        // Strips merge into one batch while their texture and light map stay the same.
        std::vector<FaceList>& batch = meshBatch;
        // This scratch list is shared by nested draws, which is safe to rely on because children
        // are drawn after the lambda has finished with it.
        batch.clear();
        CTexture* batchTexture = nullptr;
        CTexture* batchLightMap = nullptr;
        bool defer = false;
        // Draws the collected lists at once, or has them prepared and then queued as translucent
        // triangles under the batch's texture and light map.
        auto submit = [&] {
            if (batch.empty()) return;
            DrawFacesSoftware(lod, batch, !defer);
            if (defer) QueueTranslucentTriangles(batchTexture, batchLightMap);
            batch.clear();
        };
        auto addList = [&](CTexture* texture, CTexture* lightMap, const FaceList& list) {
            // The old batch must go out before the three batch variables change, or it would be
            // drawn with the next strip's texture and deferral choice.
            if ((texture != batchTexture || lightMap != batchLightMap) && !batch.empty()) submit();
            batchTexture = texture;
            batchLightMap = lightMap;
            const bool translucent = texture && texture->GetBlendKind() == kTranslucentBlend;
            defer = (translucent || instance->opacity < 1.0f) && IsDeferringTranslucent();
            if (list.count) batch.push_back(list);
        };
        if (mesh->strips && !mesh->strips->groupFaces.empty()) {
            const auto& groups = mesh->strips->groupFaces;
            for (uint32_t s = 0; s < groups.size(); ++s) {
                if (groups[s].empty()) continue;
                // The first face's texture stands for the whole group, so a group must not mix
                // textures.
                CTexture* texture = mesh->GetFaceTexture(groups[s][0]);
                CTexture* lightMap = lod->lightMapFaces ? lod->GetStripLightmapTexture(s) : nullptr;
                FaceList list{uint32_t(groups[s].size()), groups[s].data()};
                // With tracking on, a strip draws the first stripMarks[s] entries of its tracked
                // array instead of the full group. A mark of 0 adds nothing, and strips beyond
                // either array fall back to the full group.
                if (lod->stripTracking && s < lod->stripArrays.size() && s < lod->stripMarks.size())
                    list = FaceList{lod->stripMarks[s], lod->stripArrays[s].data()};
                addList(texture, lightMap, list);
            }
        } else {
            // A mesh without face groups draws its faces in runs of one material.
            std::vector<uint32_t>& order = faceOrder;
            // The lists point into this array, so it must keep its size until the last batch is
            // submitted.
            order.resize(mesh->faces.size());
            for (uint32_t f = 0; f < order.size(); ++f) order[f] = f;
            uint32_t start = 0;
            // Runs one step past the last face to close the final run. Material slots 2, 2, 5 give
            // a run of two faces from 0 and a run of one from 2.
            for (uint32_t f = 1; f <= order.size(); ++f) {
                if (f < order.size() && mesh->faces[f].materialSlot == mesh->faces[start].materialSlot) continue;
                addList(mesh->GetFaceTexture(start), nullptr, FaceList{f - start, order.data() + start});
                start = f;
            }
        }
        submit();
        DrawMeshLayers(lod);
    }();
    for (CMeshInstance::Attached& child : instance->attached)
        if (child.instance && child.instance->mesh && (child.instance->mesh->flags & MeshFlags::Ordinary))
            DrawMeshInstance(child.instance);
}

// Returns the level to draw, or null to draw nothing. The projected size is the bounding sphere's
// diameter in pixels: radius 1 at distance 64 with a scale of 320 gives 10.
CMeshInstance* CRenderer::SelectLod(CMeshInstance* instance) {
    const CVector3 position = instance->GetWorldTransform().translation;
    lastLodPosition = position;
    const float d = (position - (view ? view->translation : CVector3())).ApproxLength();
    const float r = (instance->mesh ? instance->mesh->GetRadius() : 0.0f) * instance->GetWorldScale();
    float size = view && view->orthographic ? 2.0f * r * orthographicScale
                                            : 2.0f * r * projectionScale / std::max(d, kNearestLodDistance);
    lastProjectedSize = size;
    if (size < float(instance->minimumProjectedSize)) return nullptr;
    // Sets a fade distance from the size, for instances that are not themselves a lower level.
    // With the default start of 200 and end of 5 the factor is -1/195, so size 200 gives 0, size 5
    // gives 1 and 102.5 gives 0.5; sizes outside that range take the near or far value.
    if (!instance->lodParent && instance->singleLightSample && instance->fadeNear != instance->fadeFar) {
        const float f = (size - sizeFadeStart) * sizeFadeFactor;
        float value;
        if (f <= 0.0f)
            value = instance->fadeNear;
        else if (f >= 1.0f)
            value = instance->fadeFar;
        else
            value = instance->fadeNear + std::trunc(instance->fadeRange * f);
        instance->SetFadeDistance(std::trunc(value), true);
    }
    CMeshInstance* lod = instance;
    if (instance->GetLodCount() > 1 && !(attachFlags & RenderFlags::KeepOwnLod)) {
        // The detail factor affects just the choice of level; the minimum-size test, the fade and
        // lastProjectedSize have already used the unscaled size.
        size *= scaleFactor;
        lod = instance->PickLod(size);
    }
    if (!lod) {
        DebugPrintf("Invalid LOD Mesh Instance in DrawMesh.  \n");
        return nullptr;
    }
    if (!lod->mesh) {
        DebugPrintf("Invalid LOD Source Mesh in DrawMesh.  \n");
        return nullptr;
    }
    return lod;
}

float CRenderer::BoxInverseDistance(const CBoundingBox& box) const {
    if (!view || view->orthographic) return 1.0f;
    const CVector3 centre = (box.minimum + box.maximum) * 0.5f;
    const float d = (view->translation - centre).ApproxLength() - ((box.maximum - box.minimum) * 0.5f).ApproxLength();
    // An eye inside or close to the box would give a zero or negative distance, so the near
    // plane's inverse is the upper limit. A centre 50 away with a half diagonal of 10 gives 1/40.
    return d > nearDistance ? 1.0f / d : inverseNear;
}

// Loads the mesh's textures, reports their screen size and tells whether one of them is
// translucent. False is also the answer for patch terrain and for a repeated call in the same
// frame, where the textures are not examined.
bool CRenderer::PrepareInstanceTextures(CMeshInstance* lod) {
    if (!lod->mesh) return false;
    if (!lod->patchSections.empty()) {
        // Patch terrain: sized per section by the section's own distance; never queued whole.
        for (CMeshSection* section : lod->patchSections) {
            CTexture* texture = section->FirstFaceTexture();
            if (!texture) continue;
            LoadTextureOnDevice(texture);
            const uint32_t slot = lod->mesh->faces[section->faceStart].materialSlot;
            NoteTextureSize(texture, TexelScale(lod->mesh, slot) * doubledScale * BoxInverseDistance(section->box));
        }
        return false;
    }
    // The frame mark is kept on the root, so the levels of one object share it and the work is
    // done once per frame.
    CMeshInstance* root = lod->GetLodRoot();
    if (root->texturePrepFrame == frameCounter) return false;
    root->texturePrepFrame = frameCounter;
    float inverseDistance = 1.0f;
    if (view && !view->orthographic) {
        const float d = (view->translation - lod->GetWorldTransform().translation).ApproxLength() -
                        lod->mesh->GetRadius() * lod->GetWorldScale();
        inverseDistance = d > nearDistance ? 1.0f / d : inverseNear;
    }
    bool translucent = false;
    std::vector<CTexture*>& table = lod->mesh->GetTextures();
    for (uint32_t slot = 0; slot < table.size(); ++slot) {
        CTexture* texture = table[slot];
        if (!texture) continue;
        LoadTextureOnDevice(texture);
        if (texture->GetBlendKind() == kTranslucentBlend) translucent = true;
        // For a texel scale of 1, a doubled scale of 640 and a distance of 40, the hint is 16
        // pixels.
        NoteTextureSize(texture, TexelScale(lod->mesh, slot) * doubledScale * inverseDistance);
    }
    return translucent;
}

void CRenderer::DrawMeshOnDevice(CMeshInstance* lod) {
    const bool translucent = PrepareInstanceTextures(lod);
    if (patchLod && lod->patch && view) lod->patch->UpdatePatchLod(*view);
    // A single translucent texture, or opacity below 1, sends the whole instance to the sorted
    // queue. Patch sections and instances with per-vertex fog are drawn at once instead, as is
    // everything when there is no view to measure depth from.
    if ((lod->opacity >= 1.0f ? translucent : true) && lod->patchSections.empty() && !lod->perVertexFogActive && view) {
        SortedEntry e;
        e.kind = 3;
        e.key = (lod->GetWorldTransform().translation - view->translation).Dot(view->row[0]);
        e.instance = lod;
        // The index is taken before the push, so it names the entry about to be added. The entry
        // holds a borrowed instance pointer that must stay valid until the queue is drawn.
        sortIndices.push_back(uint32_t(sortedEntries.size()));
        sortedEntries.push_back(e);
        return;
    }
    // The current frame is kept on the root, while the level being drawn may be a different
    // instance.
    if (lod->mesh) lod->mesh->SetFrame(lod->GetLodRoot()->currentFrame);
    if (rasterizer) rasterizer->DrawMesh(lod, 1);
    DrawMeshLayers(lod);
}

// A null or untextured section is ignored, but a textured one must have an owner with a mesh,
// since its material slot is read from there.
void CRenderer::PrepareSectionTexture(CMeshSection* section) {
    CTexture* texture = section ? section->FirstFaceTexture() : nullptr;
    if (!texture) return;
    LoadTextureOnDevice(texture);
    const CMeshInstance* owner = section->GetOwner();
    const uint32_t slot = owner->mesh->faces[section->faceStart].materialSlot;
    NoteTextureSize(texture, TexelScale(owner->mesh, slot) * doubledScale * BoxInverseDistance(section->box));
}

// Needs a device with hardware transform and lighting; otherwise nothing happens. Lights, texture
// and patch detail are brought up to date before the device draws, and translucent faces return
// through AddDeviceFace.
void CRenderer::DrawSection(CMeshSection* section) {
    if (!section || !section->GetOwner() || !rasterizer || !rasterizer->HasHardwareTnL()) return;
    section->GatherLights(lights);
    PrepareSectionTexture(section);
    CMeshInstance* owner = section->GetOwner();
    if (patchLod && owner->patch && view) owner->patch->UpdatePatchLod(*view);
    rasterizer->DrawMeshBatch(section, &sectionQueue);
}

void CRenderer::SectionQueue::AddDeviceFace(float depth, CMeshSection* section, uint32_t face) {
    SortedEntry e;
    e.kind = 5;
    e.key = depth;
    e.deviceWords[0] = section;
    // The face number travels inside a pointer-sized word and is not an address; it must be cast
    // back, not dereferenced.
    e.deviceWords[1] = reinterpret_cast<void*>(uintptr_t(face));
    renderer->sortIndices.push_back(uint32_t(renderer->sortedEntries.size()));
    renderer->sortedEntries.push_back(e);
}

namespace {
constexpr float kLayerDepthPull = 0.0005f;
}  // namespace

void CRenderer::DrawMeshLayers(CMeshInstance* instance) {
    if (!instance || !instance->mesh || instance->layers.empty()) return;
    ShadedMesh* mesh = instance->mesh;
    const bool ortho = view && view->orthographic;
    const uint32_t vertexCount = mesh->GetVertexCount();
    // Prefers the instance's fetched vertex position, so a layer follows a deformed mesh, and
    // falls back to the mesh's own corner for vertices outside the fetched range.
    auto corner = [&](uint32_t face, int k) {
        const uint32_t v = mesh->faceIndices[size_t(face) * 3 + size_t(k)];
        CVector3 p;
        if (instance->vertexFetch && v < vertexCount)
            instance->vertexFetch->GetVertexPosition(v, p);
        else
            p = mesh->GetFaceCornerPosition(face, k);
        return p;
    };
    for (void* entry : instance->layers) {
        auto* layer = static_cast<CMeshLayer*>(entry);
        // Skips layers without an owner, fully faded ones, and those not stamped with the current
        // frame number.
        if (!layer->GetOwner() || ObjectFadeAlpha(*layer) == 0 || !IsStampedThisFrame(*layer, frameCounter)) continue;
        CMatrix44 world;
        instance->GetWorldTransform().ToMatrix44(world);
        SetModelTransform(world);
        ++stampCounter;
        // Whatever the pool already holds stays for its owner; the layer draws from its own part.
        const uint32_t firstVertex = workingCount, firstTriangle = triangleCount;
        for (const LayerPolygon& polygon : layer->polygons) {
            if (polygon.end > layer->vertices.size() || polygon.end - polygon.first < 3 ||
                size_t(polygon.face) * 3 + 2 >= mesh->faceIndices.size())
                continue;
            // The polygon follows its face's current corners.
            const CVector3 p0 = corner(polygon.face, 0);
            // Layer vertices are stored as weights along two edges of the face: a = 0.5, b = 0 is
            // the middle of the edge from corner 0 to corner 1.
            const CVector3 e1 = corner(polygon.face, 1) - p0;
            const CVector3 e2 = corner(polygon.face, 2) - p0;
            // The fog height of the face's first vertex; an instance not yet given its cache takes
            // it from the vertex's height.
            const size_t cacheAt = size_t(mesh->faceIndices[size_t(polygon.face) * 3]) * 3;
            const float heightFactor = cacheAt < instance->vertexCache.size() ? instance->vertexCache[cacheAt]
                                       : fog ? fog->GetHeightFactor(instance->GetWorldTransform().TransformPoint(p0).z)
                                             : 0.0f;
            // The polygon's records are allocated one after another, so the fan below can address
            // them by offset from this one.
            const uint32_t firstRecord = recordCount;
            for (uint32_t i = polygon.first; i < polygon.end; ++i) {
                const LayerVertex& v = layer->vertices[i];
                float out[4];
                Matrix44TransformPoint(out, modelToView, p0 + e1 * v.a + e2 * v.b);
                const CVector3 at(out[0], out[1], out[2]);
                ++statistics.verticesTransformed;
                const float fogFactor = fog ? fog->GetDistanceFogFactor(heightFactor, at.ApproxLength()) : 1.0f;
                const uint32_t r = AllocVertexRecord();
                SetVertexRecord(r, at, uint32_t(fogFactor * 255.0f) << 24);
                const uint32_t t = AllocTLVertex();
                EmitTLVertex(t, r);
                ++statistics.tlVerticesEmitted;
                TLVertex& tl = working[t];
                tl.u0 = v.u, tl.v0 = v.v;
                tl.u1 = tl.v1 = 0.0f;
                tl.diffuse = v.colour;
                if (layer->blendFactor != 1.0f) {
                    // Fading in or out: the surface's own colour shows through by the rest.
                    CColor surface;
                    instance->SampleSurfaceColor(surface, polygon.face, v.a, v.b, true, nullptr);
                    CColor mixed = surface;
                    mixed.Lerp(CColor::FromArgb(v.colour), layer->blendFactor);
                    tl.diffuse = mixed.ToArgb();
                }
            }
            const uint32_t points = polygon.end - polygon.first;
            // Splits the polygon into a fan around its first point, which needs a convex outline:
            // five points give (0,1,2), (0,2,3) and (0,3,4).
            for (uint32_t k = 2; k < points; ++k) {
                const uint32_t rec[3] = {firstRecord, firstRecord + k - 1, firstRecord + k};
                AppendClippedTriangle(rec);
            }
        }
        // Pulled toward the eye, so the layer wins the depth test against its own face.
        float nearest = inverseFar;
        for (uint32_t v = firstVertex; v < workingCount; ++v) {
            working[v].z -= kLayerDepthPull;
            working[v].rhw += kLayerDepthPull;
            // The largest rhw belongs to the nearest vertex. Vertices behind the near plane carry
            // -FLT_MAX and so cannot win.
            nearest = std::max(nearest, working[v].rhw);
        }
        if (layer->texture) {
            LoadTextureOnDevice(layer->texture);
            // One repeat of a shadow's texture covers the projection's width.
            const float texelScale = layer->projectionWidth > 0.0f ? layer->projectionWidth : 1.0f;
            NoteTextureSize(layer->texture, texelScale * doubledScale * (ortho ? 1.0f : nearest));
        }
        const uint32_t triangles = triangleCount - firstTriangle;
        if (triangles && rasterizer) {
            // Depth writing is off so that the pulled-forward depths do not replace the surface's
            // own and hide what is drawn close to it later.
            rasterizer->SetZWrite(false);
            // Triangle indices count from the start of the pool, so the whole pool is passed and
            // only the index pointer skips to this layer's triangles.
            rasterizer->DrawPrimitives(working.data(), workingCount, indices.data() + size_t(firstTriangle) * 3,
                                       triangles, layer->texture, nullptr, std::bit_cast<uint32_t>(primitiveOpacity));
            statistics.trianglesSubmitted += triangles;
            rasterizer->SetZWrite(true);
        }
        // Gives this layer's vertices and triangles back, leaving the pool as its owner had it.
        // The vertex records are not rolled back here.
        workingCount = firstVertex;
        triangleCount = firstTriangle;
    }
}
