// Lists of text items with a highlight behind the selected one, and the scrolling variant.
#pragma once

#include <string>
#include <vector>

#include "engine/ui/UIManager.h"

class CFont;
class CSprite;
class CUIVertScrollBar;

class CUIListBox : public CUIElement {
public:
    CUIListBox(int32_t id, CFont* font, CSprite* highlight, int left, int top, int right, int bottom,
               int extraSpacing, int indentX, int indentY);

    void Draw(const CImageView& view, int x, int y) override;
    void OnMouse(int x, int y, int button) override;
    void OnKey(int, int) override {}
    void Update(float dtMs) override;
    // Virtual so that the scrolling box can update its bar whenever text is added; AddNumberItem
    // ends in this call.
    virtual void AddItem(const char* text);
    virtual void AddNumberItem(int value, bool currency);
    virtual void AppendToLastItem(const char* text);
    virtual void DrawItems(const CImageView& view, int x, int y);

    void RemoveItem(int index);
    void Clear();
    // Passing false leaves the highlight's visibility alone, unless the index ends up negative,
    // which hides it.
    void SetSelection(int index, bool showHighlight);
    int GetSelectedIndex() const { return m_selected; }
    const char* GetSelectedText() const { return GetItemText(m_selected); }
    const char* GetItemText(int index) const;
    int GetItemCount() const { return int(m_items.size()); }
    int GetRows() const;

    CSprite* m_highlight = nullptr;
    CFont* m_font = nullptr;
    CSprite* m_backdrop = nullptr;
    // At least 1, because row counts and clicks divide by it.
    int32_t m_lineHeight = 1;
    // The constructor moves m_bottom up so that the height is a whole number of rows.
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int32_t m_indentX = 0, m_indentY = 0;
    // Items made by AddItem end in a newline.
    std::vector<std::string> m_items;
    // Index into m_items; a negative value means nothing is selected.
    int32_t m_selected = -2;
    uint8_t m_highlightShown = 0;
    // Item shown in the top row. It stays 0 in the plain list, while the scrolling box derives it
    // from its bar on mouse input.
    int32_t m_firstVisible = 0;

protected:
    // Everything but the hidden test, shared by both Draw methods.
    void DrawBody(const CImageView& view, int x, int y);
};

class CUIScrollListBox : public CUIListBox {
public:
    CUIScrollListBox(int32_t id, CFont* font, CSprite* highlight, int left, int top, int right,
                     int bottom, int extraSpacing, CSprite* down, CSprite* up, CSprite* track,
                     CSprite* thumb, int barX, int barY, int indentX, int indentY);
    ~CUIScrollListBox() override;

    void Draw(const CImageView& view, int x, int y) override;
    void OnMouse(int x, int y, int button) override;
    void Update(float dtMs) override;
    void AddItem(const char* text) override;
    void AppendToLastItem(const char* text) override;

    // Owned; deleted by the destructor.
    CUIVertScrollBar* m_bar = nullptr;
    // Items beyond those that fit, negative if there is room to spare.
    int32_t m_hidden = 0;

private:
    void Recount();
};
