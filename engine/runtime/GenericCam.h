// Cameras: game objects that own a view and move it once per frame. The world hands them the
// tick's input events; the observer camera is the world's stand-in when no camera is active.
#pragma once

#include <cstdint>

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/runtime/GameObject.h"

struct CCameraView;
class CInputMan;
class COctree;
class CMeshInstance;

namespace CameraType {
constexpr uint32_t Observer = 0, Skate = 2, MeshAnimated = 3, CoinPlacement = 4;
}

class CGenericCam : public CGameObject {
public:
    static constexpr float kDefaultMaxFov = 1.5707964f;  // pi / 2
    static constexpr float kDefaultMinFov = 0.39269909f;  // pi / 8

    CGenericCam();
    ~CGenericCam() override;

    virtual void Reserved8() {}
    // Called by the in-game layer every frame: pivot is the followed object's transform (the
    // identity without one).
    // The base moves nothing and reports kind 0; every camera overrides both.
    virtual void UpdateView(const CXForm& pivot, float dt, CInputMan* input, COctree* octree,
                            CMeshInstance* followedInstance, CGameObject* followedObject) {
        (void)pivot, (void)dt, (void)input, (void)octree, (void)followedInstance, (void)followedObject;
    }
    virtual uint32_t GetCameraType() { return 0; }
    // The older name the park's overlay uses (3 hides the hover label).
    uint32_t GetCameraKind() { return GetCameraType(); }

    void SetMaxFieldOfView(float angle);
    void SetMinFieldOfView(float angle);
    void SetFieldOfViewRange(float maximum, float minimum);

    CCameraView* view = nullptr;  // owned
    float maxFieldOfView = kDefaultMaxFov;
    float minFieldOfView = kDefaultMinFov;
    float inverseFovRange = 0.0f;
    uint8_t enabled = 1;
    uint8_t excludeFromCycling = 0;

private:
    void UpdateInverseRange();
};

// A free-flying camera steered with keys and the mouse, in four modes: free look, looking at the
// pivot, riding with the followed object, and looking at it while zooming to fit it.
class CObserverCam : public CGenericCam {
public:
    CObserverCam();

    void SetPlacement(const float orientation[9], const float position[3], uint32_t mode, float damping,
                      bool dragToLook);
    void UpdateView(const CXForm& pivot, float dt, CInputMan* input, COctree* octree, CMeshInstance* followedInstance,
                    CGameObject* followedObject) override;
    void HandleInput(const InputEvent& event) override;
    uint32_t GetCameraType() override { return CameraType::Observer; }

    CVector3 velocity;
    float damping = 0.95f;
    bool dragToLook = false;
    uint32_t mode = 0;
    float zoomFactor = 1.0f;
    float zoomRate = 1.0f;
    CVector3 followOffset;
};

// Plays a camera path animated inside a level mesh: the first instance under the root whose mesh
// name contains the node name carries the camera.
class CMeshAnimatedCam : public CGenericCam {
public:
    static constexpr float kMaxElapsed = 10.0f;
    static constexpr float kSkippableAfter = 0.25f;

    void SetPath(CMeshInstance* root, const char* nodeName, float maxFieldOfView);
    bool IsFinished();
    void Update(float dt) override;
    void UpdateView(const CXForm&, float dt, CInputMan*, COctree*, CMeshInstance*, CGameObject*) override { Update(dt); }
    void HandleInput(const InputEvent& event) override;
    uint32_t GetCameraType() override { return CameraType::MeshAnimated; }

    CMeshInstance* cameraNode = nullptr;
    CMeshInstance* rootInstance = nullptr;
    bool skipped = false;
    float elapsed = 0.0f;
};

// What the skate camera follows; the skater implements it.
class CSkateCamSubject {
public:
    virtual ~CSkateCamSubject() = default;
    virtual bool IsPerformingTrick() = 0;
    virtual CVector3 GetCamVelocity() = 0;
    virtual CXForm GetCamTransform() = 0;
    // Radius of the first collision sphere.
    virtual float GetCamRadius() = 0;
};

// Chases a skater, turning toward its heading and keeping its eye out of walls.
class CSkateCam : public CGenericCam {
public:
    static constexpr float kTurnRate = 1.5f;
    static constexpr float kTrickPitch = -1.2566371f;
    // The least room between the skater's head and the eye, the heights the eye may rise by to
    // find it, and how fast it comes down again (m/s).
    static constexpr float kLeastEyeReach = 1.5f;
    static constexpr float kEyeLifts[] = {0.0f, 1.5f, 3.0f, 4.5f};
    static constexpr float kEyeLiftFallRate = 1.5f;

    void SetPlacement(float x, float y, float z, const float eyeOffset[3], const float lookOffset[3]);
    void UpdateView(const CXForm& pivot, float dt, CInputMan* input, COctree* octree, CMeshInstance* followedInstance,
                    CGameObject* followedObject) override;
    uint32_t GetCameraType() override { return CameraType::Skate; }

    CVector3 lookOffset;
    CVector3 eyeOffset;
    CQuaternion orientation;
    float eyeLift = 0.0f;  // metres above the eye offset, to clear a wall or a bank behind
};
