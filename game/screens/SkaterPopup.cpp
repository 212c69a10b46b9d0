/*
 * Builds and runs a docked panel showing one skater's live data on one of three pages. Init puts
 * the tabs on the popup's own layer and each page's contents on a separate layer pushed to the
 * world, and ShowPage enables one page at a time. Each Update looks the skater up by id, refills
 * the shown page, then acts on clicks, so a newly chosen page gets its contents on the following
 * update. The destructor writes the typed name back to the skater, releases the keyboard flag and
 * marks the surviving pages for destruction.
 */
#include "game/screens/SkaterPopup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/ExhibitionDialog.h"
#include "game/screens/InGamePanels.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/ThoughtQueue.h"
#include "game/skaters/TrickHistory.h"
#include "platform/Random.h"

namespace {

constexpr int kPanelRight = 10, kPanelBottom = 40;
constexpr int32_t kFont = 10;

// Ids without the offset belong to the popup's own tabs. Those with it are buttons on the
// statistics page, as ShowHoverHelp reports them: Ride is 3 there, so its entry is 1003.
constexpr HoverHelpText kHelp[] = {{SkaterPopupId::Stats, "Skater Stats"},
                          {SkaterPopupId::Tricks, "Recent Tricks"},
                          {SkaterPopupId::Thoughts, "Recent Thoughts"},
                          {SkaterPopupId::Close, "Close"},
                          {SkaterPopupId::PageHoverOffset + SkaterPopupId::Ride, "Exhibition"},
                          {SkaterPopupId::PageHoverOffset + SkaterPopupId::Follow, "Follow Skater"},
                          {SkaterPopupId::PageHoverOffset + SkaterPopupId::Evict, "Evict Skater"},
                          {SkaterPopupId::PageHoverOffset + SkaterPopupId::Crash, "Crash Skater"}};

// Without a park there is no font to hand over, so the field is made with a null one. Of the
// popup's fields, the name is the one added enabled; the others only display.
CUITextField* AddField(CUIActionLayer* layer, int32_t id, CSprite* cursor, int left, int top, int right, int bottom,
                       bool enabled) {
    CSkatePark* park = GetSkatePark();
    auto* field = new CUITextField(id, park ? park->GetFont(kFont) : nullptr, cursor, left, top, right, bottom, false);
    field->SetEnabled(enabled);
    layer->GetUIManager()->AddElement(field);
    return field;
}

CInputMan* Input() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->input : nullptr;
}

// The factor is about 1/32767, so a draw of 16384 gives roughly 0.5 and a draw of 32767 roughly 1.
float Uniform() { return float(platform::rand()) * 0.0000305185f; }

}  // namespace

CSkaterPopup::CSkaterPopup(int32_t id) : skaterId(id) {}

CSkaterPopup::~CSkaterPopup() {
    // A page the world has already let go (all layers closed at once) is not touched again, nor
    // are the fields it held.
    CGameWorld* world = GetCurrentWorld();
    bool alive[3] = {};
    // The pointers are only compared with the world's layer list, not followed, so a page that has
    // already been deleted does no harm here. A null page or a missing world counts as not alive.
    for (int i = 0; i < 3; ++i)
        alive[i] = pages[i] && world && std::find(world->layers.begin(), world->layers.end(), pages[i]) != world->layers.end();
    if (alive[0] && nameField) {
        if (CSkater* skater = Skater()) {
            const char* typed = nameField->GetLineText(0);
            // The size passed includes the terminator, so at most 29 characters are stored, or
            // fewer if the skater's own buffer is smaller. A null line from the field becomes an
            // empty name.
            std::snprintf(skater->name, std::min(sizeof skater->name, kNameLength + 1), "%s", typed ? typed : "");
        }
        // The cursor belongs to the font bank, which goes with the popup.
        nameField->m_cursorSprite = nullptr;
    }
    // FillPage records in m_setTyping whether this popup turned typing on, so a flag it did not
    // set is left alone.
    if (m_setTyping)
        if (CInputMan* input = Input()) input->typing = 0;
    for (int i = 0; i < 3; ++i)
        if (alive[i]) pages[i]->MarkForDestroy();
}

// The popup keeps an id rather than a pointer, so a skater that has left the world comes back as
// null. A negative id is turned away before the unsigned cast would make it a huge one, and the
// cast to CSkater also gives null for an object of another type.
CSkater* CSkaterPopup::Skater() const {
    CGameWorld* world = GetCurrentWorld();
    return world && skaterId >= 0 ? dynamic_cast<CSkater*>(world->GetObjectById(uint32_t(skaterId))) : nullptr;
}

// A meter at x 100 that is 80 wide, with a fraction of 0.25, gives a rectangle from 100 to 120
// over the full height. The sprite stays in place and FillPage applies the result as its clip
// rectangle.
DibRect CSkaterPopup::GetMeterRect(const CSprite* meter, float fraction) {
    if (!meter) return {};
    const float x = meter->GetX(), y = meter->GetY();
    return {int32_t(x), int32_t(y), int32_t(x + float(meter->GetWidth()) * fraction),
            int32_t(y + float(meter->GetHeight()))};
}

// The order is the on-screen row order: entry k drives meters[k], which Init places 24 pixels
// below the one before. Moving an entry would show its value on another row's meter.
void CSkaterPopup::GetMeterValues(const CSkater& s, float out[kMeters]) {
    const float values[kMeters] = {s.hunger,         s.thirst,         s.bladder,        s.injury,
                                   s.boredom,        s.stats.skill[3], s.stats.skill[2], s.stats.skill[4],
                                   s.daring,         s.stinginess,     s.GetHappiness(), s.tiredness};
    std::copy(values, values + kMeters, out);
}

// The page number is also the background's frame number and the index into pages. Every page is
// disabled before one is enabled, so two are never left on together; a number outside 0 to 2
// leaves them all disabled.
void CSkaterPopup::ShowPage(int32_t shown) {
    page = shown;
    if (background) background->SetFrame(shown);
    for (CUIActionLayer* p : pages)
        if (p) p->Disable();
    if (shown >= 0 && shown < 3 && pages[shown]) pages[shown]->Enable();
}

void CSkaterPopup::Init(bool) {
    LoadScreenBank(*this, kSkaterPopupBank);
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    ShowMouseCursorSprite();
    clearScreen = false;
    fontBank = std::make_unique<CSpriteBank>();
    fontBank->Load(kSkaterPopupFontBank);

    for (CUIActionLayer*& p : pages) {
        p = new CUIActionLayer(kSkaterPopupBank);
        p->clearScreen = false;
    }
    page = 0;
    background = AddPicture(*this, SkaterPopupId::Background, "Background")->m_sprite;
    const int w = background ? background->GetWidth() : 0, h = background ? background->GetHeight() : 0;
    // The panel is placed back from the screen's far corner: on an 800 wide screen a 270 wide
    // background starts at 800 - 270 - 10 = 520. Every button, field and meter below takes its
    // position from x0 and y0.
    const int x0 = int(ConfiguredScreenWidth()) - w - kPanelRight;
    const int y0 = int(ConfiguredScreenHeight()) - h - kPanelBottom;
    if (background) {
        background->SetPosition(float(x0), float(y0));
        // The frames are one picture per page, not an animation, so the speed is zero and the
        // frame changes only when ShowPage sets it.
        background->SetSpeed(0.0f);
        background->SetFrame(page);
    }
    // The right and bottom edges are inclusive, as the test in Update expects. Without a
    // background the width is zero, right falls below left and no cursor position matches.
    panel = {x0, y0, x0 + w - 1, y0 + h - 1};
    AddButton(*this, SkaterPopupId::Stats, "Stats", sounds, x0, y0);
    AddButton(*this, SkaterPopupId::Tricks, "Tricks", sounds, x0, y0);
    AddButton(*this, SkaterPopupId::Thoughts, "Thoughts", sounds, x0, y0);
    AddButton(*this, SkaterPopupId::Close, "Close", sounds, x0, y0);

    CUIActionLayer& stats = *pages[0];
    CSkater* skater = Skater();
    // The cursor sprite comes from fontBank, a member of the popup, which is why the destructor
    // takes it off the field before the bank is freed.
    CSprite* cursor = fontBank->CreateSprite("Cursor");
    nameField = AddField(&stats, SkaterPopupId::Name, cursor, x0 + 18, y0 + 54, x0 + 220, y0 + 71, true);
    nameField->m_finishOnReturn = 1;
    nameField->m_caseFromShift = 1;
    nameField->m_maxLength = int32_t(kNameLength);
    if (skater) nameField->AppendText(skater->name);
    activityField = AddField(&stats, 0, nullptr, x0 + 18, y0 + 82, x0 + 251, y0 + 99, false);
    for (int k = 0; k < kMeters; ++k) meters[k] = AddPicture(stats, 0, "meter", x0 + 122, y0 + 107 + 24 * k)->m_sprite;
    AddButton(stats, SkaterPopupId::Follow, "CameraFollow", sounds, x0, y0);
    AddButton(stats, SkaterPopupId::Crash, "Crash", sounds, x0, y0);
    AddButton(stats, SkaterPopupId::Evict, "Evict", sounds, x0, y0);
    AddButton(stats, SkaterPopupId::Ride, "FirstPerson", sounds, x0, y0);

    trickList = AddField(pages[1], 0, nullptr, x0 + 26, y0 + 91, x0 + 240, y0 + 343, false);
    trickList->ResetLines(kListLines);
    landedField = AddField(pages[1], 0, nullptr, x0 + 192, y0 + 371, x0 + 246, y0 + 388, false);
    crashedField = AddField(pages[1], 0, nullptr, x0 + 192, y0 + 401, x0 + 246, y0 + 418, false);
    landedField->m_alignment = crashedField->m_alignment = 1;
    thoughtList = AddField(pages[2], 0, nullptr, x0 + 27, y0 + 91, x0 + 240, y0 + 411, false);
    thoughtList->ResetLines(kListLines);

    if (CGameWorld* world = GetCurrentWorld())
        for (CUIActionLayer* p : pages) world->PushLayer(p);
    // Three pages now stand in the world, and this leaves just the first one enabled.
    ShowPage(0);
}

// The popup's own tabs come first; the statistics page is asked only when none of them is hovered.
// The two layers have separate UI managers, and the offset lets both share one help table.
void CSkaterPopup::ShowHoverHelp(float dt) {
    int32_t hovered = uiManager->GetHoverId();
    if (hovered == -1 && pages[0]) {
        const int32_t onPage = pages[0]->GetUIManager()->GetHoverId();
        if (onPage != -1) hovered = onPage + SkaterPopupId::PageHoverOffset;
    }
    UpdateHoverHelp(hovered, dt, hoverTime, lastHovered, kHelp, std::size(kHelp));
}

// Only the page being shown is refreshed, and its lists are rebuilt from the skater's records on
// every update instead of being patched.
void CSkaterPopup::FillPage(CSkater& skater) {
    CSkaterRecords& records = skater.Records();
    char line[128];
    if (page == SkaterPopupId::Thoughts && thoughtList) {
        const CThoughtQueue& thoughts = GetSkaterThoughts(records);
        thoughtList->ResetLines(kListLines + 1);
        for (size_t i = 0; i < thoughts.GetCount() && i < size_t(kListLines); ++i)
            thoughtList->AppendLine(thoughts.GetThoughtText(i));
    } else if (page == SkaterPopupId::Tricks && trickList) {
        const CTrickHistory& history = GetSkaterTrickHistory(records);
        trickList->ResetLines(kListLines + 1);
        for (size_t i = 0; i < history.GetCount() && i < size_t(kListLines); ++i) {
            char trick[100] = {};
            history.GetEntryText(i, trick, sizeof trick);
            // An entry without text adds no line but still uses up one of the fifteen the loop
            // looks at.
            if (!trick[0]) continue;
            // Whether the trick is finished is tested first, so one still going shows question
            // marks and is not called crashed.
            const char* outcome = !history.IsFinished(i) ? "???" : history.IsLanded(i) ? "Landed" : "Crashed";
            std::snprintf(line, sizeof line, "%s - %s", trick, outcome);
            trickList->AppendLine(line);
        }
        // Every trick started has landed, crashed or is still going.
        const uint32_t landed = skater.stats.totalLandings;
        const uint32_t ended = landed + CountPendingSkaterTricks(records);
        // With 20 attempts, 12 landings and 1 trick pending, 20 - 13 leaves 7 crashes. The
        // comparison gives 0 when the counts do not leave a remainder, because the unsigned
        // subtraction would otherwise wrap to a huge number.
        const uint32_t crashed = skater.stats.totalAttempts > ended ? skater.stats.totalAttempts - ended : 0;
        if (landedField) landedField->SetLineNumber(int(landed), 0, false);
        if (crashedField) crashedField->SetLineNumber(int(crashed), 0, false);
    } else if (page == SkaterPopupId::Stats) {
        if (CInputMan* input = Input()) {
            // The name field counts as being typed in for as long as it stays in its clicked
            // state, so HandleClicks must not reset that state.
            const bool typing = nameField && nameField->m_state == kUIClicked;
            input->typing = typing ? 1 : 0;
            m_setTyping = typing;
        }
        if (activityField) {
            char activity[80] = {};
            skater.GetActivityText(activity, sizeof activity);
            activityField->ResetLines(activityField->m_maxLines);
            activityField->AppendText(activity);
        }
        float values[kMeters];
        GetMeterValues(skater, values);
        for (int k = 0; k < kMeters; ++k)
            if (meters[k]) meters[k]->SetClipRect(GetMeterRect(meters[k], values[k]));
    }
}

// A dialog already marked for destruction does not block a new one, so the ride can be asked for
// again while the old dialog is waiting to go.
void CSkaterPopup::OpenExhibitionDialog() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    for (CGameActionLayer* layer : world->layers)
        if (dynamic_cast<CExhibitionDialog*>(layer) && !layer->IsDestroyPending()) return;
    world->PushLayer(new CExhibitionDialog(uint32_t(skaterId), this));
}

void CSkaterPopup::HandleClicks(CSkater& skater) {
    CGameLogic* logic = GetGameLogic();
    const int32_t tab = uiManager->GetClickedId();
    // A clicked button keeps its state until it is put back to normal, so this makes one click act
    // once.
    if (tab != -1) uiManager->SetStateIfId(tab, kUINormal);
    // The tab ids 0 to 2 double as page numbers. A click on the tab of the current page changes
    // nothing.
    if (tab >= SkaterPopupId::Stats && tab <= SkaterPopupId::Thoughts && tab != page) ShowPage(tab);
    if (tab == SkaterPopupId::Close && logic) {
        logic->CloseObjectMenu();
        // Close also drops the selected skater, while Follow below closes the menu and keeps the
        // selection.
        logic->selectedSkaterId = -1;
    }
    if (!pages[0]) return;
    CUIManager* stats = pages[0]->GetUIManager();
    const int32_t clicked = stats->GetClickedId();
    if (clicked != -1 && clicked != SkaterPopupId::Name) stats->SetStateIfId(clicked, kUINormal);
    switch (clicked) {
    case SkaterPopupId::Ride:
        OpenExhibitionDialog();
        break;
    case SkaterPopupId::Follow:
        // The in-game logic keeps following the skater.
        if (logic) logic->CloseObjectMenu();
        break;
    case SkaterPopupId::Evict: skater.Evict(); break;
    case SkaterPopupId::Crash: {
        const float u1 = Uniform(), u2 = Uniform();
        // Multiplying two draws favours small values: 0.5 and 0.5 give 0.4 * 0.25 = 0.1, and 0.4
        // needs both draws at 1.
        skater.StartCrash(0.4f * u1 * u2);
        break;
    }
    default: break;
    }
}

void CSkaterPopup::Update(float dt) {
    CUIActionLayer::Update(dt);
    ShowHoverHelp(dt);
    if (CSkater* skater = Skater()) {
        FillPage(*skater);
        HandleClicks(*skater);
    }
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    const int x = world->cursorX, y = world->cursorY;
    // Claiming the mouse marks the pointer as taken by the panel while it is over it, edges
    // included.
    if (panel.left <= x && x <= panel.right && panel.top <= y && y <= panel.bottom) world->mouseClaimed = true;
}
