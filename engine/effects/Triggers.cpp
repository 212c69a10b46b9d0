/*
 * Builds triggers from the texts stored in mesh attach points, keeps their values current and
 * finds them again by id. CreateTrigger chooses a class by the text's type, fills in the shared
 * fields and calls Load; only a trigger that loads joins the registry, which then owns it. On each
 * update the registry evaluates the triggers that are due, in creation order, and each Evaluate
 * leaves its result in value, where GetTriggerValueById reads it. The registry is reached through
 * the current world's effects manager, so without one nothing can be created or found.
 */
#include "engine/effects/Triggers.h"

#include <cfloat>
#include <cstring>
#include <string>

#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/core/Tokenizer.h"
#include "engine/effects/EffectsManager.h"
#include "engine/physics/BeamInfo.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/BoundedObject.h"
#include "engine/spatial/Octree.h"

namespace {

constexpr uint32_t kTriggerPlacement = 61;
// Tested against the tick counter as a bit mask, not as a period: bit 4 is clear for ticks 1 to
// 15, set for 16 to 31, clear again for 32 to 47, so evaluation runs in bursts of 16 consecutive
// ticks.
constexpr uint32_t kObjectProximityMask = 16;
constexpr float kPortalCheckSeconds = 2.0f;

// Null when the instance or its mesh is missing or the index is past the attach points; the three
// geometry getters all rely on this check.
const MeshAttachPoint* PointOf(const CTrigger& t) {
    if (!t.instance || !t.instance->mesh || t.attachPoint >= t.instance->mesh->attachPoints.size()) return nullptr;
    return &t.instance->mesh->attachPoints[t.attachPoint];
}

int32_t ReadInt(const char* text, const char* key) { return int32_t(ReadTextFloat(text, key)); }

// Leaves out untouched when it returns false.
bool CameraPosition(CVector3& out) {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera || !camera->view) return false;
    out = camera->view->translation;
    return true;
}

}  // namespace

// Rows 0 and 1 of this attach point's matrix are not axes but the two corners of the box, given as
// offsets from the attach point's position.
CBoundingBox CTrigger::GetAttachPointBox() const {
    const MeshAttachPoint* p = PointOf(*this);
    if (!p) return CBoundingBox();
    const CVector3 at = GetAttachPointPosition();
    return CBoundingBox(p->xform.row[0] + at, p->xform.row[1] + at);
}

// The radius sits in the first component of row 2. Without an attach point it is 0, and the strict
// comparison in ValueAt then never succeeds.
float CTrigger::GetAttachPointRadius() const {
    const MeshAttachPoint* p = PointOf(*this);
    return p ? p->xform.row[2].x : 0.0f;
}

CVector3 CTrigger::GetAttachPointPosition() const {
    CVector3 at;
    if (PointOf(*this)) instance->GetAttachPointPosition(attachPoint, at);
    return at;
}

// ---- Kinds ---------------------------------------------------------------------------------

bool CScriptTrigger::Load(const char* text) {
    cameraId = ReadInt(text, "camID");
    start = ReadTextFloat(text, "start");
    end = ReadTextFloat(text, "end");
    camera = nullptr;
    return true;
}

void CScriptTrigger::Evaluate() {
    // The camera is looked up until one is found and then kept, so it must outlive the trigger's
    // evaluations. The evaluation that finds it still returns without testing; value first changes
    // on the next one.
    if (!camera) {
        camera = FindScriptCamera(cameraId);
        if (!camera && !reported) {
            // No camera of this level plays scripts, so the value can only stay 0.
            DebugPrintf("CScriptTrigger: No script camera %d for trigger %d; it stays off.\n", int(cameraId), int(id));
            reported = true;
        }
        return;
    }
    // Both ends count as inside: with start 2 and end 5, times 2.0 and 5.0 give 1 and 5.1 gives 0.
    value = start <= camera->scriptTime && camera->scriptTime <= end ? 1.0f : 0.0f;
}

bool CCameraProximityTrigger::Load(const char* text) {
    // The presence of the key decides, not its value. The box is taken once here, so it does not
    // follow an instance that moves later.
    moving = HasTextKey(text, "moving") ? 1 : 0;
    box = GetAttachPointBox();
    return true;
}

float CCameraProximityTrigger::ValueAt(const CVector3& p) const {
    // A moving trigger tests a sphere around the attach point's present position, comparing
    // squares to spare the root: with radius 3, a distance of 2.9 gives 8.41 < 9 and passes.
    // Otherwise the box fixed at load is used.
    if (moving) {
        const float r = GetAttachPointRadius();
        return (p - GetAttachPointPosition()).LengthSquared() < r * r ? 1.0f : 0.0f;
    }
    return IsBetween(p.x, box.minimum.x, box.maximum.x) && IsBetween(p.y, box.minimum.y, box.maximum.y) &&
                   IsBetween(p.z, box.minimum.z, box.maximum.z)
               ? 1.0f
               : 0.0f;
}

void CCameraProximityTrigger::Evaluate() {
    CVector3 p;
    // Without a camera the last value stays, unlike the avatar trigger below, which falls back to
    // 0.
    if (CameraPosition(p)) value = ValueAt(p);
}

void CLocalAvatarProximityTrigger::Evaluate() {
    CGameWorld* world = GetCurrentWorld();
    CSessionManager* session = world ? world->GetSessionManager() : nullptr;
    CPlayer* player = session ? session->GetLocalPlayer() : nullptr;
    auto* avatar = player ? dynamic_cast<CBoundedObject*>(player->GetAvatar()) : nullptr;
    if (!avatar) {
        value = 0.0f;
        return;
    }
    // Tests the centre of the avatar's box: a side from 2 to 6 gives 4.
    value = ValueAt(avatar->box.minimum + (avatar->box.maximum - avatar->box.minimum) * 0.5f);
}

bool CObjectProximityTrigger::Load(const char* text) {
    CCameraProximityTrigger::Load(text);
    intervalMask = kObjectProximityMask;
    return true;
}

void CObjectProximityTrigger::Evaluate() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->octree.root) return;
    const CVector3 at = GetAttachPointPosition();
    // Both ends of the beam are the same point, so only its radius gives the query any extent. The
    // hit object itself is not used, just whether there was one.
    BeamInfo beam(at, at, GetAttachPointRadius());
    beam.result.fraction = FLT_MAX;
    beam.flags = QueryFlags::ContactData | QueryFlags::InitialOverlap;
    CBoundedObject* hit = nullptr;
    value = world->octree.Intersect(beam, &hit, 0x8000) ? 1.0f : 0.0f;
}

bool CPortalUnitsDestroyedTrigger::Load(const char* text) {
    portalId = ReadInt(text, "portalID");
    unitCount = ReadInt(text, "numUnits");
    // Zero makes the first evaluation check at once instead of waiting out the interval.
    countdown = 0.0f;
    return true;
}

void CPortalUnitsDestroyedTrigger::Evaluate() {
    // Between checks the value holds while world time runs down. With steps of 0.5 the countdown
    // goes 2.0, 1.5, 1.0, 0.5, 0, and the evaluation after that checks again.
    if (countdown > 0.0f) {
        CGameWorld* world = GetCurrentWorld();
        countdown -= world ? world->dt : 0.0f;
        return;
    }
    countdown = kPortalCheckSeconds;
    CPortal* portal = FindPortalById(portalId);
    if (!portal) {
        if (!reported) {
            DebugPrintf("CPortalUnitsDestroyedTrigger: No portal %d for trigger %d; it stays off.\n", int(portalId),
                        int(id));
            reported = true;
        }
        value = 0.0f;
        return;
    }
    // Signed 64-bit arithmetic keeps the difference from wrapping if more units are alive than
    // were made. With 10 made and 3 alive, 7 are destroyed, which satisfies a unitCount of 7.
    const int64_t destroyed = int64_t(portal->unitsMade) - int64_t(portal->liveUnits.size());
    value = destroyed >= unitCount ? 1.0f : 0.0f;
}

bool CInverseTrigger::Load(const char* text) {
    targetId = ReadInt(text, "targetID");
    return true;
}

// Reads the target's stored value without evaluating it, so a target later in the registry
// contributes its value from an earlier tick. An unknown target reads as 0 and gives 1 here.
void CInverseTrigger::Evaluate() { value = 1.0f - GetTriggerValueById(targetId); }

// ---- Registry ------------------------------------------------------------------------------

CTrigger* CreateTrigger(CMeshInstance* instance, uint32_t attachPoint, const char* text) {
    if (!text) return nullptr;
    const int32_t id = ReadInt(text, "id");
    const char* word = ReadTextString(text, "type");
    if (!word) return nullptr;
    const std::string type = word;
    CTrigger* trigger = nullptr;
    if (StrEqualNoCase(type.c_str(), "script")) trigger = new CScriptTrigger;
    else if (StrEqualNoCase(type.c_str(), "prox_cam")) trigger = new CCameraProximityTrigger;
    else if (StrEqualNoCase(type.c_str(), "prox_avatar")) trigger = new CLocalAvatarProximityTrigger;
    else if (StrEqualNoCase(type.c_str(), "units_destroyed")) trigger = new CPortalUnitsDestroyedTrigger;
    else if (StrEqualNoCase(type.c_str(), "prox_object")) trigger = new CObjectProximityTrigger;
    else if (StrEqualNoCase(type.c_str(), "inverse")) trigger = new CInverseTrigger;
    if (!trigger) return nullptr;
    // These must be set before Load, because the proximity triggers read their box through
    // instance and attachPoint there.
    trigger->id = id;
    trigger->attachPoint = attachPoint;
    trigger->instance = instance;
    CTriggerRegistry* registry = GetTriggerRegistry();
    // Without a level's effects there is no registry to keep the trigger.
    if (!registry || !trigger->Load(text)) {
        delete trigger;
        return nullptr;
    }
    registry->triggers.push_back(trigger);
    return trigger;
}

void LoadLevelTriggers(CMeshInstance* instance, uint32_t attachPoint, std::vector<CTrigger*>* out) {
    if (!instance || !instance->mesh || attachPoint >= instance->mesh->attachPoints.size()) return;
    const MeshAttachPoint& p = instance->mesh->attachPoints[attachPoint];
    // The 32-byte minimum covers the count at bytes 28 to 31, which is copied out because the blob
    // need not be aligned.
    if (p.id != kTriggerPlacement || p.data.size() < 32) return;
    uint32_t count = 0;
    std::memcpy(&count, p.data.data() + 28, 4);
    // The texts run to the end of the blob; a count beyond what it holds stops there, and a
    // text without its NUL is not read past the blob.
    size_t at = 32;
    for (uint32_t i = 0; i < count && at < p.data.size(); ++i) {
        const char* start = reinterpret_cast<const char*>(p.data.data() + at);
        const size_t length = strnlen(start, p.data.size() - at);
        const std::string text(start, length);
        // Steps over the text and its NUL: a 3-character text at 32 puts the next one at 36. A
        // text that makes no trigger still uses up one of the count.
        at += length + 1;
        if (CTrigger* t = CreateTrigger(instance, attachPoint, text.c_str()); t && out) out->push_back(t);
    }
}

// If ids repeat, the trigger created first is the one found.
CTrigger* FindTriggerById(int32_t id) {
    if (CTriggerRegistry* registry = GetTriggerRegistry())
        for (CTrigger* t : registry->triggers)
            if (t->id == id) return t;
    return nullptr;
}

float GetTriggerValueById(int32_t id) {
    CTrigger* t = FindTriggerById(id);
    return t ? t->value : 0.0f;
}

CTriggerRegistry::~CTriggerRegistry() {
    for (CTrigger* t : triggers) delete t;
}

void CTriggerRegistry::Update() {
    ++tickCounter;
    // A mask of 0 means every tick; otherwise one bit shared with the counter is enough.
    for (CTrigger* t : triggers)
        if (t->intervalMask == 0 || (t->intervalMask & tickCounter)) t->Evaluate();
}

CTriggerRegistry* GetTriggerRegistry() {
    CGameWorld* world = GetCurrentWorld();
    return world && world->effects ? &world->effects->triggers : nullptr;
}

void UpdateTriggers() {
    if (CTriggerRegistry* registry = GetTriggerRegistry()) registry->Update();
}

CScriptCam* FindScriptCamera(int32_t cameraId) {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return nullptr;
    // CScriptCam is not derived from CGenericCam, so the cast succeeds only for camera objects
    // whose class inherits from both.
    for (CGenericCam* camera : world->cameras)
        if (auto* script = dynamic_cast<CScriptCam*>(camera); script && script->scriptId == cameraId) return script;
    return nullptr;
}

CPortal* FindPortalById(int32_t portalId) {
    if (CTriggerRegistry* registry = GetTriggerRegistry())
        for (CPortal* p : registry->portals)
            if (p->id == portalId) return p;
    return nullptr;
}
