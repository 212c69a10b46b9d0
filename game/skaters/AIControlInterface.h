// The part through which an AI controller drives a body. The part owns its controller.
#pragma once

#include <cstdint>

class CRenderer;

class CAIController {
public:
    virtual ~CAIController() = default;
    virtual void Update(float dt) { (void)dt; }
    virtual void DrawDebug(CRenderer* renderer) { (void)renderer; }
};

class CAIControlInterface {
public:
    CAIControlInterface() = default;
    virtual ~CAIControlInterface() { delete controller; }
    CAIControlInterface(const CAIControlInterface&) = delete;
    CAIControlInterface& operator=(const CAIControlInterface&) = delete;

    CAIController* controller = nullptr;
    uint32_t pickupContact[4] = {0, 0, 0, 0};  // words of the kind-11 pick-up contact record
};
