// Attach effects: small effects bound to an attach point of a mesh (a text on the message
// panel, a sound, a sprite, smoke puffs, a particle system), described by compiled records in
// the data of id-62 attach points. A carrier creates them from its mesh and owns them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Color.h"
#include "engine/core/XForm.h"

class CAttachObjectCarrier;
class CGameWorld;
class CMeshInstance;
class CParticleSystem;
class CRenderer;
class CTrigger;
class ShadedMesh;

constexpr uint32_t kAttachEffectPlacement = 62;

// The first 24 bytes of every description record.
struct AttachDescHeader {
    static constexpr uint32_t kBytes = 24;
    int32_t triggerId = -1;
    int32_t eventType = 0;
    int32_t intervalType = 1;
    float emitInterval[3] = {0, 0, 0};  // on time, off time, phase

    static AttachDescHeader Read(const uint8_t* record);
    void Write(uint8_t* record) const;
};

void ReadAttachCommonKeys(uint8_t* record, const char* text);
float EvaluateEmitInterval(const float interval[3], double time, int32_t intervalType);
float ComputeAttachEmission(const AttachDescHeader& desc, CGameWorld* world, CTrigger* trigger,
                            CAttachObjectCarrier* carrier);

class CAttachObject {
public:
    CAttachObject() = default;
    virtual ~CAttachObject() = default;
    CAttachObject(const CAttachObject&) = delete;
    CAttachObject& operator=(const CAttachObject&) = delete;

    virtual void Tick(float dt) { (void)dt; }
    virtual void Render(CRenderer* renderer) { (void)renderer; }
    virtual CBoundingBox& GetBounds(CBoundingBox& out) { return out = CBoundingBox(); }
    // Binds the effect to its carrier and attach point; the record stays in the carrier's mesh.
    // available is how many bytes of the attach point's data follow the record's start.
    virtual void Attach(CAttachObjectCarrier* carrier, CMeshInstance* instance, uint32_t attachPoint,
                        const uint8_t* record, size_t available);
    // With a record, fills it from the text (the proxy mesh and its placement give the fields
    // that are measured); without, the length of the attached record or of the one the text
    // would make.
    virtual uint32_t ParseDescription(uint8_t* record, const char* text, const ShadedMesh* proxy,
                                      const CXForm* proxyTransform) = 0;

    // The emission now: trigger value x carrier value x interval function.
    float Emission() const;
    CTrigger* Trigger() const;

    CAttachObjectCarrier* carrier = nullptr;
    CMeshInstance* instance = nullptr;
    uint32_t attachPoint = 0;
    const uint8_t* record = nullptr;
    size_t available = 0;
    AttachDescHeader header;
};

class CTriggeredText : public CAttachObject {
public:
    static constexpr uint32_t kFixedBytes = 36;
    void Attach(CAttachObjectCarrier* carrier, CMeshInstance* instance, uint32_t attachPoint, const uint8_t* record,
                size_t available) override;
    uint32_t ParseDescription(uint8_t* record, const char* text, const ShadedMesh* proxy,
                              const CXForm* proxyTransform) override;
    void Tick(float dt) override;

    int32_t line = 0;
    float waitTime = 10.0f;
    uint32_t maxCount = 1;
    std::string text;
    uint32_t showings = 0;
    float waitTimer = 0.0f;
};

class CTriggeredSound : public CAttachObject {
public:
    static constexpr uint32_t kFixedBytes = 42;
    ~CTriggeredSound() override;
    void Attach(CAttachObjectCarrier* carrier, CMeshInstance* instance, uint32_t attachPoint, const uint8_t* record,
                size_t available) override;
    uint32_t ParseDescription(uint8_t* record, const char* text, const ShadedMesh* proxy,
                              const CXForm* proxyTransform) override;
    void Tick(float dt) override;

    float volume = 1.0f;
    float range = 0.0f;
    uint8_t looping = 0;
    uint8_t moving = 0;
    float playTime = -1.0f;
    int32_t maxCount = -1;
    std::string fileName;
    int32_t soundIndex = -1;
    int32_t handle = -1;
    uint32_t plays = 0;
    float elapsed = -1.0f;
    CVector3 position;  // what a moving sound follows

private:
    void StopPlaying();
};

class CAttachSprite : public CAttachObject {
public:
    static constexpr uint32_t kBytes = 52;
    void Attach(CAttachObjectCarrier* carrier, CMeshInstance* instance, uint32_t attachPoint, const uint8_t* record,
                size_t available) override;
    uint32_t ParseDescription(uint8_t* record, const char* text, const ShadedMesh* proxy,
                              const CXForm* proxyTransform) override;
    void Render(CRenderer* renderer) override;
    CBoundingBox& GetBounds(CBoundingBox& out) override;
    // The colour at an emission: off + (on - off) x e per channel.
    CColor ColorAt(float emission) const;

    uint32_t textureSlot = 0;
    float halfWidth = 0.0f, halfHeight = 0.0f, offset = 0.0f;
    CColor colorOff, colorOn;
    int32_t orientType = 0;
};

class CAttachSmoke : public CAttachObject {
public:
    static constexpr uint32_t kBytes = 52;
    void Attach(CAttachObjectCarrier* carrier, CMeshInstance* instance, uint32_t attachPoint, const uint8_t* record,
                size_t available) override;
    uint32_t ParseDescription(uint8_t* record, const char* text, const ShadedMesh* proxy,
                              const CXForm* proxyTransform) override;
    void Render(CRenderer* renderer) override;
    CBoundingBox& GetBounds(CBoundingBox& out) override;
    // One Bernoulli draw: whether a puff leaves after dt seconds at emission e.
    bool ReleasesPuff(float emission, float dt) const;

    int32_t smokeKind = 0;
    float frequency = 0.0f, spread = 0.0f, puffSize = 0.0f, speed = 0.0f, duration = 0.0f, explosiveness = 0.0f;
    double lastRenderTime = 0.0;
};

class CAttachParticleSystem : public CAttachObject {
public:
    static constexpr uint32_t kBytes = 92;
    static constexpr uint32_t kNameBytes = 64;
    ~CAttachParticleSystem() override;
    void Attach(CAttachObjectCarrier* carrier, CMeshInstance* instance, uint32_t attachPoint, const uint8_t* record,
                size_t available) override;
    uint32_t ParseDescription(uint8_t* record, const char* text, const ShadedMesh* proxy,
                              const CXForm* proxyTransform) override;
    void Tick(float dt) override;
    void Render(CRenderer* renderer) override;
    CBoundingBox& GetBounds(CBoundingBox& out) override;

    float boundsRadius = 0.0f;
    std::string systemName;
    CParticleSystem* system = nullptr;
    float lastEmission = 0.0f;
};

CAttachObject* CreateAttachObject(const char* kind);
// Reads the effects of one id-62 attach point; stops at an unknown kind or a record that runs
// past the data.
void LoadAttachEffects(CAttachObjectCarrier* carrier, CMeshInstance* instance, uint32_t attachPoint,
                       std::vector<CAttachObject*>& out);
// The bytes of one entry (kind word, NUL, record) compiled from a description text.
std::vector<uint8_t> CompileAttachEffect(const char* kind, const char* text, const ShadedMesh* proxy,
                                         const CXForm& proxyTransform);
// The data of an id-62 attach point: the count, then the entries.
std::vector<uint8_t> BuildAttachEffectData(const std::vector<std::vector<uint8_t>>& entries);

// The part of an object that carries attach effects; the carrier owns them.
class CAttachObjectCarrier {
public:
    CAttachObjectCarrier() = default;
    virtual ~CAttachObjectCarrier();
    CAttachObjectCarrier(const CAttachObjectCarrier&) = delete;
    CAttachObjectCarrier& operator=(const CAttachObjectCarrier&) = delete;

    // 1.0 for event type 0, 0.0 otherwise; carriers answer from their own state.
    virtual float GetTriggerValue(uint32_t eventType);

    void AttachFromMeshProperty(CMeshInstance* instance, uint32_t attachPoint);
    // The attach effects of every id-62 attach point of the instance's mesh, then of the
    // instances attached to it, depth first.
    void AttachObjectsFromMesh(CMeshInstance* instance);
    void TickAttachObjects(float dt);
    void RenderAttachObjects(CRenderer* renderer);
    void ReleaseAttachObjects();
    void DestroyAttachments() { ReleaseAttachObjects(); }

    std::vector<CAttachObject*> attachObjects;
};
