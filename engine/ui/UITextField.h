// Lines of text: appended text wraps to the field's width and only the newest lines are kept,
// with stable line numbers. Where the player types, the field edits its cursor line.
#pragma once

#include <string>
#include <vector>

#include "engine/ui/UIManager.h"

class CFont;
class CSprite;

// The mouse states of text elements (text fields, list boxes): a click on the element selects it
// (state 5), a press elsewhere returns it to 1.
int32_t TextElementMouseState(int32_t state, bool inside, bool down);

class CUITextField : public CUIElement {
public:
    CUITextField(int32_t id, CFont* font, CSprite* cursorSprite, int left, int top, int right,
                 int bottom, bool underscoreCursor);

    void Draw(const CImageView& view, int x, int y) override;
    void OnMouse(int x, int y, int button) override;
    void OnKey(int key, int character) override;
    void Update(float dtMs) override;

    void ResetLines(int count);
    void AppendText(const char* text);
    void AppendLine(const char* text);
    void SetLineNumber(int value, int index, bool currency);
    void SetLineText(const char* text, int index);
    const char* GetLineText(int index) const;
    const char* GetEditLineText() const;
    int GetLineLength(int lineNumber) const;
    int GetCursorLineLength() const { return GetLineLength(m_cursorLine); }
    int GetLineCount() const { return int(m_lines.size()); }

    // Keyboard state for typed-letter case; the default asks the platform.
    using CaseQuery = bool (*)();
    static void SetUpperCaseQuery(CaseQuery query);

    CSprite* m_cursorSprite = nullptr;
    uint8_t m_underscore = 0;
    CFont* m_font = nullptr;
    CSprite* m_backdrop = nullptr;
    int32_t m_alignment = 0;
    int32_t m_lineHeight = 0;
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    uint8_t m_finishOnReturn = 0;
    uint8_t m_keysEnabled = 1;
    uint8_t m_caseFromShift = 0;
    int32_t m_maxLength = 0;
    uint8_t m_noWrap = 0;
    std::vector<std::string> m_lines;
    int32_t m_firstLine = 0;
    int32_t m_maxLines = 1;
    float m_scroll = 0.0f;
    uint8_t m_smoothScroll = 1;
    int32_t m_cursorLine = 0;
    int32_t m_cursorColumn = 0;
    uint8_t m_digitsOnly = 0;
    uint8_t m_keepCursorVisible = 0;

private:
    void DropOldLines();
    int AlignOffset(const std::string& line, bool keepBlanks) const;
    std::string* CursorLine();
};
