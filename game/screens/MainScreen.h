// The main menu: a full-screen picture with six buttons, the menu music, and the level tour that
// loads every level in turn while its flag is set.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"

namespace MainScreenId {
constexpr int32_t Exit = 2;
constexpr int32_t InstantAction = 4;
constexpr int32_t Options = 7;
constexpr int32_t Credits = 9;
constexpr int32_t Load = 10;
constexpr int32_t Career = 11;
}  // namespace MainScreenId

constexpr const char* kMenuMusic = "data/sounds/music/menu.ogg";
constexpr uint32_t kLevelTourLength = 10;

class CMainScreen : public CUIActionLayer {
public:
    ~CMainScreen() override;
    void Init(bool authoritative) override;
    void Update(float dt) override;

protected:
    // Starts the tour's level of that index; false while no level can be started from here.
    virtual bool StartTourLevel(uint32_t index);
};
