// A yes/no question whose words are in its picture. The screen that asks reads the answer from
// the dialog's manager each tick (1 yes, 2 no) and closes the dialog itself.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"

namespace ConfirmationId {
constexpr int32_t Yes = 1;
constexpr int32_t No = 2;
}  // namespace ConfirmationId

// Which question the picture asks: its frame.
namespace ConfirmationVariant {
constexpr uint8_t General = 0;         // "Are you sure?"
constexpr uint8_t ReplaceProfile = 1;  // a profile of the typed name exists
constexpr uint8_t ReplacePark = 2;     // a saved park of that name exists
}  // namespace ConfirmationVariant

class CConfirmation : public CUIActionLayer {
public:
    // variant: one of ConfirmationVariant.
    explicit CConfirmation(uint8_t variant = 0) : variant(variant) {}

    void Init(bool authoritative) override;
    bool IsModal() override { return true; }
    // Every tick: the dialog keeps the pointer from the layers below.
    void Update(float dt) override;
    // Besides Y and N: Escape answers no, Return yes.
    void HandleInput(const InputEvent& event) override;

    uint8_t variant = 0;
};
