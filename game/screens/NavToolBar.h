// The six camera buttons in the middle of the bottom bar: zoom, turn and pitch of the build
// camera, one step per click.
#pragma once

#include <cstdint>

#include "engine/runtime/UIMenu.h"

namespace NavToolId {
constexpr int32_t ZoomIn = 0;
constexpr int32_t ZoomOut = 1;
constexpr int32_t RotateLeft = 2;
constexpr int32_t RotateRight = 3;
constexpr int32_t PitchUp = 4;
constexpr int32_t PitchDown = 5;
constexpr int32_t Count = 6;
}  // namespace NavToolId

constexpr const char* kNavToolBarBank = "data/ui/navtoolbar/navtoolbar.bin";
constexpr float kNavTurnStep = 0.2617994f;   // 15 degrees
constexpr float kNavPitchStep = 0.15707964f;  // 9 degrees

class CNavToolBar : public CUIMenu {
public:
    CNavToolBar() : CUIMenu(0) {}

    void Init(bool authoritative) override;
    void Update(float dt) override;
    void Close() override { MarkForDestroy(); }
    // Under a modal panel (a statistics page over the cluster, a question) a click on that panel
    // is not one on the camera buttons below it.
    void HandleMouse(int x, int y, bool down) override {
        if (!inputBlocked) CUIMenu::HandleMouse(x, y, down);
    }

    // Where the cluster's picture is anchored.
    int32_t originX = 0, originY = 0;
};
