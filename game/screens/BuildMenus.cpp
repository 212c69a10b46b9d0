/*
 * Runs the two levels of strips between a tool button and a build dialog. Each strip's Update
 * compares the hovered button with the one it opened last, and on a change closes the old child,
 * creates the new one, calls its Setup and only then gives it to the world. Init lays out the
 * background pieces and the buttons, whose ids are indexes into the catalogue's lists. Closing
 * runs down the chain from strip to dialog, while each child calls back to its parent so that the
 * parent's pointer is cleared. One flag, m_facilities, switches between the catalogue's two lists
 * and the small differences in behaviour.
 */
#include "game/screens/BuildMenus.h"

#include <algorithm>

#include "engine/runtime/GameWorld.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/ui/DibFile.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIManager.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/BuildDialogs.h"
#include "game/screens/InGamePanels.h"

namespace {

constexpr int kCategoryButtonX = 2, kCategoryButtonTop = 8, kCategoryButtonStep = 40;
constexpr int kStripTop = 40;
constexpr int kFacilityStripX = 88;
constexpr int kFacilityShift = 8;
// Dialogs move by this fixed step for each item, while the buttons move by the width of the
// strip's middle sprite.
constexpr int kDialogStep = 44, kPieceDialogInset = 4, kDialogBelow = 34;

// A sprite that could not be created counts as 0 wide and high, so the layout sums need no tests
// of their own.
int W(const CSprite* s) { return s ? s->GetWidth() : 0; }
int H(const CSprite* s) { return s ? s->GetHeight() : 0; }

bool HoldsObject() {
    CGameLogic* logic = GetGameLogic();
    return logic && logic->heldObjectId != -1;
}

// The group's clicked button back to normal.
void ReleaseClicked(CUIButtonGroup* group) {
    // The group does not exist before Init, and a group with no clicked button reports -1; both
    // leave everything as it is.
    if (!group) return;
    const int32_t id = group->GetClickedId();
    if (CUIElement* button = id != -1 ? group->FindElement(id) : nullptr) button->m_state = kUINormal;
}

}  // namespace

// --- category strips ---

const std::vector<BuildCategory>& CBuildCategoryStrip::Categories() const {
    const ObjectCatalogue& catalogue = GetObjectCatalogue();
    return m_facilities ? catalogue.facilityCategories : catalogue.buildCategories;
}

// To be called before Init, which cuts the range to the catalogue and builds the buttons from it.
void CBuildPiecesMenu::SetCategoryRange(int32_t x, int32_t first, int32_t last) {
    xOffset = x;
    firstCategory = first - 1;
    lastCategory = last - 1;
}

void CBuildCategoryStrip::Init(bool authoritative) {
    const std::vector<BuildCategory>& categories = Categories();
    const int32_t available = int32_t(categories.size());
    // The facility strip ignores a range and shows its whole list.
    if (m_facilities) {
        firstCategory = 0;
        lastCategory = available - 1;
    }
    // A range of 4 to 9 arrives here as 3 to 8; with six categories it is cut to 3 to 5, which
    // makes three buttons. Without a range the last category is -1, the count is 0 and the strip
    // is empty.
    firstCategory = std::max(firstCategory, 0);
    lastCategory = std::min(lastCategory, available - 1);
    const int32_t count = std::max(lastCategory - firstCategory + 1, 0);

    spriteBank->Load(m_facilities ? BuildBanks::Facilities : BuildBanks::Pieces);
    CSprite* top = spriteBank->CreateSprite("VerticalTop");
    CSprite* middle = spriteBank->CreateSprite("VerticalMid");
    CSprite* bottom = spriteBank->CreateSprite("VerticalBottom");
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    clearScreen = false;
    SetPieces(count, false, top, middle, bottom);
    SetRect(0, 0, W(middle), H(middle) * count);
    if (m_facilities) MoveMenuTo(kFacilityStripX, kStripTop);
    else MoveMenuTo(xOffset + 2, kStripTop);
    // The buttons start 2 pixels inside the strip, so a button's x plus this shift is the strip's
    // right edge: with the strip at 100 and 46 wide, 100 + 2 + 44 = 146.
    childShift = W(middle) - 2;
    CUIMenu::Init(authoritative);

    group = new CUIButtonGroup;
    group->SetRadio();
    // Sized for the whole catalogue and indexed by category, not by row. Categories outside the
    // range keep null, which Update tests before opening one.
    categorySprites.assign(size_t(available), nullptr);
    for (int32_t c = firstCategory, k = 0; c <= lastCategory; ++c, ++k) {
        CSprite* sprite = spriteBank->CreateSprite(categories[size_t(c)].iconName.c_str());
        categorySprites[size_t(c)] = sprite;
        // The id is the category's index, while the row counts from the top of this strip: the
        // third button stands at 8 + 40 * 2 = 88.
        group->AddElement(new CUIButton(c, sprite, kCategoryButtonX, kCategoryButtonTop + kCategoryButtonStep * k, -1,
                                        sounds.click, sounds.hover));
    }
    uiManager->AddElement(group);
}

void CBuildCategoryStrip::Update(float dt) {
    // With an object in hand the strip stands still: no hover opens a menu and no help appears.
    if (HoldsObject()) return;
    CUIMenu::Update(dt);
    ShowHoverHelp();
    const int32_t hovered = uiManager->GetHoverId();
    if (hovered != -1 && hovered != openCategory && hovered < int32_t(categorySprites.size()) &&
        categorySprites[size_t(hovered)]) {
        if (openChild) openChild->Close();
        openChild = nullptr;
        // Has to follow the Close above. Closing calls OnTypeMenuClosed, which sets openCategory
        // to -1 in the piece strip; set any earlier, the value would be lost and the menu would be
        // built anew at the next update.
        openCategory = hovered;
        const CSprite* button = categorySprites[size_t(hovered)];
        int32_t x = int32_t(button->GetX() + float(m_strip.left)) + childShift;
        // CBuildItemStrip::Init adds the same shift when it places a facility strip, so the two
        // cancel out.
        if (m_facilities) x -= kFacilityShift;
        const int32_t y = int32_t(button->GetY() + float(m_strip.top));
        CBuildItemStrip* child = m_facilities ? static_cast<CBuildItemStrip*>(new CBuildFacilityTypeMenu)
                                              : static_cast<CBuildItemStrip*>(new CBuildPieceTypeMenu);
        // Setup comes before the strip enters the world, because its Init reads the category and
        // the position.
        child->Setup(this, hovered, x, y);
        openChild = child;
        if (CGameWorld* world = GetCurrentWorld()) world->InsertLayerBelowCurrent(child);
    }
    // Piece categories open on hover, so a click has no lasting effect. A facility button stays
    // clicked until its item strip closes and OnTypeMenuClosed releases it.
    if (!m_facilities) {
        const int32_t clicked = uiManager->GetClickedId();
        if (clicked != -1) uiManager->SetStateIfId(clicked, kUIHover);
    }
}

// The child goes first, while this strip can still take its call to OnTypeMenuClosed.
void CBuildCategoryStrip::Close() {
    if (openChild) openChild->Close();
    openChild = nullptr;
    MarkForDestroy();
}

void CBuildCategoryStrip::ShowHoverHelp() {
    const int32_t hovered = uiManager->GetHoverId();
    // Help waits until the pointer has rested for more than half a second.
    if (hovered < 0 || hovered >= int32_t(Categories().size()) || m_hoverTime <= 0.5f) return;
    // Beside the strip and the item strip the hovered category opened at its side.
    DibRect panel = m_strip;
    if (openChild) panel.right = std::max(panel.right, openChild->m_strip.right);
    ShowTooltip(Categories()[size_t(hovered)].popupText.c_str(), &panel);
}

void CBuildCategoryStrip::OnTypeMenuClosed(CBuildItemStrip* child) {
    openChild = child;
    if (child) return;
    // The piece strip opens the category again at the next hover; the facility strip keeps it.
    if (m_facilities) ReleaseClicked(group);
    else openCategory = -1;
}

// --- item strips ---

void CBuildItemStrip::Setup(CBuildCategoryStrip* owner, int32_t categoryIndex, int32_t atX, int32_t atY) {
    parent = owner;
    category = categoryIndex;
    x = atX;
    y = atY;
}

const BuildCategory* CBuildItemStrip::Category() const {
    const ObjectCatalogue& catalogue = GetObjectCatalogue();
    const std::vector<BuildCategory>& list = m_facilities ? catalogue.facilityCategories : catalogue.buildCategories;
    return category >= 0 && size_t(category) < list.size() ? &list[size_t(category)] : nullptr;
}

void CBuildItemStrip::Init(bool authoritative) {
    const BuildCategory* c = Category();
    const int32_t count = c ? int32_t(c->items.size()) : 0;
    // Only pieces can lack a sponsor here, so Render needs this picture for them alone.
    if (!m_facilities) questionMark = LoadDibFromFile(BuildBanks::QuestionMark);
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    spriteBank->Load(BuildBanks::Items);
    const bool oneEntry = m_facilities && count == 1;
    CSprite* start = spriteBank->CreateSprite(oneEntry ? "Horizontal_Start_One_Entry" : "Horizontal_Start");
    CSprite* middle = spriteBank->CreateSprite("Horizontal_Mid");
    CSprite* end = spriteBank->CreateSprite("Horizontal_End");
    clearScreen = false;
    buttonStep = W(middle);
    // A start sprite wider than the middle one sticks out to the left, and the buttons do not
    // move. With a start of 50 and a middle of 44 the strip moves 6 to the left and the first
    // button sits 8 inside it, so it still stands 2 to the right of the x given to Setup.
    firstButtonX = 2 - W(middle) + W(start);
    x += W(middle) - W(start);
    SetPieces(count, true, start, middle, end);
    // The start and end sprites each hold one item and the middle ones the rest: five items with
    // widths of 50, 44 and 46 give 44 * 3 + 46 + 50 = 228.
    SetRect(0, 0, W(middle) * (count - 2) + W(end) + W(start), m_facilities ? H(start) : H(middle));
    MoveMenuTo(m_facilities ? x + kFacilityShift : x, y);
    CUIMenu::Init(authoritative);

    group = new CUIButtonGroup;
    group->SetRadio();
    for (int32_t i = 0; i < count; ++i)
        group->AddElement(new CUIButton(i, spriteBank->CreateSprite("DefaultButton"), buttonStep * i + firstButtonX, 2, -1,
                                        sounds.click, sounds.hover));
    uiManager->AddElement(group);
}

void CBuildItemStrip::Update(float dt) {
    // A piece strip goes on updating while an object is held; a build click is then turned down by
    // BuyIntoHand.
    if (m_facilities && HoldsObject()) return;
    CUIMenu::Update(dt);
    ShowHoverHelp();
    const BuildCategory* c = Category();
    const int32_t hovered = uiManager->GetHoverId();
    if (c && hovered >= 0 && hovered < int32_t(c->items.size()) && hovered != openItem) {
        // Kept when the dialog closes, so the same item does not open again until another one has
        // been hovered.
        openItem = hovered;
        if (openDialog) openDialog->Close();
        openDialog = nullptr;
        const BuildMenuItem& item = c->items[size_t(hovered)];
        // Stays null for a piece whose sponsorship is not met: the previous dialog has closed by
        // now and no new one takes its place.
        CBuildDialog* dialog = nullptr;
        if (m_facilities) {
            auto* facility = new CBuildFacilityDialog;
            // Facilities open on variant 0. The dialog stands below its item: for item 3 of a
            // strip at 100 it starts at 100 + 44 * 3 = 232.
            facility->Setup(this, category, hovered, 0, m_strip.left + kDialogStep * hovered, m_strip.top + kDialogBelow);
            dialog = facility;
        } else if (item.IsSponsorshipMet()) {
            auto* piece = new CBuildPieceDialog;
            piece->Setup(this, category, hovered, m_strip.left + kDialogStep * hovered + kPieceDialogInset,
                         m_strip.top + kDialogBelow);
            dialog = piece;
        }
        openDialog = dialog;
        if (dialog)
            if (CGameWorld* world = GetCurrentWorld()) world->InsertLayerAboveCurrent(dialog);
    }
    if (!m_facilities) {
        const int32_t clicked = uiManager->GetClickedId();
        if (clicked != -1) uiManager->SetStateIfId(clicked, kUINormal);
    }
}

// The parent drops its pointer first, then the dialog is closed. openDialog is cleared beforehand
// because the dialog's Close calls back into OnDialogClosed.
void CBuildItemStrip::Close() {
    if (parent) parent->OnTypeMenuClosed(nullptr);
    CBuildDialog* dialog = openDialog;
    openDialog = nullptr;
    if (dialog) dialog->Close();
    MarkForDestroy();
}

void CBuildItemStrip::ShowHoverHelp() {
    const BuildCategory* c = Category();
    const int32_t hovered = uiManager->GetHoverId();
    if (!c || hovered < 0 || hovered >= int32_t(c->items.size()) || m_hoverTime <= 0.5f) return;
    // A piece without its sponsor shows the reason in place of its name; for facilities
    // sponsorship is not asked about, as in Update and Render.
    const BuildMenuItem& item = c->items[size_t(hovered)];
    // Beside the strip: the build dialog opens under it.
    ShowTooltip(m_facilities || item.IsSponsorshipMet() ? item.name.c_str() : "Requires sponsorship", &m_strip);
}

void CBuildItemStrip::OnDialogClosed(CBuildDialog* dialog) {
    openDialog = dialog;
    // Only the button is released; openItem keeps its value.
    if (!dialog) ReleaseClicked(group);
}

namespace {

// The image in the view's depth (converted in place, once) drawn into the rectangle.
void DrawPicture(CDib* picture, const CImageView& view, const DibRect& rect) {
    if (!picture) return;
    if (picture->Depth() != view.bitsPerPixel) picture->ConvertToDepth(view.bitsPerPixel);
    picture->DrawToView(view, rect);
}

}  // namespace

// The pictures go on after the base class has drawn the strip, so they lie over the buttons.
// Nothing is added without a locked surface to write to.
void CBuildItemStrip::Render(CRenderer* renderer, CSurfaceDesc*& lock) {
    CUIMenu::Render(renderer, lock);
    const BuildCategory* c = Category();
    if (m_stripDisabled || !c || !lock || !lock->bits) return;
    const CImageView view = ImageViewOfLock(*lock);
    for (int32_t i = 0; i < int32_t(c->items.size()); ++i) {
        const BuildMenuItem& item = c->items[size_t(i)];
        const int32_t left = ItemLeft(i), top = m_strip.top + 7;
        // The icon takes 28 by 28 pixels: for an item at 100 in a strip whose top is 48, it spans
        // 106 to 134 across and 55 to 83 down. The question mark comes second, so it covers the
        // icon of a piece still waiting for its sponsor.
        DrawPicture(item.icon.Get(), view, {left + 6, top, left + 34, top + 28});
        if (!m_facilities && !item.IsSponsorshipMet())
            DrawPicture(questionMark.Get(), view, {left, m_strip.top + 2, left + 41, m_strip.top + 39});
    }
}
