/*
 * Turns clicks on two arrows and drags on a track into a position between 0 and 1. OnMouse feeds
 * the three buttons and moves the position while the track is pressed; Update then consumes the
 * arrow clicks and snaps the position to a whole step; Draw places the thumb from it. The track
 * sprite's hit rectangle supplies the geometry for dragging and drawing.
 */
#include "engine/ui/UIScrollBar.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"

namespace {
// A bar whose track is no taller than its thumb has nothing to travel; one step covers it.
double StepOf(double count) { return count > 0.0 ? 1.0 / count : 1.0; }
}  // namespace

CUIVertScrollBar::CUIVertScrollBar(int x, int y, CSprite* down, CSprite* up, CSprite* track,
                                   CSprite* thumb, uint32_t clickSound, uint32_t hoverSound, int steps)
    : m_x(x), m_y(y), m_thumb(thumb), m_track(track) {
    if (m_thumb) {
        m_thumb->m_loop = 0;
        m_thumb->m_animate = 0;
        m_thumb->m_visible = 1;
    }
    m_down = new CUIButton(3, down, x, y, -1, clickSound, hoverSound);
    m_up = new CUIButton(3, up, x, y, -1, clickSound, hoverSound);
    m_trackButton = new CUIButton(2, track, x, y, -1, clickSound, hoverSound);
    int top = 0, bottom = 0, left = 0;
    TrackRect(top, bottom, left);
    m_travel = bottom - top - (m_thumb ? m_thumb->GetHeight() : 0);
    // Here steps counts positions, both ends included: 5 gives a step of 1/4. With 1 or less the
    // bar moves by pixels of travel instead.
    m_step = StepOf(double(steps > 1 ? steps : m_travel) - 1.0);
    m_enabled = 0;
}

CUIVertScrollBar::~CUIVertScrollBar() {
    delete m_down;
    delete m_up;
    delete m_trackButton;
}

bool CUIVertScrollBar::TrackRect(int& top, int& bottom, int& left) const {
    DibRect r;
    if (!m_track || !m_track->GetHitRect(r)) return false;
    top = r.top;
    bottom = r.bottom;
    left = r.left;
    return true;
}

// Here n counts intervals, so 4 gives a step of 0.25.
void CUIVertScrollBar::SetRange(int n) { m_step = n >= 1 ? 1.0 / n : StepOf(double(m_travel)); }

void CUIVertScrollBar::OnMouse(int x, int y, int button) {
    m_up->OnMouse(x, y, button);
    m_down->OnMouse(x, y, button);
    m_trackButton->OnMouse(x, y, button);
    if (m_trackButton->m_state == kUIPressed) DragThumbTo(x, y);
}

void CUIVertScrollBar::DragThumbTo(int, int y) {
    int top = 0, bottom = 0, left = 0;
    if (!TrackRect(top, bottom, left)) return;
    // Half the thumb's height centres it on the pointer. For a track from 100 to 300 and a thumb
    // of 20, travel is 180 and y = 200 gives (200 - 110) / 180 = 0.5.
    const int h = (m_thumb ? m_thumb->GetHeight() : 0) / 2;
    if (y <= top + h) m_position = 0.0;
    else if (y >= bottom - h) m_position = 1.0;
    else m_position = m_travel > 0 ? std::clamp(double(y - (top + h)) / m_travel, 0.0, 1.0) : 0.0;
}

void CUIVertScrollBar::Update(float dtMs) {
    m_up->Update(dtMs);
    m_down->Update(dtMs);
    m_trackButton->Update(dtMs);
    if (m_up->IsActivated()) {
        m_position = std::max(m_position - m_step, 0.0);
        // Returning the button to normal makes one click count as one step.
        m_up->m_state = kUINormal;
    }
    if (m_down->IsActivated()) {
        m_position = std::min(m_position + m_step, 1.0);
        m_down->m_state = kUINormal;
    }
    if (m_trackButton->IsActivated()) m_trackButton->m_state = kUINormal;
    // Rounds to the nearest step: 0.6 with a step of 0.25 gives trunc(2.9) = 2, so 0.5.
    m_position = std::trunc(m_position / m_step + 0.5) * m_step;
}

void CUIVertScrollBar::Draw(const CImageView& view, int x, int y) {
    m_trackButton->Draw(view, x, y);
    m_down->Draw(view, x, y);
    m_up->Draw(view, x, y);
    int top = 0, bottom = 0, left = 0;
    if (!m_thumb || !TrackRect(top, bottom, left)) return;
    m_thumb->SetPosition(float(left), float(top + int(m_position * m_travel)));
    m_thumb->Draw(view, x, y, false);
}
