// The panel in the bottom-right corner for a skater the player clicked: three pages behind tabs
// (the skater's name, what it is doing and twelve meters; its recent tricks; its recent thoughts),
// with buttons to ride it, follow it, evict it or make it crash.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/runtime/GameActionLayer.h"
#include "engine/ui/Dib.h"

class CSkater;
class CSprite;
class CSpriteBank;
class CUITextField;

constexpr const char* kSkaterPopupBank = "data/ui/SkaterPopup/SkaterPopup.bin";
constexpr const char* kSkaterPopupFontBank = "data/ui/fonts/10point_bold_orange/10point_bold_orange.bin";

namespace SkaterPopupId {
// The popup's own tabs.
constexpr int32_t Stats = 0;
constexpr int32_t Tricks = 1;
constexpr int32_t Thoughts = 2;
constexpr int32_t Close = 7;
constexpr int32_t Background = 10;
// The statistics page's buttons and name field.
constexpr int32_t Ride = 3;
constexpr int32_t Follow = 4;
constexpr int32_t Evict = 5;
constexpr int32_t Crash = 6;
constexpr int32_t Name = 8;
// The statistics page's hovered ids are told apart from the tabs' by this offset.
constexpr int32_t PageHoverOffset = 1000;
}  // namespace SkaterPopupId

class CSkaterPopup : public CUIActionLayer {
public:
    static constexpr int kMeters = 12;
    // Lines of the trick and thought lists; each entry ends its line, so the field keeps one more.
    static constexpr int kListLines = 15;
    static constexpr size_t kNameLength = 29;

    explicit CSkaterPopup(int32_t skaterId);
    // The typed name goes back to the skater; the pages go with the popup.
    ~CSkaterPopup() override;

    void Init(bool authoritative) override;
    void Update(float dt) override;

    void ShowPage(int32_t page);
    // The part of the meter's frame, from its left, that the fraction fills.
    static DibRect GetMeterRect(const CSprite* meter, float fraction);
    // The meter rows' values, top to bottom.
    static void GetMeterValues(const CSkater& skater, float out[kMeters]);
    CSkater* Skater() const;

    CUIActionLayer* pages[3] = {};
    int32_t skaterId = -1;
    std::unique_ptr<CSpriteBank> fontBank;
    DibRect panel;
    CUITextField* nameField = nullptr;
    CUITextField* activityField = nullptr;
    CSprite* meters[kMeters] = {};
    CUITextField* trickList = nullptr;
    CUITextField* landedField = nullptr;
    CUITextField* crashedField = nullptr;
    CUITextField* thoughtList = nullptr;
    CSprite* background = nullptr;
    int32_t page = -1;
    float hoverTime = 0.0f;
    int32_t lastHovered = -1;

private:
    void ShowHoverHelp(float dt);
    void FillPage(CSkater& skater);
    void HandleClicks(CSkater& skater);
    // The ride's dialog, at most one at a time.
    void OpenExhibitionDialog();
    bool m_setTyping = false;
};
