// Small in-game layers: the hints panel, the letter box around the intro's path cameras, the hint
// for leaving a follow or perspective view, and the tutorial's slide show.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/runtime/GameActionLayer.h"

class CSprite;
class CUISprite;
class CUITextField;

namespace HintsId {
constexpr int32_t Close = 1;
constexpr int32_t Prev = 2;
constexpr int32_t Next = 3;
}  // namespace HintsId

constexpr int32_t kHintCount = 28;
const char* GetHintText(int32_t index);

// A modal panel of gameplay hints, starting at a random one, stepping with wrap-around.
class CHelpfulTidbits : public CUIActionLayer {
public:
    // closeHints: the opener's way of closing the panel (it marks the panel); without one the
    // panel marks itself.
    explicit CHelpfulTidbits(std::function<void()> closeHints = {}) : closeHints(std::move(closeHints)) {}
    void Init(bool authoritative) override;
    void Update(float dt) override;
    bool IsModal() override { return true; }
    void ShowHint(int32_t index);

    CUITextField* hintField = nullptr;  // belongs to the UI manager
    std::function<void()> closeHints;
    int32_t hintIndex = 0;
};

// The frame around the level intro: shown only while a path camera of the level is active.
class CLetterBox : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override;

    CSprite* picture = nullptr;
};

// The hint at the bottom of the screen while the player follows (variant 0) or looks through
// (variant 1) an object; it goes when that camera ends.
class CExitPerspective : public CUIActionLayer {
public:
    explicit CExitPerspective(uint8_t variant) : variant(variant) {}
    void Init(bool authoritative) override;
    void Update(float dt) override;

    uint8_t variant = 0;
};

// Full-screen slides: each click or key steps one on; the picture's last frame only marks the end.
class CTutorial : public CUIActionLayer {
public:
    static constexpr int32_t kPictureId = 1;
    static constexpr int32_t kClickAreaId = 2;
    static constexpr uint32_t kKeyRepeatMs = 30;

    void Init(bool authoritative) override;
    void Update(float dt) override;

    CUISprite* picture = nullptr;
    uint32_t nextKeyTime = 0;
};
