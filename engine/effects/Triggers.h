// Level triggers: small tests described in a level's meshes whose value (normally 0.0 or 1.0)
// says whether something is happening. Attach effects scale their emission by them. The
// registry holds the triggers of the level that is loaded; the level's effects manager owns it,
// so the triggers go with the level whose mesh instances they point at.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"

class CMeshInstance;

class CTrigger {
public:
    virtual ~CTrigger() = default;
    virtual bool Load(const char* text) = 0;
    virtual void Evaluate() = 0;

    CBoundingBox GetAttachPointBox() const;
    float GetAttachPointRadius() const;
    CVector3 GetAttachPointPosition() const;

    int32_t id = 0;
    float value = 0.0f;
    uint32_t intervalMask = 0;
    uint32_t attachPoint = 0;
    CMeshInstance* instance = nullptr;
};

// A camera that plays a script; script triggers watch its elapsed script time.
class CScriptCam {
public:
    virtual ~CScriptCam() = default;
    int32_t scriptId = 0;
    float scriptTime = 0.0f;
};

class CScriptTrigger : public CTrigger {
public:
    bool Load(const char* text) override;
    void Evaluate() override;
    int32_t cameraId = 0;
    float start = 0.0f, end = 0.0f;
    CScriptCam* camera = nullptr;
    bool reported = false;
};

class CCameraProximityTrigger : public CTrigger {
public:
    bool Load(const char* text) override;
    void Evaluate() override;
    uint8_t moving = 0;
    CBoundingBox box;

protected:
    float ValueAt(const CVector3& p) const;
};

class CLocalAvatarProximityTrigger : public CCameraProximityTrigger {
public:
    void Evaluate() override;
};

class CPortalUnitsDestroyedTrigger : public CTrigger {
public:
    bool Load(const char* text) override;
    void Evaluate() override;
    int32_t portalId = -1;
    int32_t unitCount = -1;
    float countdown = 0.0f;
    bool reported = false;
};

class CObjectProximityTrigger : public CCameraProximityTrigger {
public:
    bool Load(const char* text) override;
    void Evaluate() override;
};

class CInverseTrigger : public CTrigger {
public:
    bool Load(const char* text) override;
    void Evaluate() override;
    int32_t targetId = 0;
};

// What units-destroyed triggers count: a portal's units made and those still alive.
struct CPortal {
    int32_t id = 0;
    uint32_t unitsMade = 0;
    std::vector<uint32_t> liveUnits;
};

// The triggers of one level in creation order, the tick counter that schedules them, and the
// portals units-destroyed triggers count (not owned: nothing in the game makes portals).
class CTriggerRegistry {
public:
    CTriggerRegistry() = default;
    ~CTriggerRegistry();
    CTriggerRegistry(const CTriggerRegistry&) = delete;
    CTriggerRegistry& operator=(const CTriggerRegistry&) = delete;

    // Advances the tick counter and evaluates every trigger that is due.
    void Update();

    std::vector<CTrigger*> triggers;
    uint32_t tickCounter = 0;
    std::vector<CPortal*> portals;
};

// The current world's registry (its effects manager's), or null before a level's effects exist.
CTriggerRegistry* GetTriggerRegistry();

// The triggers of one id-61 placement of the instance's mesh; each made trigger is appended to
// out when given.
void LoadLevelTriggers(CMeshInstance* instance, uint32_t attachPoint, std::vector<CTrigger*>* out);
CTrigger* CreateTrigger(CMeshInstance* instance, uint32_t attachPoint, const char* text);
CTrigger* FindTriggerById(int32_t id);
float GetTriggerValueById(int32_t id);
// The current registry's update; nothing without one.
void UpdateTriggers();

CScriptCam* FindScriptCamera(int32_t cameraId);
CPortal* FindPortalById(int32_t portalId);
