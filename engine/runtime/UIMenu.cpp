/*
 * Builds a button strip from start, middle and end sprites and runs the buttons on it. SetPieces
 * works out the steps and bounds that Render, the mouse tests and the button coordinates then rely
 * on. Update goes straight to CUIActionLayer and skips the drag handling of CUIDragableElement.
 * Disabling uses a flag of its own, which input, drawing and the mouse claim all check.
 */
#include "engine/runtime/UIMenu.h"

#include <algorithm>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"

namespace {
int W(CSprite* s) { return s ? s->GetWidth() : 0; }
int H(CSprite* s) { return s ? s->GetHeight() : 0; }
}  // namespace

CUIMenu::CUIMenu(int32_t kind) : m_buttons(new CUIManager), m_kind(kind) {}

CUIMenu::~CUIMenu() { delete m_buttons; }

void CUIMenu::Init(bool) { LayoutElements(); }

void CUIMenu::SetPieces(int count, bool horizontal, CSprite* start, CSprite* middle, CSprite* end) {
    m_count = count;
    // A count of zero or less keeps the old sprites and bounds; Render then draws no pieces,
    // though the buttons still appear.
    if (count <= 0) return;
    CGameWorld* world = GetCurrentWorld();
    if (world && world->resources && world->sound) {
        std::string name = "mouse_down.wav";
        PlayInterfaceSound(world->resources->Register(name));
    }
    if (!middle) DebugPrintf("A middle piece must be passed to us.");
    if (!end) end = middle;
    m_start = start;
    m_middle = middle;
    m_end = end;
    const int middles = std::max(count - 2, 0);
    int width, height;
    if (horizontal) {
        m_stepX = W(middle), m_stepY = 0;
        m_firstX = W(start), m_firstY = 0;
        // Four pieces with widths 10, 30 and 12 make 30 * 2 + 10 + 12 = 82. The end counts only
        // from two pieces on, so a single piece is as wide as the start.
        width = W(middle) * middles + W(start) + (count >= 2 ? W(end) : 0);
        height = H(middle);
    } else {
        m_stepX = 0, m_stepY = H(middle);
        m_firstX = 0, m_firstY = H(start);
        width = W(middle);
        height = H(middle) * middles + H(start) + (count >= 2 ? H(end) : 0);
    }
    // The strip goes back to the origin, so placing it with SetRect or MoveMenuTo has to follow
    // this call.
    m_strip = {0, 0, width - 1, height - 1};
}

void CUIMenu::Update(float dt) {
    CUIActionLayer::Update(dt);
    const int32_t hover = uiManager ? uiManager->GetHoverId() : -1;
    if (hover != -1) m_hoverTime += dt;
    // A change of element restarts the time, so m_hoverTime tells how long the same one has been
    // under the cursor. This comes before the disabled test and so goes on for a disabled strip.
    if (hover != m_hoveredId || hover == -1) {
        m_hoverTime = 0.0f;
        m_hoveredId = hover;
    }
    if (m_stripDisabled || IsDestroyPending()) return;
    m_buttons->Update(dt * 1000.0f);
    // Strip buttons act as push buttons.
    const int32_t clicked = m_buttons->GetClickedId();
    if (clicked != -1) m_buttons->SetStateIfId(clicked, kUINormal);
    CGameWorld* world = GetCurrentWorld();
    if (world && PointInRect(m_strip, world->cursorX, world->cursorY)) world->mouseClaimed = true;
}

void CUIMenu::HandleMouse(int x, int y, bool down) {
    if (m_stripDisabled) return;
    // Both managers take the strip's corner as their origin, matching the offsets Render draws
    // them at.
    m_buttons->OnMouse(x - m_strip.left, y - m_strip.top, down ? 1 : 0);
    if (uiManager) uiManager->OnMouse(x - m_strip.left, y - m_strip.top, down ? 1 : 0);
}

void CUIMenu::HandleInput(const InputEvent& event) {
    if (m_stripDisabled) return;
    CUIActionLayer::HandleInput(event);
    if (event.action != 0) return;
    m_buttons->OnKey(int(event.x), int(event.y));
    if (uiManager) uiManager->OnKey(int(event.x), int(event.y));
}

void CUIMenu::Render(CRenderer*, CSurfaceDesc*& lock) {
    if (m_stripDisabled) return;
    CImageView view;
    if (!LockView(lock, view)) return;
    const int ox = m_strip.left, oy = m_strip.top;
    if (m_count > 0) {
        auto put = [&](CSprite* s, int x, int y) {
            if (!s) return;
            s->SetPosition(float(x), float(y));
            s->Draw(view, 0, 0, false);
        };
        put(m_start, ox, oy);
        int x = ox + m_firstX, y = oy + m_firstY;
        // The end takes the slot after the last middle: with a start 10 wide, middles 30 wide and
        // four pieces, the middles go to 10 and 40 and the end to 70.
        for (int i = 0; i < m_count - 2; ++i) {
            put(m_middle, x, y);
            x += m_stepX;
            y += m_stepY;
        }
        if (m_count == 1) put(m_end, ox + m_firstX - W(m_middle), oy + m_firstY);
        else put(m_end, x, y);
    }
    m_buttons->Draw(view, ox, oy);
    if (uiManager) uiManager->Draw(view, ox, oy);
}

void CUIMenu::SetRect(int left, int top, int right, int bottom) { m_strip = {left, top, right, bottom}; }

bool CUIMenu::IsMouseOver() {
    if (m_stripDisabled) return false;
    CGameWorld* world = GetCurrentWorld();
    return world && PointInRect(m_strip, world->cursorX, world->cursorY);
}

void CUIMenu::MoveMenuTo(int x, int y) {
    SetRect(x, y, x + (m_strip.right - m_strip.left) + 1, y + (m_strip.bottom - m_strip.top) + 1);
}

void CUIMenu::GetPosition(int& x, int& y) const {
    x = m_strip.left;
    y = m_strip.top;
}
