// An attach effect in a carrier's list: the carrier ticks it every update and deletes it with
// itself; the effect reads its carrier's trigger values.
#pragma once

#include <cstdint>
#include <vector>

class CAttachObjectCarrier;
class CMeshInstance;

class CAttachObject {
public:
    CAttachObject() = default;
    virtual ~CAttachObject() = default;
    CAttachObject(const CAttachObject&) = delete;
    CAttachObject& operator=(const CAttachObject&) = delete;

    virtual void Tick(float dt) { (void)dt; }

    CAttachObjectCarrier* carrier = nullptr;
};

// The part of an object that carries attach effects; the carrier owns them.
class CAttachObjectCarrier {
public:
    CAttachObjectCarrier() = default;
    virtual ~CAttachObjectCarrier();
    CAttachObjectCarrier(const CAttachObjectCarrier&) = delete;
    CAttachObjectCarrier& operator=(const CAttachObjectCarrier&) = delete;

    virtual float GetTriggerValue(uint32_t triggerId);

    // Creates the attach effects of the mesh's placements, recursively through its children.
    void AttachObjectsFromMesh(CMeshInstance* instance);
    // Ticks every attach effect; the carrier calls it from its update.
    void TickAttachObjects(float dt);
    void ReleaseAttachObjects();

    std::vector<CAttachObject*> attachObjects;
};
