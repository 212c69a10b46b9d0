// The full-screen pages that introduce a challenge: one picture whose frames are the pages,
// turned by a click or a key; the last one closes the introduction and wakes the other layers.
#pragma once

#include <string>

#include "engine/runtime/GameActionLayer.h"

class CSprite;
class CUIButton;

class CChallengeIntro : public CUIActionLayer {
public:
    explicit CChallengeIntro(const char* pictureName) : pictureName(pictureName ? pictureName : "") {}

    void Init(bool authoritative) override;
    void Update(float dt) override;
    void HandleInput(const InputEvent& event) override;
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    bool IsModal() override { return true; }
    // The page has been on screen long enough to take input.
    bool TakesInput() const { return shownFor >= kInputDelay; }

    static constexpr int32_t kPageId = 2;
    // Keys and clicks are taken only this long (seconds of ticks) after the first page was drawn:
    // what was pressed while the level loaded, or while that page was still being drawn, arrives
    // sooner and would turn a page nobody has seen.
    static constexpr float kInputDelay = 0.5f;

    std::string pictureName;
    float shownFor = -1.0f;  // seconds since the first page was drawn; negative until then
    CSprite* picture = nullptr;
    CUIButton* pageButton = nullptr;
};
