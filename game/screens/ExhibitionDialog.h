// The dialog with which the player rides a park visitor: practice with no clock, or pay for a
// timed exhibition in which every landed combo earns money; the skate camera's distance; and a
// scrolling help text with the controls and the tricks' keys.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"

class CUIButtonGroup;
class CUIScrollListBox;
class CSkatePark;

constexpr const char* kExhibitionDialogBank = "data/ui/exhibition/NEWexhibition.bin";

namespace ExhibitionDialogId {
constexpr int32_t Background = 0;
constexpr int32_t Practice = 1;
constexpr int32_t Exhibition = 2;
constexpr int32_t Close = 5;
constexpr int32_t Near = 6;
constexpr int32_t Far = 7;
constexpr int32_t Max = 8;
constexpr int32_t Help = 9;
}  // namespace ExhibitionDialogId

constexpr int32_t kExhibitionFee = 400;
constexpr float kExhibitionSeconds = 120.0f;

// The distance a camera button stores, and the button that shows a stored distance.
float SkateCameraDistanceOf(int32_t buttonId);
int32_t SkateCameraButtonFor(float distance);
// The help list's items, in order, as the dialog writes them.
void FillExhibitionHelp(CUIScrollListBox& list);

class CExhibitionDialog : public CUIActionLayer {
public:
    // opener: the popup that opened the dialog; the dialog goes when that popup has gone.
    CExhibitionDialog(uint32_t skaterId, const CGameActionLayer* opener) : skaterId(skaterId), opener(opener) {}

    void Init(bool authoritative) override;
    void Update(float dt) override;
    bool IsModal() override { return true; }

    CUIButtonGroup* distanceGroup = nullptr;  // belongs to the UI manager
    uint32_t skaterId = 0;
    const CGameActionLayer* opener = nullptr;  // compared only, never reached through
};
