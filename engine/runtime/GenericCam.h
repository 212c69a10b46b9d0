// Cameras: game objects that own a view. The world hands them the tick's input events; the
// observer camera is the world's stand-in when no camera is active.
#pragma once

#include <cstdint>

#include "engine/runtime/GameObject.h"

struct CCameraView;

class CGenericCam : public CGameObject {
public:
    CGenericCam();
    ~CGenericCam() override;

    // The camera kind the park's overlay asks about (3 hides the hover label).
    virtual uint32_t GetCameraKind() { return 0; }

    CCameraView* view = nullptr;  // owned
    uint8_t enabled = 1;
    uint8_t excludeFromCycling = 0;
};

class CObserverCam : public CGenericCam {
public:
    CObserverCam() = default;
};
