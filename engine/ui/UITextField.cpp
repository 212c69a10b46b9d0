/*
 * Keeps a list of text lines, wraps appended text into it, draws the part in view and edits the
 * line under the cursor. Line numbers keep counting up as old lines are dropped: the line numbered
 * n sits at m_lines[n - m_firstLine]. The cursor and the scroll offset use those numbers, while
 * SetLineText, SetLineNumber and GetLineText take plain list indexes. Mouse input moves m_state,
 * and OnKey accepts keys only while that state is kUIClicked; editing also needs m_enabled.
 */
#include "engine/ui/UITextField.h"

#include <algorithm>
#include <cstdio>

#include "engine/ui/Font.h"
#include "engine/ui/SpriteBank.h"
#include "platform/Window.h"

namespace {

bool PlatformUpperCase() {
    // Shift reverses the effect of Caps Lock, hence the inequality: both together give lower case.
    return platform::IsKeyDown(16) != platform::IsKeyToggled(20);  // Shift, Caps Lock
}

CUITextField::CaseQuery g_upperCase = PlatformUpperCase;

int Trunc(float v) { return int(v); }

}  // namespace

void CUITextField::SetUpperCaseQuery(CaseQuery query) { g_upperCase = query ? query : PlatformUpperCase; }

// From kUINormal, a press inside goes to kUIPressed and the release makes it kUIClicked; from
// kUIHover a press selects at once. kUIClicked then lasts until a press outside. The default case
// takes other states, such as kUIFinished, back to kUINormal on a press anywhere; kUIHidden would
// go the same way, so OnMouse has to return early for hidden fields.
int32_t TextElementMouseState(int32_t state, bool inside, bool down) {
    switch (state) {
        case kUINormal:
            return inside ? (down ? kUIPressed : kUIHover) : state;
        case kUIHover:
            return !inside ? kUINormal : down ? kUIClicked : state;
        case kUIPressed:
            return !inside ? kUINormal : !down ? kUIClicked : state;
        case kUIClicked:
            return !inside && down ? kUINormal : state;
        default:
            return down ? kUINormal : state;
    }
}

CUITextField::CUITextField(int32_t id, CFont* font, CSprite* cursorSprite, int left, int top, int right,
                           int bottom, bool underscoreCursor)
    : CUIElement(id),
      m_cursorSprite(cursorSprite),
      m_underscore(underscoreCursor ? 1 : 0),
      m_font(font),
      m_left(left),
      m_top(top),
      m_right(right),
      m_bottom(bottom) {
    m_enabled = 0;
    m_lineHeight = font ? font->GetLineHeight() : 0;
    // One empty line must exist from the start, since AppendText calls m_lines.back().
    m_lines.emplace_back();
}

void CUITextField::ResetLines(int count) {
    m_lines.assign(1, std::string());
    m_maxLines = count;
    m_lines.reserve(size_t(std::max(count, 1)));
    // m_firstLine is not reset, so numbering carries on from where it was.
    m_cursorLine = m_firstLine;
    m_cursorColumn = 0;
    m_scroll = float(m_firstLine) * float(m_lineHeight);
}

void CUITextField::AppendText(const char* text) {
    if (!text) return;
    m_lines.back() += text;
    // Both edges belong to the field, so 10 to 109 is 100 wide. With m_noWrap set, the limit is
    // 1024 instead of the field's width.
    const int limit = m_noWrap ? 1024 : m_right - m_left + 1;
    int b = m_font ? m_font->FindLineBreak(m_lines.back().c_str(), limit) + 1 : 0;
    // b is how many characters stay on this line; a result of -1 from FindLineBreak makes it 0 and
    // ends the loop. If b is 4, "abcdef" becomes "abcd" and "ef". A break at the very end leaves
    // an empty last line, where the next append starts.
    while (b > 0 && size_t(b) <= m_lines.back().size()) {
        std::string rest = m_lines.back().substr(size_t(b));
        m_lines.back().resize(size_t(b));
        m_lines.push_back(std::move(rest));
        b = m_font->FindLineBreak(m_lines.back().c_str(), limit) + 1;
    }
    DropOldLines();
    m_cursorLine = m_firstLine + int(m_lines.size()) - 1;
    m_cursorColumn = int(m_lines.back().size());
}

void CUITextField::AppendLine(const char* text) {
    AppendText(text);
    AppendText("\n");
}

void CUITextField::DropOldLines() {
    // The list never becomes empty, whatever the maximum.
    const size_t keep = size_t(std::max(m_maxLines, 1));
    while (m_lines.size() > keep) {
        m_lines.erase(m_lines.begin());
        ++m_firstLine;
        if (m_cursorLine < m_firstLine) {
            m_cursorLine = m_firstLine;
            m_cursorColumn = 0;
        }
    }
    const float lo = float(m_firstLine) * float(m_lineHeight);
    const float hi = float(m_firstLine + int(m_lines.size())) * float(m_lineHeight);
    m_scroll = std::clamp(m_scroll, lo, hi);
}

void CUITextField::SetLineNumber(int value, int index, bool currency) {
    if (index < 0 || index >= int(m_lines.size())) return;
    char buf[32];
    std::snprintf(buf, sizeof buf, currency ? "$%i" : "%i", value);
    m_lines[size_t(index)] = buf;
}

void CUITextField::SetLineText(const char* text, int index) {
    if (index < 0 || index >= int(m_lines.size())) return;
    m_lines[size_t(index)] = text ? text : "";
}

const char* CUITextField::GetLineText(int index) const {
    if (index < 0 || index >= int(m_lines.size())) return "";
    return m_lines[size_t(index)].c_str();
}

const char* CUITextField::GetEditLineText() const { return GetLineText(m_cursorLine - m_firstLine); }

int CUITextField::GetLineLength(int lineNumber) const {
    const int i = lineNumber - m_firstLine;
    return i >= 0 && i < int(m_lines.size()) ? int(m_lines[size_t(i)].size()) : 0;
}

std::string* CUITextField::CursorLine() {
    const int i = m_cursorLine - m_firstLine;
    return i >= 0 && i < int(m_lines.size()) ? &m_lines[size_t(i)] : nullptr;
}

int CUITextField::AlignOffset(const std::string& line, bool keepBlanks) const {
    if (m_alignment == 0 || !m_font) return 0;
    const int w = m_font->GetPrefixWidth(line.c_str(), int(line.size()), keepBlanks);
    // Space left over: a text 40 wide in a field of 100 leaves 60, so centring shifts it by 30.
    // Text wider than the field gives a negative shift.
    const int room = m_right - m_left - w + 1;
    return m_alignment == 1 ? Trunc(float(room) * 0.5f) : room;
}

void CUITextField::Draw(const CImageView& view, int x, int y) {
    if (m_state == kUIHidden) return;
    if (m_backdrop) m_backdrop->Draw(view, x, y, false);
    if (!m_font) return;
    const int lh = std::max(m_lineHeight, 1);
    const int s = Trunc(m_scroll);
    const int firstVisible = std::max(s / lh, m_firstLine);
    const int remainder = m_smoothScroll ? s % lh : 0;
    const int rows = (m_bottom - m_top + remainder + 1) / lh;
    const int last = std::min(firstVisible + rows, m_firstLine + int(m_lines.size()) - 1);
    const bool editing = m_state == kUIClicked && m_enabled;
    const int width = m_right - m_left + 1;
    // While editing, slides the line so that the cursor stays within the width: a cursor at 130 in
    // a field of 100 gives an offset of -30.
    auto keepVisible = [&](const std::string& line, int offset) {
        if (!(editing && m_keepCursorVisible)) return offset;
        const int c = m_font->GetPrefixWidth(line.c_str(), m_cursorColumn, true);
        if (c + offset < 0) offset = -c;
        if (c + offset > width) offset = width - c;
        return offset;
    };
    int row = m_top - remainder;
    for (int ln = firstVisible; ln <= last; ++ln) {
        const std::string& line = m_lines[size_t(ln - m_firstLine)];
        if (!line.empty()) {
            const int offset = keepVisible(line, AlignOffset(line, false));
            m_font->DrawTextInRect(view, m_left + x + offset, row + y, line.c_str(), m_left + x,
                                   m_top + y, m_right + x, m_bottom + y, -1);
        }
        row += m_lineHeight;
    }
    if (!editing || (!m_cursorSprite && !m_underscore)) return;
    const std::string* cl = CursorLine();
    if (!cl) return;
    const int offset = keepVisible(*cl, AlignOffset(*cl, true));
    const int c = m_font->GetPrefixWidth(cl->c_str(), m_cursorColumn, true);
    const int cx = m_left + x + offset + c;
    const int cy = m_top - remainder + (m_cursorLine - firstVisible) * m_lineHeight + y;
    if (m_cursorSprite) {
        m_cursorSprite->SetPosition(float(cx), float(cy));
        m_cursorSprite->DrawAtPosition(view);
    } else {
        m_font->DrawText(view, "_", cx, cy, cx + m_font->GetPrefixWidth("_", 1, true),
                         cy + m_font->GetTextHeight("_"), -1);
    }
}

void CUITextField::OnMouse(int x, int y, int button) {
    if (m_state == kUIHidden) return;
    const bool inside = m_left <= x && x <= m_right && m_top <= y && y <= m_bottom;
    const bool down = button != 0;
    if (inside && down && m_lineHeight > 0) {
        const int line = int((float(y - m_top) + m_scroll) / float(m_lineHeight));
        if (line < m_firstLine + int(m_lines.size())) m_cursorLine = std::max(line, m_firstLine);
    }
    m_state = TextElementMouseState(m_state, inside, down);
}

void CUITextField::OnKey(int key, int character) {
    if (m_state != kUIClicked || !m_keysEnabled) return;
    int ch = character & 127;
    const int lastLine = m_firstLine + int(m_lines.size()) - 1;
    const int lh = std::max(m_lineHeight, 1);
    auto lineLen = [&]() { return GetLineLength(m_cursorLine); };
    // Moving the cursor works without m_enabled; the check after the switch guards the edits.
    switch (key) {
        case 33:
        case 34: {
            const int page = (m_bottom - m_top + 1) / lh;
            m_cursorLine = std::clamp(m_cursorLine + (key == 33 ? -page : page), m_firstLine, lastLine);
            return;
        }
        case 35: m_cursorColumn = lineLen(); return;
        case 36: m_cursorColumn = 0; return;
        case 37: m_cursorColumn = std::max(m_cursorColumn - 1, 0); return;
        case 39: m_cursorColumn = std::min(m_cursorColumn + 1, lineLen()); return;
        case 38: m_cursorLine = std::max(m_cursorLine - 1, m_firstLine); return;
        case 40: m_cursorLine = std::min(m_cursorLine + 1, lastLine); return;
        case 45: return;
        default: break;
    }
    if (!m_enabled) return;
    std::string* line = CursorLine();
    if (!line) return;
    // The column may lie past a shorter line reached with Up or Down.
    m_cursorColumn = std::clamp(m_cursorColumn, 0, int(line->size()));
    const size_t col = size_t(m_cursorColumn);
    if (key == 46) {
        if (col < line->size()) line->erase(col, 1);
        return;
    }
    if (key == 8) {
        if (col > 0) {
            line->erase(col - 1, 1);
            --m_cursorColumn;
        }
        return;
    }
    if (key == 13) {
        if (m_finishOnReturn) m_state = kUIFinished;
        return;
    }
    if (ch < 32 || ch > 126) return;
    if (ch == ' ' && col == 0) return;
    // The limit applies to each line separately, and 0 means none.
    if (m_maxLength > 0 && int(line->size()) >= m_maxLength) return;
    if (m_digitsOnly && (ch < '0' || ch > '9')) return;
    if (m_caseFromShift) {
        const bool upper = g_upperCase();
        // The current key state decides the case, whatever case arrived: 'a' (97) becomes 'A' (65)
        // by subtracting 32.
        if (ch >= 'a' && ch <= 'z' && upper) ch -= 32;
        else if (ch >= 'A' && ch <= 'Z' && !upper) ch += 32;
    }
    line->insert(col, 1, char(ch));
    ++m_cursorColumn;
}

void CUITextField::Update(float dtMs) {
    if (m_state == kUIClicked && m_enabled && m_cursorSprite) m_cursorSprite->Update(dtMs);
}
