// The end of the game: a picture with the player's total time in challenges and the victory
// music; the first input after a second returns to the main menu.
#pragma once

#include <cstddef>
#include <string>

#include "engine/runtime/GameActionLayer.h"

class CUITextField;

constexpr const char* kVictoryMusic = "data/sounds/music/music_win.ogg";
// Input earlier than this after the screen opened is ignored (seconds).
constexpr float kFinalVictoryInputDelay = 1.0f;

// "h:mm" of whole hours and minutes.
std::string FormatCareerTime(double seconds);

class CFinalVictory : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override { elapsed += dt; }
    void HandleInput(const InputEvent& event) override;
    bool IsModal() override { return true; }

    float elapsed = 0.0f;
    CUITextField* timeField = nullptr;  // belongs to the UI manager
};
