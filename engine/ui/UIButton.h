// Toggle buttons whose sprite frame follows their state, and groups with radio rules.
#pragma once

#include "engine/ui/UIManager.h"

class CSprite;

class CUIButton : public CUIElement {
public:
    CUIButton(int32_t id, CSprite* sprite, int x, int y, int hotkey, uint32_t clickSound,
              uint32_t hoverSound);

    void Draw(const CImageView& view, int ox, int oy) override;
    void OnMouse(int x, int y, int button) override;
    void OnKey(int key, int character) override;
    void Update(float) override {}
    virtual void UpdateSpriteFrame();
    virtual bool HitTest(int x, int y);

    void SetPosition(int x, int y);
    void SetHotkey(int character) { m_hotkey = character; }

    CSprite* m_sprite = nullptr;  // owned by its bank
    int32_t m_x = 0, m_y = 0;
    int32_t m_hotkey = -1;
    uint32_t m_clickSound = 0;
    uint32_t m_hoverSound = 0;
};

class CUIButtonGroup : public CUIManager {
public:
    void Draw(const CImageView& view, int x, int y) override { CUIManager::Draw(view, x, y); }
    void SetStateIfId(int32_t id, int32_t state) override;
    void OnMouse(int x, int y, int button) override;
    void OnKey(int key, int character) override;

    void SetExclusive() { m_exclusive = 1; }
    void SetRadio() { m_sticky = 1; m_exclusive = 1; }
    void SelectButton(int32_t id);
    int32_t GetSelectedId() const;

    uint8_t m_sticky = 0;
    uint8_t m_exclusive = 0;
    int32_t m_selected = -1;

private:
    int FirstActivated() const;
};

// Plays an interface sound: through the sink a test or tool has set, else through the program's
// player (the sound manager installs it); nothing for id 0 or without either.
void PlayUISound(uint32_t id);
using UISoundSink = void (*)(uint32_t id);
void SetUISoundSink(UISoundSink sink);
void SetUISoundPlayer(UISoundSink player);
