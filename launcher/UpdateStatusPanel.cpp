#include "launcher/UpdateStatusPanel.h"

#include <algorithm>

#include "engine/ui/Dib.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIButton.h"

namespace {

constexpr uint32_t kTextColour = 0x1A1A1A;

// The line whose text ends at end, and in end where the line before it ends; false when it is
// the first line. "\r\n", "\n" and "\r" each end a line.
bool LineBefore(const std::string& text, size_t& end, std::string& line) {
    size_t start = end;
    while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
    line = text.substr(start, end - start);
    if (start == 0) return false;
    end = start - 1;
    if (text[end] == '\n' && end > 0 && text[end - 1] == '\r') --end;
    return true;
}

}  // namespace

CUpdateStatusPanel::CUpdateStatusPanel() = default;
CUpdateStatusPanel::~CUpdateStatusPanel() { m_ui.RemoveAll(); }

void CUpdateStatusPanel::Init(CSpriteBank* bank) {
    m_ui.RemoveAll();
    m_panel = bank ? bank->CreateSprite("UpdateStatus") : nullptr;
    m_okDisabled = bank ? bank->CreateSprite("UpdateOkDisabled") : nullptr;
    CSprite* ok = bank ? bank->CreateSprite("UpdateOk") : nullptr;
    m_ui.AddElement(new CUIButton(kStatusOkId, ok, 0, 0, -1, 0, 0));
    m_font = std::make_unique<CTrueTypeFont>("Arial", kStatusFontSize, kTextColour, false, false, false,
                                             0, 0, 0);
}

void CUpdateStatusPanel::Open() {
    m_open = true;
    m_okEnabled = false;
    m_text.clear();
    m_ui.ResetStates();
}

void CUpdateStatusPanel::AddStatusText(const std::string& text) {
    m_text += text;
}

void CUpdateStatusPanel::EnableOk() {
    m_okEnabled = true;
}

void CUpdateStatusPanel::Update(int x, int y, bool pressed, float dtMs) {
    if (!m_open || !m_okEnabled) return;
    m_ui.Update(dtMs);
    m_ui.OnMouse(x, y, pressed ? 1 : 0);
    if (m_ui.GetClickedId() == kStatusOkId) {
        m_ui.SetStateIfId(kStatusOkId, kUINormal);
        m_open = false;
    }
}

void CUpdateStatusPanel::TextArea(int& left, int& top, int& right, int& bottom) const {
    DibRect r{20, 20, 379, 279};
    if (m_panel) m_panel->GetBounds(r);
    left = r.left + kStatusTextInset;
    top = r.top + kStatusTitleHeight + kStatusTextInset / 2;
    right = r.right - kStatusTextInset;
    bottom = r.bottom - kStatusButtonArea;
}

std::vector<std::string> CUpdateStatusPanel::VisibleLines() {
    int left, top, right, bottom;
    TextArea(left, top, right, bottom);
    const int width = right - left + 1;
    const int lineHeight = m_font && m_font->GetLineHeight() > 0 ? m_font->GetLineHeight() : kStatusFontSize + 3;
    const size_t fitting = size_t(std::max(1, (bottom - top + 1) / lineHeight));
    // Only the end of the text shows, so lines are wrapped from the last one back until the
    // area is full.
    std::vector<std::string> shown;
    if (m_text.empty()) return shown;
    size_t end = m_text.size();
    // A break at the very end starts no line of its own.
    if (m_text[end - 1] == '\n') --end;
    if (end > 0 && m_text[end - 1] == '\r' && (end == m_text.size() || m_text[end] == '\n')) --end;
    bool more = true;
    while (more && shown.size() < fitting) {
        std::string rest;
        more = LineBefore(m_text, end, rest);
        // No character is narrower than a pixel: of a longer line only its end can show.
        const size_t most = fitting * size_t(width);
        if (rest.size() > most) rest.erase(0, rest.size() - most);
        std::vector<std::string> wrapped;
        if (rest.empty()) wrapped.emplace_back();
        // Greedy wrapping at blanks; a word wider than the area is cut where it must be.
        while (!rest.empty()) {
            size_t lo = 1, hi = std::min(rest.size(), size_t(width));
            while (m_font && lo < hi) {
                const size_t mid = (lo + hi + 1) / 2;
                if (m_font->GetPrefixWidth(rest.c_str(), int(mid), false) <= width) lo = mid;
                else hi = mid - 1;
            }
            size_t fit = m_font ? lo : rest.size();
            if (fit < rest.size() && rest[fit] != ' ') {
                const size_t blank = rest.rfind(' ', fit);
                if (blank != std::string::npos && blank > 0) fit = blank;
            }
            wrapped.push_back(rest.substr(0, fit));
            rest.erase(0, fit);
            while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
        }
        shown.insert(shown.begin(), wrapped.begin(), wrapped.end());
    }
    if (shown.size() > fitting) shown.erase(shown.begin(), shown.end() - ptrdiff_t(fitting));
    return shown;
}

void CUpdateStatusPanel::Draw(const CImageView& view) {
    if (!m_open) return;
    if (m_panel) m_panel->DrawAtPosition(view);
    int left, top, right, bottom;
    TextArea(left, top, right, bottom);
    if (m_font) {
        const int lineHeight = m_font->GetLineHeight() > 0 ? m_font->GetLineHeight() : kStatusFontSize + 3;
        int y = top;
        for (const std::string& line : VisibleLines()) {
            m_font->DrawTextInRect(view, left, y, line.c_str(), left, top, right, bottom, -1);
            y += lineHeight;
        }
    }
    if (m_okEnabled) m_ui.Draw(view, 0, 0);
    else if (m_okDisabled) m_okDisabled->DrawAtPosition(view);
}
