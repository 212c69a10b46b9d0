// The pause menu over a running level: Resume, Save where saving is allowed, and Abort, which
// asks first and then leaves the level. The game counts as paused while it exists.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"
#include "game/park/InputActions.h"

class CConfirmation;

namespace EscapeMenuId {
constexpr int32_t Resume = 1;
constexpr int32_t Save = 2;
constexpr int32_t Abort = 3;
}  // namespace EscapeMenuId

constexpr int32_t kEscapeAction = InputAction::Escape;

class CEscapeMenuScreen : public CUIActionLayer {
public:
    explicit CEscapeMenuScreen(bool saveAllowed);
    ~CEscapeMenuScreen() override;

    void Init(bool authoritative) override;
    void Update(float dt) override;
    void HandleInput(const InputEvent& event) override;
    bool IsModal() override { return true; }

    // Whether the menu opened during a challenge of that kind (-1 none) offers saving: free
    // play and the rating and cash goals.
    static bool SaveAllowedFor(int32_t challengeKind);

    uint8_t saveAllowed = 0;
    uint8_t ready = 0;
    CConfirmation* confirmation = nullptr;
    int32_t originX = 0;
    int32_t originY = 0;

private:
    void LeaveLevel();
};
