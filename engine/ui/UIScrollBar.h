// Vertical scroll bar: two arrow buttons, a track and a thumb; the position runs from 0 to 1 in
// whole steps.
#pragma once

#include "engine/ui/UIManager.h"

class CSprite;
class CUIButton;

class CUIScrollBar : public CUIElement {
public:
    virtual void DragThumbTo(int x, int y) = 0;
};

class CUIVertScrollBar : public CUIScrollBar {
public:
    CUIVertScrollBar(int x, int y, CSprite* down, CSprite* up, CSprite* track, CSprite* thumb,
                     uint32_t clickSound, uint32_t hoverSound, int steps);
    ~CUIVertScrollBar() override;
    // The destructor deletes the three buttons, so a copy would delete them twice.
    CUIVertScrollBar(const CUIVertScrollBar&) = delete;
    CUIVertScrollBar& operator=(const CUIVertScrollBar&) = delete;

    void Draw(const CImageView& view, int x, int y) override;
    void OnMouse(int x, int y, int button) override;
    void OnKey(int, int) override {}
    void Update(float dtMs) override;
    void DragThumbTo(int x, int y) override;

    void SetRange(int n);
    double GetPosition() const { return m_position; }
    // Stored as given; the next Update snaps it to a step.
    void SetPosition(double v) { m_position = v; }
    double GetStep() const { return m_step; }
    int GetTravel() const { return m_travel; }

    int32_t m_x = 0, m_y = 0;
    // The destructor leaves the sprites alone; only the buttons belong to the bar.
    CSprite* m_thumb = nullptr;
    CSprite* m_track = nullptr;
    CUIButton* m_down = nullptr;
    CUIButton* m_up = nullptr;
    CUIButton* m_trackButton = nullptr;
    // Pixels the thumb's top can move: track height less thumb height, measured once in the
    // constructor.
    int32_t m_travel = 0;
    double m_position = 0.0;
    // Update divides by this, so it must not be 0; the constructor and SetRange give only positive
    // values.
    double m_step = 1.0;

private:
    bool TrackRect(int& top, int& bottom, int& left) const;
};
