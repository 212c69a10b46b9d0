// An attach effect in a carrier's list: the carrier ticks it every update and deletes it with
// itself; the effect reads its carrier's trigger values.
#pragma once

class CAttachObjectCarrier;

class CAttachObject {
public:
    CAttachObject() = default;
    virtual ~CAttachObject() = default;
    CAttachObject(const CAttachObject&) = delete;
    CAttachObject& operator=(const CAttachObject&) = delete;

    virtual void Tick(float dt) { (void)dt; }

    CAttachObjectCarrier* carrier = nullptr;
};
