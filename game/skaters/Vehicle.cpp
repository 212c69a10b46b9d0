/*
 * Runs a vehicle from its setup to its removal. Setup builds the body, wheels, inventory and
 * perhaps a second, coupled body from a description; Init comes after it, since it reads that
 * description, and ties the vehicle to sound, radar and octree. Each Update then goes through
 * fading, control, physics, wheel effects and a bounds check, while Draw poses the mesh parts from
 * the state of the wheels. The field fadeTime serves both ends of life: it counts up while a new
 * vehicle fades in, and OnMaximumDamage turns it into the countdown that UpdateFade runs until
 * removal.
 */
#include "game/skaters/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/effects/EffectsManager.h"
#include "engine/physics/VehicleDescription.h"
#include "engine/physics/Wheel.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "game/skaters/ItemInventory.h"
#include "platform/Random.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kAsksAcceptsContact = 0x400000;
constexpr float kPropellerTurn = 3.0f;
constexpr uint32_t kPropellerOpacitySteps = 10;
constexpr float kShockFraction = 0.85f;
constexpr float kSlidePatchSpeed = 1.5f;
constexpr float kDebugToggleGap = 1.0f;
constexpr float kHalfPi = 1.5707963f;

bool g_aiDebugShown = false;
// Far in the past, so that the first toggle passes the one-second gap at any world time.
double g_aiDebugToggled = -1.0e9;

float Uniform() { return float(platform::rand()) / 32767.0f; }

// Only these three spellings count; a name with "ProPeller" would not be found.
bool IsPropellerName(const std::string& name) {
    return name.find("propeller") != std::string::npos || name.find("Propeller") != std::string::npos ||
           name.find("PROPELLER") != std::string::npos;
}

// Gives null for a missing instance, for kNoPart and for an index past the attached parts. Callers
// test for it, so a mesh without the part is simply not posed there.
CMeshInstance* PartInstance(CMeshInstance* instance, uint32_t part) {
    if (!instance || part == CWheelDescription::kNoPart || part >= instance->attached.size()) return nullptr;
    return instance->attached[part].instance;
}

// The rest position of a part: where its placement puts it in the vehicle's mesh.
CVector3 PartRestPosition(const ShadedMesh* mesh, uint32_t part) {
    // Takes two lookups: the child's index gives an attach point index, and that gives the
    // placement. Both are checked, and a failure yields a default vector.
    if (!mesh || part >= mesh->children.size() || part >= mesh->childAttachPoints.size()) return CVector3();
    const uint32_t at = mesh->childAttachPoints[part];
    return at < mesh->attachPoints.size() ? mesh->attachPoints[at].xform.translation : CVector3();
}

}  // namespace

bool VehicleAIDebugShown() { return g_aiDebugShown; }

void ResetVehicleAIDebug() {
    g_aiDebugShown = false;
    g_aiDebugToggled = -1.0e9;
}

CVehicle::CVehicle() {
    SetFlags(true, false, true, true, true, true, false);
    ResetControls();
}

CVehicle::~CVehicle() {
    // Wheels and inventory were both handed a pointer to this vehicle, so they go first, while it
    // is still whole.
    wheels.reset();
    inventory.reset();
    StopEngineSound();
    CGameWorld* w = GetCurrentWorld();
    // The marker was given pointers to this vehicle's position and velocity, so it must be gone
    // before they are.
    if (CSessionManager* session = w ? w->GetSessionManager() : nullptr) session->RemoveMarker(id);
    RemoveControl();
    // Init put a raw pointer to the coupled body into the octree; it has to come out before the
    // reset below frees the body.
    if (coupled && (coupled->CBoundedObject::flags & CollisionFlags::InOctree) && w) w->octree.RemoveObject(coupled.get());
    coupled.reset();
}

float CVehicle::ActionValue(CInputMan* input, uint32_t action) { return input ? input->GetActionValue(action) : 0.0f; }

void CVehicle::ResetControls() {
    throttle = strafe = lift = steeringInput = pitch = yaw = roll = steeringAngle = 0.0f;
    frontBrake = rearBrake = auxiliary = useItemRequest = boostOn = buttonA = buttonB = 0;
}

bool CVehicle::AnyWheelInContact() const {
    for (uint32_t i = 0; i < wheelCount; ++i)
        if (wheels[i].HasContact()) return true;
    return false;
}

bool CVehicle::Setup(const CXForm& transform, int32_t index, bool withAlternate) {
    // Cleared before anything can fail: after an early return wheelCount is 0, and the loops over
    // the wheels do nothing.
    wheels.reset();
    wheelCount = 0;
    descriptionIndex = index;
    // Only a registry entry that loaded as a vehicle description may be taken for one.
    CGameWorld* w = GetCurrentWorld();
    const CVehicleDescription* d = nullptr;
    if (w && w->resources) {
        void* object = w->resources->Get(index);
        if (object && w->resources->GetType(index) == RESOURCE_VEHICLE) d = static_cast<const CVehicleDescription*>(object);
    }
    if (d && withAlternate && d->alternate) d = d->alternate;
    description = d;
    if (!d) {
        DebugPrintf("CVehicle: Error - resource %d is not a vehicle description.\n", int(index));
        return false;
    }
    CBody::Init(index, transform, CVector3(), CVector3(), 0.0f, d);
    d->damage.CopyTo(*this);
    inventory = std::make_unique<CItemInventory>();
    inventory->SetHolder(this, float(d->inventory[0]));
    pickupRecord.inventory = inventory.get();
    // Setup may run again on the same vehicle; the search keeps the record from being listed
    // twice.
    if (std::find(contactMessages.begin(), contactMessages.end(), &pickupRecord) == contactMessages.end())
        contactMessages.push_back(&pickupRecord);
    wheelCount = d->wheelCount;
    wheels = std::make_unique<CWheel[]>(wheelCount);
    for (uint32_t i = 0; i < wheelCount; ++i) wheels[i].Attach(this, 0.0f, 0.0f, d->wheels[i]);
    propellers.clear();
    CMeshInstance* instance = GetMeshInstance();
    if (instance)
        for (const CMeshInstance::Attached& a : instance->attached)
            if (a.instance && a.instance->mesh && IsPropellerName(a.instance->mesh->name)) propellers.push_back(a.instance);
    CBoundedObject::flags |= kAsksAcceptsContact;
    thrusters.clear();
    if (d->mesh) d->mesh->CollectAttachPoints(VehiclePlacementIds::Thruster, thrusters);
    const CVehicleParameters& p = d->vehicle;
    boostCapacity = p.boostCapacity;
    boost = p.boostAtStart;
    boostRecharge = p.boostRecharge;
    fuel = p.fuelAtStart;
    fuelCapacity = p.fuelCapacity;
    fuelUse = p.fuelUse;
    // Hides the mesh parts of wheels that are not to be shown. PoseParts passes over the same
    // wheels, so the two tests belong together.
    for (uint32_t i = 0; i < wheelCount; ++i)
        if (!d->wheels[i].partShown && instance && d->wheels[i].wheelPart < instance->attached.size())
            instance->attached[d->wheels[i].wheelPart].hidden = 1;
    ResetControls();
    coupled.reset();
    // The coupled body is itself set up from the alternate: an alternate with an alternate of its
    // own couples no further, as every level of it would take the same alternate again.
    if (!withAlternate && d->alternate && d->mesh) {
        const ShadedMesh* alternateMesh = d->alternate->mesh;
        int32_t placing = -1;
        // Looks for the place where this mesh carries the alternate's mesh as a child. If there
        // are several the last one wins, and with none the default placement is used.
        for (size_t j = 0; j < d->mesh->children.size(); ++j)
            if (d->mesh->children[j] == alternateMesh && j < d->mesh->childAttachPoints.size())
                placing = int32_t(d->mesh->childAttachPoints[j]);
        const CXForm placement =
            placing >= 0 && size_t(placing) < d->mesh->attachPoints.size() ? d->mesh->attachPoints[size_t(placing)].xform : CXForm();
        const int hitch = alternateMesh ? alternateMesh->FindAttachPoint(VehiclePlacementIds::Hitch) : -1;
        coupledHitchPoint = hitch >= 0 ? alternateMesh->attachPoints[size_t(hitch)].xform.translation : CVector3();
        hitchPoint = placement.translation;
        CXForm t = transform.Compose(placement);
        // Composing puts the coupled body's origin on the placement. Moving it back by its own
        // hitch point, turned into the world, makes the two hitch points meet: a hitch 2 units
        // ahead of the origin puts the origin 2 units behind the joint.
        t.translation -= t.RotateVector(coupledHitchPoint);
        coupled = std::make_unique<CVehicle>();
        // The index is the same as for this vehicle; it is the flag that makes the inner call
        // switch to the alternate.
        coupled->Setup(t, index, true);
    }
    return true;
}

void CVehicle::Init(bool) {
    engineSound = glassBreakSound = rubberSlideSound = shockJoltSound = -1;
    CGameWorld* w = GetCurrentWorld();
    CResourceManager* registry = w ? w->resources : nullptr;
    const ShadedMesh* mesh = description ? description->mesh : nullptr;
    const int table = mesh ? mesh->FindAttachPoint(VehiclePlacementIds::SoundTable) : -1;
    if (table >= 0) {
        const MeshAttachPoint* p = &mesh->attachPoints[size_t(table)];
        engineSound = FindSoundInTable(p, "engine", registry);
        glassBreakSound = FindSoundInTable(p, "glass_break", registry);
        rubberSlideSound = FindSoundInTable(p, "rubber_slide", registry);
        shockJoltSound = FindSoundInTable(p, "shock_jolt", registry);
    }
    if (w && w->sound) {
        // Fills in a sound the mesh's table did not name. An id already found is kept, and without
        // a registry it stays -1.
        auto fallback = [registry](int32_t& id, const char* path) {
            if (id != -1 || !registry) return;
            std::string p = path;
            id = registry->Register(p);
        };
        fallback(engineSound, "data/sounds/biplane.wav");
        // Until here engineSound is a resource id; from here on it is the handle of the playing
        // sound, which StopEngineSound needs. Setting it to -1 in between means that if nothing is
        // played, nothing is stopped later.
        const int32_t engineId = engineSound;
        engineSound = -1;
        // A vehicle that already has a controller at this point starts no engine loop.
        if (!controller && engineId >= 0) {
            ActiveSoundDesc desc;
            desc.Reset();
            desc.looping = true;
            desc.range = 500;
            desc.volumeScale = 1.0f;
            desc.position = state.position;
            // The sound follows the position through a pointer, so it must be stopped before the
            // vehicle goes; the destructor sees to that.
            desc.SetFollowPosition(&state.position);
            engineSound = w->sound->PlaySoundDesc(engineId, desc, -1);
        }
        fallback(glassBreakSound, "data/sounds/planecrash.wav");
        fallback(shockJoltSound, "data/sounds/hit_wall.wav");
    } else {
        // Without a sound service the id from the table must not be left behind to pass for a
        // handle.
        engineSound = -1;
    }
    if (CSessionManager* session = w ? w->GetSessionManager() : nullptr)
        session->AddMarker(id, RadarMarker{GetOwningTeamId(), &state.position, &state.linearVelocity, 4, 0});
    if (coupled && w) w->octree.Insert(coupled.get(), 7, 3);
}

// Forgetting the handle makes a second call do nothing, which matters because a destroyed vehicle
// comes here from OnMaximumDamage and again from its destructor.
void CVehicle::StopEngineSound() {
    CGameWorld* w = GetCurrentWorld();
    if (engineSound >= 0 && w && w->sound) w->sound->StopSound(engineSound);
    engineSound = -1;
}

void CVehicle::Update(float dt) {
    contactEffectTime += dt;
    UpdateFade(dt);
    if (coupled) coupled->UpdateFade(dt);
    if (inventory) inventory->Update(dt);
    CGameWorld* w = GetCurrentWorld();
    if (!IsDestroyed()) {
        // The controls are gathered before they are applied, so the physics step below works with
        // this frame's input.
        if (controller) controller->Think(dt);
        if (IsLocallyControlled()) ReadControls(w ? w->input : nullptr);
        ApplyControls(dt);
    } else if (fadeTime < 0.0f) {
        // Reached once the countdown has run below zero; UpdateFade, called above, has marked the
        // vehicle for removal by then.
        RemoveControl();
    }
    // Stands outside the test above, so a wreck keeps moving while it fades.
    StepPhysics(dt);
    TickAttachObjects(dt);
    if (coupled) coupled->TickAttachObjects(dt);
    WheelEffects(dt);
    // Checked after the step, to see the new position. Without the IsDestroyed test a wreck
    // outside the bounds would restart its countdown every frame and never be removed.
    if (!IsDestroyed() && HasLeftWorld()) {
        DebugPrintf("Vehicle: Vehicle ID=%d has exited environment bounds and will be destroyed!\n", int(id));
        OnMaximumDamage();
    }
}

void CVehicle::WheelEffects(float dt) {
    CGameWorld* w = GetCurrentWorld();
    // Written as a negated comparison so that a speed that is not a number is turned away as well.
    if (!w || !w->effects || !(state.linearVelocity.LengthSquared() > 1.0f) || wheelCount == 0) return;
    bool slide = false, jolt = false;
    const float n = float(wheelCount);
    for (uint32_t i = 0; i < wheelCount; ++i) {
        CWheel& wheel = wheels[i];
        if (!wheel.HasContact()) continue;
        if (wheel.grip) {
            w->effects->TriggerRollingContact(&wheel, wheel.GetHubVelocity(), wheel.GetLoadMass(), dt);
        } else {
            const CVector3 v = wheel.GetContactPatchVelocity();
            if (v.ApproxLength() > kSlidePatchSpeed) {
                // Shows the effect only where the contact patch moves away from the body's
                // position or square to that direction, not towards it.
                if (v.Dot(state.position - wheel.centre) <= 0.0f)
                    w->effects->TriggerSlidingContact(&wheel, v, wheel.GetLoadMass(), dt);
                // Each sliding wheel has a chance of dt / n. Four sliding wheels at dt = 0.02 have
                // 0.005 each, about 0.02 a frame together, so the sound comes about once a second
                // at any frame rate or wheel count.
                if (w->sound && Uniform() * n < dt) slide = true;
            }
        }
        // The same draw with four times the chance: with every wheel near the end of its travel,
        // about four jolts a second.
        if (std::fabs(wheel.extension) > kShockFraction * std::fabs(wheel.description.travel) && w->sound &&
            Uniform() * n < 4.0f * dt)
            jolt = true;
    }
    // The flags gather the wheels' wishes, so each sound plays at most once a frame.
    if (slide) PlaySoundAt(rubberSlideSound, state.position);
    if (jolt) PlaySoundAt(shockJoltSound, state.position);
}

void CVehicle::TakeDamage(const CVector3& point, float amount) {
    if (IsDestroyed()) return;
    const float before = damageTaken;
    CGameWorld* w = GetCurrentWorld();
    // Glass breaks when the total passes a multiple of ten: 18 + 5 goes from 1 to 2 and sounds, 12
    // + 5 stays at 1. A hit that passes several sounds once.
    if (std::trunc(before * 0.1f) != std::trunc((before + amount) * 0.1f) && w && w->sound)
        PlaySoundAt(glassBreakSound, point);
    CBody::TakeDamage(point, amount);
}

float CVehicle::OnMaximumDamage() {
    // Leaving the world gets here with damage still under the limit, so the total is raised to it.
    damageTaken = description ? description->damage.damageLimit : maximumDamage;
    ResetControls();
    StopEngineSound();
    fadeTime = kDestroyedFadeSeconds;
    DebugPrintf("CVehicle: Destroying Vehicle! (vehicle ID = %d will remain for %d seconds).\n", int(id), 4);
    return damageTaken;
}

void CVehicle::UpdateFade(float dt) {
    // Wheels may have mesh instances of their own, which have to fade along with the body.
    auto opacity = [this](float value) {
        SetOpacity(value);
        for (uint32_t i = 0; i < wheelCount; ++i)
            if (CMeshInstance* own = wheels[i].GetMeshInstance()) own->SetOpacity(value, true);
    };
    if (!IsDestroyed()) {
        if (fadeTime < kFadeInSeconds) {
            fadeTime += dt;
            // Opacity is half the time: 0.25 at 0.5 seconds, full at 2.
            opacity(fadeTime * 0.5f);
        }
        return;
    }
    fadeTime -= dt;
    if (fadeTime <= 0.0f) {
        DebugPrintf("CVehicle: Removing Object Completely (ID = %d)!\n", int(id));
        MarkForDestroy();
    } else {
        // Here fadeTime is the time left, so opacity falls with it: 0.75 with 3 seconds to go,
        // 0.25 with 1.
        opacity(fadeTime * 0.25f);
    }
}

void CVehicle::Draw(CRenderer* renderer) {
    // Posed before the body is drawn, so the parts show the present state of the wheels.
    PoseParts();
    CBody::Draw(renderer);
    for (uint32_t i = 0; i < wheelCount; ++i) wheels[i].Draw(renderer);
    if (inventory) inventory->RenderItems(renderer);
    if (!DebugEngineOn) return;
    const bool chord = platform::IsKeyDown(16) && platform::IsKeyDown(17) && platform::IsKeyDown('M');
    const double now = BodyWorldTime();
    // Shift, Ctrl and M together. Held keys are seen at every draw, and the gap stops them from
    // flipping the switch each time. The time is shared by all vehicles, so the first one drawn
    // takes the toggle and the rest find the gap not yet passed.
    if (chord && now - g_aiDebugToggled > kDebugToggleGap) {
        g_aiDebugShown = !g_aiDebugShown;
        g_aiDebugToggled = now;
    }
    if (g_aiDebugShown && controller) controller->DrawDebug(renderer);
}

void CVehicle::PoseParts() {
    CMeshInstance* instance = GetMeshInstance();
    if (!instance || !description) return;
    const ShadedMesh* mesh = description->mesh;
    for (CMeshInstance* p : propellers) {
        CXForm turned = p->local;
        turned.RotateLocalX(kPropellerTurn);
        p->SetAnimTransform(turned, 0);
        p->SetOpacitySteps(kPropellerOpacitySteps, true);
    }
    // Kept across the loop on purpose: an even wheel works them out for its axle, and the odd
    // wheel after it uses the same values.
    float tilt = 0.0f, spin = 0.0f;
    for (uint32_t i = 0; i < wheelCount; ++i) {
        const CWheel& wheel = wheels[i];
        const CWheelDescription& wd = wheel.description;
        if (!wd.partShown) continue;
        const CVector3 c = wheel.GetLocalCentre();
        const bool hasAxle = wd.axlePart != CWheelDescription::kNoPart;
        // Wheels pair up as 0 and 1, 2 and 3; an even wheel without a partner moves no axle.
        if (hasAxle && i % 2 == 0 && i + 1 < wheelCount) {
            const CVector3 across = wheels[i + 1].GetLocalCentre() - c;
            const float length = across.Length();
            // The angle between the axle and the z axis. Clamping keeps rounding from pushing the
            // cosine past 1, where acos gives no number, and two wheels in one spot count as a
            // right angle, which means no tilt.
            const float angle = length > 0.0f ? std::acos(std::clamp(across.z / length, -1.0f, 1.0f)) : kHalfPi;
            // An axle with no z part gets 0; one that rises 0.1 of its length along z gets about
            // -0.1.
            tilt = -(kHalfPi - angle);
            spin = -std::max(wheel.spinAngle, wheels[i + 1].spinAngle);
            const CVector3 middle = (c + wheels[i + 1].GetLocalCentre()) * 0.5f;
            if (CMeshInstance* axle = PartInstance(instance, wd.axlePart)) {
                CXForm t(middle);
                t.RotateLocalX(tilt);
                t.RotateLocalY(spin);
                axle->SetAnimTransform(t, 0);
            }
            if (CMeshInstance* drive = PartInstance(instance, wd.drivetrainPart)) {
                CXForm t(middle - PartRestPosition(mesh, wd.drivetrainPart));
                t.TurnToward(middle, true);
                // The drivetrain turns six times for each turn of the axle.
                t.RotateLocalX(6.0f * spin);
                drive->SetAnimTransform(t, 0);
            }
        }
        CXForm t(wheel.GetLocalOffset());
        // Steering comes first because the turns are local: tilt and spin then act in the steered
        // frame. In the other order the wheel would steer about an axis that spins with it.
        t.RotateLocalZ(wheel.steeringAngle);
        if (hasAxle) {
            t.RotateLocalX(tilt);
            t.RotateLocalY(spin);
        } else {
            t.RotateLocalY(-wheel.spinAngle);
        }
        if (wd.partPosed)
            if (CMeshInstance* part = PartInstance(instance, wd.wheelPart)) part->SetAnimTransform(t, 0);
        if (CMeshInstance* arm = PartInstance(instance, wd.suspensionPart)) {
            CXForm s(c - PartRestPosition(mesh, wd.suspensionPart));
            s.TurnToward(c, true);
            arm->SetAnimTransform(s, 0);
        }
    }
}

// Events 40 to 45 answer from the controls with 1 or 0, and the rest go to the body. Throttle is
// split by sign, so at zero neither 41 nor 42 is on.
float CVehicle::GetTriggerValue(uint32_t event) {
    auto on = [](bool b) { return b ? 1.0f : 0.0f; };
    switch (event) {
    case 40: return on(boostOn != 0);
    case 41: return on(throttle > 0.0f);
    case 42: return on(throttle < 0.0f);
    case 43: return on(frontBrake || rearBrake);
    case 44: return on(buttonA != 0);
    case 45: return on(buttonB != 0);
    default: return CBody::GetTriggerValue(event);
    }
}

// Gives what is left, not what was taken: 30 of 120 yields 0.75. A vehicle with no maximum gives 0
// and avoids the division.
float CVehicle::GetDamageFraction() const { return maximumDamage > 0.0f ? 1.0f - damageTaken / maximumDamage : 0.0f; }

// Stays at 0 when Setup found no description.
float CVehicle::GetRadius() { return description ? description->rootSphere.radius : 0.0f; }
