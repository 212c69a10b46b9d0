// The panel in the bottom-right corner for a placed piece the player clicked: its name and
// figures, a turning preview of its model, and buttons to show its path links, move, sell, clone
// or close; a facility's adds its fee with buttons to raise and lower it, its uses and takings.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"
#include "engine/ui/Dib.h"
#include "game/screens/ModelPreview.h"

class CSkatePark;
class CSkatableSection;
class CSprite;
class CUITextField;

constexpr const char* kSectionPopupBank = "data/ui/piecePopup/piecePopup.bin";

namespace PopupId {
constexpr int32_t Name = 1;
constexpr int32_t SkateCam = 2;
constexpr int32_t ShowLinks = 3;
constexpr int32_t Move = 4;
constexpr int32_t Sell = 5;
constexpr int32_t Clone = 6;
constexpr int32_t Close = 7;
constexpr int32_t RaiseFee = 9;
constexpr int32_t LowerFee = 10;
}  // namespace PopupId

// Where the skate camera looks from over a piece: the orientation rows of its mesh's camera point
// (the identity without one), then a position 2 above the top of its bounds.
void SkateCamView(CSkatableSection& section, float view[12]);

// The suffix of a section's name for the catalogue's heights (" (6ft)"), empty for others.
const char* HeightSuffix(float height);

class CSectionPopup : public CUIActionLayer {
public:
    explicit CSectionPopup(uint32_t objectId, bool facility = false);
    // A popup that goes while its name field is selected gives the typing keys back.
    ~CSectionPopup() override;

    void Init(bool authoritative) override;
    void Update(float dt) override;
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;

    // "$" when currency is set, the value truncated, then up to eight decimals, each truncated.
    const char* FormatAmount(float value, int32_t decimals, bool currency);
    void ShowHoverHelp(float dt);
    CSkatableSection* Object() const;

    CSprite* panelPicture = nullptr;
    uint32_t objectId = 0;
    DibRect panel;
    CModelPreview preview;
    CUITextField* nameField = nullptr;
    CUITextField* dayField = nullptr;
    CUITextField* useField = nullptr;
    CUITextField* resaleField = nullptr;
    CUITextField* costField = nullptr;
    CUITextField* runningCostField = nullptr;
    char text[32] = {};
    float hoverTime = 0.0f;
    int32_t lastHovered = -1;

protected:
    // The tick's common start: the base tick, help and preview; null when the piece is gone, and
    // the popup then closes.
    CSkatableSection* BeginTick(float dt);
    // Text entry follows the name field; cleared when the popup leaves it set.
    void UpdateTextEntry();
    // The buttons both popups share; true when the click was one of them.
    bool HandleSharedClick(int32_t clicked);
    void ClaimPointer();

    bool m_facility;
    bool m_setTyping = false;
};

class CFacilityPopup : public CSectionPopup {
public:
    explicit CFacilityPopup(uint32_t objectId) : CSectionPopup(objectId, true) {}

    void Update(float dt) override;

    CUITextField* feeField = nullptr;
    CUITextField* useCountField = nullptr;
    CUITextField* revenueField = nullptr;
};

// Makes the park's sections' popups these, and gives its sections their stop sign, the running
// challenge's kind and the camera the sign is shown for.
void InstallSectionPopups(CSkatePark& park);
