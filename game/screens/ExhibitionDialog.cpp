/*
 * Lets the player take over a park visitor's skater, for free practice or a paid, timed
 * exhibition, and choose the skate camera's distance. Init builds the buttons and the scrolling
 * help, and marks the distance stored in the park's game state. Update waits for one of the two
 * start buttons, then stores the camera choice, makes the logic follow the skater and, for an
 * exhibition, takes the fee and starts the clock. The dialog closes after either start, or as soon
 * as its opener is no longer the current popup. The distance table serves both the lookup function
 * and Update, so a button's value is set in one place.
 */
#include "game/screens/ExhibitionDialog.h"

#include <cstdio>
#include <initializer_list>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Settings.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/skaters/Skater.h"

namespace {

constexpr int32_t kHelpFont = 8;

// Ties a camera button's id to the two values it stores in the park's game state: the distance and
// whether the camera follows.
struct DistanceChoice {
    int32_t button;
    float distance;
    bool follow;
};
// Max is the one choice that turns following off. A changed distance here also needs new limits in
// SkateCameraButtonFor, which are written out as numbers.
constexpr DistanceChoice kDistances[] = {{ExhibitionDialogId::Close, 0.1f, true},
                                         {ExhibitionDialogId::Near, 0.4f, true},
                                         {ExhibitionDialogId::Far, 0.5f, true},
                                         {ExhibitionDialogId::Max, 1.0f, false}};

// The help text: each entry either runs on in the last item or starts a new one.
struct HelpStep {
    // True starts a new list item; false appends the text to the last one, which is how one
    // paragraph is put together from several entries.
    bool newItem;
    const char* text;
};

// The order is the reading order. An empty new item followed by appended entries begins a
// paragraph, while one followed by another new item leaves a blank line. A null text stands for
// the fee and may only be used with newItem false, because only the append branch checks for null.
const HelpStep kHelp[] = {
    {false, "Select PRACTICE to control the skater freely around the park!  "},
    {true, ""},
    {false, "If you want to earn some extra cash, select EXHIBITION. "},
    {false, "Pay "},
    {false, nullptr},  // the fee
    {false, " to start the exhibition and a timer will start. As long as the timer is going, you earn cash for each "
            "trick successfully completed! "},
    {false, "If you are still a novice, read on for control information and try PRACTICE mode first! "},
    {true, ""},
    {false, "How to control the Skater:"},
    {true, ""},
    {false, "You can move using either the arrow keys or the joystick. "},
    {false, "If you are using a joystick, make sure that it is plugged in and calibrated before starting up. "},
    {true, ""},
    {false, "The following keys allow the skater to do different tricks:"},
    {true, ""},
    {true, "OLLIE: (ctrl key)"},
    {true, "GRIND: (shift key)"},
    {true, "WALK: (enter key)"},
    {true, "SPIN: (Z and X keys)"},
    {true, ""},
    {true, "Air tricks: "},
    {true, ""},
    {false, "To perform an air trick, start with an ollie. Hold down the OLLIE key to crouch, and release to launch. "},
    {false, "The longer you crouch, the higher your ollie will be. "},
    {false, "If you launch off a vertical ramp, you will automatically spin into the correct landing orientation. "},
    {false, "Hold down the spin keys to add additional twists to your vertical air move, but make sure you land "
            "facing front! "},
    {false, "To start a trick while in air, tap a sequence of direction keys followed by the ollie key again: "},
    {true, ""},
    {true, "Kickflip: U-D"},
    {true, "Shuvit: L-R"},
    {true, "Indy: U"},
    {true, "Indy Nosebone: D"},
    {true, "Tailgrab: L"},
    {true, "Nosegrab: R"},
    {true, "Method: L-L"},
    {true, "Judo: R-R"},
    {true, "Stiffy: U-U"},
    {true, "Airwalk: R-R-R"},
    {true, "Japan Air: L-R-L-R"},
    {true, "McTwist: L-R-U-D"},
    {true, "Benihanna: ?-?"},
    {true, "Rocket: ?-?-?"},
    {true, "Madonna: ?-?-?-?"},
    {true, "Christ: ?-?-?-?"},
    {true, "Backflip: ?-?-?-?"},
    {true, ""},
    {true, "Grind tricks: "},
    {true, ""},
    {false, "To perform a grind trick, you must first be above either a rail or any object with an edge. "},
    {false, "You also must be moving fast enough or you will crash. "},
    {false, "To trigger the grind, hold down some combination of the arrow keys, then hit the GRIND key (shift)."},
    {false, "If the edge is a good edge to grind, then you will stick to it and do a Rail Slide until you relase the "
            "GRIND key. "},
    {true, ""},
    {true, "Tail Slide: L"},
    {true, "Nose Slide: R"},
    {true, "Nose Grind: U"},
    {true, "Nosegrab Tail Slide: U-L"},
    {true, "Nosegrab Blunt Slide: U-R"},
    {true, "5o Grind: D-L"},
    {true, "50-50 Grind: ?"},
    {true, "Smith Grind: ?-?"},
    {true, "Blunt Slide: ?-?"},
    {true, "Dark Slide: ?-?"},
    {true, ""},
    {false, "Finally, once you have mastered all the tricks, you can try doing trick combos. "},
    {false, "Air combos can be done by simply finishing one trick and immediately starting the next before you hit "
            "the ground. "},
    {false, "Air tricks can even be combined with several grind tricks in a row given the right setup. "},
    {false, "Your score will increase several times the more different tricks you do in row! "},
    {false, "Just remember - no matter how fancy the trick, it doesn't count unless you can land it!"},
};

}  // namespace

// Looks the id up in kDistances. An id without a row there, such as Practice, gives -1, which no
// camera button uses as a distance.
float SkateCameraDistanceOf(int32_t buttonId) {
    for (const DistanceChoice& c : kDistances)
        if (c.button == buttonId) return c.distance;
    return -1.0f;
}

// Each button's range reaches halfway to its neighbours' distances, so reopening the dialog
// shows the distance that was chosen.
int32_t SkateCameraButtonFor(float distance) {
    // 0.25 lies halfway between 0.1 and 0.4, 0.45 between 0.4 and 0.5, and 0.75 between 0.5 and
    // 1.0. A stored 0.4 therefore shows Near. A value on a limit goes to the farther button, and
    // anything from 0.75 up shows Max.
    if (distance < 0.25f) return ExhibitionDialogId::Close;
    if (distance < 0.45f) return ExhibitionDialogId::Near;
    if (distance < 0.75f) return ExhibitionDialogId::Far;
    return ExhibitionDialogId::Max;
}

// Plays the kHelp entries into the list in order. The fee is formatted from kExhibitionFee, so the
// help text always names the amount that Update charges.
void FillExhibitionHelp(CUIScrollListBox& list) {
    char fee[16];
    std::snprintf(fee, sizeof fee, "$%d", kExhibitionFee);
    for (const HelpStep& step : kHelp) {
        if (step.newItem)
            list.AddItem(step.text);
        else
            list.AppendToLastItem(step.text ? step.text : fee);
    }
}

void CExhibitionDialog::Init(bool) {
    LoadScreenBank(*this, kExhibitionDialogBank);
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    CSprite* back = spriteBank->CreateSprite("Background");
    int x0 = 0, y0 = 0;
    // The resulting offset is added to everything placed below, so the buttons and the help list
    // keep their places on the background. It stays 0, 0 if the background sprite is missing.
    if (back) CentreOnSettings(back->GetWidth(), back->GetHeight(), x0, y0);
    AddPicture(*this, ExhibitionDialogId::Background, "Background", x0, y0);
    AddButton(*this, ExhibitionDialogId::Practice, "Practice", sounds, x0, y0);
    AddButton(*this, ExhibitionDialogId::Exhibition, "Exhibition", sounds, x0, y0);

    distanceGroup = new CUIButtonGroup;
    // Radio mode keeps a single distance selected, which Update reads back with GetSelectedId.
    distanceGroup->SetRadio();
    const std::pair<int32_t, const char*> buttons[] = {{ExhibitionDialogId::Close, "close"},
                                                       {ExhibitionDialogId::Near, "near"},
                                                       {ExhibitionDialogId::Far, "far"},
                                                       {ExhibitionDialogId::Max, "max"}};
    for (const auto& [id, name] : buttons)
        distanceGroup->AddElement(new CUIButton(id, spriteBank->CreateSprite(name), x0, y0, -1, sounds.click, sounds.hover));
    CSkatePark* park = GetSkatePark();
    // Without a park the fallback distance of 1.0 selects Max.
    distanceGroup->SelectButton(SkateCameraButtonFor(park ? park->gameState.skateCameraDistance : 1.0f));
    uiManager->AddElement(distanceGroup);

    // Relative to the background, the text area runs from 32 to 248 across and from 70 to 214
    // down, 216 by 144 pixels; the scrollbar's position, at 272, lies to its right.
    auto* help = new CUIScrollListBox(ExhibitionDialogId::Help, park ? park->GetFont(kHelpFont) : nullptr, nullptr,
                                      x0 + 32, y0 + 70, x0 + 248, y0 + 214, 2, spriteBank->CreateSprite("downarrow"),
                                      spriteBank->CreateSprite("uparrow"), spriteBank->CreateSprite("scrollbar"),
                                      spriteBank->CreateSprite("nub"), x0 + 272, y0 + 67, 0, 0);
    FillExhibitionHelp(*help);
    uiManager->AddElement(help);
}

void CExhibitionDialog::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    if (world) world->mouseClaimed = true;
    CGameLogic* logic = GetGameLogic();
    // Tested before the click is read, so a click in the tick in which the popup has gone or been
    // replaced starts nothing.
    if (!logic || logic->objectPopup != opener) {
        MarkForDestroy();
        return;
    }
    const int32_t clicked = uiManager->GetClickedId();
    // Clicking a distance button only moves the radio selection; it is stored when a ride starts,
    // so closing the dialog any other way leaves the camera settings as they were.
    if (clicked != ExhibitionDialogId::Practice && clicked != ExhibitionDialogId::Exhibition) return;
    uiManager->SetStateIfId(clicked, kUINormal);
    CSkatePark* park = GetSkatePark();
    // The skater is held by id and looked up now, as it may have gone since the dialog opened. If
    // so, nothing is charged or changed and the dialog merely closes.
    CSkater* skater = world ? dynamic_cast<CSkater*>(world->GetObjectById(skaterId)) : nullptr;
    if (skater && park) {
        // With no selection the id is -1, which matches no row, and the stored camera values stay.
        const int32_t distance = distanceGroup ? distanceGroup->GetSelectedId() : -1;
        for (const DistanceChoice& c : kDistances)
            if (c.button == distance) {
                park->gameState.skateCameraDistance = c.distance;
                park->gameState.skateCameraFollow = c.follow ? 1 : 0;
            }
        logic->selectedSkaterId = int32_t(skaterId);
        logic->SetFollowObject(true, true);
        // Exactly 400 is enough. With less, the ride still begins, but like practice: no fee is
        // taken and the exhibition clock is not set.
        if (clicked == ExhibitionDialogId::Exhibition && park->GetMoney() >= double(kExhibitionFee)) {
            park->AddMoney(-float(kExhibitionFee));
            // The statistic adds up spending as a positive amount, while AddMoney gets the same
            // fee as a negative one.
            park->gameState.statistics[ParkStatistic::ExhibitionSpend] += kExhibitionFee;
            logic->exhibitionClock = kExhibitionSeconds;
            // Reset together with the clock, so earnings from an earlier exhibition do not carry
            // over.
            logic->currentExhibitionEarnings = 0.0f;
        }
    }
    // The popup goes, and this dialog with it: riding deactivates the layers, so the dialog
    // cannot wait for its own next tick to see that.
    logic->CloseObjectMenu();
    MarkForDestroy();
}
