// Action layers: every screen, dialog, menu, popup and challenge logic, and the in-game logic at
// the bottom of the world's stack. The world ticks them from the top down and draws them from the
// bottom up.
#pragma once

#include <cstdint>

#include "engine/runtime/GameObject.h"

class CRenderer;
class CUIManager;
class CSpriteBank;
struct CSurfaceDesc;

struct CImageView;

// The locked back buffer as an image to draw into.
CImageView ImageViewOfLock(const CSurfaceDesc& lock);

class CGameActionLayer : public CGameObject {
public:
    CGameActionLayer() = default;

    // true: input stops at this layer; the layers below get none in that tick.
    virtual bool IsModal() { return false; }
    // lock: the back buffer a layer has locked for 2D drawing in this frame, or null.
    virtual void Render(CRenderer* renderer, CSurfaceDesc*& lock) {
        (void)renderer, (void)lock;
    }
    virtual void HandleMouse(int x, int y, bool down) { (void)x, (void)y, (void)down; }

    bool active = true;
    bool inputBlocked = false;
};

class CUIActionLayer : public CGameActionLayer {
public:
    CUIActionLayer();
    // Loads the sprite-bank file into the new bank.
    explicit CUIActionLayer(const char* spriteBankFile);
    ~CUIActionLayer() override;

    void Update(float dt) override;
    void HandleInput(const InputEvent& event) override;
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    void HandleMouse(int x, int y, bool down) override;
    virtual CUIManager* GetUIManager() { return uiManager; }
    virtual CSpriteBank* GetSpriteSet() { return spriteBank; }
    virtual void Disable() { disabled = true; }
    virtual void Enable() { disabled = false; }
    virtual bool IsDisabled() { return disabled; }
    virtual void Close() { MarkForDestroy(); }

    CUIManager* uiManager = nullptr;
    CSpriteBank* spriteBank = nullptr;
    bool clearScreen = false;
    bool disabled = false;

protected:
    // With clearScreen set, gives up the frame's back-buffer lock (a buffer cannot be cleared
    // while locked) and clears colour and depth to black.
    void ClearScreenIfWanted(CSurfaceDesc*& lock);

private:
    // The left button as this tick's own events left it (-1: none came).
    int tickButton = -1;
};
