// The update's status: a panel over the launcher's screen with the status text, scrolled to its
// end, and an OK button that closes the panel once the updater has finished.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/UIManager.h"
#include "launcher/Updater.h"

class CSprite;
class CSpriteBank;
class CTrueTypeFont;

// Where the panel's parts lie, relative to the panel sprite's bounds (pixels).
constexpr int kStatusTitleHeight = 28;
constexpr int kStatusTextInset = 10;
constexpr int kStatusButtonArea = 44;
constexpr int kStatusFontSize = 13;
constexpr int32_t kStatusOkId = 1;

class CUpdateStatusPanel : public CUpdateStatus {
public:
    CUpdateStatusPanel();
    ~CUpdateStatusPanel() override;

    // Takes the panel's sprites from the bank ("UpdateStatus", "UpdateOk", "UpdateOkDisabled").
    void Init(CSpriteBank* bank);
    // Shows the panel empty, with OK disabled.
    void Open();
    bool IsOpen() const { return m_open; }

    void AddStatusText(const std::string& text) override;
    void EnableOk() override;

    // One step of input; a click on an enabled OK closes the panel.
    void Update(int x, int y, bool pressed, float dtMs);
    void Draw(const CImageView& view);

    const std::string& Text() const { return m_text; }
    bool OkEnabled() const { return m_okEnabled; }
    // The lines the text area shows, after wrapping (the last ones that fit).
    std::vector<std::string> VisibleLines();

private:
    void TextArea(int& left, int& top, int& right, int& bottom) const;

    CSprite* m_panel = nullptr;
    CSprite* m_okDisabled = nullptr;
    CUIManager m_ui;
    std::unique_ptr<CTrueTypeFont> m_font;
    std::string m_text;
    bool m_open = false;
    bool m_okEnabled = false;
};
