// Sponsorships: the tool bar's strip of the four sponsors, whose signs the player puts up in the
// park, and the notice that brings a sponsor's offer.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"
#include "engine/ui/Dib.h"

class CMainToolBar;
class CUITextField;

constexpr int32_t kSponsorCount = 4;

namespace SponsorshipNoticeId {
constexpr int32_t Picture = 0;
constexpr int32_t Ok = 1;
}  // namespace SponsorshipNoticeId

// The park ratings above which each sponsor makes its offer.
constexpr double kSponsorOfferRatings[kSponsorCount] = {450.0, 580.0, 660.0, 725.0};

// The sponsor's name as the help texts give it; null outside 0 to 3.
const char* SponsorName(int32_t sponsor);

class CSponsorshipMenu : public CUIActionLayer {
public:
    CSponsorshipMenu(CMainToolBar* owner, int x, int y) : x(x), y(y), owner(owner) {}
    void Init(bool authoritative) override;
    void Update(float dt) override;
    // The question mark over every sponsor that cannot be chosen.
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    // The sponsor's sign in the hand, when it is offered, not standing yet, and nothing else is held.
    void PlaceSponsor(int32_t sponsor);
    // Whether the sponsor can be chosen: offered and its sign not yet standing.
    static bool IsChoosable(int32_t sponsor);

    int32_t x = 0, y = 0;
    float hoverTime = 0.0f;
    int32_t hoverId = -1;
    CMainToolBar* owner = nullptr;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    CDibRef questionMark;
};

class CSponsorshipNotice : public CUIActionLayer {
public:
    // Marks the sponsor offered in the park.
    explicit CSponsorshipNotice(int32_t sponsor);
    void Init(bool authoritative) override;
    void Update(float dt) override;
    bool IsModal() override { return true; }

    int32_t sponsor = 0;
    CUITextField* paymentField = nullptr;
};

// One sponsor whose rating is reached and that has not been offered gets its notice; the
// in-game tick asks once per tick. True when a notice was pushed.
bool OfferDueSponsorship();
// The first sponsor not yet offered gets its notice, whatever the rating; false when all were.
bool OfferNextSponsorship();
// The tool bar's sponsors button opens the strip through this.
void InstallSponsorshipScreens();
