#include "launcher/UpdateStatusPanel.h"

#include "engine/ui/Dib.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIButton.h"

namespace {

constexpr uint32_t kTextColour = 0x1A1A1A;

// The text's lines, "\r\n", "\n" and "\r" ending one each.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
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
    if (m_onChange) m_onChange();
}

void CUpdateStatusPanel::AddStatusText(const std::string& text) {
    m_text += text;
    if (m_onChange) m_onChange();
}

void CUpdateStatusPanel::EnableOk() {
    m_okEnabled = true;
    if (m_onChange) m_onChange();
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
    std::vector<std::string> wrapped;
    for (const std::string& line : SplitLines(m_text)) {
        std::string rest = line;
        if (rest.empty()) wrapped.emplace_back();
        // Greedy wrapping at blanks; a word wider than the area is cut where it must be.
        while (!rest.empty()) {
            size_t fit = rest.size();
            while (fit > 1 && m_font && m_font->GetPrefixWidth(rest.c_str(), int(fit), false) > width) {
                const size_t blank = rest.rfind(' ', fit - 1);
                fit = blank != std::string::npos && blank > 0 ? blank : fit - 1;
            }
            wrapped.push_back(rest.substr(0, fit));
            rest.erase(0, fit);
            while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
        }
    }
    const int lineHeight = m_font && m_font->GetLineHeight() > 0 ? m_font->GetLineHeight() : kStatusFontSize + 3;
    const size_t fitting = size_t(std::max(1, (bottom - top + 1) / lineHeight));
    if (wrapped.size() > fitting) wrapped.erase(wrapped.begin(), wrapped.end() - ptrdiff_t(fitting));
    return wrapped;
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
