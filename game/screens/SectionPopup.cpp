/*
 * Runs the corner panel for one placed piece, in a plain and a facility form that share one Init.
 * Init lays out the fields and buttons and fills in the figures that stay fixed. On each tick
 * BeginTick looks the piece up again by id, then the form's own Update refreshes the changing
 * figures, passes the clicked button to HandleSharedClick and claims the pointer. Most buttons
 * close the menu through the game logic before acting. InstallSectionPopups hands the park the
 * callbacks that create these popups and answer its sections' questions about the world.
 */
#include "game/screens/SectionPopup.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/InGamePanels.h"

namespace {

constexpr int kPanelMargin = 10;
constexpr int kButtonRowAbove = 68;
constexpr int kPreviewX = 116, kPreviewY = 55;
// One over 3600, so 4500 seconds become 1.25 hours.
constexpr float kSecondsToHours = 0.00027777778f;

struct Suffix {
    float height;
    const char* text;
};
// Heights are compared exactly. Each one is a multiple of a quarter, which a float holds without
// rounding, so a new entry should keep to such values.
constexpr Suffix kSuffixes[] = {{0.25f, " (1ft)"}, {0.5f, " (2ft)"},  {1.0f, " (3ft)"},  {1.25f, " (4ft)"},
                                {2.0f, " (6ft)"},  {2.25f, " (7ft)"}, {3.0f, " (9ft)"},  {3.25f, " (10ft)"},
                                {4.25f, " (13ft)"}};

// Indexed by id minus PopupId::SkateCam, so the order has to follow the ids from SkateCam to
// Clone.
constexpr const char* kButtonSprites[] = {"Button_SkateCam", "Button_ShowLinks", "Button_Move", "Button_Sell",
                                          "Button_Clone"};
constexpr HoverHelpText kHelp[] = {{PopupId::SkateCam, "Skate Cam"}, {PopupId::ShowLinks, "Show Path Links"},
                          {PopupId::Move, "Move"},          {PopupId::Sell, "Sell"},
                          {PopupId::Clone, "Clone"},        {PopupId::RaiseFee, "Raise Fee"},
                          {PopupId::LowerFee, "Lower Fee"}};

CFont* ParkFont(int32_t index) {
    CSkatePark* park = GetSkatePark();
    return park ? park->GetFont(index) : nullptr;
}

// The manager finds elements by id, while the returned pointer is what the popup keeps for writing
// text. Fields that are never looked up pass 0; the name field needs its own id because
// UpdateTextEntry searches for it.
CUITextField* Field(CUIManager* manager, int32_t id, int32_t font, int left, int top, int right, int bottom,
                    int32_t alignment = 0) {
    auto* field = new CUITextField(id, ParkFont(font), nullptr, left, top, right, bottom, false);
    field->m_alignment = alignment;
    manager->AddElement(field);
    return field;
}

void Show(CUITextField* field, const char* text) {
    if (!field) return;
    // The lines are reset before the append so that the new text takes the place of the old.
    // Update comes through here on every tick, and without the reset the figures would pile up.
    field->ResetLines(field->m_maxLines);
    field->AppendText(text);
}

CInputMan* Input() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->input : nullptr;
}

}  // namespace

// Fills view with three orientation rows in 0 to 8 and the position in 9 to 11. The caller must
// supply all twelve floats.
void SkateCamView(CSkatableSection& section, float view[12]) {
    CXForm at;
    if (ShadedMesh* mesh = section.GetSourceMesh()) {
        const uint32_t point = mesh->FindNamedAttachPointOrNone("string,cameraorientation");
        // A mesh without the point gives kNotFound; the range test also keeps a bad index from
        // reading past the attach points. In both cases the default transform stays.
        if (point != ShadedMesh::kNotFound && point < mesh->attachPoints.size()) at = mesh->attachPoints[point].xform;
    }
    for (int r = 0; r < 3; ++r) {
        view[r * 3] = at.row[r].x;
        view[r * 3 + 1] = at.row[r].y;
        view[r * 3 + 2] = at.row[r].z;
    }
    const CBoundingBox& box = section.CCollisionObject::box;
    // The position is the middle of the box in x and y. A box from 2 to 6 in x gives 4, and a top
    // at 3 puts the camera at 5.
    view[9] = (box.minimum.x + box.maximum.x) * 0.5f;
    view[10] = (box.minimum.y + box.maximum.y) * 0.5f;
    view[11] = box.maximum.z + 2.0f;
}

const char* HeightSuffix(float height) {
    for (const Suffix& s : kSuffixes)
        if (s.height == height) return s.text;
    return "";
}

CSectionPopup::CSectionPopup(uint32_t id, bool facility) : objectId(id), m_facility(facility) {}

// Clears the typing flag only if this popup was the one holding it, so closing a popup that never
// took it leaves the input's state alone.
CSectionPopup::~CSectionPopup() {
    if (!m_setTyping) return;
    if (CInputMan* input = Input()) input->typing = 0;
}

// Looked up by id on each call instead of kept as a pointer, so a piece that has left the world
// gives null. The cast also gives null when the object is of another kind; for a facility popup, a
// non-null result is therefore a CSkatableFacility.
CSkatableSection* CSectionPopup::Object() const {
    CGameWorld* world = GetCurrentWorld();
    CGameObject* object = world ? world->GetObjectById(objectId) : nullptr;
    return m_facility ? dynamic_cast<CSkatableFacility*>(object) : dynamic_cast<CSkatableSection*>(object);
}

// Writes into the member buffer and returns it, so the next call overwrites the previous result;
// use or copy the text before calling again.
const char* CSectionPopup::FormatAmount(float value, int32_t decimals, bool currency) {
    const int whole = int(value);
    int n = std::snprintf(text, sizeof text, "%s%d", currency ? "$" : "", whole);
    if (decimals > 0 && n > 0 && size_t(n) + 1 < sizeof text) {
        text[n++] = '.';
        float rest = value - float(whole);
        // Each pass moves one digit ahead of the point and takes it off. For 2.75 with two
        // decimals, rest goes 0.75, 7.5, then 0.5, 5.0, giving "$2.75" with currency set. The size
        // test keeps one byte for the terminator.
        for (int i = 0; i < std::min(decimals, 8) && size_t(n) + 1 < sizeof text; ++i) {
            rest *= 10.0f;
            // A negative value leaves a negative remainder, so the digit's sign is dropped here;
            // the whole part has already written the minus, as in -1.5.
            const int digit = int(rest);
            rest -= float(digit);
            text[n++] = char('0' + std::clamp(digit < 0 ? -digit : digit, 0, 9));
        }
        text[n] = 0;
    }
    return text;
}

void CSectionPopup::Init(bool) {
    spriteBank->Load(kSectionPopupBank);
    preview.angle = 0.0f;
    ShowMouseCursorSprite();
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    clearScreen = false;
    panelPicture = spriteBank->CreateSprite(m_facility ? "structure" : "Background");
    const int w = panelPicture ? panelPicture->GetWidth() : 0, h = panelPicture ? panelPicture->GetHeight() : 0;
    // The panel sits ten pixels in from the right and bottom edges: a picture 250 wide on a screen
    // 1024 wide starts at 764. With no picture the size counts as zero and the layout still goes
    // through.
    const int x0 = int(ConfiguredScreenWidth()) - w - kPanelMargin;
    const int y0 = int(ConfiguredScreenHeight()) - h - kPanelMargin;
    uiManager->AddElement(new CUISprite(0, panelPicture));
    if (panelPicture) panelPicture->SetPosition(float(x0), float(y0));
    panel = {x0, y0, x0 + w - 1, y0 + h - 1};
    CSkatableSection* object = Object();
    // Every button gets the same x0; callers choose only the id, the sprite and the row.
    auto button = [&](int32_t id, const char* sprite, int y) {
        uiManager->AddElement(
            new CUIButton(id, spriteBank->CreateSprite(sprite), x0, y, -1, sounds.click, sounds.hover));
    };
    const int right = x0 + 226;
    // The two forms put different figures on the same rows: the first row holds the use time for a
    // section but the cost for a facility. Fields that a form doesn't create stay null, so
    // useField must not be touched for a facility.
    if (!m_facility) {
        nameField = Field(uiManager, PopupId::Name, 9, x0 + 42, y0 + 106, x0 + 199, y0 + 126, 1);
        useField = Field(uiManager, 0, 8, x0 + 130, y0 + 133, right, y0 + 146);
        costField = Field(uiManager, 0, 8, x0 + 130, y0 + 163, right, y0 + 176);
        resaleField = Field(uiManager, 0, 8, x0 + 130, y0 + 193, right, y0 + 206);
        runningCostField = Field(uiManager, 0, 8, x0 + 130, y0 + 223, right, y0 + 236);
        dayField = Field(uiManager, 0, 8, x0 + 130, y0 + 253, right, y0 + 266);
        for (int32_t id = PopupId::SkateCam; id <= PopupId::Clone; ++id)
            button(id, kButtonSprites[id - PopupId::SkateCam], y0 - kButtonRowAbove);
        button(PopupId::Close, "Close", y0);
    } else {
        // The cast holds because InstallSectionPopups builds a CFacilityPopup whenever the
        // facility flag is set. Constructing a plain CSectionPopup with that flag would break it.
        auto* self = static_cast<CFacilityPopup*>(this);
        for (int32_t id = PopupId::SkateCam; id <= PopupId::Clone; ++id) button(id, kButtonSprites[id - PopupId::SkateCam], y0);
        button(PopupId::Close, "Close", y0);
        button(PopupId::RaiseFee, "RaisePrice", y0);
        button(PopupId::LowerFee, "LowerPrice", y0);
        nameField = Field(uiManager, PopupId::Name, 9, x0 + 42, y0 + 106, x0 + 199, y0 + 126, 1);
        costField = Field(uiManager, 0, 8, x0 + 130, y0 + 133, right, y0 + 146);
        dayField = Field(uiManager, 0, 8, x0 + 130, y0 + 163, right, y0 + 176);
        resaleField = Field(uiManager, 0, 8, x0 + 130, y0 + 193, right, y0 + 206);
        runningCostField = Field(uiManager, 0, 8, x0 + 130, y0 + 223, right, y0 + 236);
        self->useCountField = Field(uiManager, 0, 8, x0 + 130, y0 + 253, right, y0 + 266);
        self->revenueField = Field(uiManager, 0, 8, x0 + 130, y0 + 283, right, y0 + 296);
        self->feeField = Field(uiManager, 0, 8, x0 + 88, y0 + 317, x0 + 156, y0 + 330, 1);
    }
    // The name shows but is never typed into.
    nameField->m_finishOnReturn = 1;
    nameField->m_caseFromShift = 1;
    nameField->SetEnabled(false);
    nameField->m_keysEnabled = 0;
    // With the piece already gone the fields stay blank, and the first BeginTick closes the popup.
    if (!object) return;
    const CObjectDefinition* d = object->definition;
    std::string name = object->name;
    // Only sections carry a height in their name; a facility shows its name alone.
    if (!m_facility && d) name += HeightSuffix(d->height);
    Show(nameField, name.c_str());
    char line[48];
    if (d) {
        std::snprintf(line, sizeof line, "$%d", int(d->cost));
        Show(costField, line);
        Show(runningCostField, FormatAmount(d->operatingCost, 2, true));
    }
    // The week counts from one, so seven days come off again: week 1 day 3 shows "Day 3" and week
    // 2 day 1 shows "Day 8".
    std::snprintf(line, sizeof line, "Day %d", int(object->placementWeek * 7 + object->placementDay) - 7);
    Show(dayField, line);
    preview.SetModel(GetDefinitionModel(d));
}

void CSectionPopup::ShowHoverHelp(float dt) {
    UpdateHoverHelp(uiManager->GetHoverId(), dt, hoverTime, lastHovered, kHelp, std::size(kHelp));
}

// Writes the flag on every tick, 0 as well as 1, so it follows the name field's state in both
// directions. m_setTyping remembers the last value for the destructor and BeginTick.
void CSectionPopup::UpdateTextEntry() {
    CInputMan* input = Input();
    if (!input) return;
    CUIElement* name = uiManager->FindElement(PopupId::Name);
    const bool typing = name && name->m_state == kUIClicked;
    input->typing = typing ? 1 : 0;
    m_setTyping = typing;
}

bool CSectionPopup::HandleSharedClick(int32_t clicked) {
    CGameLogic* logic = GetGameLogic();
    CSkatableSection* object = Object();
    // Relies on the shared ids being contiguous from SkateCam to Close. No click (-1) and the fee
    // buttons fall outside, and false lets CFacilityPopup look at the fee buttons itself.
    if (clicked < PopupId::SkateCam || clicked > PopupId::Close) return false;
    // Back to normal at once, so that the same press is not reported as a click again on the next
    // tick.
    uiManager->SetStateIfId(clicked, kUINormal);
    if (clicked == PopupId::ShowLinks) {
        // Showing links leaves the popup open and the piece selected, unlike the buttons below.
        if (object) object->StartBlink();
        return true;
    }
    // The click still counts as handled when there is no game logic to carry it out.
    if (!logic) return true;
    if (clicked == PopupId::SkateCam) {
        if (!object) return true;
        float view[12];
        // The view is worked out from the piece before the menu is closed and the selection
        // dropped.
        SkateCamView(*object, view);
        logic->CloseObjectMenu();
        logic->selectedObjectId = -1;
        logic->SetPerspectiveMode(true, view);
        return true;
    }
    // Every other button is done with the popup.
    logic->CloseObjectMenu();
    logic->selectedObjectId = -1;
    switch (clicked) {
    case PopupId::Move: logic->PickUpSection(int32_t(objectId)); break;
    case PopupId::Sell:
        logic->PickUpSection(int32_t(objectId));
        logic->SellObject(int32_t(objectId));
        break;
    case PopupId::Clone: logic->CloneObject(int32_t(objectId)); break;
    // Close ends up here: shutting the menu above was all it had to do.
    default: break;
    }
    return true;
}

// Only ever sets the claim. A pointer outside the panel leaves the flag as it was, so a claim made
// elsewhere survives.
void CSectionPopup::ClaimPointer() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    const int x = world->cursorX, y = world->cursorY;
    if (panel.left <= x && x < panel.right && panel.top <= y && y < panel.bottom) world->mouseClaimed = true;
}

// Must come first in both Updates, and a null result means the tick is over: the popup is already
// marked, typing is released and the pointer has been claimed for this last tick.
CSkatableSection* CSectionPopup::BeginTick(float dt) {
    CUIActionLayer::Update(dt);
    ShowHoverHelp(dt);
    preview.Turn();
    CSkatableSection* object = Object();
    if (object) return object;
    MarkForDestroy();
    if (m_setTyping)
        if (CInputMan* input = Input()) input->typing = 0;
    // Cleared here so that the destructor does not release the typing flag a second time, when
    // something else may have taken it.
    m_setTyping = false;
    ClaimPointer();
    return nullptr;
}

// The figures are read before the click is handled, since a click may sell or pick up the piece;
// object is not used after that.
void CSectionPopup::Update(float dt) {
    CSkatableSection* object = BeginTick(dt);
    if (!object) return;
    char line[48];
    std::snprintf(line, sizeof line, "$%d", int(object->GetSaleValue()));
    Show(resaleField, line);
    const float hours = float(GetSkatePark() ? GetSkatePark()->clock.ToSimSeconds(object->useTime) : 0.0) *
                        kSecondsToHours;
    // Both decimals are cut, not rounded. 4500 seconds are 1.25 hours: whole 1, tenths 2, then 25
    // less 20 leaves 5, shown as "1.25 hr".
    const int whole = int(hours);
    const float f = hours - float(whole);
    const int tenths = int(f * 10.0f);
    const int hundredths = int(f * 100.0f - float(tenths * 10));
    std::snprintf(line, sizeof line, "%d.%d%d hr", whole, tenths, hundredths);
    Show(useField, line);
    UpdateTextEntry();
    HandleSharedClick(uiManager->GetClickedId());
    ClaimPointer();
}

void CFacilityPopup::Update(float dt) {
    // The downcast is sound because Object() has already checked the type for a facility popup;
    // null passes through unchanged.
    auto* facility = static_cast<CSkatableFacility*>(BeginTick(dt));
    if (!facility) return;
    // Written before the clicks are handled, so a changed fee appears on the next tick.
    if (feeField) feeField->SetLineNumber(int(facility->fee), 0, true);
    if (resaleField) resaleField->SetLineNumber(int(facility->GetSaleValue()), 0, true);
    if (revenueField) revenueField->SetLineNumber(int(facility->revenue), 0, true);
    if (useCountField) useCountField->SetLineNumber(int(facility->useCount), 0, false);
    UpdateTextEntry();
    const int32_t clicked = uiManager->GetClickedId();
    if (!HandleSharedClick(clicked)) {
        if (clicked == PopupId::RaiseFee) {
            uiManager->SetStateIfId(clicked, kUINormal);
            facility->fee += 1.0f;
        } else if (clicked == PopupId::LowerFee) {
            uiManager->SetStateIfId(clicked, kUINormal);
            // The test keeps the fee from going below zero: 1 drops to 0, and 0 stays where it is.
            if (facility->fee >= 1.0f) facility->fee -= 1.0f;
        }
    }
    ClaimPointer();
}

void CSectionPopup::Render(CRenderer* renderer, CSurfaceDesc*& lock) {
    // The base layer draws first so that the model lands on top of the panel picture. The piece is
    // looked up again because it may have gone since the last tick.
    CUIActionLayer::Render(renderer, lock);
    CSkatableSection* object = Object();
    if (disabled || !object || !GetDefinitionModel(object->definition)) return;
    preview.Draw(renderer, lock, panel.left + kPreviewX, panel.top + kPreviewY, 0.0f);
}

namespace {

// Null when there is no world or resource manager yet; the draw callback then skips the sign.
CTexture* StopTexture(bool bright) {
    CGameWorld* world = GetGameWorld();
    if (!world || !world->resources) return nullptr;
    std::string path = bright ? "data/textures/stop.tga" : "data/textures/stop_dim.tga";
    return static_cast<CTexture*>(world->resources->GetByName(path));
}

}  // namespace

void InstallSectionPopups(CSkatePark& park) {
    SectionServices& services = park.sectionServices;
    // The callbacks capture nothing and fetch the world or logic when called, so they hold no
    // pointer that could go stale when either is replaced.
    services.createPopup = [](uint32_t id, bool facility) -> CGameActionLayer* {
        if (facility) return new CFacilityPopup(id);
        return new CSectionPopup(id);
    };
    services.drawStopSign = [](CRenderer* renderer, const CVector3& at, float size, bool bright) {
        CTexture* texture = StopTexture(bright);
        if (renderer && texture && texture->HasPixels())
            renderer->DrawRotatedSprite(at, 0.0f, 1.0f, size, texture, 0xFFFFFFFFu);
    };
    services.runningChallengeKind = []() -> int32_t {
        const CGameLogic* logic = GetGameLogic();
        // -1 stands for no running challenge, and also for no game logic.
        return logic && logic->currentChallenge ? logic->currentChallenge->kind : -1;
    };
    services.cameraIsOrthographic = []() {
        CGameWorld* world = GetGameWorld();
        const CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
        // Without a world, camera or view the answer is false.
        return camera && camera->view && camera->view->orthographic;
    };
}
