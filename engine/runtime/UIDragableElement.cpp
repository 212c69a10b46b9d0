/*
 * Feeds the mouse to a movable panel and its element managers and draws them into the locked back
 * buffer. Update hands the cursor to HandleMouse first, which moves or ends a running drag, then
 * decides whether a new drag begins, and last claims the mouse if the cursor is over the panel.
 * Elements and the grab area use coordinates relative to the panel's top left corner, so changing
 * m_rect moves them all.
 */
#include "engine/runtime/UIDragableElement.h"

#include <algorithm>

#include "engine/runtime/GameWorld.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/ui/Font.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIManager.h"

namespace {
int g_saveScreens = 0;
}  // namespace

bool IsSaveScreenOpen() { return g_saveScreens > 0; }
void AddSaveScreenCount(int n) { g_saveScreens += n; }

CUIDragableElement::CUIDragableElement() : m_panel(new CUIManager) {}

// The manager is created and freed by this class; m_panelSprite is not, so its owner must keep it
// alive while it can be drawn.
CUIDragableElement::~CUIDragableElement() { delete m_panel; }

void CUIDragableElement::Init(bool) {
    disabled = false;
    m_dragging = 0;
    if (CGameWorld* world = GetCurrentWorld()) {
        m_lastX = world->cursorX;
        m_lastY = world->cursorY;
    }
    LayoutElements();
}

void CUIDragableElement::Update(float dt) {
    if (disabled || IsDestroyPending()) return;
    CGameWorld* world = GetCurrentWorld();
    if (world) {
        // A click shorter than one tick still reaches the panel as a press.
        const int x = world->leftClicked ? world->buttonX : world->cursorX;
        const int y = world->leftClicked ? world->buttonY : world->cursorY;
        const bool down = world->leftClicked || world->leftButtonDown;
        HandleMouse(x, y, down);
        // The grab test runs in panel coordinates: with the panel's left at 200, a cursor at 215
        // is tested as 15. Movement starts with the next HandleMouse, measured from the position
        // stored here.
        if (PointInRect(m_grab, x - m_rect.left, y - m_rect.top) && PointInRect(m_rect, x, y) && down &&
            !world->mouseClaimed && !m_dragging) {
            m_lastX = x;
            m_lastY = y;
            world->BringLayerIntoFocus();
            m_dragging = 1;
        }
    }
    m_panel->Update(dt * 1000.0f);
    if (uiManager) uiManager->Update(dt * 1000.0f);
    // Claimed only after the drag test, which a claim made earlier in this call would block.
    if (world && IsMouseOver()) world->mouseClaimed = true;
}

void CUIDragableElement::HandleMouse(int x, int y, bool down) {
    if (disabled) return;
    const int left = m_rect.left, top = m_rect.top;
    m_panel->OnMouse(x - left, y - top, down ? 1 : 0);
    if (m_dragging) {
        // There is no rectangle test, so a fast mouse that leaves the panel keeps hold of it.
        // Going from 300 to 312 moves the panel by 12, while both managers get coordinates from
        // the corner saved before the move.
        if (down) OffsetBy(x - m_lastX, y - m_lastY);
        else m_dragging = 0;
    }
    m_lastX = x;
    m_lastY = y;
    if (uiManager) uiManager->OnMouse(x - left, y - top, down ? 1 : 0);
}

void CUIDragableElement::HandleInput(const InputEvent& event) {
    if (disabled) return;
    if (event.action != 0) return;
    m_panel->OnKey(int(event.x), int(event.y));
    if (uiManager) uiManager->OnKey(int(event.x), int(event.y));
}

bool CUIDragableElement::LockView(CSurfaceDesc*& lock, CImageView& view) {
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    if (!rasterizer) return false;
    if (!lock || !lock->bits) lock = rasterizer->LockBackBuffer();
    if (!lock || !lock->bits) return false;
    view.bits = lock->bits;
    view.width = int32_t(lock->width);
    view.height = int32_t(lock->height);
    view.pitch = int32_t(lock->pitch);
    // The 15 and 16 bit layouts both take two bytes a pixel, so the green mask tells them apart:
    // 0x3E0 has five bits set, 0x7E0 six.
    view.bitsPerPixel = lock->greenMask == 0x3E0   ? 15
                        : lock->greenMask == 0x7E0 ? 16
                                                   : int32_t(lock->bytesPerPixel * 8);
    return true;
}

void CUIDragableElement::Render(CRenderer*, CSurfaceDesc*& lock) {
    if (disabled) return;
    ClearScreenIfWanted(lock);
    if (!uiManager) return;
    CImageView view;
    if (!LockView(lock, view)) return;
    if (m_panelSprite) {
        m_panelSprite->SetPosition(0, 0);
        m_panelSprite->Draw(view, m_rect.left, m_rect.top, false);
    }
    m_panel->Draw(view, m_rect.left, m_rect.top);
    uiManager->Draw(view, m_rect.left, m_rect.top);
}

void CUIDragableElement::AddLabel(const char* title, CFont* font) {
    // The old label goes first, so an empty title just removes it.
    m_panel->RemoveElement(3);
    if (!title || !*title) return;
    const int lh = font ? font->GetLineHeight() : 0;
    const int w = font ? font->GetPrefixWidth(title, -1, true) : 0;
    const int midX = (m_grab.left + m_grab.right) / 2, midY = (m_grab.top + m_grab.bottom) / 2;
    const int top = midY - lh / 2 + 2;
    // Centred in the grab area but never left of it: in an area from 0 to 200, a title 80 wide
    // starts at 60, while one 260 wide would start at -30 and is held at 0.
    const int left = std::max(midX - w / 2, m_grab.left);
    const int bottom = std::min(top + lh, m_grab.bottom - 1);
    m_panel->AddElement(new CUILabel(3, font, title, left, top, m_grab.right - 1, bottom));
}

void CUIDragableElement::SetGrabArea(int left, int top, int right, int bottom) {
    m_grab = {left, top, right, bottom};
}

bool CUIDragableElement::OffsetBy(int dx, int dy) {
    m_rect.left += dx;
    m_rect.right += dx;
    m_rect.top += dy;
    m_rect.bottom += dy;
    return true;
}

DibRect CUIDragableElement::MoveTo(int x, int y) {
    m_rect = {x, y, x + (m_rect.right - m_rect.left) + 1, y + (m_rect.bottom - m_rect.top) + 1};
    return m_rect;
}

void CUIDragableElement::SetRect(int left, int top, int right, int bottom) {
    m_rect = {left, top, right, bottom};
}

void CUIDragableElement::GetRect(DibRect& out) { out = m_rect; }

bool CUIDragableElement::IsMouseOver() {
    if (disabled) return false;
    CGameWorld* world = GetCurrentWorld();
    return world && PointInRect(m_rect, world->cursorX, world->cursorY);
}
