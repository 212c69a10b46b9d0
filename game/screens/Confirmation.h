// A yes/no question whose words are in its picture. The screen that asks reads the answer from
// the dialog's manager each tick (1 yes, 2 no) and closes the dialog itself.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"

namespace ConfirmationId {
constexpr int32_t Yes = 1;
constexpr int32_t No = 2;
}  // namespace ConfirmationId

class CConfirmation : public CUIActionLayer {
public:
    // variant 0: the general question; 1: whether an existing profile is to be replaced.
    explicit CConfirmation(uint8_t variant = 0) : variant(variant) {}

    void Init(bool authoritative) override;
    bool IsModal() override { return true; }
    // Every tick: the dialog keeps the pointer from the layers below.
    void Update(float dt) override;

    uint8_t variant = 0;
};
