// The panel under an item strip while the pointer rests on an item: its name, price and running
// cost, a turning preview of its model, heights to choose from for a piece, and the build button
// that buys it into the player's hand.
#pragma once

#include <cstdint>
#include <string>

#include "engine/runtime/UIDragableElement.h"
#include "game/screens/ModelPreview.h"

class CBuildItemStrip;
class CUIButtonGroup;
class CUITextField;
struct BuildCategory;
struct BuildMenuItem;
struct CObjectDefinition;
class CSkatableSection;

constexpr const char* kBuildDialogBank = "data/ui/buildpiecedialog/buildpieceDialog.bin";
constexpr int32_t kBuildButtonId = 10;
constexpr int32_t kMaxHeightVariants = 6;

// The height of the variant the player chose last in any piece dialog (metres).
extern float PreferredHeight;

// "$%d.%d%d": whole units and the first two decimal digits, each truncated.
std::string FormatRunningCost(float cost);
// The height sprite of a variant: the table's height nearest to it.
const char* HeightSpriteName(float height);

enum class BuyResult { Bought, NotEnoughMoney, NoModel, NotNow };
// Below the running cost when the park cannot pay.
constexpr const char* kTooLittleMoneyText = "Not enough\nmoney!";
// Buys the definition into the in-game logic's hand: pays, builds it at the grid's corner half
// transparent, and closes the build menus. Refused, with the buzz, when the park cannot pay or
// the model does not load (the player is told); nothing while an object is held.
BuyResult BuyIntoHand(CObjectDefinition* definition, bool facility);
// The new piece is built at the grid's corner, half seen, and held by the pointer, which moves to
// the window's middle while the camera turns toward the piece; sponsorSlot -1 for all but signs.
void HoldNewSection(CSkatableSection* object, CObjectDefinition* definition, int32_t sponsorSlot);

class CBuildDialog : public CUIDragableElement {
public:
    explicit CBuildDialog(bool facility) : m_facility(facility) {}

    void Init(bool authoritative) override;
    void Update(float dt) override;
    bool IsModal() override { return true; }
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    void Close() override;

    const BuildCategory* Category() const;
    const BuildMenuItem* Item() const;
    CObjectDefinition* Definition(int32_t variantIndex) const;

    CBuildItemStrip* parent = nullptr;
    int32_t category = 0;
    int32_t item = 0;
    int32_t variant = 0;
    int32_t x = 0, y = 0;
    CModelPreview preview;
    CObjectDefinition* definition = nullptr;
    CSprite* panelPicture = nullptr;
    CUITextField* nameField = nullptr;
    CUITextField* infoField = nullptr;
    // The info field says the park cannot pay for the piece shown.
    bool tooLittleMoneyShown = false;

protected:
    // Name, price, running cost and preview of the definition; false (nothing changed) without
    // a loaded model.
    bool ShowTexts(CObjectDefinition* d, const char* runningCostTitle);
    virtual void OnTick() {}
    // Where the preview's centre sits in the panel.
    virtual int PreviewDrop() const { return 0; }

    bool m_facility;
};

class CBuildPieceDialog : public CBuildDialog {
public:
    CBuildPieceDialog() : CBuildDialog(false) {}
    void Setup(CBuildItemStrip* parent, int32_t category, int32_t item, int32_t x, int32_t y);
    void ShowDefinition();

    CUIButtonGroup* heightGroup = nullptr;
    int32_t variantCount = 1;

protected:
    void OnTick() override;
    int PreviewDrop() const override;
};

class CBuildFacilityDialog : public CBuildDialog {
public:
    CBuildFacilityDialog() : CBuildDialog(true) {}
    void Setup(CBuildItemStrip* parent, int32_t category, int32_t item, int32_t variant, int32_t x, int32_t y);
};
