// The interface through which an AI controller reads a body and drives it, the same whatever
// the body is (a creature, a vehicle). The interface owns its controller; the body calls the
// controller once per tick to think and, in its debug view, to draw.
#pragma once

#include <cstdint>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/runtime/InputEvent.h"

class C3DPath;
class CGameObject;
class CItemInventory;
class CRenderer;

class CAIController {
public:
    virtual ~CAIController() = default;
    virtual void Reserved1() {}
    virtual void Think(float dt) { (void)dt; }
    virtual void DrawDebug(CRenderer* renderer) { (void)renderer; }
};

class CAIControlInterface {
public:
    // Static level geometry, which hides path nodes from a point.
    static constexpr uint32_t kSightBlockingFlag = 0x100000;
    static constexpr float kSightStep = 0.5f;

    CAIControlInterface() = default;
    // Deletes the controller.
    virtual ~CAIControlInterface() { delete controller; }
    CAIControlInterface(const CAIControlInterface&) = delete;
    CAIControlInterface& operator=(const CAIControlInterface&) = delete;

    // The nearest node of the graph that a ray from the point reaches without meeting level
    // geometry; at most tries + 1 nodes are tested, nearest first. -1 for none, or for a point
    // outside the level.
    virtual int32_t FindVisiblePathNode(C3DPath* path, const CVector3& point, int32_t tries);
    virtual CItemInventory* GetInventory() { return nullptr; }
    virtual const CXForm* GetTransform() { return nullptr; }
    virtual void GetCentre(CVector3& out) { out = CVector3(); }
    virtual uint32_t GetOwningPlayerId() { return 0xFFFFFFFFu; }
    virtual CGameObject* GetGameObject() { return nullptr; }
    virtual float GetHealthFraction() { return 0.0f; }
    virtual float GetRadius() { return 0.0f; }
    virtual void GetVelocity(CVector3& out) { out = CVector3(); }
    virtual void StopMoving() {}
    virtual void SetMoveMode3() {}
    virtual void SetMoveMode0() {}
    virtual void SetMoveMode1() {}
    virtual void SetMoveMode2() {}
    virtual void StartAction1() {}
    virtual bool IsDoingAction1() { return false; }
    virtual bool IsDoingAction2() { return false; }
    virtual void StartAction2() {}
    virtual bool Reserved19() { return false; }
    virtual void SteerToward(const CVector3& target, float ignored, float speed, float arrivalDistance) {
        (void)target, (void)ignored, (void)speed, (void)arrivalDistance;
    }
    // Steers toward the body's own position plus the direction.
    virtual void MoveToward(const CVector3& direction, float ignored, float speed);
    virtual void TurnToward(const CVector3& target, float ignored) { (void)target, (void)ignored; }
    // True when the body used the item.
    virtual bool UseItem(uint32_t itemId, const CVector3& aim) {
        (void)itemId, (void)aim;
        return false;
    }
    virtual void SendInputEvent(const InputEvent& event) { (void)event; }
    virtual void Reserved25() {}

    // Attaches a controller, which the interface then owns; the previous one is deleted.
    void SetController(CAIController* c) {
        if (c == controller) return;
        delete controller;
        controller = c;
    }

    CAIController* controller = nullptr;
};
