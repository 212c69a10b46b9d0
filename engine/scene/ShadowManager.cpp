/*
 * Casts moving shadows by drawing a caster's silhouette from its light into a texture and laying
 * it over the receivers, and relights static faces around given boxes. The manager's Update sorts
 * the casters by apparent size, refreshes their light sets and gives a pool slot to each pair of
 * caster and shadow-casting light until the slots run out. A shadow then redraws its texture or
 * rebuilds its layers only when its own change tests call for it. Init must come first, since new
 * shadows take their texture format from the renderer's device. RelightAround shares the light
 * projection code but leaves the pool alone.
 */
#include "engine/scene/ShadowManager.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/core/Color.h"
#include "engine/core/DebugPrintf.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/LightMaps.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshLayer.h"
#include "engine/scene/OccluderObject.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "engine/spatial/Octree.h"

namespace {

constexpr uint32_t kRenderTextureRequest = 0x80;
constexpr uint32_t kShadowFlagsCleared = 0x1C0000;
constexpr uint32_t kShadowFlagsSet = 0x230000;  // u and v clamp, blend preset 2
constexpr uint32_t kCasterFlags = 0xA00;         // drawable and casts a projected shadow
constexpr uint32_t kReceiverFlags = 0x101000;
constexpr uint32_t kBlack = 0xFF000000u;
// Measured against the projection's width 2r: with r = 50 the caster or the light's eye may shift
// by 1 unit, summed over the axes, before the receiver layers are rebuilt.
constexpr float kMoveFraction = 0.01f;
constexpr float kTranslationDrift = 0.01f;
constexpr float kRotationDrift = 0.05f;
constexpr float kAnimationChange = 0.01f;
constexpr uint32_t kRelightLights = 0x5;  // enabled and casting shadows
constexpr uint32_t kStaticFaceQuery = CollisionFlags::OwnedTerrainPolygon;
constexpr int kRelightDepth = 8;
// Depth of a relighting projection in sphere diameters. For r = 10 near is 10 and far is 10 + 20 *
// 1.5 = 40, so it reaches 10 units past the sphere and takes in faces behind the box.
constexpr float kRelightDepthFactor = 1.5f;

float SumAbs(const CVector3& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

// Follows attachments to any depth, so that what a caster carries shows in its silhouette too. The
// attachments must form a tree, as a cycle would not end.
void SetSilhouette(CMeshInstance* instance, bool on) {
    instance->silhouette = on;
    for (CMeshInstance::Attached& a : instance->attached)
        if (a.instance) SetSilhouette(a.instance, on);
}

// Only mesh frames and controllers change a silhouette; a clamped track that has run out stands
// still on its last frame however its time grows.
bool AnimationAdvanced(const CNodeAnimState& anim, float snapshotTime) {
    // The caller has checked that track is not null; its wrap mode and length are read further
    // down.
    const AnimTrack* track = anim.track;
    if (!FindAnimationTrackByType(track, AnimTrackType::MeshFrames, 0) &&
        !FindAnimationTrackByType(track, AnimTrackType::Controller, 0))
        return false;
    // The absolute difference also catches time running back, as when a loop wraps from 0.95 to
    // 0.02.
    if (!(std::fabs(anim.time - snapshotTime) > kAnimationChange)) return false;
    const bool clamped = track->wrapMode == 0 || track->wrapMode == 4;
    return !(clamped && anim.time > track->length);
}

CVector3 BoxCentre(const CBoundingBox& b) { return (b.minimum + b.maximum) * 0.5f; }

// A light-mapped face gets its texels lit again; a vertex-lit one is lit anew when next drawn.
void RelightFace(CMeshInstance* instance, uint32_t face, CLightList* lights) {
    if (instance->lightMapFaces) RelightFaceTexels(instance, face, lights, 1);
    else instance->InvalidateFaceLighting(face);
}

// Without light maps the reset is all that is needed; with them each face's texels are computed
// again as well.
void Relight(CMeshInstance* instance, CLightList* lights) {
    instance->ResetLighting(false);
    if (!instance->lightMapFaces || !instance->mesh) return;
    for (uint32_t f = 0; f < instance->mesh->faces.size(); ++f) RelightFaceTexels(instance, f, lights, 1);
}

}  // namespace

bool SetupShadowProjection(CCameraView& view, CLight& light, const CXForm& target, float r, float depthFactor) {
    // The eye stands one diameter from the target, so the sphere covers depths r to 3r and a
    // depthFactor of 1 just encloses it.
    const float d = 2.0f * r;
    CVector3 eye;
    if (light.kind == LightKind::Directional) {
        // A directional light's position plays no part; the eye backs away from the target against
        // row 0 of the light's transform.
        eye = target.translation - light.GetWorldTransform().row[0] * d;
    } else if (light.kind == LightKind::Point || light.kind == LightKind::Spot) {
        // A point or spot light gives only the line to the target. The eye sits on that line at
        // about distance d, which can be nearer or farther than the light itself, and the
        // orthographic view makes its rays parallel.
        const CVector3 D = target.translation - light.GetWorldTransform().translation;
        float n = D.ApproxLength();
        if (n == 0.0f) n = 1.0f;
        eye = target.translation - D * (d / n);
    } else {
        return false;
    }
    view.SetOrthographic();
    view.translation = eye;
    view.LookAt(target.translation, target.row[0]);
    view.SetFieldOfViewFromExtents(d, r);
    view.SetOrthographicWidth(d);
    // d - r equals r, so the floor of 0.01 takes over only for spheres smaller than that.
    view.nearDistance = d - r > 0.01f ? d - r : 0.01f;
    view.farDistance = view.nearDistance + 2.0f * r * depthFactor;
    return true;
}

CProjectedShadow::CProjectedShadow(CShadowManager* m, uint32_t s, float st) : manager(m), strength(st), side(s) {
    texture = new CTexture;
    CRasterizerInterface* device = m && m->renderer ? m->renderer->rasterizer : nullptr;
    const CSurfaceDesc* desc = device ? device->GetBackBufferDesc() : nullptr;
    // Follows the back buffer's pixel layout when there is one, otherwise uses four bytes with
    // eight bits each for red, green and blue and no alpha.
    const uint32_t bytes = desc && desc->bytesPerPixel ? desc->bytesPerPixel : 4;
    texture->CreateFromPixels(nullptr, bytes, side, side, desc ? desc->redMask : 0xFF0000, desc ? desc->greenMask : 0xFF00,
                              desc ? desc->blueMask : 0xFF, desc ? desc->alphaMask : 0, kRenderTextureRequest,
                              "Shadow Texture", false);
    texture->flags = (texture->flags & ~kShadowFlagsCleared) | kShadowFlagsSet;
}

CProjectedShadow::~CProjectedShadow() {
    CRasterizerInterface* device = manager && manager->renderer ? manager->renderer->rasterizer : nullptr;
    // The device's copy has to be released while the texture object that names it still exists.
    if (device && texture && texture->bitmap && texture->bitmap->deviceTexture) device->ReleaseTexture(texture, false);
    for (CMeshLayer* layer : layers) delete layer;
    delete texture;
}

void CProjectedShadow::Reset() {
    caster = nullptr;
    light = nullptr;
    // Zeroing both positions makes the next Update see movement: the eye stands about 2r from the
    // caster, so the two cannot both be near the origin. Together with textureDrawn this brings a
    // new drawing and new layers.
    casterTransform.translation = CVector3();
    projection.translation = CVector3();
    colour = kBlack;
    textureDrawn = false;
    // The layers leave the octree but stay in the vector, owned by this shadow until it is
    // destroyed.
    for (CMeshLayer* layer : layers) layer->Unregister(manager ? manager->octree : nullptr);
}

// Works out how much of the light the caster holds back. It reads the light's weight, which the
// manager's Update stores for this caster just before, so any other caller must set it first.
uint32_t CProjectedShadow::ComputeColour(CMeshInstance* c, CLight* l) const {
    float fog = 0.0f;
    const CVector3 at = c->GetWorldTransform().translation;
    CRenderer* renderer = manager ? manager->renderer : nullptr;
    if (renderer && renderer->fog && renderer->fog->enabled) {
        const CFogState& f = *renderer->fog;
        const CVector3 eye = renderer->view ? renderer->view->translation : CVector3();
        // Fog grows with distance and height factor but not below the floor: factor 1, distance 50
        // and inverse visibility 0.01 give 0.5, which halves the shadow's strength.
        fog = std::clamp(std::max(f.GetHeightFactor(at.z) * (at - eye).ApproxLength() * f.inverseZeroVisibility, f.fogFloor),
                         0.0f, 1.0f);
    }
    CVector3 ambient;
    // Ambient light still reaches a shadowed place, so it is taken off the light's colour; only
    // the first ambient entry counts.
    for (const LightSetEntry& e : c->lightSet.entries)
        if (e.light && e.light->kind == LightKind::Ambient) {
            ambient = e.light->colour;
            break;
        }
    // With light red 0.8, ambient red 0.2, weight 0.5, full strength and opacity and no fog, red
    // becomes 0.6 * 0.5 = 0.3.
    const float scale = l->weight * strength * (1.0f - fog) * c->opacity;
    const CVector3 rgb = (l->colour - ambient) * scale;
    CColor out;
    out.SetFromFloats(rgb.x, rgb.y, rgb.z);
    return out.ToArgb();
}

bool CProjectedShadow::RenderCasterTexture(CMeshInstance* c) {
    CRenderer* renderer = manager ? manager->renderer : nullptr;
    CRasterizerInterface* device = renderer ? renderer->rasterizer : nullptr;
    if (!device) return false;
    if (!texture->bitmap || !texture->bitmap->deviceTexture) {
        DebugPrintf("Loading Device Texture for Shadow...\n");
        device->LoadTexture(texture);
    }
    if (!device->SetRenderTarget(texture, 0, -1, true)) return false;
    CCameraView* savedView = renderer->view;
    CFogState* savedFog = renderer->fog;
    // Constant fog with a visibility of 0.01 has an inverse of 100, so whatever is drawn is
    // swamped by white and its own colours do not matter.
    CFogState white;
    white.enabled = true;
    white.settings.constantFog = true;
    white.settings.zeroVisibilityDistance = 0.01f;
    white.inverseZeroVisibility = 1.0f / white.settings.zeroVisibilityDistance;
    white.settings.insideFogColor = CColor(255, 255, 255, 255);
    white.settings.outsideFogColor = CColor(255, 255, 255, 255);
    const float savedNear = c->fadeNear, savedFar = c->fadeFar;
    // Pushes the fade distances far beyond the projection so that the caster does not fade out of
    // its own shadow.
    c->fadeNear = c->fadeFar = 1e7f;
    // The renderer now points at this shadow's projection and at a local fog state, so both
    // pointers must be put back before returning.
    renderer->view = &projection;
    renderer->fog = &white;
    bool drawn = false;
    if (renderer->BeginScene(nullptr, device, true)) {
        device->Clear(true, true, kBlack);
        SetSilhouette(c, true);
        renderer->DrawMesh(c);
        // Sorted primitives are held back by the renderer and must be drawn here, while the
        // silhouette flag, the light's view and the white fog still apply.
        renderer->FlushSortedPrimitives();
        SetSilhouette(c, false);
        renderer->EndScene();
        drawn = true;
    }
    // Reached whether or not the scene could begin, so a failed drawing also leaves the caster,
    // the renderer and the render target as the main view expects them.
    c->fadeNear = savedNear;
    c->fadeFar = savedFar;
    renderer->view = savedView;
    renderer->fog = savedFog;
    device->SetRenderTarget(nullptr, 0, -1, true);
    return drawn;
}

void CProjectedShadow::Update(CMeshInstance* c, CLight* l) {
    if (!c || !l || !c->mesh) return;
    const CXForm W = c->GetWorldTransform();
    const float R = c->mesh->GetRadius();
    // A point light at the caster's own position gives no direction, and a zero radius would make
    // the width divided by below zero. The negated test also turns away a radius that is not a
    // number.
    if (l->GetWorldTransform().translation == W.translation || !(R > 0.0f)) return;
    const float r = R * c->GetWorldScale();
    CCameraView V;
    V.aspect = 1.0f;
    if (!SetupShadowProjection(V, *l, W, r, c->shadowDepthFactor)) return;

    const float width = 2.0f * r;
    // Decides whether the layers must be rebuilt. Shifts are taken relative to the width, so a
    // large caster may move farther than a small one before it counts.
    const bool moved = SumAbs(casterTransform.translation - W.translation) / width > kMoveFraction ||
                       SumAbs(projection.translation - V.translation) / width > kMoveFraction;
    // A is how caster and light view stood to each other at the last drawing, B how they stand
    // now. Comparing these relations tells whether the silhouette's shape has changed, which
    // movement alone does not.
    const CXForm A = casterTransform.GetRelative(static_cast<const CXForm&>(projection).Compose(projectionOffset));
    const CXForm B = W.GetRelative(V);
    float rotationDrift = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const CVector3 d = A.row[i] - B.row[i];
        rotationDrift = std::max({rotationDrift, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    }
    const float translationDrift = (A.translation - B.translation).ApproxLength() * V.sinHalfFov;
    bool animationChanged = false;
    const CNodeAnimState& anim = c->animState;
    // The snapshot moves on only when a change is found, so slow animation adds up over several
    // frames until it passes the threshold.
    if (anim.track && (anim.track != snapshotTrack || AnimationAdvanced(anim, snapshotTime))) {
        animationChanged = true;
        snapshotTrack = anim.track;
        snapshotTime = anim.time;
    }
    CRasterizerInterface* device = manager && manager->renderer ? manager->renderer->rasterizer : nullptr;
    // Read before drawing, so a flush that happens during the drawing still differs from the
    // stored count and forces another one.
    const uint32_t flushes = device ? device->TextureFlushCount() : 0;
    bool redraw = translationDrift > kTranslationDrift || rotationDrift > kRotationDrift || animationChanged ||
                  !textureDrawn || flushes != drawnAtFlush;
    const uint32_t newColour = ComputeColour(c, l);
    if (moved) {
        projection = V;
        // An offset means the texture was last drawn for a view that had drifted from the stored
        // projection; with a new projection it has to be drawn again.
        if (!projectionOffset.IsIdentity()) {
            projectionOffset = CXForm();
            redraw = true;
        }
    } else if (redraw) {
        // The projection stays as it is because the layers were built on it. The offset records
        // the view of this drawing, so that later drift is measured from here.
        projectionOffset = static_cast<const CXForm&>(projection).GetRelative(V);
    }
    // A caster with a shadow texture of its own uses that one, and the pool's texture is not drawn
    // for it.
    CTexture* drawnWith = c->shadowTexture ? c->shadowTexture : texture;
    if (!c->shadowTexture && redraw) {
        casterTransform = W;
        textureDrawn = RenderCasterTexture(c);
        drawnAtFlush = flushes;
        if (!textureDrawn) {
            // Layers over a texture never drawn into would darken with whatever it holds.
            for (CMeshLayer* layer : layers) layer->Unregister(manager->octree);
            return;
        }
    }
    if (moved) {
        colour = newColour;
        // The receivers are found through the view volume and mapped through the projection, so
        // both must be current before the layers are built; the volume is not kept afterwards.
        projection.BuildViewVolume(true);
        projection.UpdateProjection();
        BuildShadowReceiverLayers(projection, manager->octree, kReceiverFlags, drawnWith, colour, kBlack, 1.0f, layers,
                                  c->GetLodRoot());
        projection.ReleaseViewVolume();
    } else if (newColour != colour) {
        const CColor n = CColor::FromArgb(newColour);
        // When only the colour changed, the vertices are tinted in place, which is far cheaper
        // than finding receivers again. The shadow fades with depth: a channel of 200 at depth
        // 0.25 becomes 150, and at depth 1 it becomes 0.
        for (CMeshLayer* layer : layers)
            for (LayerVertex& v : layer->vertices) {
                const float k = 1.0f - v.depth;
                auto channel = [&](uint8_t x) { return uint8_t(std::clamp(int(float(x) * k), 0, 255)); };
                v.colour = CColor(channel(n.red), channel(n.green), channel(n.blue), n.alpha).ToArgb();
            }
        colour = newColour;
    }
}

CShadowManager::~CShadowManager() { Clear(); }

void CShadowManager::Clear() {
    for (CProjectedShadow* s : shadows) delete s;
    shadows.clear();
}

void CShadowManager::Init(CRenderer* r, COctree* o, const std::vector<uint32_t>& counts, float range) {
    Clear();
    renderer = r;
    octree = o;
    casterRange = range;
    // Runs from the largest side down, so counts {0, 0, 2, 1} give sides 8, 4, 4. Slots are handed
    // out from the front, so the casters that look largest get the finest textures.
    for (size_t k = counts.size(); k-- > 0;)
        for (uint32_t i = 0; i < counts[k]; ++i) shadows.push_back(new CProjectedShadow(this, 1u << k, 1.0f));
}

void CShadowManager::CollectCasters(std::vector<CBoundedObject*>& out) {
    out.clear();
    CCameraView* view = renderer ? renderer->view : nullptr;
    if (!view || !octree) return;
    if (view->orthographic) {
        if (!view->viewVolume) view->BuildViewVolume(true);
        octree->QueryViewVolume(*view->viewVolume, &out, kCasterFlags, 3);
    } else {
        // Reach grows with the root of the range and shrinks as the view widens: a range of 5000
        // and a tangent of 1 give the root of 2500, or 50.
        const float D = std::sqrt(casterRange / (2.0f * view->tanHalfFov));
        // The query box covers the four view corners at depth D and a small margin around the eye,
        // here 5 units each way.
        const CVector3 half(0.1f * D, 0.1f * D, 0.1f * D);
        CBoundingBox box(view->translation - half, view->translation + half);
        for (int corner = 0; corner < 4; ++corner) {
            CVector3 local;
            view->GetCornerAtDepth(local, corner, D);
            box.GrowToPoint(view->TransformPoint(local));
        }
        // Static so that its storage is kept from call to call; calls must therefore not overlap.
        static std::vector<CBoundedObject*> found;
        found.clear();
        octree->QueryBox(box, &found, kCasterFlags, 0);
        for (CBoundedObject* object : found) {
            auto* instance = static_cast<CMeshInstance*>(object->owner);
            if (instance && instance->opacity > 0.0f && !instance->switch0) out.push_back(object);
        }
    }
    viewPosition = view->translation;
    // Half diagonal over distance, a measure of size on screen: 10 units at distance 100 score
    // 0.1, ahead of 20 units at 400 with 0.05.
    auto importance = [&](const CBoundedObject* o) {
        const float extent = ((o->box.maximum - o->box.minimum) * 0.5f).ApproxLength();
        const float distance = (BoxCentre(o->box) - viewPosition).ApproxLength();
        return distance == 0.0f ? 0.0f : extent / distance;
    };
    std::sort(out.begin(), out.end(), [&](const CBoundedObject* a, const CBoundedObject* b) {
        return importance(a) > importance(b);
    });
}

void CShadowManager::AssignShadow(size_t index, CMeshInstance* caster, CLight* light) {
    const uint32_t side = shadows[index]->Side();
    // Looks for the shadow that already served this pair, so that its texture and layers can be
    // kept when the order of casters changes. Slots before index are taken this frame, and
    // matching the side keeps the pool sorted by size.
    for (size_t j = index; j < shadows.size(); ++j)
        if (shadows[j]->Side() == side && shadows[j]->caster == caster && shadows[j]->light == light) {
            std::swap(shadows[index], shadows[j]);
            break;
        }
    CProjectedShadow* s = shadows[index];
    // A pair that keeps its shadow skips the reset, which would force a new drawing.
    if (s->caster == caster && s->light == light) return;
    s->Reset();
    s->caster = caster;
    s->light = light;
}

void CShadowManager::Update(float time) {
    if (!octree || !renderer || shadows.empty() || !renderer->view || !renderer->lights) return;
    std::vector<CBoundedObject*> casters;
    CollectCasters(casters);
    size_t next = 0;
    for (CBoundedObject* object : casters) {
        if (next == shadows.size()) break;
        auto* instance = static_cast<CMeshInstance*>(object->owner);
        if (!instance || !instance->mesh) continue;
        // Takes the caster's own shape out of octree queries while its lights are weighed, so that
        // it does not block its own light; cleared right after so that later queries see it again.
        octree->ignoredObject = instance->GetShapeInstance();
        const CVector3 centre = instance->GetWorldTransform().TransformPoint(instance->mesh->centre);
        renderer->lights->UpdateLightSet(instance->lightSet, centre, time,
                                         instance->shadowedLighting ? 0x400u : 0xFFFFFFFFu);
        octree->ignoredObject = nullptr;
        for (LightSetEntry& e : instance->lightSet.entries) {
            if (!e.light) continue;
            // The weight belongs to this caster but is kept in the shared light, so it must be
            // written again before each shadow update that reads it.
            e.light->weight = e.weight;
            if (!(e.light->lightFlags & LightFlags::CastsShadows) || e.weight == 0.0f) continue;
            AssignShadow(next, instance, e.light);
            shadows[next]->Update(instance, e.light);
            // A caster uses one slot for each of its shadow-casting lights, so the pool can run
            // out in the middle of a light set; the outer loop then stops as well.
            if (++next == shadows.size()) break;
        }
    }
    // Slots without a pair this frame give up their caster and light and take their layers off the
    // receivers.
    for (size_t i = next; i < shadows.size(); ++i) shadows[i]->Reset();
}

void CShadowManager::DrawDebug(CRenderer* r) {
    for (CProjectedShadow* s : shadows)
        if (s->caster) DrawViewFrustum(r, s->projection, 0xFFFF0000u);
}

void CShadowManager::BuildLightVolumes(const CBoundingBox& box, std::vector<CCameraView>& out) {
    CLightList* lights = renderer ? renderer->lights : nullptr;
    if (!lights) return;
    // The gathered lights live in the light list until the next gathering, so they are read out
    // before another box is handled.
    lights->GatherLights(box, kRelightLights);
    CXForm at;
    at.translation = BoxCentre(box);
    // Half the diagonal gives a sphere around the whole box: a 6 by 8 by 0 box has diagonal 10 and
    // radius 5.
    const float radius = (box.maximum - box.minimum).Length() * 0.5f;
    for (size_t i = 0; i < lights->GetGatheredCount(); ++i) {
        CLight* light = lights->GetGathered(i);
        CCameraView view;
        view.aspect = 1.0f;
        // Appends without clearing, which lets RelightAround collect the views of many boxes in
        // one list.
        if (light && SetupShadowProjection(view, *light, at, radius, kRelightDepthFactor)) out.push_back(view);
    }
}

void CShadowManager::RelightAround(const std::vector<CBoundingBox>& boxes) {
    if (!octree || !renderer || !renderer->lights) return;
    std::vector<CCameraView> views;
    for (const CBoundingBox& box : boxes) BuildLightVolumes(box, views);
    // Each object once, however many boxes and lights see it.
    std::vector<CBoundedObject*> found;
    std::unordered_set<CBoundedObject*> seen;
    for (CCameraView& view : views) {
        view.BuildViewVolume(true);
        std::vector<CBoundedObject*> part;
        if (view.viewVolume) octree->QueryViewVolume(*view.viewVolume, &part, kStaticFaceQuery, kRelightDepth);
        view.ReleaseViewVolume();
        for (CBoundedObject* object : part)
            if (seen.insert(object).second) found.push_back(object);
    }
    std::vector<CMeshInstance*> lodParents;
    for (CBoundedObject* object : found) {
        auto* instance = static_cast<CMeshInstance*>(object->owner);
        if (!instance) continue;
        // The occluder id of a terrain face is its index in the instance's mesh; a negative id
        // names no face.
        if (object->flags & CollisionFlags::Terrain)
            if (auto* face = dynamic_cast<COccluderObjectInterface*>(object); face && face->GetOccluderId() >= 0)
                RelightFace(instance, uint32_t(face->GetOccluderId()), renderer->lights);
        CMeshInstance* parent = instance->lodParent;
        if (parent && parent->lodTable.size() > 1 &&
            std::find(lodParents.begin(), lodParents.end(), parent) == lodParents.end())
            lodParents.push_back(parent);
    }
    for (CMeshInstance* parent : lodParents) {
        CMeshInstance* shape = parent->GetShapeInstance();
        // The other levels of detail were not matched face by face, so each is relit whole, except
        // the parent's shape instance.
        for (const CMeshInstance::LodEntry& lod : parent->lodTable)
            if (lod.instance && lod.instance != shape) Relight(lod.instance, renderer->lights);
    }
}
