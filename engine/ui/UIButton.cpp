/*
 * Runs the press and release states of toggle buttons and the rules that tie buttons together in a
 * group. A click takes a button from normal over hover and pressed to clicked, its "on" state; a
 * second one goes through the selected states back to normal. Drawing derives the sprite frame
 * from that state. A group first passes input to its elements, then corrects their states for the
 * sticky and exclusive rules, and last refreshes m_selected, so the order of these steps matters.
 */
#include "engine/ui/UIButton.h"

#include "engine/ui/SpriteBank.h"

namespace {
UISoundSink g_soundSink = nullptr;
UISoundSink g_soundPlayer = nullptr;
}  // namespace

void SetUISoundSink(UISoundSink sink) { g_soundSink = sink; }
void SetUISoundPlayer(UISoundSink player) { g_soundPlayer = player; }

void PlayUISound(uint32_t id) {
    if (id == 0) return;
    if (g_soundSink) g_soundSink(id);
    else if (g_soundPlayer) g_soundPlayer(id);
}

CUIButton::CUIButton(int32_t id, CSprite* sprite, int x, int y, int hotkey, uint32_t clickSound,
                     uint32_t hoverSound)
    : CUIElement(id),
      m_sprite(sprite),
      m_x(x),
      m_y(y),
      m_hotkey(hotkey),
      m_clickSound(clickSound),
      m_hoverSound(hoverSound) {
    if (m_sprite) {
        // Stops the sprite's own animation, since the frame is to follow the button's state.
        m_sprite->SetSpeed(0.0f);
        m_sprite->SetPosition(float(x), float(y));
    }
}

void CUIButton::SetPosition(int x, int y) {
    m_x = x;
    m_y = y;
    if (m_sprite) m_sprite->SetPosition(float(x), float(y));
}

void CUIButton::Draw(const CImageView& view, int ox, int oy) {
    if (m_state == kUIHidden) return;
    UpdateSpriteFrame();
    if (!m_sprite) return;
    // Set again on each draw, so a sprite moved by something else still appears at this button's
    // place.
    m_sprite->SetPosition(float(m_x), float(m_y));
    m_sprite->Draw(view, ox, oy, false);
}

bool CUIButton::HitTest(int x, int y) { return m_sprite && m_sprite->HitTest(float(x), float(y)); }

// Makes at most one state change per call, so a full click needs separate calls for press and
// release.
void CUIButton::OnMouse(int x, int y, int button) {
    if (!m_enabled || m_state == kUIHidden || !m_sprite) return;
    m_sprite->SetPosition(float(m_x), float(m_y));
    const bool hit = HitTest(x, y);
    const bool down = button != 0;
    switch (m_state) {
        case kUINormal:
            // A pointer that arrives with the button already held goes straight to pressed,
            // without the hover sound.
            if (hit && down) {
                m_state = kUIPressed;
            } else if (hit) {
                m_state = kUIHover;
                PlayUISound(m_hoverSound);
            }
            break;
        case kUIHover:
            if (!hit) m_state = kUINormal;
            else if (down) m_state = kUIPressed;
            break;
        case kUIPressed:
            // Leaving while held cancels the click: the button returns to off and no click sound
            // is played.
            if (!hit) {
                m_state = kUINormal;
                m_sprite->SetFrame(0);
            } else if (!down) {
                // Turning on happens at release over the button. The way back to off, below, is
                // silent.
                m_state = kUIClicked;
                PlayUISound(m_clickSound);
            }
            break;
        case kUISelectedPressed:
            // Leaving while held keeps an "on" button on; releasing over it switches it off.
            if (!hit) m_state = kUIClicked;
            else if (!down) m_state = kUINormal;
            break;
        case kUIClicked:
            if (hit) m_state = down ? kUISelectedPressed : kUISelectedHover;
            break;
        case kUISelectedHover:
            if (!hit) m_state = kUIClicked;
            else if (down) m_state = kUISelectedPressed;
            break;
        default:
            break;
    }
}

void CUIButton::OnKey(int, int character) {
    // -1 is no hotkey: typed 0xFF, a signed -1 as well, must not press every such button.
    if (!m_enabled || m_state == kUIHidden || m_hotkey == -1) return;
    // Folds the character to a signed byte, so 0xE9 becomes -23 and a hotkey above 127 has to be
    // stored in that form.
    const int c = int(int8_t(character));
    // Setting bit 0x20 ignores letter case: 'A' is 65, and 65 | 32 is 97, 'a'. Typed codes below
    // 33 must match exactly, or Enter, 13, would become 45 and press a '-' hotkey.
    const bool match = c == m_hotkey || (c >= 33 && (c | 0x20) == (m_hotkey | 0x20));
    if (!match) return;
    // A key toggles at once, with no pressed stage and no sound.
    m_state = (m_state == kUIClicked || m_state == kUISelectedHover) ? kUINormal : kUIClicked;
}

void CUIButton::UpdateSpriteFrame() {
    // Keeps the state inside the two tables, whose entry 0 is filler.
    if (!m_sprite || m_state < 1 || m_state > 6) return;
    static const int many[7] = {0, 0, 1, 2, 5, 3, 4};
    static const int few[7] = {0, 0, 1, 2, 0, 2, 2};
    // Sprites with three frames or fewer reuse frames: state 5 shows frame 3 of a larger sprite
    // but frame 2 of a small one.
    m_sprite->SetFrame(m_sprite->GetFrameCount() > 3 ? many[m_state] : few[m_state]);
}

// ---------------------------------------------------------------------------------------------

int CUIButtonGroup::FirstActivated() const {
    for (size_t i = 0; i < m_elements.size(); ++i)
        if (m_elements[i]->m_state == kUIClicked || m_elements[i]->m_state == kUISelectedHover)
            return int(i);
    return -1;
}

void CUIButtonGroup::SetStateIfId(int32_t id, int32_t state) {
    for (CUIElement* e : m_elements) {
        if (e->m_id == id) {
            e->SetStateIfId(id, state == kUIClicked ? kUIPressed : state);
            return;
        }
    }
}

void CUIButtonGroup::SelectButton(int32_t id) {
    // Turns the matching elements on and the rest off, directly and without sound; -1 turns all of
    // them off.
    for (CUIElement* e : m_elements) e->m_state = (id != -1 && e->m_id == id) ? kUIClicked : kUINormal;
}

int32_t CUIButtonGroup::GetSelectedId() const {
    // The list may have changed since the index was taken, so it is checked again; -1 means no
    // selection.
    if (m_selected < 0 || m_selected >= int(m_elements.size())) return -1;
    return m_elements[size_t(m_selected)]->m_id;
}

void CUIButtonGroup::OnMouse(int x, int y, int button) {
    for (CUIElement* e : m_elements) e->OnMouse(x, y, button);
    // Puts a pressed "on" button back to clicked before its release can switch it off.
    if (m_sticky)
        for (CUIElement* e : m_elements)
            if (e->m_state == kUISelectedPressed) e->m_state = kUIClicked;
    // The first pressed element wins and the others are released at the press, not at the click. A
    // button the pointer has left has already dropped from selected hover to clicked in the first
    // loop.
    if (m_exclusive) {
        CUIElement* kept = nullptr;
        for (CUIElement* e : m_elements)
            if (e->m_state == kUIPressed) {
                kept = e;
                break;
            }
        if (kept)
            for (CUIElement* e : m_elements)
                if (e != kept && (e->m_state == kUIClicked || e->m_state == kUIPressed))
                    e->m_state = kUINormal;
    }
    m_selected = FirstActivated();
}

void CUIButtonGroup::OnKey(int key, int character) {
    for (CUIElement* e : m_elements) e->OnKey(key, character);
    const int n = int(m_elements.size());
    // m_selected still names the choice from before the key, so a sticky button that its own
    // hotkey just turned off is turned on again.
    if (m_sticky && m_selected >= 0 && m_selected < n &&
        m_elements[size_t(m_selected)]->m_state == kUINormal)
        m_elements[size_t(m_selected)]->m_state = kUIClicked;
    if (m_exclusive) {
        // Looks for a clicked element other than the old choice. With 0 selected, the hotkey of 2
        // makes fresh = 2, element 0 goes back to normal and m_selected ends as 2.
        int fresh = -1;
        for (int i = 0; i < n; ++i)
            if (m_elements[size_t(i)]->m_state == kUIClicked && i != m_selected) {
                fresh = i;
                break;
            }
        if (fresh >= 0)
            for (int i = 0; i < n; ++i) {
                int32_t& s = m_elements[size_t(i)]->m_state;
                if (i != fresh && (s == kUIClicked || s == kUISelectedHover || s == kUIPressed))
                    s = kUINormal;
            }
    }
    m_selected = FirstActivated();
}
