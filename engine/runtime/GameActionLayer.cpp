/*
 * Connects a layer to its UI manager and sprite bank: mouse and keys go in during the tick, and
 * the UI is drawn into the locked back buffer during the frame. HandleInput passes events on as
 * they come and leaves the last button state in tickButton; Update then sends the sampled mouse
 * state, which tickButton overrides. Both go through HandleMouse, where blocking is decided.
 * Render shares one back-buffer lock with its caller through a reference.
 */
#include "engine/runtime/GameActionLayer.h"

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/Shell.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"

CUIActionLayer::CUIActionLayer() {
    spriteBank = new CSpriteBank;
    uiManager = new CUIManager;
}

CUIActionLayer::CUIActionLayer(const char* spriteBankFile) {
    spriteBank = new CSpriteBank;
    // A null file name leaves the bank empty rather than failing.
    if (spriteBankFile) spriteBank->Load(spriteBankFile);
    uiManager = new CUIManager;
}

CUIActionLayer::~CUIActionLayer() {
    delete spriteBank;
    spriteBank = nullptr;
    delete uiManager;
    uiManager = nullptr;
}

void CUIActionLayer::Update(float dt) {
    if (disabled || IsDestroyPending()) return;
    if (CGameWorld* world = GetCurrentWorld()) {
        // Without an input manager the frame's own cursor sample stands in.
        int x = world->cursorX, y = world->cursorY;
        bool down = world->leftButtonDown;
        if (world->input) {
            world->input->GetMousePosition(x, y);
            down = world->input->buttonDown[0] != 0;
        }
        // This tick's own button events have the last word: the held state still shows a
        // click taken whole within one frame that they have already delivered.
        if (tickButton >= 0) down = tickButton != 0;
        HandleMouse(x, y, down);
    }
    // Forgets this tick's events even when no world was there to use them, so an old click cannot
    // override the next tick's held state.
    tickButton = -1;
    // The UI manager counts in milliseconds: a dt of 0.016 becomes 16.
    if (uiManager) uiManager->Update(dt * 1000.0f);
}

void CUIActionLayer::HandleInput(const InputEvent& event) {
    if (disabled) return;
    if (event.action == kInputLeftButtonPressed) {
        HandleMouse(int(event.x), int(event.y), true);
        tickButton = 1;
    } else if (event.action == kInputLeftButtonReleased) {
        HandleMouse(int(event.x), int(event.y), false);
        tickButton = 0;
    } else if (event.action == 0) {
        // With action 0 the two fields hold key data, not a position; DetectDebugWords reads the
        // character from y.
        if (uiManager) uiManager->OnKey(int(event.x), int(event.y));
    }
}

void CUIActionLayer::HandleMouse(int x, int y, bool down) {
    // inputBlocked stops the mouse only; keys and the UI manager's Update still run.
    if (disabled || inputBlocked) return;
    CGameWorld* world = GetCurrentWorld();
    if (world && world->mouseClaimed) return;
    if (uiManager) uiManager->OnMouse(x, y, down ? 1 : 0);
}

void CUIActionLayer::ClearScreenIfWanted(CSurfaceDesc*& lock) {
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    if (!clearScreen || !rasterizer) return;
    if (lock && lock->bits) {
        // The reference is nulled so that Render, and the caller, see that the buffer is no longer
        // locked.
        lock = nullptr;
        rasterizer->UnlockBackBuffer();
    }
    rasterizer->Clear(true, true, 0);
}

CImageView ImageViewOfLock(const CSurfaceDesc& lock) {
    CImageView view;
    view.bits = lock.bits;
    view.width = int32_t(lock.width);
    view.height = int32_t(lock.height);
    view.pitch = int32_t(lock.pitch);
    view.bitsPerPixel = int32_t(lock.ImageBitsPerPixel());
    return view;
}

void CUIActionLayer::Render(CRenderer*, CSurfaceDesc*& lock) {
    if (disabled) return;
    ClearScreenIfWanted(lock);
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    if (!uiManager || !rasterizer) return;
    // Reuses a lock already taken in this frame. A new one goes back through the reference and is
    // still held on return, so the caller has to release it.
    if (!lock || !lock->bits) lock = rasterizer->LockBackBuffer();
    if (!lock || !lock->bits) return;
    const CImageView view = ImageViewOfLock(*lock);
    // Both formats are stored in 16 bits and differ in green: 0x3E0 is five bits (5-5-5), 0x7E0 is
    // six (5-6-5). Another mask leaves DisplayBitDepth as it was.
    if (lock->greenMask == 0x3E0)
        DisplayBitDepth = 15;
    else if (lock->greenMask == 0x7E0)
        DisplayBitDepth = 16;
    // The sprite banks convert to the depth they are told.
    if (DisplayBitDepth > 0) SetSpriteDisplayDepth(DisplayBitDepth);
    if (spriteBank) spriteBank->Reload();
    uiManager->Draw(view, 0, 0);
}
