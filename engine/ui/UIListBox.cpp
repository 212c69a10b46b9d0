/*
 * Holds text items, turns clicks into a selection and draws the rows that fit, starting at
 * m_firstVisible, over a highlight sprite. The scrolling box adds a bar: adding text recounts the
 * rows that do not fit, and mouse input turns the bar's position into m_firstVisible. The
 * highlight is placed relative to that first row, so it has to be moved again after scrolling.
 */
#include "engine/ui/UIListBox.h"

#include <algorithm>

#include "engine/ui/Font.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIScrollBar.h"
#include "engine/ui/UITextField.h"

CUIListBox::CUIListBox(int32_t id, CFont* font, CSprite* highlight, int left, int top, int right,
                       int bottom, int extraSpacing, int indentX, int indentY)
    : CUIElement(id),
      m_highlight(highlight),
      m_font(font),
      m_left(left),
      m_top(top),
      m_right(right),
      m_bottom(bottom),
      m_indentX(indentX),
      m_indentY(indentY) {
    // A font that measures nothing still needs a row height to divide by.
    m_lineHeight = std::max((font ? font->GetLineHeight() : 0) + extraSpacing, 1);
    // Trims the box to whole rows, with both edges inclusive: top 0, bottom 99 and line height 16
    // leave 100 % 16 = 4 over, so bottom becomes 95 and six rows fit. The clip rectangle below
    // relies on the trimmed edge.
    m_bottom -= (m_bottom - m_top + 1) % m_lineHeight;
    if (m_highlight) m_highlight->SetClipRect({m_left, m_top, m_right, m_bottom});
    m_state = kUIClicked;
    // Update moves the highlight's animation on just when this is set, so it stands still at
    // first.
    m_enabled = 0;
}

int CUIListBox::GetRows() const { return (m_bottom - m_top + 1) / m_lineHeight; }

// The newline closes the item, so text appended later starts a new one. Null is stored as an empty
// line.
void CUIListBox::AddItem(const char* text) { m_items.push_back(std::string(text ? text : "") + "\n"); }

// Goes through the virtual AddItem, so the scrolling box recounts its rows here too. Negative
// values appear as the word NEG.
void CUIListBox::AddNumberItem(int value, bool currency) {
    std::string s;
    if (value < 0) {
        s = "NEG";
    } else if (value == 0) {
        s = "0";
    } else {
        // Puts each digit in front of the last: 407 builds "7", "07", "407". Zero would yield no
        // digits, hence its own case.
        for (int v = value; v > 0; v /= 10) s.insert(s.begin(), char('0' + v % 10));
    }
    if (currency) s.insert(s.begin(), '$');
    AddItem(s.c_str());
}

// Adds to the last item and splits it wherever the font reports a break. Appending "foo" to
// "bar\n" gives the break 3, so b = 4 and the items become "bar\n" and "foo". Without a font the
// text stays in one piece.
void CUIListBox::AppendToLastItem(const char* text) {
    if (m_items.empty()) m_items.emplace_back();
    m_items.back() += text ? text : "";
    if (!m_font) return;
    const int limit = m_right - m_left + 1;
    int b = m_font->FindLineBreak(m_items.back().c_str(), limit) + 1;
    // b is 0 once no break is left. Each pass keeps at least one character, so the rest shrinks
    // and the loop ends. Text that ends in a newline leaves an empty item for the next append to
    // fill.
    while (b > 0 && size_t(b) <= m_items.back().size()) {
        std::string rest = m_items.back().substr(size_t(b));
        m_items.back().resize(size_t(b));
        m_items.push_back(std::move(rest));
        b = m_font->FindLineBreak(m_items.back().c_str(), limit) + 1;
    }
}

void CUIListBox::RemoveItem(int index) {
    if (index < 0 || index >= int(m_items.size())) return;
    m_items.erase(m_items.begin() + index);
    if (m_items.empty()) {
        m_selected = -2;
        m_highlightShown = 0;
    } else if (m_selected >= int(m_items.size())) {
        SetSelection(int(m_items.size()) - 1, false);
    }
}

void CUIListBox::Clear() {
    m_items.clear();
    m_selected = -2;
}

void CUIListBox::SetSelection(int index, bool showHighlight) {
    // Limited to the last item, which gives -1 for an empty list; a negative selection hides the
    // highlight.
    m_selected = std::min(index, int(m_items.size()) - 1);
    if (showHighlight) m_highlightShown = 1;
    if (m_selected < 0) {
        m_highlightShown = 0;
        return;
    }
    if (m_highlight)
        m_highlight->SetPosition(float(m_left),
                                 float(m_top + (m_selected - m_firstVisible) * m_lineHeight));
}

const char* CUIListBox::GetItemText(int index) const {
    if (index < 0 || index >= int(m_items.size())) return nullptr;
    return m_items[size_t(index)].c_str();
}

void CUIListBox::OnMouse(int x, int y, int button) {
    if (m_state == kUIHidden) return;
    const bool inside = m_left <= x && x < m_right && m_top <= y && y < m_bottom;
    const bool down = button != 0;
    if (inside && down) {
        // With m_top = 100 and rows of 16, y = 150 is row 3; with m_firstVisible = 5 that selects
        // item 8, or the last item if there are fewer.
        const int row = (y - m_top) / m_lineHeight;
        if (row < int(m_items.size())) {
            SetSelection(m_firstVisible + row, false);
            m_highlightShown = 1;
        }
    }
    m_state = TextElementMouseState(m_state, inside, down);
}

void CUIListBox::Update(float dtMs) {
    if (m_state == kUIClicked && m_enabled && m_highlight) m_highlight->Update(dtMs);
}

// Draws from back to front: backdrop, highlight, text.
void CUIListBox::DrawBody(const CImageView& view, int x, int y) {
    if (m_backdrop) m_backdrop->Draw(view, x, y, false);
    if (m_highlightShown && m_highlight && m_selected >= 0 && m_selected < int(m_items.size())) {
        // Placed again here because m_firstVisible may have changed since the selection was made.
        m_highlight->SetPosition(float(m_left),
                                 float(m_top + (m_selected - m_firstVisible) * m_lineHeight));
        m_highlight->Draw(view, x, y, false);
    }
    DrawItems(view, x, y);
}

void CUIListBox::Draw(const CImageView& view, int x, int y) {
    if (m_state == kUIHidden) return;
    DrawBody(view, x, y);
}

void CUIListBox::DrawItems(const CImageView& view, int x, int y) {
    if (!m_font) return;
    // Index of the last row that fits, or of the last item if the list ends sooner.
    const int last = std::min(m_firstVisible + GetRows() - 1, int(m_items.size()) - 1);
    int row = m_top + m_indentY;
    for (int i = std::max(m_firstVisible, 0); i <= last; ++i) {
        const std::string& item = m_items[size_t(i)];
        // An empty item takes no row, since the step to the next row is skipped too.
        if (item.empty()) continue;
        m_font->DrawTextInRect(view, m_left + m_indentX + x, row + y, item.c_str(), m_left + x,
                               m_top + y, m_right + x, m_bottom + y, -1);
        row += m_lineHeight;
    }
}

// ---------------------------------------------------------------------------------------------

CUIScrollListBox::CUIScrollListBox(int32_t id, CFont* font, CSprite* highlight, int left, int top,
                                   int right, int bottom, int extraSpacing, CSprite* down, CSprite* up,
                                   CSprite* track, CSprite* thumb, int barX, int barY, int indentX,
                                   int indentY)
    : CUIListBox(id, font, highlight, left, top, right, bottom, extraSpacing, indentX, indentY),
      m_bar(new CUIVertScrollBar(barX, barY, down, up, track, thumb, 0, 0, 0)) {}

// The bar is created in the constructor and belongs to this box.
CUIScrollListBox::~CUIScrollListBox() { delete m_bar; }

void CUIScrollListBox::Recount() {
    // Negative while the list is not full: 4 items in 6 rows give -2.
    m_hidden = int(m_items.size()) - GetRows();
    m_bar->SetRange(m_hidden);
}

void CUIScrollListBox::AddItem(const char* text) {
    CUIListBox::AddItem(text);
    Recount();
}

void CUIScrollListBox::AppendToLastItem(const char* text) {
    CUIListBox::AppendToLastItem(text);
    Recount();
}

void CUIScrollListBox::Update(float dtMs) {
    CUIListBox::Update(dtMs);
    m_bar->Update(dtMs);
}

void CUIScrollListBox::OnMouse(int x, int y, int button) {
    CUIListBox::OnMouse(x, y, button);
    m_bar->OnMouse(x, y, button);
    // A position of 0.5 with 9 hidden rows gives 4.5, cut to 4. The lower limit of 0 covers a
    // negative m_hidden.
    m_firstVisible = int(std::max(m_bar->GetPosition() * double(m_hidden), 0.0));
    // The base class placed the highlight using the old first row, so it is placed again after the
    // bar has moved it.
    if (button && m_highlightShown) SetSelection(m_selected, false);
}

void CUIScrollListBox::Draw(const CImageView& view, int x, int y) {
    if (m_state == kUIHidden) return;
    // Uses the shared body so that the bar comes last, on top of the list.
    DrawBody(view, x, y);
    m_bar->Draw(view, x, y);
}
