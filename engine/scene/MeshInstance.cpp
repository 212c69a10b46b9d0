/*
 * Binds a shared mesh to a scene node and keeps what belongs to that one placement: child
 * instances, bone nodes, the level-of-detail table, texture overrides, lights and strip marks.
 * SetMesh releases the previous family and rebuilds it, recursing through CreateChildInstances so
 * that children link back to their parent by lodParent. After that, Animate turns the current
 * track time into opacity, mesh frame and textures, and PickLod chooses which family member stands
 * for the instance. Lights and light map pages are held by the family root, which members reach
 * with GetLodRoot. The settings source and light factory are globals that are consulted during
 * construction and SetMesh, so they have to be installed before then to take effect.
 */
#include "engine/scene/MeshInstance.h"

#include "engine/scene/MeshSections.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/scene/KeyframeController.h"
#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/LightMaps.h"
#include "engine/scene/MeshLayer.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VertexFetchInterface.h"

namespace {

MeshInstanceSettingsSource gSettings = nullptr;
MeshLightFactory gLightFactory = nullptr;

// Without an installed source, the settings are those of a default-constructed
// MeshInstanceSettings.
MeshInstanceSettings CurrentSettings() { return gSettings ? gSettings() : MeshInstanceSettings(); }

// Copies the bytes instead of casting the pointer, because a word inside a byte record need not be
// aligned for a 32-bit read.
uint32_t ReadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

bool IsLodMesh(const ShadedMesh* mesh) { return mesh && (mesh->flags & MeshFlags::LevelOfDetail); }

// The fraction of its length a track has played at a node time.
float TrackFraction(const AnimTrack* track, float time) { return EvaluateTrackTime(track, time) * track->inverseLength; }

// Bytes of a light record: colour at 8, rotation rows and position at 20, the box relative to
// the attach point (minimum, maximum) at 76.
constexpr uint32_t kLightRecordBytes = 120;
constexpr uint32_t kLightColourOffset = 8;
// Twelve floats, 48 bytes, so the transform ends at byte 68, before the box begins.
constexpr uint32_t kLightTransformOffset = 20;
constexpr uint32_t kLightBoxOffset = 76;
// Tested in the word at byte 4 of the record. When it is set, CreateLightFromAttachPoint takes the
// record as a dynamic light.
constexpr uint32_t kLightStaticBit = 0x80;

}  // namespace

void SetMeshInstanceSettingsSource(MeshInstanceSettingsSource source) { gSettings = source; }
void SetMeshLightFactory(MeshLightFactory factory) { gLightFactory = factory; }

// Instances with live strip arrays, as plain pointers that are not owned. The destructor takes its
// instance out through SetStripTracking(false), so no entry outlives its object. The list is built
// on the first call.
std::vector<CMeshInstance*>& GetStripInstanceList() {
    static std::vector<CMeshInstance*> list;
    return list;
}

// A record shorter than the header counts as having no frames, which makes the frame loops and
// range checks elsewhere pass over it.
uint32_t MeshTextureAnimation::FrameCount() const {
    return recordSize >= kHeaderBytes ? ReadWord(record + 64) : 0;
}
// A short record gives the largest 32-bit value, which fails the slot range checks in the material
// texture methods.
uint32_t MeshTextureAnimation::Slot() const { return recordSize >= kHeaderBytes ? ReadWord(record + 68) : 0xFFFFFFFFu; }
uint32_t MeshTextureAnimation::Flags() const { return recordSize >= kHeaderBytes ? ReadWord(record + 72) : 0; }
// The word is written into the attach point's own bytes, so the flag lives in the mesh and is seen
// by other instances bound to it.
void MeshTextureAnimation::SetFlags(uint32_t flags) {
    if (recordSize >= kHeaderBytes) std::memcpy(record + 72, &flags, 4);
}
// Both the stated frame count and the real record size must cover the entry. Frame 2 needs
// kHeaderBytes + 12 bytes, for example. The sum is done in size_t so that a large frame number is
// widened before it is multiplied.
uint32_t MeshTextureAnimation::TextureSlot(uint32_t f) const {
    if (f >= FrameCount() || kHeaderBytes + (size_t(f) + 1) * 4 > recordSize) return 0xFFFFFFFFu;
    return ReadWord(record + kHeaderBytes + size_t(f) * 4);
}

// The bias is the number of table entries PickLod skips, cut to a whole number: detail 1.0 gives
// 0, 0.5 gives 1 and 0.0 gives 2. Detail above 1.0 makes the product negative, which must be
// caught before the unsigned conversion.
CMeshInstance::CMeshInstance() {
    const float detail = CurrentSettings().meshDetail;
    const float bias = (1.0f - detail) * 2.0f;
    lodBias = bias > 0.0f ? uint32_t(bias) : 0;
    shapeInstance = this;
}

CMeshInstance::~CMeshInstance() {
    // The shadows that fall on this instance own their layers and keep them; the layers only
    // lose their receiver, so that no later rebuild or unregistering reaches back here.
    std::vector<void*> held;
    // The list is emptied before the loop, so a call to RemoveLayer during Unregister cannot
    // change the vector being walked.
    held.swap(layers);
    for (void* layer : held) static_cast<CMeshLayer*>(layer)->Unregister(nullptr);
    deviceData.reset();
    SetStripTracking(false);
    ReleaseInstanceLightMaps(this);
    ReleaseFamily();
}

// Deletes what this instance owns and returns the members to their unbound state. Both SetMesh and
// the destructor use it, so each pointer is cleared after its delete and a second call finds
// nothing to free.
void CMeshInstance::ReleaseFamily() {
    DestroyMeshSections(this);
    // Children first: they hang under this instance and its bone nodes.
    for (Attached& a : attached)
        if (a.owned) delete a.instance;
    attached.clear();
    for (CXFormNode* light : lights) delete light;
    lights.clear();
    delete patch;
    patch = nullptr;
    // Shared bone nodes are copies of the parent's pointers, and the parent deletes them. Here
    // they are just forgotten.
    if (!bonesShared)
        for (CXFormNode* bone : boneNodes) delete bone;
    boneNodes.clear();
    bonesShared = false;
    delete vertexFetch;
    vertexFetch = nullptr;
    lodTable.clear();
    lodCount = kLodTableUnbuilt;
    // The previous value may have been a child that was deleted above.
    shapeInstance = this;
}

// The order of the steps matters. The parent link comes first because bone sharing and light
// ownership follow it; bones come before the vertex fetch and the children, which depend on them;
// children come before the level-of-detail table built from them. A null mesh leaves an empty but
// valid instance.
void CMeshInstance::SetMesh(ShadedMesh* m, bool tracking, bool oneLightSample, bool fadeEnable, float nearFade,
                            float farFade, const CMatrix44* transform, bool createChildren,
                            CMeshInstance* parentLod) {
    // A second binding starts from an empty family, and without the light maps of the old mesh's
    // faces.
    ReleaseInstanceLightMaps(this);
    ReleaseFamily();
    deviceData.reset();
    // The controller points into the old mesh's animation, so it is dropped before the new mesh is
    // bound.
    animState.controller = nullptr;
    hasAnimationSet = false;
    lodParent = parentLod;
    mesh = m;
    singleLightSample = oneLightSample;

    // Caches and strip arrays, only for a mesh with geometry.
    faceAdjacency.reset();
    vertexCache.clear();
    cornerColours.clear();
    lightStamps.clear();
    if (m && !m->vertices.empty() && !m->faces.empty()) {
        vertexCache.assign(m->vertices.size() * 3, 0.0f);
        cornerColours.resize(m->faces.size() * 3);
        ResetCornerColours();
        // The lowest float marks a light normal as never lit, since any ordinary time compares
        // later.
        lightStamps.assign(m->lightNormals.size(), -FLT_MAX);
        // Runs before the children are made, because they are given the resulting stripTracking
        // value and not the argument. A mesh without strips therefore passes false on.
        SetStripTracking(tracking);
    } else {
        SetStripTracking(false);
    }

    // Until baked, the world copies are the mesh's own current-frame arrays.
    CXForm placement;
    if (transform) placement.SetFromMatrix44Values(*transform);
    SetLocalTransform(placement, 1);
    UpdateWorldTransform();

    SetLodDistances(fadeEnable, nearFade, farFade, false, false);
    drawnLod = this;
    if (!m) return;

    patch = m->patch ? new CMeshPatchInstance(m->patch, this) : nullptr;

    // Bones and the controller: a skinned mesh takes its last scalar controller.
    if (m->skeleton) {
        CreateSkeletonNodes();
        if (m->animation)
            for (CKeyframeController& c : m->animation->controllers)
                if (!c.scalarKeys.empty()) animState.controller = &c;
    } else if (m->animation && !m->animation->controllers.empty()) {
        animState.controller = &m->animation->controllers.front();
    }

    // The choice rests on the nodes actually created or shared, not on the mesh having a skeleton,
    // so a skeleton with no bones gets the rigid interface.
    if (boneNodes.empty())
        vertexFetch = new CRigidVertexFetchInterface(this);
    else
        vertexFetch = new CBlendedVertexFetchInterface(this);

    if (createChildren) CreateChildInstances();
    BuildLodTable();

    const int setPoint = m->FindAttachPoint(kAnimationSetId);
    if (setPoint >= 0) {
        const MeshAttachPoint& p = m->attachPoints[size_t(setPoint)];
        // The controller and bones are already in place here, as starting "idle" makes use of the
        // animation state.
        hasAnimationSet = animationSet.Read(p.data.data(), p.data.size());
        if (hasAnimationSet && animationSet.FindByName("idle")) PlayAnimation("idle", true);
    }

    // The entries point straight into the attach points' data. Resizing that data while an
    // instance is bound would leave them dangling.
    textureAnimations.clear();
    for (MeshAttachPoint& p : m->attachPoints)
        if (p.id == kTextureAnimationId) textureAnimations.push_back({p.data.data(), uint32_t(p.data.size()), 0, 0});

    // Texture transforms, and the slots whose texture animates its own transform.
    const uint32_t slots = uint32_t(m->GetTextures().size());
    textureTransforms.assign(slots, CXForm());
    animatedTextureSlots.clear();
    for (uint32_t s = 0; s < slots; ++s) {
        CTexture* texture = m->GetTexture(s);
        if (texture && !texture->HasPixels()) texture->Load(nullptr, true);
        if (texture && texture->animation) animatedTextureSlots.push_back(s);
    }

    if (!lodParent) InvalidateWorld();
    perVertexFogActive = perVertexFogWanted;
    fogFactor = -1.0f;
    fogInputs[0] = fogInputs[1] = fogInputs[2] = -1.0f;
    fogInputWord = 0;
    colourWord0 = 0;
    colourScale = 1.5f;

    // Dynamic lights hang under the instance and are kept by the family root.
    for (uint32_t i = 0; i < m->attachPoints.size(); ++i) {
        // Lights whose record is not dynamic are refused here and are left for CreateMeshLights.
        if (m->attachPoints[i].id != kLightId) continue;
        CXFormNode* light = CreateLightFromAttachPoint(i, true);
        if (!light) continue;
        AddChild(light);
        GetLodRoot()->lights.push_back(light);
    }

    // Light maps and the rasterizer registration are done once per family, by the root. Children
    // reach this point earlier, during CreateChildInstances, and skip it.
    if (!lodParent) {
        if (CurrentSettings().lighting & 1) LoadLightMaps();
        if (CRasterizerInterface* rasterizer = GetCurrentRasterizer()) rasterizer->RegisterMesh(this);
    }

    drawnLod = this;
}

// Follows the parent links to the top. An instance without a parent is its own root.
CMeshInstance* CMeshInstance::GetLodRoot() {
    CMeshInstance* at = this;
    while (at->lodParent) at = at->lodParent;
    return at;
}

// Goes up a single step, and only for a level-of-detail child; any other instance answers for
// itself.
CMeshInstance* CMeshInstance::GetLodOwner() { return IsLodMesh(mesh) && lodParent ? lodParent : this; }

void CMeshInstance::CreateSkeletonNodes() {
    // A child of a skinned family moves with its parent's bones.
    if (lodParent && mesh->parent && mesh->parent->skeleton && !lodParent->boneNodes.empty()) {
        // Sharing needs the parent instance to hold its nodes already, which is why SetMesh
        // creates bones before children. The flag keeps ReleaseFamily from deleting them twice.
        boneNodes = lodParent->boneNodes;
        bonesShared = true;
        CSkeletonNodeInstance::ComputeInverseBindTransforms(boneNodes);
        return;
    }
    if (mesh->skeleton && mesh->skeleton->BoneCount())
        boneNodes = CSkeletonNodeInstance::CreateNodes(*mesh->skeleton, mesh->animation.get(), *this);
}

// Reads a bone name from the start of an attach point's data and returns the matching node, or
// null. A blob of exactly 64 bytes is read whole and any other size up to 59 bytes, so an 80-byte
// blob gives its first 59.
CXFormNode* CMeshInstance::FindBoneNodeForBlob(const std::vector<uint8_t>& blob) {
    if (boneNodes.empty() || !mesh || !mesh->skeleton || blob.empty()) return nullptr;
    const size_t length = blob.size() == 64 ? 64 : std::min<size_t>(blob.size(), 59);
    std::string name(reinterpret_cast<const char*>(blob.data()), length);
    // Cuts the name at its first zero byte. The lengths must then agree as well as the characters,
    // so "arm" does not match a bone called "arm2".
    name.resize(std::strlen(name.c_str()));
    const CSkeletonData& skeleton = *mesh->skeleton;
    for (uint32_t b = 0; b < skeleton.BoneCount() && b < boneNodes.size(); ++b) {
        const char* bone = skeleton.bones[b].name;
        if (strnlen(bone, SkeletonBone::kNameBytes) == name.size() && std::memcmp(bone, name.data(), name.size()) == 0)
            return boneNodes[b];
    }
    return nullptr;
}

// Makes one attached entry per mesh child, in the same order. Missing and internal children get an
// entry with a null instance, so the other methods test for null before using one.
void CMeshInstance::CreateChildInstances() {
    for (uint32_t i = 0; i < mesh->children.size(); ++i) {
        ShadedMesh* child = mesh->children[i];
        const uint32_t point = i < mesh->childAttachPoints.size() ? mesh->childAttachPoints[i] : 0;
        if (!child || (child->flags & MeshFlags::Internal)) {
            attached.push_back({nullptr, point, 0, false});
            continue;
        }
        auto* instance = new CMeshInstance;
        attached.push_back({instance, point, 0, true});
        instance->SetMesh(child, stripTracking, singleLightSample, fadeEnabled, fadeNear, fadeFar, nullptr, true,
                          this);
        // The child hangs under the named bone when its attach point names one, and so follows
        // that bone; otherwise it hangs under this instance.
        CXFormNode* under = this;
        const CXForm* placement = nullptr;
        if (point < mesh->attachPoints.size()) {
            const MeshAttachPoint& p = mesh->attachPoints[point];
            placement = &p.xform;
            if (CXFormNode* bone = FindBoneNodeForBlob(p.data)) under = bone;
        }
        under->AddChild(instance, placement);
    }
}

// Sorts the level-of-detail children by falling threshold behind this instance, whose FLT_MAX
// keeps it first. Children with 0.5, 1.0 and 0.8 give FLT_MAX, 1.0, 0.8, 0.5, and the shape
// instance becomes the one with 0.5. Equal thresholds stay in child order.
void CMeshInstance::BuildLodTable() {
    lodTable.assign(1, {this, FLT_MAX});
    for (const Attached& a : attached) {
        if (!a.instance || !IsLodMesh(a.instance->mesh)) continue;
        // The first float of the attach point's data replaces this default only when it is
        // positive; short data, zero, a negative number or NaN keeps 1.0.
        float threshold = 1.0f;
        if (a.attachPoint < mesh->attachPoints.size()) {
            const std::vector<uint8_t>& blob = mesh->attachPoints[a.attachPoint].data;
            float first = 0.0f;
            if (blob.size() >= 4) std::memcpy(&first, blob.data(), 4);
            if (first > 0.0f) threshold = first;
        }
        auto at = std::find_if(lodTable.begin(), lodTable.end(),
                               [&](const LodEntry& e) { return e.threshold < threshold; });
        lodTable.insert(at, {a.instance, threshold});
    }
    lodCount = uint32_t(lodTable.size());
    shapeInstance = lodTable.back().instance;
}

// Turning tracking on allots one mark per strip and a zeroed array as long as that strip, and
// lists the instance once even when called again. Turning it off, or having no strips, frees the
// arrays and removes the instance from the list.
void CMeshInstance::SetStripTracking(bool on) {
    std::vector<CMeshInstance*>& list = GetStripInstanceList();
    auto listed = std::find(list.begin(), list.end(), this);
    if (on && mesh && mesh->strips) {
        const std::vector<uint32_t>& lengths = mesh->strips->groupSizes;
        stripMarks.assign(lengths.size(), 0u);
        stripArrays.clear();
        for (uint32_t length : lengths) stripArrays.emplace_back(length, 0u);
        if (listed == list.end()) list.push_back(this);
        stripTracking = true;
        return;
    }
    stripMarks.clear();
    stripArrays.clear();
    if (listed != list.end()) list.erase(listed);
    stripTracking = on && mesh && mesh->strips;
}

// Once overrides exist they replace the mesh's table completely. A null override is returned as
// null, without falling back to the mesh's texture.
CTexture* CMeshInstance::GetMaterialTexture(uint32_t slot) {
    if (!materialOverrides.empty()) return slot < materialOverrides.size() ? materialOverrides[slot] : nullptr;
    return mesh ? mesh->GetTexture(slot) : nullptr;
}

void CMeshInstance::SetMaterialTexture(uint32_t slot, CTexture* texture) {
    if (!mesh) return;
    // The first change copies the mesh's whole table, so the untouched slots keep showing their
    // textures once GetMaterialTexture reads from the overrides.
    if (materialOverrides.empty()) {
        const uint32_t slots = uint32_t(mesh->GetTextures().size());
        materialOverrides.resize(slots);
        for (uint32_t s = 0; s < slots; ++s) materialOverrides[s] = mesh->GetTexture(s);
    }
    if (slot >= materialOverrides.size()) return;
    CTexture* old = materialOverrides[slot];
    materialOverrides[slot] = texture;
    // The slot's colours are refreshed only when the sky flag differs between the two textures; a
    // null texture counts as not sky.
    const uint32_t before = old ? old->flags & TextureFlags::Sky : 0;
    const uint32_t after = texture ? texture->flags & TextureFlags::Sky : 0;
    if (before != after) RefreshSlotColours(slot, after != 0);
}

void CMeshInstance::SetTextureFrame(uint32_t index, uint32_t frame, bool recurse) {
    if (index < textureAnimations.size() && frame < textureAnimations[index].FrameCount()) {
        MeshTextureAnimation& a = textureAnimations[index];
        // The low flag bit stops Animate from putting the mesh's own texture back while no track
        // drives this entry.
        a.SetFlags(a.Flags() | 1u);
        a.frame = frame;
        SetMaterialTexture(a.Slot(), mesh->GetTexture(a.TextureSlot(frame)));
    }
    if (!recurse) return;
    for (Attached& c : attached)
        if (c.instance) c.instance->SetTextureFrame(index, frame, true);
}

// An unknown name or a missing animation set leaves the current animation running. Without a
// restart, the new track takes over at the current time.
void CMeshInstance::PlayAnimation(const char* name, bool restart) {
    if (!hasAnimationSet) return;
    const AnimTrack* track = animationSet.FindByName(name);
    if (!track) return;
    SetAnimation(track, restart ? 0.0f : animState.time, 0.0f, 1, nullptr, 1.0f);
}

// Applies the state at animState.time: opacity, then the mesh frame, then texture frames and
// texture transforms, and last the base node.
void CMeshInstance::Animate() {
    CNodeAnimController* controller = animState.controller;
    const AnimTrack* track = animState.track;
    // A controller with no track is evaluated at the plain node time, and the texture steps below
    // are skipped.
    if (controller && !track) {
        const float value = controller->EvaluateScalar(animState.time);
        if (value != opacity) SetOpacity(value, false);
        CXFormNode::Animate();
        return;
    }
    float controllerTime = animState.time;
    if (track) {
        if (const AnimTrack* c = FindAnimationTrackByType(track, AnimTrackType::Controller, 0); c && controller) {
            // Maps the track's position onto the controller's keys. With a frame time of 0.1,
            // first frame 10, track time 0.5 and 10 frames per second, the result is 1.0 + 0.1 *
            // 0.5 * 10 = 1.5.
            const float frameTime = controller->GetFrameTime();
            controllerTime = frameTime * float(c->firstFrame) +
                             frameTime * EvaluateTrackTime(c, animState.time) * c->framesPerSecond;
            const float value = controller->EvaluateScalar(controllerTime);
            if (value != opacity) SetOpacity(value, false);
        }
        if (const AnimTrack* f = FindAnimationTrackByType(track, AnimTrackType::MeshFrames, 0); f && mesh) {
            // Half of a 20-frame track that starts at frame 10 gives frame 20. The clamp then
            // holds it inside the mesh, so a mesh of 16 frames shows frame 15. The fraction 1.0
            // would otherwise step one past the track's end.
            const float at = TrackFraction(f, animState.time) * float(f->frameCount);
            const int64_t frame = int64_t(f->firstFrame) + (at > 0.0f ? int64_t(at) : 0);
            const int64_t last = mesh->frameCount > 0 ? int64_t(mesh->frameCount) - 1 : 0;
            currentFrame = uint32_t(std::clamp<int64_t>(frame, 0, last));
        }
    }
    for (MeshTextureAnimation& a : textureAnimations) a.touched = 0;
    // Several texture tracks may run at once, each naming its entry in extra. The loop ends at the
    // first index for which no track is found.
    for (uint32_t n = 0; track; ++n) {
        const AnimTrack* t = FindAnimationTrackByType(track, AnimTrackType::TextureFrames, n);
        if (!t) break;
        if (t->extra >= textureAnimations.size()) continue;
        MeshTextureAnimation& a = textureAnimations[t->extra];
        a.touched = 1;
        // The smaller of the two counts bounds the result. With 8 track frames starting at 0 and 6
        // in the record, the fraction 0.75 gives 6, which is held at 5.
        const uint32_t frames = std::min(t->frameCount, a.FrameCount());
        if (frames == 0) continue;
        const float at = TrackFraction(t, animState.time) * float(t->frameCount);
        const uint64_t frame = uint64_t(t->firstFrame) + (at > 0.0f ? uint64_t(at) : 0);
        a.frame = uint32_t(std::min<uint64_t>(frame, frames - 1));
        SetMaterialTexture(a.Slot(), mesh->GetTexture(a.TextureSlot(a.frame)));
    }
    // Entries that no track reached return to the mesh's own texture, unless SetTextureFrame
    // pinned them. The comparison avoids setting a texture that is already in place.
    for (MeshTextureAnimation& a : textureAnimations) {
        if (a.touched || (a.Flags() & 1u)) continue;
        if (!materialOverrides.empty() && a.Slot() < materialOverrides.size() &&
            materialOverrides[a.Slot()] != mesh->GetTexture(a.Slot()))
            SetMaterialTexture(a.Slot(), mesh->GetTexture(a.Slot()));
        a.frame = 0;
    }
    // Uses the controller's mapped time when the track has a controller part, and the node time
    // otherwise.
    for (uint32_t slot : animatedTextureSlots) {
        CTexture* texture = GetMaterialTexture(slot);
        if (texture && texture->animation && slot < textureTransforms.size())
            texture->animation->EvaluateTransform(controllerTime, textureTransforms[slot]);
    }
    CXFormNode::Animate();
}

void CMeshInstance::AdvanceTime(float dt) {
    CXFormNode::AdvanceTime(dt);
    animationTime += dt;
}

// Takes the lowest threshold that is still at least the wanted detail, starting at the biased
// entry. With FLT_MAX, 1.0, 0.8, 0.5 and no bias, detail 0.6 picks 0.8 and detail 2.0 stays with
// this instance. With bias 2 the search starts at 0.8, which is returned even for detail 0.9.
CMeshInstance* CMeshInstance::PickLod(float detail) {
    if (lodTable.empty()) {
        pickedLod = this;
        return this;
    }
    const size_t start = std::min<size_t>(lodBias, lodTable.size() - 1);
    size_t best = start;
    for (size_t i = start + 1; i < lodTable.size(); ++i)
        if (lodTable[i].threshold < lodTable[best].threshold && lodTable[i].threshold >= detail) best = i;
    CMeshInstance* picked = lodTable[best].instance;
    // The frame is handed on only when the picked mesh has that many frames; otherwise it keeps
    // its own.
    if (picked->mesh && picked->mesh->frameCount > currentFrame) picked->currentFrame = currentFrame;
    pickedLod = picked;
    return picked;
}

void CMeshInstance::SetShapeInstanceToFinestLod() { shapeInstance = PickLod(1.0f); }

namespace {
// The instance itself, or for a level-of-detail child the nearest ancestor that is not one.
CMeshInstance* NonLodAncestor(CMeshInstance* at) {
    while (at->lodParent && IsLodMesh(at->mesh)) at = at->lodParent;
    return at;
}
}  // namespace

// The shape choice is kept by the ancestor that is not a level-of-detail child, so all its levels
// give the same answer.
CMeshInstance* CMeshInstance::GetShapeInstance() { return NonLodAncestor(this)->shapeInstance; }

float* CMeshInstance::GetLightingRecord() {
    CMeshInstance* owner = NonLodAncestor(this);
    return owner->hasLightingRecord ? owner->lightingRecord : nullptr;
}

// The drawn level is stored on the owner, so a level-of-detail child and its parent read and write
// one value.
CMeshInstance* CMeshInstance::GetDrawnLod() {
    CMeshInstance* recorded = GetLodOwner()->drawnLod;
    return recorded ? recorded : this;
}

void CMeshInstance::SetDrawnLod(CMeshInstance* instance) { GetLodOwner()->drawnLod = instance; }

// Falls back to the instance itself when the mesh has no bones or the point has no usable binding,
// so the result is never null.
CXFormNode* CMeshInstance::GetAttachPointNode(uint32_t point) {
    if (!boneNodes.empty() && mesh && point < mesh->boneBinding.size()) {
        const uint32_t bone = mesh->boneBinding[point];
        if (bone < boneNodes.size() && boneNodes[bone]) return boneNodes[bone];
    }
    return this;
}

void CMeshInstance::GetAttachPointTransform(uint32_t point, CXForm& out) {
    CXFormNode* node = GetAttachPointNode(point);
    const CXForm& base = node->GetWorldTransform();
    if (!mesh || point >= mesh->attachPoints.size()) {
        out = base;
        return;
    }
    const MeshAttachPoint& p = mesh->attachPoints[point];
    // Frame 0 uses the point's base transform, as does a frame beyond the stored list.
    const bool animated = currentFrame != 0 && currentFrame < p.frameXForms.size();
    ComposeXForms(base, animated ? p.frameXForms[currentFrame] : p.xform, out);
}

void CMeshInstance::GetAttachPointPosition(uint32_t point, CVector3& out) {
    CXForm t;
    GetAttachPointTransform(point, t);
    out = t.translation;
}

void* CMeshInstance::GetRangeObject(uint32_t vertex) {
    if (!mesh || !mesh->sections || rangeObjects.empty()) return nullptr;
    // The first table holds the sorted first vertex of every section.
    const std::vector<uint32_t>& starts = mesh->sections->faceStarts;
    // Finds the last start not above the vertex. With starts 0, 100 and 250, vertex 120 stops at
    // 250 and steps back to index 1. A vertex before the first start has no range.
    auto at = std::upper_bound(starts.begin(), starts.end(), vertex);
    if (at == starts.begin()) return nullptr;
    const size_t index = size_t(at - starts.begin()) - 1;
    return index < rangeObjects.size() ? rangeObjects[index] : nullptr;
}

// Needs patchSections sorted by faceStart for the binary search. The end is exclusive, and a face
// in a gap between sections gives null.
CMeshSection* CMeshInstance::FindSectionForFace(uint32_t face) {
    auto at = std::upper_bound(patchSections.begin(), patchSections.end(), face,
                               [](uint32_t f, const CMeshSection* s) { return f < s->faceStart; });
    if (at == patchSections.begin()) return nullptr;
    --at;
    return face < (*at)->faceEnd ? *at : nullptr;
}

// The face-to-page table belongs to this instance, but the pages belong to the root. A negative
// page means the face has no light map.
CTexture* CMeshInstance::GetFaceLightmapTexture(uint32_t face) {
    CMeshInstance* root = GetLodRoot();
    if (!lightMapFaces || !mesh || face >= mesh->faces.size()) return nullptr;
    const int32_t page = lightMapFaces[face].page;
    return page >= 0 && size_t(page) < root->lightMapPages.size() ? root->lightMapPages[size_t(page)] : nullptr;
}

CTexture* CMeshInstance::GetStripLightmapTexture(uint32_t strip) {
    if (!mesh || !mesh->strips || strip >= mesh->strips->groupFaces.size() || mesh->strips->groupFaces[strip].empty())
        return nullptr;
    // A face group is lit from the page of the face it starts with.
    return GetFaceLightmapTexture(mesh->strips->groupFaces[strip][0]);
}

// A page outside the root's list yields a default-constructed matrix, so the output is always
// written.
void CMeshInstance::GetLightmapMatrix(uint32_t page, CMatrix44& out) {
    CMeshInstance* root = GetLodRoot();
    out = page < root->lightMapMatrices.size() ? root->lightMapMatrices[page] : CMatrix44();
}

// Returns a new light, or null when the record has the wrong size, is of the other kind, or no
// factory is installed. Both callers hand the result to the root's lights list, and ReleaseFamily
// deletes it from there.
CXFormNode* CMeshInstance::CreateLightFromAttachPoint(uint32_t point, bool dynamic) {
    if (!mesh || point >= mesh->attachPoints.size()) return nullptr;
    MeshAttachPoint& p = mesh->attachPoints[point];
    if (p.data.size() != kLightRecordBytes) return nullptr;
    const bool recordDynamic = (ReadWord(p.data.data() + 4) & kLightStaticBit) != 0;
    if (recordDynamic != dynamic || !gLightFactory) return nullptr;
    // The factory reads a copy placed by the attach point, its box moved by the position and its
    // colour kept non-negative.
    std::vector<uint8_t> record = p.data;
    constexpr uint32_t kTransformOffset = kLightTransformOffset;
    for (int r = 0; r < 3; ++r) {
        WriteFloat(&record[kTransformOffset + r * 12 + 0], p.xform.row[r].x);
        WriteFloat(&record[kTransformOffset + r * 12 + 4], p.xform.row[r].y);
        WriteFloat(&record[kTransformOffset + r * 12 + 8], p.xform.row[r].z);
    }
    WriteFloat(&record[kTransformOffset + 36], p.xform.translation.x);
    WriteFloat(&record[kTransformOffset + 40], p.xform.translation.y);
    WriteFloat(&record[kTransformOffset + 44], p.xform.translation.z);
    const float offset[3] = {p.xform.translation.x, p.xform.translation.y, p.xform.translation.z};
    // Both corners move by the translation alone: a minimum x of -2 at position x 10 becomes 8.
    // The attach point's rotation does not turn the box.
    for (int corner = 0; corner < 2; ++corner)
        for (int axis = 0; axis < 3; ++axis) {
            uint8_t* at = &record[kLightBoxOffset + corner * 12 + axis * 4];
            float v;
            std::memcpy(&v, at, 4);
            WriteFloat(at, v + offset[axis]);
        }
    for (int c = 0; c < 3; ++c) {
        uint8_t* at = &record[kLightColourOffset + c * 4];
        float v;
        std::memcpy(&v, at, 4);
        // Written as a negated test so that NaN, which fails every comparison, also becomes zero.
        if (!(v >= 0.0f)) WriteFloat(at, 0.0f);
    }
    return gLightFactory(record.data(), uint32_t(record.size()));
}

// Makes the lights that SetMesh refused because their records are not dynamic, for this instance
// and, if asked, its children. The list may be null; the lights are then still created and owned
// by the root.
void CMeshInstance::CreateMeshLights(CLightList* list, bool recurse) {
    // The family root owns the lights; the world list only refers to them.
    if (mesh)
        for (uint32_t i = 0; i < mesh->attachPoints.size(); ++i) {
            if (mesh->attachPoints[i].id != kLightId) continue;
            if (CXFormNode* light = CreateLightFromAttachPoint(i, false)) {
                AddChild(light);
                GetLodRoot()->lights.push_back(light);
                if (list) list->AddLight(dynamic_cast<CLight*>(light));
            }
        }
    if (!recurse) return;
    for (Attached& a : attached)
        if (a.instance) a.instance->CreateMeshLights(list, true);
}

// Built on first demand and kept until SetMesh resets it. The corner indices are copied into a
// 32-bit list for the builder, three to a face.
void CMeshInstance::BuildFaceAdjacency() {
    if (faceAdjacency || !mesh) return;
    const std::vector<uint32_t> corners(mesh->faceIndices.begin(), mesh->faceIndices.end());
    faceAdjacency = BuildMeshConnectivity(mesh->vertices.data(), mesh->GetVertexCount(), corners.data(),
                                          uint32_t(corners.size() / 3));
}

void CMeshInstance::RemoveLayer(void* layer) { layers.erase(std::remove(layers.begin(), layers.end(), layer), layers.end()); }

// The leading :: reaches the free function; inside the class the plain name would find this method
// instead.
void CMeshInstance::LoadLightMaps() { ::LoadLightMaps(this, nullptr); }

// Exchanges the current arrays of the mesh itself, so other instances of the same mesh see the new
// frame too. Frames lie one after another: with 100 vertices, frame 3 is entries 300 to 399, and
// the store must hold at least 400 or nothing changes.
void CMeshInstance::ApplyFrame(uint32_t frame) {
    if (!mesh || frame >= mesh->frameCount || mesh->currentFrame == frame) return;
    const size_t v = mesh->vertices.size();
    const size_t f = mesh->faceNormals.size();
    if (mesh->framePositions.size() < v * (size_t(frame) + 1)) return;
    // The current slice goes back first so an edited current frame is not lost.
    const size_t old = mesh->currentFrame;
    if (mesh->framePositions.size() >= v * (old + 1))
        std::copy(mesh->vertices.begin(), mesh->vertices.end(), mesh->framePositions.begin() + ptrdiff_t(old * v));
    std::copy_n(mesh->framePositions.begin() + ptrdiff_t(size_t(frame) * v), v, mesh->vertices.begin());
    // Face normals are swapped only when the store covers the wanted frame; otherwise the
    // positions change and the normals stay.
    if (f && mesh->frameFaceNormals.size() >= f * (size_t(frame) + 1)) {
        if (mesh->frameFaceNormals.size() >= f * (old + 1))
            std::copy(mesh->faceNormals.begin(), mesh->faceNormals.end(),
                      mesh->frameFaceNormals.begin() + ptrdiff_t(old * f));
        std::copy_n(mesh->frameFaceNormals.begin() + ptrdiff_t(size_t(frame) * f), f, mesh->faceNormals.begin());
    }
    mesh->currentFrame = frame;
}
