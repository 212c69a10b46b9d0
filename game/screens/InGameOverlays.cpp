/*
 * Runs four small layers that lie over a running game or lead into the menu. The hints panel and
 * the tutorial take clicks from the UI manager and set the clicked element back to normal, so that
 * one click counts once. The letter box and the leave-view hint take no input: each tick they look
 * at the world's active camera, the first to show or hide its picture, the second to know when to
 * go. A layer ends by marking itself for destruction, except that the hints panel leaves this to
 * its opener when it was given a callback.
 */
#include "game/screens/InGameOverlays.h"

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/Shell.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/MainScreen.h"
#include "platform/Random.h"
#include "platform/Time.h"

namespace {

// The letter box frames the cameras that report type 3: the level's path cameras, which fly the
// intro. The free perspective look (camera 0) is an observer camera and reports 0.
constexpr uint32_t kLetterBoxCameraType = 3;
constexpr int32_t kHintFont = 11;
constexpr int kHintLines = 8;

// Indexed by hintIndex, 0 to 27. Change kHintCount together with this list: a surplus string does
// not compile, and a shortfall leaves null entries that GetHintText would hand out.
const char* const kHints[kHintCount] = {
    "Hold the tick/tilde key (left of the 1 key) for slow motion. This makes it easier to select a moving skater by right clicking him.",
    "The street ramp and half pipe sets work best when all the pieces are aligned with each other.",
    "A thought bubble containing ZZZ means that skater is bored. Try building different kinds of obstacles.",
    "Use the mouse wheel to zoom in and out (or the numpad add and subtract buttons).",
    "A thought bubble containing a hot dog means that skater is hungry.",
    "Do not block the entrance or exit of a building or facility, or skaters will not be able to use it.",
    "Variety is a significant factor in attracting skaters. Try to build from each of major categories on the build toolbar.",
    "Press ESC to deselect the current skater or obstacle.",
    "Nutz is a measure of a skater's aggressiveness and willingness to push the limits of his skill level. Skaters who are nutz tend to crash more often.",
    "Once you've built a half-pipe, make sure your skaters can get up onto it. Add a proper height up-ramp from the decking set. The street ramps are all at street level, and don't need up-ramps.",
    "The cement ramps (pools) cost more than plywood ones, but their maintenance cost is lower.",
    "A thought bubble containing a drink cup means that skater is thirsty.",
    "Most skaters will leave your park before they'll pay high prices for food and drink. Set the prices wisely.",
    "Use Page Up and Page Down to adjust the pitch of the camera.",
    "Retail structures such as the t-shirt stand are not essential for skater happiness, but they are a way to make some easy money.",
    "Exhibition mode allows you to earn money by doing tricks in first-person mode. To enter exhibition mode, select a skater, and click the Exhibition button.",
    "If your ratings increase enough, companies may offer to sponsor your skatepark. These sponsorships generate money for you, as well as unlock new skate obstacles.",
    "You can get a first-person perspective view from any skate obstacle by selecting the obstacle and clicking the Skate Cam button. Move the mouse to freely rotate the camera, and press ESC to cancel.",
    "A thought bubble containing a toilet means that skater needs a bathroom.",
    "Games are saved to the \"saved_games\" folder under your user profile name in the \"profiles\" folder, and can be freely copied and traded with friends.",
    "Use the numpad divide and multiply keys to rotate the camera.",
    "A thought bubble containing a gold dollar sign means that skater has money burning a hole in his pocket.",
    "Skaters will often fall and injure themselves. Don't forget to build plenty of first aid, because a badly injured skater won't stick around for long.",
    "When placing an object, hold the CTRL key to automatically clone the object. This is handy for building long rows of objects.",
    "To make sure an object is usable by your skaters, click Show Links from its popup window. Each piece should have entering and exiting connections.",
    "If skaters seem to be not using a building, trying rotating it or leaving more space around around its perimeter.",
    "A thought bubble containing a red dollar sign means that skater thinks your skatepark is too expensive.",
    "Any skater or ramp can be re-named simply by typing a different name in the attributes window.",
};

// Null without a world, so callers test the result before using it.
CGenericCam* ActiveCamera() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->GetActiveCamera() : nullptr;
}

// The configured resolution as the level is drawn at it, 640 x 480 without settings.
void ConfiguredSize(int& width, int& height) {
    const CSkateSettings* s = GetSkateSettings();
    // Each side falls back by itself: a width of 0 in the settings gives 640 even when the height
    // is set.
    width = s && s->width ? int(s->DrawnSize().width) : 640;
    height = s && s->height ? int(s->DrawnSize().height) : 480;
}

}  // namespace

// An index outside the table gives an empty string rather than null, so the result can go straight
// to AppendText.
const char* GetHintText(int32_t index) { return index >= 0 && index < kHintCount ? kHints[index] : ""; }

void CHelpfulTidbits::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::HelpfulTidbits);
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    CSprite* back = AddPicture(*this, 0, "Background")->m_sprite;
    int width = 0, height = 0;
    ConfiguredSize(width, height);
    // Centres the panel: a 400 wide picture on a 640 wide screen starts at x 120, and the text box
    // then runs from 162 to 467. The text box and the three buttons take the same offset, so they
    // move with the picture.
    const int x = back ? (width - back->GetWidth()) / 2 : 0;
    const int y = back ? (height - back->GetHeight()) / 2 : 0;
    if (back) back->SetPosition(float(x), float(y));
    CSkatePark* park = GetSkatePark();
    hintField = new CUITextField(0, park ? park->GetFont(kHintFont) : nullptr, nullptr, x + 42, y + 58, x + 347,
                                 y + 207, false);
    hintField->ResetLines(kHintLines);
    uiManager->AddElement(hintField);
    ShowHint(platform::rand() % kHintCount);
    AddButton(*this, HintsId::Prev, "prev", sounds, x, y);
    AddButton(*this, HintsId::Next, "next", sounds, x, y);
    AddButton(*this, HintsId::Close, "close", sounds, x, y);
}

void CHelpfulTidbits::ShowHint(int32_t index) {
    // The index is kept even without a field, so that Prev and Next step from the hint last asked
    // for.
    hintIndex = index;
    if (!hintField) return;
    hintField->ResetLines(kHintLines);
    hintField->AppendText(GetHintText(index));
}

void CHelpfulTidbits::Update(float dt) {
    CUIActionLayer::Update(dt);
    switch (const int32_t clicked = uiManager->GetClickedId()) {
        case HintsId::Close:
            // Without this the button would still count as clicked on the next tick.
            uiManager->SetStateIfId(clicked, kUINormal);
            // The opener may hold its own pointer to the panel and a pressed tool button, so it is
            // asked to close the panel when it gave a callback.
            if (closeHints)
                closeHints();
            else
                MarkForDestroy();
            break;
        case HintsId::Prev:
            uiManager->SetStateIfId(clicked, kUINormal);
            // Wraps at the ends: Prev on hint 0 shows 27, and Next on 27 shows 0.
            ShowHint(hintIndex == 0 ? kHintCount - 1 : hintIndex - 1);
            break;
        case HintsId::Next:
            uiManager->SetStateIfId(clicked, kUINormal);
            ShowHint(hintIndex == kHintCount - 1 ? 0 : hintIndex + 1);
            break;
        default:
            break;
    }
    // Claimed on every tick wherever the pointer is, not just over the panel, so the view behind
    // does not react while the hints are open.
    if (CGameWorld* world = GetCurrentWorld()) world->mouseClaimed = true;
}

void CLetterBox::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::LetterBox);
    picture = AddPicture(*this, 0, "Background")->m_sprite;
    if (!picture) return;
    // The frames are variants for different screen widths, not an animation, so the picture must
    // stand still on the one chosen below.
    picture->SetSpeed(0.0f);
    // By the frame drawn, which a software surface in a window exceeds by one column.
    CGameWorld* world = GetCurrentWorld();
    const int width = world ? world->GetWindowWidth() : 640;
    // Frame 1 is for a width of 800, frame 2 for 1024, and frame 0 serves every other width.
    picture->SetFrame(width == 800 ? 1 : width == 1024 ? 2 : 0);
}

void CLetterBox::Update(float) {
    if (!picture) return;
    CGenericCam* camera = ActiveCamera();
    // With no active camera the frame is hidden, as it is for a camera of another type. The layer
    // stays alive meanwhile, so the frame returns if a path camera becomes active again.
    const uint32_t shown = camera && camera->GetCameraType() == kLetterBoxCameraType ? 1 : 0;
    picture->m_loop = picture->m_visible = picture->m_animate = shown;
}

void CExitPerspective::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::Hud);
    CSprite* hint = AddPicture(*this, 0, "Background")->m_sprite;
    if (!hint) return;
    // The hint shares the Background picture of the Hud bank with CHeadsUpDisplay; variant 0 takes
    // frame 1 and any other value frame 2.
    hint->SetFrame(variant == 0 ? 1 : 2);
    hint->m_loop = 0;
    hint->m_visible = 1;
    hint->m_animate = 0;
    int width = 0, height = 0;
    ConfiguredSize(width, height);
    // Centred on the bottom edge: a 200 x 30 picture on 640 x 480 goes to (220, 450).
    hint->SetPosition(float(width / 2 - hint->GetWidth() / 2), float(height - hint->GetHeight()));
}

void CExitPerspective::Update(float) {
    CGenericCam* camera = ActiveCamera();
    // The flag on the active camera is the sign that the followed or perspective view is over.
    // Without an active camera the hint stays.
    if (camera && camera->excludeFromCycling) MarkForDestroy();
}

void CTutorial::Init(bool) {
    FrontEndPreamble();
    // Starting from the present time keeps the key press that opened the tutorial from also
    // turning its first slide.
    nextKeyTime = platform::GetTimeMs();
    LoadScreenBank(*this, ScreenBanks::Tutorial);
    picture = AddPicture(*this, kPictureId, "Tutorial");
    if (picture->m_sprite) picture->m_sprite->SetSpeed(0.0f);
    AddButton(*this, kClickAreaId, "NillButton", InterfaceSounds{});
}

void CTutorial::Update(float dt) {
    CUIActionLayer::Update(dt);
    // A layer already marked may still be ticked; stopping here keeps it from pushing a second
    // main screen.
    if (IsDestroyPending()) return;
    CSprite* slides = picture ? picture->m_sprite : nullptr;
    // Either a click on the click area or a key newer than nextKeyTime turns one slide. The time
    // limit holds for keys alone.
    if (uiManager->GetClickedId() == kClickAreaId || Shell().LastKeyTime > nextKeyTime) {
        uiManager->SetStateIfId(kClickAreaId, kUINormal);
        if (slides) slides->SetFrame(slides->GetFrameIndex() + 1);
        // Keys stamped within the next 30 ms do not count, so one press does not run through
        // several slides.
        nextKeyTime = platform::GetTimeMs() + kKeyRepeatMs;
    }
    // Without slides there is nothing to show.
    if (slides && slides->GetFrameIndex() != slides->GetFrameCount() - 1) return;
    // Reached in the same tick that steps onto the last frame, so that frame is not shown as a
    // slide: with 5 frames the player sees 0 to 3, and the step to 4 opens the main screen.
    MarkForDestroy();
    if (CGameWorld* world = GetCurrentWorld()) world->PushLayer(new CMainScreen);
}
