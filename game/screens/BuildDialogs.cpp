/*
 * Fills the panel for a hovered item and turns a click on its build button into an object in the
 * player's hand. Setup receives the item's place in the catalogue, builds the controls and ends by
 * showing one definition. From then on Update turns the preview, lets OnTick switch to another
 * height, and passes a build click to BuyIntoHand. That function makes its checks before it takes
 * money, then HoldNewSection puts the object into the park and records it as held. PreferredHeight
 * is shared by the piece dialogs, so a height chosen in one decides which variant the next one
 * opens on.
 */
#include "game/screens/BuildDialogs.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/BuildMenus.h"
#include "game/screens/InGamePanels.h"
#include "game/screens/MainToolBar.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

// At 0 until the player picks a height, so the first piece dialogs open on the variant whose
// height is closest to 0.
float PreferredHeight = 0.0f;

namespace {

constexpr const char* kBuzzSound = "data/sounds/skating/buzz.wav";
// Has to differ from kBuildButtonId, the id Update waits for.
constexpr int32_t kPanelPictureId = 99;
// How far the texts, the build button and the preview move down in the panel with six heights; the
// panel's rectangle grows by the same amount.
constexpr int kSixVariantDrop = 14;
constexpr int kPreviewX = 153, kPreviewY = 71;
constexpr float kPlacementHintSeconds = 2.0f;
// Where a bought object first stands, from the grid's corner.
const CVector3 kBuyOffset(10.0f, 10.0f, 0.0f);

struct HeightSprite {
    float height;
    const char* sprite;
};
constexpr HeightSprite kHeightSprites[] = {
    {0.25f, "1foot"}, {0.5f, "2foot"},  {1.0f, "3foot"},  {1.25f, "4foot"},  {2.0f, "6foot"},
    {2.25f, "7foot"}, {3.0f, "9foot"},  {3.25f, "10foot"}, {4.25f, "13foot"},
};

struct Place {
    int x, y;
};
// The ring of height buttons, for 2 to 5 variants and for 6.
constexpr Place kHeightRing[5] = {{185, 6}, {202, 35}, {208, 68}, {202, 101}, {185, 130}};
// Indexed by variant number, so it needs kMaxHeightVariants entries.
constexpr Place kHeightRingOfSix[6] = {{178, 10}, {204, 32}, {219, 63}, {219, 98}, {204, 129}, {178, 151}};

CFont* ParkFont(int32_t index) {
    CSkatePark* park = GetSkatePark();
    return park ? park->GetFont(index) : nullptr;
}

// Silent when there is no world or sound manager, or when the sound cannot be registered and its
// index comes back negative.
void PlayBuzz() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->sound) return;
    const int32_t buzz = RegisterSound(kBuzzSound);
    if (buzz >= 0) world->sound->PlaySound(buzz, false, false, 0, -1);
}

}  // namespace

// Takes the digits off one at a time, without rounding: 1.375 leaves 0.375 after the whole 1, then
// 3 tenths and 7 hundredths, giving "$1.37". The sign and the digits are built for costs of zero
// or more.
std::string FormatRunningCost(float cost) {
    const int whole = int(cost);
    const float f = cost - float(whole);
    const int tenths = int(f * 10);
    const int hundredths = int((double(f) - tenths * 0.1) * 100);
    char text[48];
    std::snprintf(text, sizeof text, "$%d.%d%d", whole, tenths, hundredths);
    return text;
}

// Only a strictly smaller distance replaces the best so far, so a tie goes to the earlier row:
// 1.125 is 0.125 away from both 1.0 and 1.25 and gives "3foot".
const char* HeightSpriteName(float height) {
    const HeightSprite* best = &kHeightSprites[0];
    for (const HeightSprite& h : kHeightSprites)
        if (std::fabs(h.height - height) < std::fabs(best->height - height)) best = &h;
    return best->sprite;
}

// BuyIntoHand has already made sure of the park and the game logic; the tests here serve other
// callers. When one fails, nothing is done and the object does not enter the park.
void HoldNewSection(CSkatableSection* object, CObjectDefinition* d, int32_t sponsorSlot) {
    CSkatePark* park = GetSkatePark();
    CGameLogic* logic = GetGameLogic();
    if (!object || !d || !park || !logic) return;
    const CGrid* grid = park->grid;
    const CVector3 at = (grid ? grid->origin : CVector3()) + kBuyOffset;
    object->CreateBody(CXForm(at), d->meshResource, false);
    object->sponsorSlot = sponsorSlot;
    const uint32_t id = park->AddObject(object, kNoObjectId);
    object->SetDefinition(d, true);
    if (CMeshInstance* instance = object->GetMeshInstance()) instance->SetOpacity(0.5f, true);
    // From here until heldObjectId is -1 again BuyIntoHand answers NotNow, and the category strips
    // stop updating.
    logic->heldObjectId = int32_t(id);
    // The middle of the client area, whatever size the level is drawn at.
    platform::SetCursorPos(park->GetWindowWidth() / 2, park->GetWindowHeight() / 2);
    if (CGenericCam* camera = park->GetActiveCamera(); camera && camera->view) camera->view->TurnToward(at, true);
    ShowMouseCursorSprite();
}

// The refusals come before the first change, so a result other than Bought leaves the money, the
// statistics and the park as they were.
BuyResult BuyIntoHand(CObjectDefinition* d, bool facility) {
    CSkatePark* park = GetSkatePark();
    CGameLogic* logic = GetGameLogic();
    if (!d || !park || !logic || logic->heldObjectId != -1) return BuyResult::NotNow;
    const float cost = float(d->cost);
    // Having exactly the price is enough: with 500 in the park a piece for 500 is bought, and with
    // 499 it is refused.
    if (park->GetMoney() < cost) {
        PlayBuzz();
        return BuyResult::NotEnoughMoney;
    }
    // A piece without its model would be money spent on nothing the player can place.
    if (!GetDefinitionModel(d)) {
        DebugPrintf("CBuildPieceDialog: No model for '%s' - nothing bought!\n", d->name.c_str());
        PlayBuzz();
        // The model's file there but unreadable is a damaged file, not a missing one.
        CGameWorld* world = GetCurrentWorld();
        // Stays null when there is no resource manager or the definition names no mesh; the
        // message then speaks of a missing model.
        const char* file = world && world->resources && d->meshResource != -1
                               ? world->resources->GetFileName(d->meshResource) : nullptr;
        const bool present = file && *file && platform::FileExists(file);
        const std::string text = "\"" + d->name + "\" cannot be built: its model " +
                                 (present ? "\"" + std::string(file) + "\" is damaged." : std::string("is missing from the data folder."));
        platform::MessageBox(text, "Build", platform::MB_OK);
        return BuyResult::NoModel;
    }
    // Nothing below refuses the purchase any more, so the money is taken and booked as building
    // spend before the object is handed over.
    CSkatableSection* object = facility ? new CSkatableFacility : new CSkatableSection;
    park->AddMoney(-cost);
    park->gameState.statistics[ParkStatistic::BuildingSpend] += cost;
    DebugPrintf("Bought '%s' for $%d: $%d left.\n", d->name.c_str(), int(cost), int(park->GetMoney()));
    HoldNewSection(object, d, -1);
    // This can close the very dialog whose Update made the call. With Bought as the result,
    // Update's condition ends at once and the dialog's fields are not touched again.
    if (logic->mainToolBar) {
        logic->mainToolBar->CloseBuildMenu();
        logic->mainToolBar->ResetBuildButtons();
    }
    logic->hintClock = kPlacementHintSeconds;
    return BuyResult::Bought;
}

// --- the shared panel ---

const BuildCategory* CBuildDialog::Category() const {
    // The result points into the catalogue's own list and is null for an index outside it. It is
    // looked up at each call instead of being kept; Item and Definition rely on the null.
    const ObjectCatalogue& catalogue = GetObjectCatalogue();
    const std::vector<BuildCategory>& list = m_facility ? catalogue.facilityCategories : catalogue.buildCategories;
    return category >= 0 && size_t(category) < list.size() ? &list[size_t(category)] : nullptr;
}

const BuildMenuItem* CBuildDialog::Item() const {
    const BuildCategory* c = Category();
    return c && item >= 0 && size_t(item) < c->items.size() ? &c->items[size_t(item)] : nullptr;
}

// The stored category and item are only positions in the lists. The definition is found by the ids
// written in those entries, so reordering the catalogue does not change what an entry builds.
CObjectDefinition* CBuildDialog::Definition(int32_t v) const {
    const BuildCategory* c = Category();
    const BuildMenuItem* i = Item();
    if (!c || !i) return nullptr;
    return GetObjectDefinition(c->categoryId, i->index, v, m_facility ? CatalogueBank::Facility : CatalogueBank::Building);
}

bool CBuildDialog::ShowTexts(CObjectDefinition* d, const char* runningCostTitle) {
    ShadedMesh* model = GetDefinitionModel(d);
    if (!model) return false;
    if (nameField) {
        // The field is emptied first, or each change of height would add another name after the
        // old one.
        nameField->ResetLines(nameField->m_maxLines);
        nameField->AppendText(d->name.c_str());
    }
    if (infoField) {
        infoField->ResetLines(infoField->m_maxLines);
        char cost[48];
        std::snprintf(cost, sizeof cost, "$%d\n", int(d->cost));
        infoField->AppendLine("Cost:");
        infoField->AppendLine(cost);
        infoField->AppendLine(runningCostTitle);
        infoField->AppendLine(FormatRunningCost(d->operatingCost).c_str());
    }
    // Emptying the info field also removed the warning about money, so the next refused click may
    // add it again.
    tooLittleMoneyShown = false;
    preview.SetModel(model);
    return true;
}

void CBuildDialog::Init(bool authoritative) {
    CUIDragableElement::Init(authoritative);
    preview.angle = 0.0f;
}

// OnTick runs before the build button is looked at, so a height chosen in this update is already
// the one that is bought.
void CBuildDialog::Update(float dt) {
    CUIDragableElement::Update(dt);
    preview.Turn();
    OnTick();
    if (uiManager->GetClickedId() != kBuildButtonId) return;
    // Released before the purchase is tried, so one click is not taken for another at the next
    // update.
    uiManager->SetStateIfId(kBuildButtonId, kUINormal);
    // Besides the buzz, which a player without sound never hears, the panel says why.
    if (BuyIntoHand(Definition(variant), m_facility) == BuyResult::NotEnoughMoney && infoField && !tooLittleMoneyShown) {
        // The flag keeps repeated clicks from piling up the same warning; ShowTexts clears it when
        // another variant is shown.
        infoField->AppendText(kTooLittleMoneyText);
        tooLittleMoneyShown = true;
    }
}

// The panel is drawn first so that the model lies over its picture. A disabled dialog, or one
// whose definition has no model, shows the panel alone.
void CBuildDialog::Render(CRenderer* renderer, CSurfaceDesc*& lock) {
    CUIDragableElement::Render(renderer, lock);
    if (disabled || !GetDefinitionModel(definition)) return;
    preview.Draw(renderer, lock, m_rect.left + kPreviewX, m_rect.top + kPreviewY + PreviewDrop(),
                 m_facility ? 0.0f : CModelPreview::kPieceFarPlane);
}

// The strip is told first, so it drops its pointer to this dialog before the dialog is marked for
// destruction.
void CBuildDialog::Close() {
    if (parent) parent->OnDialogClosed(nullptr);
    MarkForDestroy();
}

// --- pieces ---

void CBuildPieceDialog::Setup(CBuildItemStrip* owner, int32_t categoryIndex, int32_t itemIndex, int32_t atX,
                              int32_t atY) {
    // Item and Definition read these fields, so they are set before anything below asks for the
    // catalogue entry.
    parent = owner;
    category = categoryIndex;
    item = itemIndex;
    x = atX;
    y = atY;
    const BuildMenuItem* i = Item();
    // Kept within 1 to 6 because the count picks the panel's frame and indexes the rings: a
    // catalogue count of 0 becomes 1, and 8 becomes 6.
    variantCount = i ? std::clamp(i->variantCount, 1, kMaxHeightVariants) : 1;
    const int dy = variantCount == 6 ? kSixVariantDrop : 0;
    SetGrabArea(-1, -1, -1, -1);
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    spriteBank->Load(kBuildDialogBank);
    panelPicture = spriteBank->CreateSprite("Background");
    if (panelPicture) {
        panelPicture->SetSpeed(0.0f);
        // The frame follows the number of heights, counted from 0: three variants use frame 2.
        // Speed 0 keeps the picture from running on to other frames.
        panelPicture->SetFrame(variantCount - 1);
    }
    uiManager->AddElement(new CUISprite(kPanelPictureId, panelPicture));
    nameField = new CUITextField(0, ParkFont(7), nullptr, 18, 4 + dy, 178, 22 + dy, false);
    uiManager->AddElement(nameField);
    infoField = new CUITextField(0, ParkFont(6), nullptr, 39, 40 + dy, 116, 152 + dy, false);
    infoField->ResetLines(7);
    uiManager->AddElement(infoField);
    uiManager->AddElement(new CUIButton(kBuildButtonId, spriteBank->CreateSprite("BuildButton"), 0, dy, -1,
                                        sounds.click, sounds.hover));
    const int width = panelPicture ? panelPicture->GetWidth() : 0;
    const int height = panelPicture ? panelPicture->GetHeight() : 0;
    y += 8;
    const int screenWidth = int(ConfiguredScreenWidth());
    // Pushes the panel back from the right edge: at x 700 with a width of 250 on a screen 800
    // wide, it moves to 550.
    if (x + width > screenWidth) x = screenWidth - width;
    SetRect(0, 0, width, height + dy);
    MoveTo(x, y);
    variant = 0;
    // Stays null for a piece with a single height; OnTick then has nothing to watch.
    heightGroup = nullptr;
    if (variantCount > 1) {
        heightGroup = new CUIButtonGroup;
        heightGroup->SetRadio();
        // Opens on the height nearest to the preferred one. With 1.0 preferred and variants of
        // 0.5, 1.25 and 2.0 the distances are 0.5, 0.25 and 1.0, so variant 1 is taken; on a tie
        // the earlier variant stays.
        float best = FLT_MAX;
        for (int32_t v = 0; v < variantCount; ++v) {
            const CObjectDefinition* d = Definition(v);
            // A variant without a definition gets no button, but the others keep their places,
            // since the place goes by the variant number.
            if (!d) continue;
            const float distance = std::fabs(d->height - PreferredHeight);
            if (distance < best) {
                best = distance;
                variant = v;
            }
            const Place at = variantCount == 6 ? kHeightRingOfSix[v] : kHeightRing[v];
            // The button's id is the variant number, which OnTick reads back as the choice.
            heightGroup->AddElement(new CUIButton(v, spriteBank->CreateSprite(HeightSpriteName(d->height)), at.x, at.y,
                                                  -1, sounds.click, sounds.hover));
        }
        heightGroup->SelectButton(variant);
        uiManager->AddElement(heightGroup);
    }
    ShowDefinition();
}

// The definition is stored even if ShowTexts finds no model for it; Render makes its own test and
// then draws no preview.
void CBuildPieceDialog::ShowDefinition() {
    definition = Definition(variant);
    ShowTexts(definition, "Maint:");
}

// Has to match the drop Setup gives the texts and the button, or the model would leave its window
// in the picture.
int CBuildPieceDialog::PreviewDrop() const { return variantCount == 6 ? kSixVariantDrop : 0; }

void CBuildPieceDialog::OnTick() {
    if (!heightGroup) return;
    const int32_t chosen = heightGroup->GetClickedId();
    // The radio group goes on reporting its selected button, so only a choice that differs from
    // the current variant counts as news.
    if (chosen == -1 || chosen == variant) return;
    variant = chosen;
    // Written only on the player's own choice. Setup merely reads it, so opening a piece that
    // lacks the preferred height does not lose the preference.
    if (const CObjectDefinition* d = Definition(variant)) PreferredHeight = d->height;
    DebugPrintf("Current Selected=%i.\n", int(variant));
    ShowDefinition();
}

// --- facilities ---

void CBuildFacilityDialog::Setup(CBuildItemStrip* owner, int32_t categoryIndex, int32_t itemIndex,
                                 int32_t variantIndex, int32_t atX, int32_t atY) {
    // The caller picks the variant and there are no height buttons, so the inherited empty OnTick
    // leaves it fixed while the dialog is open.
    parent = owner;
    category = categoryIndex;
    item = itemIndex;
    variant = variantIndex;
    x = atX;
    y = atY + 8;
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    spriteBank->Load(kBuildDialogBank);
    panelPicture = spriteBank->CreateSprite("Background");
    if (panelPicture) {
        panelPicture->SetSpeed(0.0f);
        // The same frame a piece with a single height gets.
        panelPicture->SetFrame(0);
    }
    uiManager->AddElement(new CUISprite(kPanelPictureId, panelPicture));
    nameField = new CUITextField(0, ParkFont(7), nullptr, 18, 4, 178, 22, false);
    uiManager->AddElement(nameField);
    infoField = new CUITextField(0, ParkFont(6), nullptr, 37, 40, 114, 152, false);
    infoField->ResetLines(7);
    uiManager->AddElement(infoField);
    SetRect(0, 0, panelPicture ? panelPicture->GetWidth() : 0, panelPicture ? panelPicture->GetHeight() : 0);
    MoveTo(x, y);
    uiManager->AddElement(new CUIButton(kBuildButtonId, spriteBank->CreateSprite("buildbutton"), 0, 0, -1,
                                        sounds.click, sounds.hover));
    definition = Definition(variant);
    ShowTexts(definition, "Operation:");
}
