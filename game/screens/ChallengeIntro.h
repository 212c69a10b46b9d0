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
    bool IsModal() override { return true; }

    static constexpr int32_t kPageId = 2;

    std::string pictureName;
    CSprite* picture = nullptr;
    CUIButton* pageButton = nullptr;
};
