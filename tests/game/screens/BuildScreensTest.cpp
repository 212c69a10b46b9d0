// The in-game tool bars, the build menus and dialogs, and buying into the hand, on a park in
// memory with its banks and catalogue written into a fresh working folder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/ui/DibFile.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/SpriteBankWriter.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/screens/BuildDialogs.h"
#include "game/screens/BuildMenus.h"
#include "game/screens/InGamePanels.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/NavToolBar.h"
#include "game/screens/SectionPopup.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/game/park/SectionTestPark.h"
#include "tests/game/screens/ScreenTestSupport.h"
#include "tests/support/EngineState.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

namespace {

using screentest::Picture;

// Drives the tool bars, build menus, dialogs, purchases and object popups with made-up pointer
// input on a park held in memory. The fixture's SetUp first writes the sprite banks and fills the
// catalogue, because the screens take their pictures, sizes and prices from them. A test then
// pushes a layer onto the park, places the pointer and ticks that layer by hand, so every step of
// a click or hover is under its control. Layers, park, game logic and panel makers are shared
// between the helpers and the screens, and TearDown takes them apart in a fixed order.
class Rules : public CChallengeLogic {
public:
    // Parameter and member share a name: the outer one in the initialiser is the member, the inner
    // one the parameter.
    explicit Rules(bool building) : building(building) {}
    void Setup() override {}
    bool IsGoalReached() override { return false; }
    bool SpawnsVisitors() override { return true; }
    bool AllowsSponsorships() override { return true; }
    bool AllowsSelling() override { return true; }
    // The one answer a test chooses; the other rules are fixed, so Rules(false) takes away
    // building and nothing else.
    bool AllowsBuilding() override { return building; }
    bool CountsAsCompleted() override { return true; }
    void ForceWin() override {}
    void WriteState(std::vector<uint8_t>&) override {}
    void ReadState(platform::ByteReader&) override {}
    bool building;
};

// A panel another screen would define; it only has to be a layer.
class Panel : public CUIActionLayer {};

// One height of a catalogue item. AddItem turns each into an object definition of its own, so
// {1.25f, 1000.0, 2.5f, ramp} becomes a piece of height 1.25 that costs 1000 to buy and 2.5 to
// run.
struct Variant {
    float height;
    double cost;
    float operatingCost;
    const char* mesh;
};

class BuildScreens : public ::testing::Test {
protected:
    // Tool buttons 30 x 30 along the top, 40 apart.
    static int ToolX(int id) { return 25 + 40 * id; }
    // The buttons start at y = 5 and are 30 high, so 20 is their middle. ToolX does the same
    // across: 10 + 15 = 25 for the first tool.
    static constexpr int kToolY = 20;

    void SetUp() override {
        testsupport::ResetEngineState();
        // The banks and meshes are named by relative paths, so the fresh folder has to be the
        // working folder before anything is written or loaded.
        folder.MakeCurrent();
        platform::SetClock(&clock);
        clock.Set(1000);
        // The null backend has to be in place before the window is created, so that no real window
        // opens.
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        platform::CreateMainWindow("RiverEvo", 640, 480, [](platform::WindowHandle w, const platform::Message& m) {
            return platform::DefWindowProc(w, m);
        });
        folder.Put("data/objects/ramp.mesh", "mesh");
        folder.Put("data/objects/broken.mesh", "mesh");
        SetResourceHandlers(
            RESOURCE_MESH,
            [](const char* path, uint32_t&) -> void* {
                // The file of this mesh exists but its loader returns null, which is how a damaged
                // model is played. The path is matched by substring, so a new test mesh must not
                // have "broken" in its name unless it should fail.
                if (std::strstr(path, "broken")) return nullptr;
                // Ownership leaves the smart pointer here and comes back as a void pointer in the
                // deleter below, so the type cast there has to match what is released here.
                return sectiontest::SectionMesh({}).release();
            },
            [](void* object) { delete static_cast<ShadedMesh*>(object); });
        test = std::make_unique<sectiontest::TestPark>();
        park = test->park.get();
        park->SetResourceManager(&registry);
        park->gameLogic = &logic;
        auto* camera = new CGenericCam;
        // A known starting width for the zoom steps: 100 becomes 80 after zooming in and 100 again
        // after zooming out.
        camera->view->SetOrthographic().SetOrthographicWidth(100.0f);
        park->cameras.push_back(camera);
        park->SetActiveCamera(0);
        // The direction has both a sideways and a downward part, so its yaw and its pitch are
        // defined and the camera buttons can change either.
        logic.viewDirection = CVector3(-1, -1, -2).Normalized();
        WriteBanks();
        // Needs the park and the registry, since every item defines its objects in the one and
        // registers its meshes in the other.
        FillCatalogue();
        SetMoney(100000);
    }
    void TearDown() override {
        // The park's list holds plain pointers, so the layers are deleted here, while the park and
        // the game logic they may still use are alive. The list is emptied next so that nothing
        // reaches them again.
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
        park->gameLogic = nullptr;
        test.reset();
        ResetResourceHandlers();
        GetInGamePanelMakers() = InGamePanelMakers();
        // The height last chosen is global too, and would change which variant the next test's
        // dialog selects.
        PreferredHeight = 0.0f;
        testsupport::ResetEngineState();
    }

    // Creates the bank's parent folder before writing, as the fresh folder starts without it. A
    // failed ASSERT leaves only this helper, so the calling code runs on with the test already
    // marked as failed.
    void Save(const CSpriteBankWriter& bank, const std::string& path) {
        folder.MakeFolder(std::filesystem::path(path).parent_path().string());
        ASSERT_TRUE(bank.Save(folder / path));
    }
    void WriteBanks() {
        CSpriteBankWriter tools;
        tools.AddSprite(Picture(tools, "Background", 1, 0, 0, 640, 40));
        const char* names[] = {"BuildOne", "BuildTwo", "Facilities", "Sponsors", "Stats", "Save", "Tutorial"};
        // Button i starts at x = 10 + 40 * i and ToolX aims at its middle: button 2 covers 90 to
        // 119 and is clicked at 105. The order of the names has to follow the MainToolId values,
        // because ToolX computes the place from the id.
        for (int i = 0; i < 7; ++i) tools.AddSprite(Picture(tools, names[i], 3, 10 + 40 * i, 5, 30, 30));
        Save(tools, kMainToolBarBank);

        CSpriteBankWriter nav;
        nav.AddSprite(Picture(nav, "Background", 1, 0, 0, 100, 60));
        const char* navNames[] = {"ZoomIn", "ZoomOut", "RotateLeft", "RotateRight", "PitchUp", "PitchDown"};
        // Buttons 14 wide at a spacing of 15 leave a gap of one pixel. Button 2 starts at 30 and
        // the tests click it at 37, its middle.
        for (int i = 0; i < 6; ++i) nav.AddSprite(Picture(nav, navNames[i], 3, 15 * i, 10, 14, 14));
        Save(nav, kNavToolBarBank);

        // Both banks get the same sprites, so either kind of menu finds the tabs its categories
        // name.
        for (const char* path : {BuildBanks::Pieces, BuildBanks::Facilities}) {
            CSpriteBankWriter strip;
            for (const char* piece : {"VerticalTop", "VerticalMid", "VerticalBottom"})
                strip.AddSprite(Picture(strip, piece, 1, 0, 0, 40, 40));
            // These names have to match the icon names given to the categories in FillCatalogue.
            for (const char* tab : {"tab_a", "tab_b", "tab_f", "tab_g"}) strip.AddSprite(Picture(strip, tab, 3, 0, 0, 36, 36));
            Save(strip, path);
        }
        CSpriteBankWriter items;
        items.AddSprite(Picture(items, "DefaultButton", 3, 0, 0, 41, 37));
        // The widths differ on purpose: start 46, middle 44 and end 50 can be told apart in a
        // strip's total width. The one-entry start is 42 high instead of 40, so its use shows in
        // the strip's height.
        items.AddSprite(Picture(items, "Horizontal_Start", 1, 0, 0, 46, 40));
        items.AddSprite(Picture(items, "Horizontal_Start_One_Entry", 1, 0, 0, 46, 42));
        items.AddSprite(Picture(items, "Horizontal_Mid", 1, 0, 0, 44, 40));
        items.AddSprite(Picture(items, "Horizontal_End", 1, 0, 0, 50, 40));
        Save(items, BuildBanks::Items);

        CSpriteBankWriter dialog;
        dialog.AddSprite(Picture(dialog, "Background", 6, 0, 0, 240, 180));
        // ClickBuild aims into this rectangle, 20 to 79 across and 150 to 169 down; moving the
        // button means changing that helper too.
        dialog.AddSprite(Picture(dialog, "BuildButton", 3, 20, 150, 60, 20));
        for (const char* h : {"1foot", "2foot", "3foot", "4foot", "6foot", "7foot", "9foot", "10foot", "13foot"})
            dialog.AddSprite(Picture(dialog, h, 3, 0, 0, 20, 20));
        Save(dialog, kBuildDialogBank);
    }

    // Appends an item with one object definition for each variant. The item's index is its
    // position in the category, and the tests look definitions up by that position, so inserting
    // an item in the middle shifts the later ones. The returned reference points into the vector
    // and is good only until the next item is added.
    BuildMenuItem& AddItem(BuildCategory& c, const char* name, int32_t bank, const std::vector<Variant>& variants,
                           uint32_t kind = ObjectKind::StreetRamp, int32_t sponsorship = -1) {
        BuildMenuItem item;
        item.name = name;
        item.index = int32_t(c.items.size());
        item.kind = kind;
        item.variantCount = int32_t(variants.size());
        item.sponsorship = sponsorship;
        for (size_t v = 0; v < variants.size(); ++v) {
            // The slot is made from category, item, variant and bank, the same four numbers the
            // tests pass to GetObjectDefinition, so the definition is found again without keeping
            // its pointer.
            const int32_t slot = ObjectDefinitionSlot(c.categoryId, item.index, int32_t(v), bank);
            CObjectDefinition* d = test->Define(slot, 1, 1, kind, variants[v].cost, variants[v].operatingCost);
            d->height = variants[v].height;
            // The variant number goes into the name, giving "Kicker 0" and "Kicker 1", so a
            // dialog's title shows which height it has selected.
            d->name = std::string(name) + " " + std::to_string(v);
            std::string mesh = variants[v].mesh;
            d->meshResource = registry.Register(mesh);
        }
        c.items.push_back(item);
        c.itemCount = int32_t(c.items.size());
        return c.items.back();
    }
    static BuildCategory Category(const char* icon, const char* popup, int32_t id) {
        BuildCategory c;
        c.iconName = icon;
        c.popupText = popup;
        c.categoryId = id;
        return c;
    }
    // Pieces go into bank 0 and facilities into bank 1, and the category ids start at 0 in both;
    // without the bank number Kicker and Stand would claim the same slot.
    void FillCatalogue() {
        ObjectCatalogue& catalogue = GetObjectCatalogue();
        const char* ramp = "data/objects/ramp.mesh";
        BuildCategory ramps = Category("tab_a", "Ramps", 0);
        AddItem(ramps, "Kicker", 0, {{1.25f, 1000.0, 2.5f, ramp}, {2.25f, 1500.0, 3.0f, ramp}});
        AddItem(ramps, "Wall", 0, {{1.0f, 800.0, 0.07f, ramp}, {3.0f, 900.0, 1.0f, ramp}});
        // The last argument is the index into the park's sponsors: this item stays locked until
        // sponsors[0] has an id. Items without a sponsor keep the default of -1.
        AddItem(ramps, "Branded", 0, {{0.5f, 700.0, 1.0f, ramp}}, ObjectKind::StreetRamp, 0);
        AddItem(ramps, "Broken", 0, {{0.5f, 500.0, 1.0f, "data/objects/broken.mesh"}});
        // The category is copied into the catalogue, so it is added only after its last item;
        // later changes to the local one would not show.
        catalogue.buildCategories.push_back(ramps);
        BuildCategory tall = Category("tab_b", "Tall things", 1);
        // Six heights, the number at which the piece dialog switches to its other layout.
        AddItem(tall, "Tower", 0,
                {{0.25f, 100, 0, ramp}, {0.5f, 100, 0, ramp}, {1.0f, 100, 0, ramp}, {2.0f, 100, 0, ramp},
                 {3.0f, 100, 0, ramp}, {4.25f, 100, 0, ramp}});
        catalogue.buildCategories.push_back(tall);
        BuildCategory food = Category("tab_f", "Food", 0);
        AddItem(food, "Stand", 1, {{2.9f, 1800.0, 4.0f, ramp}}, ObjectKind::FoodStand);
        catalogue.facilityCategories.push_back(food);
        BuildCategory care = Category("tab_g", "Care", 1);
        AddItem(care, "Rest Room", 1, {{2.5f, 1400.0, 1.0f, ramp}}, ObjectKind::Bathroom);
        AddItem(care, "First Aid", 1, {{2.5f, 2500.0, 5.0f, ramp}}, ObjectKind::Medic);
        catalogue.facilityCategories.push_back(care);
    }

    // Sets both parts of the balance, so a fraction left by an earlier purchase cannot tip a test
    // that depends on an exact sum.
    void SetMoney(int32_t whole) {
        park->gameState.moneyWhole = whole;
        park->gameState.moneyFraction = 0.0;
    }
    // Gives the layer's place in the park's list, or -1 when it is not there. Tests compare places
    // to see which of two layers is drawn over the other.
    int Index(CGameActionLayer* layer) const {
        for (size_t i = 0; i < park->layers.size(); ++i)
            if (park->layers[i] == layer) return int(i);
        return -1;
    }
    // One tick of a layer as the world gives it: the pointer where it is, unclaimed.
    void Tick(CGameActionLayer* layer, float dt = 0.033f) {
        // The park is told which layer is being ticked, as in its own loop. A layer that is not in
        // the list gives -1, which would turn into a huge unsigned number, so it counts as place
        // 0.
        park->tickCursor = uint32_t(std::max(Index(layer), 0));
        // A claim from the tick before would make this layer ignore the pointer, and a test that
        // reads the flag afterwards would see an old answer.
        park->mouseClaimed = false;
        layer->Update(dt);
    }
    void Point(int x, int y, bool down = false) {
        park->cursorX = x;
        park->cursorY = y;
        park->leftButtonDown = down;
    }
    // A click takes two ticks, one with the button down and one with it released. Tests that count
    // ticks, such as the one on the preview's angle, rely on exactly these two.
    void Click(CGameActionLayer* layer, int x, int y) {
        Point(x, y, true);
        Tick(layer);
        Point(x, y, false);
        Tick(layer);
    }
    void Hover(CGameActionLayer* layer, int x, int y, float seconds = 0.033f) {
        Point(x, y);
        // The default time gives one tick, because the second pass already finds t at 0.033.
        // Longer times are rounded up to whole ticks: 0.4 runs 13 of them, 0.429 seconds in all.
        for (float t = 0; t < seconds; t += 0.033f) Tick(layer);
    }
    CMainToolBar* OpenToolBar() {
        auto* bar = new CMainToolBar;
        park->PushLayer(bar);
        // The purchase code and the tests meet the bar through the game logic, while the park's
        // layer list is what TearDown deletes it from.
        logic.mainToolBar = bar;
        return bar;
    }
    // Null means either an empty list or a top layer of another type.
    template <typename T>
    T* Top() const {
        return park->layers.empty() ? nullptr : dynamic_cast<T*>(park->layers.back());
    }
    // A piece dialog opened the way the player opens it: category strip, item strip, dialog.
    CBuildPieceDialog* OpenPieceDialog(int32_t category, int32_t item) {
        auto* menu = new CBuildPiecesMenu;
        menu->SetCategoryRange(0, 1, 5);
        park->PushLayer(menu);
        // Category buttons are 40 apart, so category 0 is hovered at y = 58 and category 1 at y =
        // 98.
        Hover(menu, 4 + 10, 40 + 8 + 40 * category + 10);
        auto* strip = dynamic_cast<CBuildPieceTypeMenu*>(menu->openChild);
        if (!strip) return nullptr;
        Hover(strip, strip->ItemLeft(item) + 10, strip->m_strip.top + 10);
        // Null when hovering opened no dialog, as with a locked item, so callers check the result
        // before using it.
        return dynamic_cast<CBuildPieceDialog*>(strip->openDialog);
    }
    // Aims at the Build button from the dialog's corner. A piece dialog with six heights is 14
    // pixels taller and its button sits that much lower, so the click moves from 155 to 169 there.
    void ClickBuild(CBuildDialog* dialog) { Click(dialog, dialog->m_rect.left + 30, dialog->m_rect.top + 155 + (
        dynamic_cast<CBuildPieceDialog*>(dialog) && static_cast<CBuildPieceDialog*>(dialog)->variantCount == 6 ? 14 : 0)); }

    testsupport::TempFolder folder;
    platform::ManualClock clock;
    // The park keeps plain pointers to the registry and the logic. Members are destroyed in
    // reverse order, so declaring both before the park's owner lets them outlive it.
    CResourceManager registry;
    CGameLogic logic;
    std::unique_ptr<sectiontest::TestPark> test;
    // Borrowed from test and valid only until TearDown resets it.
    CSkatePark* park = nullptr;
};

// --- the main tool bar ---

TEST_F(BuildScreens, PieceToolsOpenTheirRangeAndASecondClickClosesIt) {
    CMainToolBar* bar = OpenToolBar();
    Click(bar, ToolX(MainToolId::BuildOne), kToolY);
    auto* first = dynamic_cast<CBuildPiecesMenu*>(bar->buildMenu);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(bar->mode, MainToolMode::FirstPieces);
    EXPECT_EQ(Index(first), Index(bar) - 1);  // drawn under the bar
    // Categories 1 to 5, cut to the two the catalogue has.
    EXPECT_EQ(first->firstCategory, 0);
    EXPECT_EQ(first->lastCategory, 1);
    EXPECT_EQ(first->m_strip.left, 2);

    Click(bar, ToolX(MainToolId::BuildTwo), kToolY);
    auto* second = dynamic_cast<CBuildPiecesMenu*>(bar->buildMenu);
    ASSERT_NE(second, nullptr);
    // The replaced menu is only marked at this point, so it can still be asked about its state.
    EXPECT_TRUE(first->IsDestroyPending());
    EXPECT_EQ(bar->mode, MainToolMode::SecondPieces);
    // The second range opens under its own tool, 42 pixels to the right of the first range's
    // strip.
    EXPECT_EQ(second->m_strip.left, 44);
    EXPECT_EQ(second->m_count, 0);  // no sixth category

    Click(bar, ToolX(MainToolId::BuildTwo), kToolY);
    // One tick more than the click, to show that the menu stays closed once the button has been
    // released.
    Tick(bar);
    EXPECT_EQ(bar->mode, MainToolMode::None);
    EXPECT_EQ(bar->buildMenu, nullptr);
    EXPECT_TRUE(second->IsDestroyPending());
}

// Statistics and hints take the selection from a build tool: they end it with its menu and stay
// open themselves on the ticks after.
TEST_F(BuildScreens, PanelToolsEndTheBuildToolAndStayOpen) {
    GetInGamePanelMakers().statsMenu = [](CMainToolBar*, int, int) -> CUIActionLayer* { return new Panel; };
    GetInGamePanelMakers().hints = [](CMainToolBar*) -> CUIActionLayer* { return new Panel; };
    GetInGamePanelMakers().sponsorshipMenu = [](CMainToolBar*, int, int) -> CUIActionLayer* { return new Panel; };
    struct Case {
        int32_t buildTool;
        int32_t panelTool;
    };
    // Each pair starts with a tool that keeps a mode and ends with one that only opens a panel.
    // The sponsors tool is among them because its menu sits in a different field from the build
    // menus.
    for (const Case c : {Case{MainToolId::BuildOne, MainToolId::Stats}, Case{MainToolId::Facilities, MainToolId::Hints},
                         Case{MainToolId::Sponsors, MainToolId::Stats}}) {
        CMainToolBar* bar = OpenToolBar();
        Click(bar, ToolX(c.buildTool), kToolY);
        // Compares a mode with a tool id, so the two sets of values have to agree for the build
        // tools.
        ASSERT_EQ(bar->mode, c.buildTool);
        CUIActionLayer* slot = c.buildTool == MainToolId::Sponsors ? bar->sponsorshipMenu : bar->buildMenu;
        ASSERT_NE(slot, nullptr);
        Click(bar, ToolX(c.panelTool), kToolY);
        CUIActionLayer* panel = c.panelTool == MainToolId::Stats ? bar->statsMenu : bar->hints;
        ASSERT_NE(panel, nullptr) << c.panelTool;
        EXPECT_EQ(bar->mode, MainToolMode::None);
        EXPECT_TRUE(slot->IsDestroyPending());
        // Ending the build tool must not carry over to the new panel on a later tick, so a few
        // ticks pass with the pointer still on the button.
        for (int i = 0; i < 3; ++i) Tick(bar);
        EXPECT_FALSE(panel->IsDestroyPending()) << c.buildTool << " then " << c.panelTool;
        // The same tool again closes its panel.
        Click(bar, ToolX(c.panelTool), kToolY);
        EXPECT_TRUE(panel->IsDestroyPending());
        // The next case opens a new bar, and layers left from this one would share the list with
        // it.
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
    }
}

TEST_F(BuildScreens, TheSponsorsToolOpensAgainAfterItsMenuClosedItself) {
    GetInGamePanelMakers().sponsorshipMenu = [](CMainToolBar*, int, int) -> CUIActionLayer* { return new Panel; };
    CMainToolBar* bar = OpenToolBar();
    Click(bar, ToolX(MainToolId::Sponsors), kToolY);
    CUIActionLayer* menu = bar->sponsorshipMenu;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Index(menu), Index(bar) - 1);
    bar->OnSponsorshipMenuClosed();  // a sponsor was chosen
    EXPECT_TRUE(menu->IsDestroyPending());
    EXPECT_EQ(bar->mode, MainToolMode::None);
    // The button has to come up as well as the mode, since the next click must open the menu and
    // not count as closing it.
    EXPECT_EQ(bar->toolGroup->FindElement(MainToolId::Sponsors)->m_state, kUINormal);
    Click(bar, ToolX(MainToolId::Sponsors), kToolY);
    EXPECT_NE(bar->sponsorshipMenu, nullptr);
    // The old menu is marked but not yet deleted, so a new one cannot have its address and the
    // comparison proves a second menu was made.
    EXPECT_NE(bar->sponsorshipMenu, menu);
}

TEST_F(BuildScreens, AChallengeWithoutBuildingLeavesOnlyThePanelTools) {
    // Without a maker there would be no panel to see, and the test needs one tool that still
    // works.
    GetInGamePanelMakers().statsMenu = [](CMainToolBar*, int, int) -> CUIActionLayer* { return new Panel; };
    Rules rules(false);
    logic.currentChallenge = &rules;
    CMainToolBar* bar = OpenToolBar();
    for (int32_t id : {MainToolId::BuildOne, MainToolId::BuildTwo, MainToolId::Facilities, MainToolId::Sponsors}) {
        Click(bar, ToolX(id), kToolY);
        EXPECT_EQ(bar->buildMenu, nullptr) << id;
        EXPECT_EQ(bar->mode, MainToolMode::None) << id;
        EXPECT_EQ(bar->toolGroup->FindElement(id)->m_state, kUINormal) << id;
    }
    Click(bar, ToolX(MainToolId::Stats), kToolY);
    EXPECT_NE(bar->statsMenu, nullptr);
    // The rules live on this function's stack and the logic lives on, so the pointer is taken back
    // before they go.
    logic.currentChallenge = nullptr;
}

TEST_F(BuildScreens, OpeningAMenuSellsTheHeldPieceBack) {
    CMainToolBar* bar = OpenToolBar();
    ASSERT_EQ(BuyIntoHand(GetObjectDefinition(0, 0, 0, 0), false), BuyResult::Bought);
    const int32_t held = logic.heldObjectId;
    ASSERT_NE(held, -1);
    Click(bar, ToolX(MainToolId::Facilities), kToolY);
    EXPECT_EQ(logic.heldObjectId, -1);
    EXPECT_TRUE(park->GetObjectById(uint32_t(held))->IsDestroyPending());
    // The piece cost 1000, leaving 99000. Anything above that shows a refund, without fixing its
    // amount.
    EXPECT_GT(park->GetMoney(), 100000.0 - 1000.0);  // the resale came back
    EXPECT_NE(dynamic_cast<CBuildFacilityMenu*>(bar->buildMenu), nullptr);
}

TEST_F(BuildScreens, ThePauseMenuWaitsForTheGridAndNothingReactsWhileSaving) {
    int opened = 0;
    static int* counter = nullptr;
    // The maker's lambda captures nothing and reaches the count through a static pointer, which
    // has to be set again on each run because the counter itself is local.
    counter = &opened;
    GetInGamePanelMakers().pauseMenu = [](int offerSave) -> CUIActionLayer* {
        EXPECT_EQ(offerSave, 1);
        ++*counter;
        return new Panel;
    };
    CMainToolBar* bar = OpenToolBar();
    // After this call the grid's links are still being worked out, and the click on Save opens
    // nothing. Connect finishes them and the same click goes through.
    park->grid->ComputeStrongConnectivity();
    Click(bar, ToolX(MainToolId::Save), kToolY);
    EXPECT_EQ(opened, 0);
    test->Connect();
    Click(bar, ToolX(MainToolId::Save), kToolY);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(Top<Panel>(), nullptr);

    // This is a count and not a switch, so the increase here needs the decrease at the end, or the
    // tools would stay dead for whatever follows.
    AddSaveScreenCount(1);
    Click(bar, ToolX(MainToolId::BuildOne), kToolY);
    EXPECT_EQ(bar->buildMenu, nullptr);
    EXPECT_EQ(bar->mode, MainToolMode::None);
    AddSaveScreenCount(-1);
}

TEST_F(BuildScreens, ToolHelpShowsAfterHalfASecond) {
    CMainToolBar* bar = OpenToolBar();
    // 13 ticks make 0.429 seconds, just short of the limit. The 7 ticks of the next hover add
    // 0.231 on the same button and bring the total to 0.66.
    Hover(bar, ToolX(MainToolId::Stats), kToolY, 0.4f);
    EXPECT_EQ(park->GetTooltipText(), "");
    Hover(bar, ToolX(MainToolId::Stats), kToolY, 0.2f);
    EXPECT_EQ(park->GetTooltipText(), "View skatepark stats");
}

// --- the navigation tool bar ---

TEST_F(BuildScreens, EachCameraButtonMakesOneStep) {
    auto* nav = new CNavToolBar;
    park->PushLayer(nav);
    // (640 - 100) / 2 - 4 and 480 - 60.
    ASSERT_EQ(nav->originX, 266);
    ASSERT_EQ(nav->originY, 420);
    auto* picture = static_cast<CUISprite*>(nav->uiManager->FindElement(-1));
    ASSERT_NE(picture, nullptr);
    EXPECT_FLOAT_EQ(picture->m_sprite->GetX(), 266.0f);
    EXPECT_FLOAT_EQ(picture->m_sprite->GetY(), 420.0f);
    CCameraView& view = *park->GetActiveCamera()->view;
    // The steps build on each other, so each is compared with the direction and width read just
    // before its click and not with the starting view.
    for (int32_t id = 0; id < NavToolId::Count; ++id) {
        const CVector3 before = logic.viewDirection;
        const float width = view.orthographicWidth;
        Click(nav, nav->originX + 15 * id + 7, nav->originY + 17);
        // The difference of two angles is not wrapped at half a turn. The starting direction (-1,
        // -1) lies at -135 degrees, which leaves 45 degrees before a turn to the left would make
        // it jump.
        const float yawTurn = std::atan2(logic.viewDirection.y, logic.viewDirection.x) - std::atan2(before.y, before.x);
        // The angle above the horizontal, negative when looking down: (-1, -1, -2) gives about
        // -54.7 degrees. PitchUp therefore makes it smaller, as the camera looks down more
        // steeply.
        const auto pitch = [](const CVector3& d) { return std::atan2(d.z, std::hypot(d.x, d.y)); };
        switch (id) {
        case NavToolId::ZoomIn: EXPECT_FLOAT_EQ(view.orthographicWidth, width * 0.8f); break;
        case NavToolId::ZoomOut: EXPECT_FLOAT_EQ(view.orthographicWidth, width * 1.25f); break;
        case NavToolId::RotateLeft: EXPECT_NEAR(yawTurn, -kNavTurnStep, 1e-5f); break;
        case NavToolId::RotateRight: EXPECT_NEAR(yawTurn, kNavTurnStep, 1e-5f); break;
        case NavToolId::PitchUp: EXPECT_NEAR(pitch(logic.viewDirection) - pitch(before), -kNavPitchStep, 1e-5f); break;
        case NavToolId::PitchDown: EXPECT_NEAR(pitch(logic.viewDirection) - pitch(before), kNavPitchStep, 1e-5f); break;
        }
        EXPECT_EQ(nav->uiManager->FindElement(id)->m_state, kUINormal) << id;
    }
    // The band over the buttons keeps the pointer from the park.
    Point(320, 430);
    Tick(nav);
    EXPECT_TRUE(park->mouseClaimed);
    // The bar starts at x = 266, so this point is beside it at the same height and the park may
    // have the pointer.
    Point(200, 430);
    Tick(nav);
    EXPECT_FALSE(park->mouseClaimed);
}

// A click on a modal panel above the bar, such as the statistics' Close over its buttons, is not
// one on the bar.
TEST_F(BuildScreens, TheBarIgnoresAClickOnAModalPanelAbove) {
    auto* nav = new CNavToolBar;
    park->PushLayer(nav);
    const int x = nav->originX + 15 * NavToolId::RotateLeft + 7, y = nav->originY + 17;
    const CVector3 before = logic.viewDirection;
    nav->inputBlocked = true;  // as the world marks the layers under a modal one
    Click(nav, x, y);
    // The panel has gone; the pointer rests where it was.
    nav->inputBlocked = false;
    Tick(nav);
    EXPECT_EQ(logic.viewDirection, before);
    // Hover and not pressed: the blocked click has left nothing behind that would fire once the
    // bar gets input again.
    EXPECT_EQ(nav->uiManager->FindElement(NavToolId::RotateLeft)->m_state, kUIHover);
}

// --- the build menus ---

TEST_F(BuildScreens, HoveringOpensItemStripsAndDialogs) {
    auto* menu = new CBuildPiecesMenu;
    menu->SetCategoryRange(0, 1, 5);
    park->PushLayer(menu);
    // Ten pixels inside the first category's button, the same point OpenPieceDialog uses for
    // category 0.
    Hover(menu, 14, 58);
    auto* strip = dynamic_cast<CBuildPieceTypeMenu*>(menu->openChild);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(menu->openCategory, 0);
    EXPECT_EQ(Index(strip), Index(menu) - 1);
    // Level with the button, from the strip's right edge: x = 2 + 2 + 40 - 2 + (44 - 46).
    EXPECT_EQ(strip->m_strip.left, 40);
    EXPECT_EQ(strip->m_strip.top, 48);
    // Four items take one start piece of 46, two middles of 44 and one end of 50, and the closing
    // 1 comes from the rectangle's edges: 185 in all.
    EXPECT_EQ(strip->m_strip.right - strip->m_strip.left, 44 * 2 + 50 + 46 + 1);

    Hover(strip, strip->ItemLeft(1) + 10, 60);
    auto* dialog = dynamic_cast<CBuildPieceDialog*>(strip->openDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Index(dialog), Index(strip) + 1);
    // The strip's left edge at 40, one slot of 44 for the item before, and 4 of margin: the dialog
    // lines up with the item that opened it.
    EXPECT_EQ(dialog->m_rect.left, 40 + 44 + 4);
    EXPECT_EQ(dialog->m_rect.top, 48 + 34 + 8);
    // The sponsored item needs its sponsor's sign: no dialog, and the help says why.
    Hover(strip, strip->ItemLeft(2) + 10, 60, 0.6f);
    EXPECT_TRUE(dialog->IsDestroyPending());
    EXPECT_EQ(strip->openDialog, nullptr);
    EXPECT_EQ(park->GetTooltipText(), "Requires sponsorship");
    // Fills the sponsor entry the Branded item refers to by its index 0; the item opens once that
    // entry holds an id.
    park->gameState.sponsors[0].sponsorId = 77;
    // The pointer goes to the neighbouring item and back, so the locked item is entered anew with
    // its sponsor in place.
    Hover(strip, strip->ItemLeft(1) + 10, 60);
    Hover(strip, strip->ItemLeft(2) + 10, 60);
    EXPECT_NE(strip->openDialog, nullptr);

    // The next category replaces the strip, which takes its dialog along.
    CBuildDialog* last = strip->openDialog;
    Hover(menu, 14, 98);
    EXPECT_TRUE(strip->IsDestroyPending());
    EXPECT_TRUE(last->IsDestroyPending());
    EXPECT_EQ(menu->openCategory, 1);
    menu->Close();
    EXPECT_TRUE(menu->openChild == nullptr && menu->IsDestroyPending());
}

TEST_F(BuildScreens, FacilityStripsUseTheOneEntryPieceAndStopWhileAnObjectIsHeld) {
    auto* menu = new CBuildFacilityMenu;
    park->PushLayer(menu);
    EXPECT_EQ(menu->m_strip.left, 88);
    Hover(menu, 100, 58);
    auto* one = dynamic_cast<CBuildFacilityTypeMenu*>(menu->openChild);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one->m_start, nullptr);
    EXPECT_EQ(one->m_start->GetName(), "Horizontal_Start_One_Entry");
    // The height follows the start piece in use, 42 for the one-entry version, plus 1 for the
    // edges.
    EXPECT_EQ(one->m_strip.bottom - one->m_strip.top, 42 + 1);
    Hover(one, one->ItemLeft(0) + 10, one->m_strip.top + 10);
    ASSERT_NE(dynamic_cast<CBuildFacilityDialog*>(one->openDialog), nullptr);
    EXPECT_EQ(one->openDialog->m_rect.left, one->m_strip.left);

    // No purchase is needed here: -1 stands for an empty hand, and this id is enough to make it
    // count as full.
    logic.heldObjectId = 12345;
    Hover(menu, 100, 98);
    EXPECT_EQ(menu->openChild, one);  // the strips wait while the hand is full
    logic.heldObjectId = -1;
    // The same point as before. Only the hand has changed, so a new strip here shows that it was
    // the held object that stopped it.
    Hover(menu, 100, 98);
    auto* two = dynamic_cast<CBuildFacilityTypeMenu*>(menu->openChild);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_start->GetName(), "Horizontal_Start");
}

// Item strips draw each catalogue picture into its slot, converted once to the screen's depth,
// and the question mark over a piece whose sponsor's sign is not in the park.
TEST_F(BuildScreens, ItemStripsDrawPicturesAndTheSponsorsQuestionMark) {
    folder.Put("data/objects/icon.cd", screentest::Solid(28, 28, 2));            // red
    folder.Put(BuildBanks::QuestionMark, screentest::Solid(41, 37, 3));         // green
    // A reference into the catalogue itself; a copy would give the icon to a category the strip
    // never draws.
    BuildCategory& ramps = GetObjectCatalogue().buildCategories[0];
    ramps.items[0].icon = LoadDibFromFile("data/objects/icon.cd");
    ASSERT_TRUE(ramps.items[0].icon);
    // A 16-bit screen, so the expected pixels are in 5-6-5 form: full red is 31 << 11, or 0xF800.
    testsupport::RecordingRasterizer device(640, 480, 16);
    SetCurrentRasterizer(&device);
    auto* menu = new CBuildPiecesMenu;
    menu->SetCategoryRange(0, 1, 5);
    park->PushLayer(menu);
    Hover(menu, 14, 58);
    CBuildItemStrip* strip = menu->openChild;
    ASSERT_NE(strip, nullptr);
    CSurfaceDesc* lock = nullptr;
    strip->Render(nullptr, lock);
    const int top = strip->m_strip.top;
    // The picture is 28 by 28 and starts 6 across and 7 down in its slot, so adding 14 both ways
    // reads its middle.
    EXPECT_EQ(device.Pixel(strip->ItemLeft(0) + 6 + 14, top + 7 + 14), 0xF800u);
    // The conversion is kept in the catalogue's own picture, so later draws find it at the
    // screen's depth.
    EXPECT_EQ(ramps.items[0].icon->Depth(), 16);
    EXPECT_EQ(device.Pixel(strip->ItemLeft(2) + 20, top + 20), 0x07C0u);  // 5-bit green in 5-6-5
    EXPECT_NE(device.Pixel(strip->ItemLeft(1) + 20, top + 20), 0x07C0u);
    // The device is local, so the global pointer to it is cleared before it goes out of scope.
    SetCurrentRasterizer(nullptr);
}

// --- the build dialogs ---

TEST_F(BuildScreens, DialogsPreselectTheHeightNearestTheLastChosen) {
    struct Case {
        float preferred;
        int32_t item;
        int32_t variant;
    };
    // 1.25/2.25 and 1.0/3.0; a tie keeps the lower variant.
    const Case cases[] = {{0.0f, 0, 0}, {2.0f, 0, 1}, {2.0f, 1, 0}, {3.0f, 1, 1}, {1.75f, 0, 0}};
    for (const Case& c : cases) {
        // Set before the dialog is opened, since the preselection is made when the dialog is set
        // up.
        PreferredHeight = c.preferred;
        CBuildPieceDialog* dialog = OpenPieceDialog(0, c.item);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->variant, c.variant) << c.preferred << " item " << c.item;
        EXPECT_EQ(dialog->heightGroup->GetSelectedId() == -1 ? dialog->variant : dialog->heightGroup->GetSelectedId(),
                  c.variant);
        EXPECT_EQ(dialog->definition, GetObjectDefinition(0, c.item, c.variant, 0));
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
    }
}

TEST_F(BuildScreens, ChoosingAHeightShowsItAndIsRemembered) {
    CBuildPieceDialog* dialog = OpenPieceDialog(0, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::string(dialog->nameField->GetLineText(0)), "Kicker 0");
    // Lines keep their ends; the price's own line end leaves an empty line under it.
    const char* lines[] = {"Cost:\n", "$1000\n", "\n", "Maint:\n", "$2.50\n"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(dialog->infoField->GetLineText(i), lines[i]) << i;
    // The ring's second button: (202, 35) in the panel.
    Click(dialog, dialog->m_rect.left + 210, dialog->m_rect.top + 45);
    EXPECT_EQ(dialog->variant, 1);
    EXPECT_FLOAT_EQ(PreferredHeight, 2.25f);
    EXPECT_EQ(std::string(dialog->nameField->GetLineText(0)), "Kicker 1");
    EXPECT_STREQ(dialog->infoField->GetLineText(1), "$1500\n");
    // Opening the dialog ticked the menu and the strip but not the dialog, so the angle counts the
    // click alone.
    EXPECT_FLOAT_EQ(dialog->preview.angle, 2 * CModelPreview::kTurnPerTick);  // the click's two ticks
}

TEST_F(BuildScreens, SixHeightsDropTheTextsAndUseTheWiderRing) {
    CBuildPieceDialog* dialog = OpenPieceDialog(1, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->variantCount, 6);
    // The last of the background's six pictures, counted from 0.
    EXPECT_EQ(dialog->panelPicture->GetFrameIndex(), 5);
    EXPECT_EQ(dialog->nameField->m_top, 18);
    EXPECT_EQ(dialog->m_rect.bottom - dialog->m_rect.top, 180 + 14 + 1);
    auto* last = static_cast<CUIButton*>(dialog->heightGroup->FindElement(5));
    EXPECT_EQ(last->m_x, 178);
    EXPECT_EQ(last->m_y, 151);
    EXPECT_STREQ(last->m_sprite->GetName().c_str(), "13foot");
}

TEST_F(BuildScreens, RunningCostsShowTwoTruncatedDecimals) {
    struct Case {
        float cost;
        const char* text;
    };
    // The 0.07 case guards the zero in front of a one-digit fraction, which would otherwise read
    // as $0.7.
    for (const Case c : {Case{2.5f, "$2.50"}, Case{0.07f, "$0.07"}, Case{12.0f, "$12.00"}, Case{0.0f, "$0.00"},
                         Case{3.99f, "$3.99"}})
        EXPECT_EQ(FormatRunningCost(c.cost), c.text) << c.cost;
}

TEST_F(BuildScreens, ADialogCloserDoesNotReachPastTheScreensRightEdge) {
    auto* strip = new CBuildPieceTypeMenu;
    strip->Setup(nullptr, 0, 100, 100);
    park->PushLayer(strip);
    auto* piece = new CBuildPieceDialog;
    piece->Setup(strip, 0, 0, 500, 100);
    // The dialog is 240 wide, and from 500 it would end at 740 on a screen of 640, so it moves
    // left to 400.
    EXPECT_EQ(piece->m_rect.left, 640 - 240);
    auto* facility = new CBuildFacilityDialog;
    facility->Setup(nullptr, 0, 0, 0, 500, 100);
    EXPECT_EQ(facility->m_rect.left, 500);  // facility dialogs are not kept inside
    EXPECT_EQ(facility->m_rect.top, 108);
    // Neither dialog was pushed onto the park, so TearDown does not know them and the test deletes
    // them itself.
    delete piece;
    delete facility;
}

// The preview is drawn inside the 2D pass: the lock is given up, an empty scene takes the scale,
// a second one clears only depth and draws the model centred on the panel's point, and the view
// comes back as it was for the layers after.
TEST_F(BuildScreens, ThePreviewDrawsBetweenTheTwoDimensionalLayers) {
    testsupport::RecordingRasterizer device;
    SetCurrentRasterizer(&device);
    CCameraView& view = *park->GetActiveCamera()->view;
    view.translation = CVector3(1050, 1040, 1100);
    // The far distance and the perspective are set to values the preview has to replace, so a view
    // that was not put back would show.
    view.farDistance = 900.0f;
    view.SetPerspective();
    // A copy, because view is a reference and would change along with the camera.
    const CCameraView before = view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    renderer.AttachDevice(&device, &view, &fog, &lights, 0);
    CBuildPieceDialog* dialog = OpenPieceDialog(0, 0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->preview.instance, nullptr);
    // Opening the dialog may already have used the device; only the calls of this one Render are
    // compared.
    device.calls.clear();
    CSurfaceDesc* lock = nullptr;
    dialog->Render(&renderer, lock);
    EXPECT_EQ(lock, nullptr);
    const std::vector<std::string> expected = {"lock", "unlock", "begin", "end", "begin", "clear depth", "end"};
    EXPECT_EQ(device.calls, expected);
    ASSERT_FALSE(device.primitives.empty());
    // The limits start turned round, so the first vertex replaces all four.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto& batch : device.primitives)
        for (uint16_t i : batch.indices) {
            // Walks the indices and not the vertex list, so a vertex no triangle uses cannot widen
            // the box.
            minX = std::min(minX, batch.vertices[i].x), maxX = std::max(maxX, batch.vertices[i].x);
            minY = std::min(minY, batch.vertices[i].y), maxY = std::max(maxY, batch.vertices[i].y);
        }
    EXPECT_NEAR((minX + maxX) / 2, float(dialog->m_rect.left + 153), 2.0f);
    EXPECT_NEAR((minY + maxY) / 2, float(dialog->m_rect.top + 71), 2.0f);
    // The diagonal of the drawn box is limited, which bounds the model's width and height
    // together.
    EXPECT_LE(std::hypot(maxX - minX, maxY - minY), 71.0f);
    EXPECT_EQ(view.translation, before.translation);
    EXPECT_EQ(view.row[0], before.row[0]);
    EXPECT_FALSE(view.orthographic);
    EXPECT_FLOAT_EQ(view.farDistance, 900.0f);
    EXPECT_FLOAT_EQ(view.orthographicWidth, before.orthographicWidth);
    SetCurrentRasterizer(nullptr);
}

// --- buying ---

TEST_F(BuildScreens, TheBuildButtonBuysWhenTheParkCanPay) {
    struct Case {
        int32_t money;
        bool bought;
    };
    park->SetClientSize(1024, 768);  // the level drawn at 1024 x 768
    // The Kicker costs 1000, so the two sums lie on either side of the limit: 999 is refused, and
    // exactly 1000 is enough and leaves nothing.
    for (const Case c : {Case{999, false}, Case{1000, true}}) {
        SetMoney(c.money);
        CMainToolBar* bar = OpenToolBar();
        Click(bar, ToolX(MainToolId::BuildOne), kToolY);
        auto* menu = dynamic_cast<CBuildPiecesMenu*>(bar->buildMenu);
        ASSERT_NE(menu, nullptr);
        Hover(menu, 14, 58);
        auto* strip = menu->openChild;
        ASSERT_NE(strip, nullptr);
        Hover(strip, strip->ItemLeft(0) + 10, 60);
        CBuildDialog* dialog = strip->openDialog;
        ASSERT_NE(dialog, nullptr);
        ClickBuild(dialog);
        Tick(dialog);
        park->NormaliseMoney();
        if (!c.bought) {
            EXPECT_EQ(logic.heldObjectId, -1);
            EXPECT_DOUBLE_EQ(park->GetMoney(), 999.0);
            EXPECT_FALSE(dialog->IsDestroyPending());
            // The panel says why under the running cost, once however often Build is pressed.
            ClickBuild(dialog);
            Tick(dialog);
            // The message is looked up from the end because it comes after the cost lines. The
            // first line is checked as well, to show that those are still there.
            const int lines = dialog->infoField->GetLineCount();
            ASSERT_GE(lines, 2);
            EXPECT_STREQ(dialog->infoField->GetLineText(lines - 2), "Not enough\n");
            EXPECT_STREQ(dialog->infoField->GetLineText(lines - 1), "money!");
            EXPECT_STREQ(dialog->infoField->GetLineText(0), "Cost:\n");
        } else {
            ASSERT_NE(logic.heldObjectId, -1);
            auto* held = dynamic_cast<CSkatableSection*>(park->GetObjectById(uint32_t(logic.heldObjectId)));
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(dynamic_cast<CSkatableFacility*>(held), nullptr);
            // The definition bought is the one the dialog showed: category 0, item 0, lowest
            // height, bank 0.
            EXPECT_EQ(held->definition, GetObjectDefinition(0, 0, 0, 0));
            EXPECT_EQ(held->GetWorldTransform().translation, CVector3(110, 110, 50));
            // A piece in the hand is drawn half transparent until it is put down.
            EXPECT_FLOAT_EQ(held->GetMeshInstance()->opacity, 0.5f);
            EXPECT_DOUBLE_EQ(park->GetMoney(), 0.0);
            EXPECT_DOUBLE_EQ(park->gameState.statistics[0], 1000.0);
            EXPECT_FLOAT_EQ(logic.hintClock, 2.0f);
            // The pointer waits in the middle of the screen for the piece to be put down.
            int x = 0, y = 0;
            platform::GetCursorPos(x, y);
            // Half of the 1024 x 768 client size set above and not of the 640 x 480 window, which
            // would give 320 and 240.
            EXPECT_EQ(x, 512);
            EXPECT_EQ(y, 384);
            // The whole cascade closes and no build tool stays selected.
            EXPECT_TRUE(menu->IsDestroyPending() && strip->IsDestroyPending() && dialog->IsDestroyPending());
            EXPECT_EQ(bar->buildMenu, nullptr);
            EXPECT_EQ(bar->mode, MainToolMode::None);
            EXPECT_EQ(bar->toolGroup->FindElement(MainToolId::BuildOne)->m_state, kUINormal);
        }
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
    }
}

TEST_F(BuildScreens, APieceWhoseModelDoesNotLoadIsNotSold) {
    ASSERT_EQ(BuyIntoHand(GetObjectDefinition(0, 3, 0, 0), false), BuyResult::NoModel);
    park->NormaliseMoney();
    EXPECT_DOUBLE_EQ(park->GetMoney(), 100000.0);
    EXPECT_EQ(logic.heldObjectId, -1);
    // The file is there but does not load: the player is told it is damaged, not missing.
    EXPECT_EQ(platform::GetNullDisplayState()->lastMessageBox,
              "Build: \"Broken 0\" cannot be built: its model \"data/objects/broken.mesh\" is damaged.");
    std::filesystem::remove(folder / "data/objects/broken.mesh");
    // File lookups are cached, so without this the removed file would still be taken as present
    // and the first message would appear again.
    platform::InvalidatePathCache();
    ASSERT_EQ(BuyIntoHand(GetObjectDefinition(0, 3, 0, 0), false), BuyResult::NoModel);
    EXPECT_EQ(platform::GetNullDisplayState()->lastMessageBox,
              "Build: \"Broken 0\" cannot be built: its model is missing from the data folder.");
    // Its dialog shows no texts and no preview.
    CBuildPieceDialog* dialog = OpenPieceDialog(0, 3);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->preview.instance, nullptr);
    EXPECT_EQ(dialog->infoField->GetLineCount() == 0 || !*dialog->infoField->GetLineText(0), true);
}

TEST_F(BuildScreens, NothingIsBoughtWhileTheHandIsFull) {
    ASSERT_EQ(BuyIntoHand(GetObjectDefinition(0, 0, 0, 0), false), BuyResult::Bought);
    const int32_t held = logic.heldObjectId;
    // This piece costs 800 and 99000 is left, so the refusal comes from the full hand and not from
    // the money.
    EXPECT_EQ(BuyIntoHand(GetObjectDefinition(0, 1, 0, 0), false), BuyResult::NotNow);
    EXPECT_EQ(logic.heldObjectId, held);
    EXPECT_EQ(BuyIntoHand(nullptr, false), BuyResult::NotNow);
    // A facility is bought as one, with its fee.
    logic.heldObjectId = -1;
    // Bank 1 turns the same category and item numbers into the food stand, and the flag asks for a
    // facility object.
    ASSERT_EQ(BuyIntoHand(GetObjectDefinition(0, 0, 0, 1), true), BuyResult::Bought);
    EXPECT_NE(dynamic_cast<CSkatableFacility*>(park->GetObjectById(uint32_t(logic.heldObjectId))), nullptr);
}

// Typed keys never press the dialog's buttons: none of them has a hotkey.
TEST_F(BuildScreens, TypedKeysDoNotBuy) {
    CBuildPieceDialog* dialog = OpenPieceDialog(0, 0);
    ASSERT_NE(dialog, nullptr);
    // Tries the letter of the Build button in both cases, then Enter, space and the two extreme
    // codes 0xFF and 0, which a button without a hotkey might be mistaken to match.
    for (int character : {int('b'), int('B'), 13, int(' '), 0xFF, 0}) {
        InputEvent key{};
        key.action = 0;
        key.x = float(character == 13 ? 13 : 0);
        key.y = float(character);
        dialog->HandleInput(key);
        // The tick gives a press started by the key the chance to act before the checks.
        Tick(dialog);
        EXPECT_EQ(logic.heldObjectId, -1) << character;
        EXPECT_EQ(dialog->variant, 0) << character;
    }
}

// --- the section and facility popups ---

class Popups : public BuildScreens {
protected:
    void SetUp() override {
        // The base goes first, since it makes the folder the bank is saved to and the park the
        // input is attached to.
        BuildScreens::SetUp();
        CSpriteBankWriter bank;
        bank.AddSprite(Picture(bank, "Background", 1, 0, 0, 236, 276));
        bank.AddSprite(Picture(bank, "structure", 1, 0, 0, 236, 340));
        const char* buttons[] = {"Button_SkateCam", "Button_ShowLinks", "Button_Move", "Button_Sell", "Button_Clone"};
        // The buttons are 46 apart and 40 wide, so Sell, at index 3, starts at 138 and has its
        // middle at 158.
        for (int i = 0; i < 5; ++i) bank.AddSprite(Picture(bank, buttons[i], 3, 46 * i, 0, 40, 40));
        bank.AddSprite(Picture(bank, "Close", 3, 210, 4, 20, 20));
        bank.AddSprite(Picture(bank, "RaisePrice", 3, 170, 312, 20, 20));
        bank.AddSprite(Picture(bank, "LowerPrice", 3, 50, 312, 20, 20));
        Save(bank, kSectionPopupBank);
        park->input = &input;
        InstallSectionPopups(*park);
    }
    void TearDown() override {
        // The park's pointer to this fixture's input is taken away while the park still exists;
        // the base destroys it next.
        park->input = nullptr;
        BuildScreens::TearDown();
    }
    // The popup as the in-game logic opens it.
    CSectionPopup* Open(CSkatableSection* s) {
        auto* popup = dynamic_cast<CSectionPopup*>(s->CreatePopupMenu());
        if (!popup) return nullptr;
        park->PushLayer(popup);
        // The logic is told of the popup and its object as in play, so a test can check that
        // closing the popup clears both.
        logic.objectPopup = popup;
        logic.selectedObjectId = int32_t(s->CGameObject::id);
        return popup;
    }
    // Sets the pointer in all three places it can be read from, the platform, the input manager
    // and the park, so that they never disagree within a tick.
    void PointAt(int x, int y, bool down) {
        platform::SetCursorPos(x, y);
        input.buttonDown[0] = down ? 1 : 0;
        Point(x, y, down);
    }
    void Press(CGameActionLayer* layer, int x, int y) {
        PointAt(x, y, true);
        Tick(layer);
        PointAt(x, y, false);
        Tick(layer);
    }
    CSkatableSection* Piece(float height, float operatingCost, uint32_t kind = ObjectKind::StreetRamp) {
        // The slot depends on the kind, so two pieces of different kinds get separate definitions
        // and the height of one does not change the other.
        CObjectDefinition* d = test->Define(5000 + int32_t(kind), 2, 1, kind, 1000.0, operatingCost);
        d->height = height;
        return test->PlaceNew(d, test->Mesh({}), 3, 2);
    }
    // The popup's corner: its background of 236 by 276 is kept 10 pixels from the right and bottom
    // edges, giving 394 and 194.
    static constexpr int kX0 = 640 - 236 - 10, kY0 = 480 - 276 - 10;

    CInputMan input;
};

TEST_F(Popups, APieceShowsItsNameHeightAndFigures) {
    CSkatableSection* s = Piece(2.0f, 0.07f);
    // 13.5 seconds times 400 is 5400 game seconds, which is 1.5 hours.
    s->useTime = 13.5f;  // 1.5 game hours at 400 times real time
    s->placementWeek = 2;
    s->placementDay = 3;
    CSectionPopup* popup = Open(s);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(dynamic_cast<CFacilityPopup*>(popup), nullptr);
    Tick(popup);
    EXPECT_STREQ(popup->nameField->GetLineText(0), "Test piece (6ft)");
    EXPECT_STREQ(popup->useField->GetLineText(0), "1.50 hr");
    EXPECT_STREQ(popup->costField->GetLineText(0), "$1000");
    EXPECT_STREQ(popup->runningCostField->GetLineText(0), "$0.07");
    // Weeks count from 1: one full week of 7 days and 3 more make day 10.
    EXPECT_STREQ(popup->dayField->GetLineText(0), "Day 10");
    EXPECT_EQ(popup->panel.left, kX0);
    EXPECT_EQ(popup->panel.top, kY0);
}

TEST_F(Popups, AmountsAndHeightSuffixes) {
    // Made without a piece, since formatting an amount does not need one.
    CSectionPopup popup(0);
    struct Amount {
        float value;
        int32_t decimals;
        bool currency;
        const char* text;
    };
    // The last case shows that decimals are cut: 7.25 with one decimal reads 7.2 and not 7.3.
    for (const Amount a : {Amount{2.5f, 2, true, "$2.50"}, Amount{0.07f, 2, true, "$0.07"}, Amount{12.0f, 0, false, "12"},
                           Amount{7.25f, 1, false, "7.2"}})
        EXPECT_STREQ(popup.FormatAmount(a.value, a.decimals, a.currency), a.text) << a.value;
    struct Suffix {
        float height;
        const char* text;
    };
    // A height that has no sign of its own, such as 1.5, gets an empty suffix and not the nearest
    // one.
    for (const Suffix x : {Suffix{0.25f, " (1ft)"}, Suffix{3.25f, " (10ft)"}, Suffix{4.25f, " (13ft)"}, Suffix{1.5f, ""}})
        EXPECT_STREQ(HeightSuffix(x.height), x.text) << x.height;
}

TEST_F(Popups, SellingFromThePopupRefundsAndClosesIt) {
    CSkatableSection* s = Piece(1.0f, 1.0f);
    const int32_t id = int32_t(s->CGameObject::id);
    CSectionPopup* popup = Open(s);
    ASSERT_NE(popup, nullptr);
    const double before = park->GetMoney();
    // The middle of the Sell button; the row of buttons begins 68 pixels above the panel.
    Press(popup, kX0 + 46 * 3 + 20, kY0 - 68 + 20);
    EXPECT_TRUE(popup->IsDestroyPending());
    EXPECT_EQ(logic.objectPopup, nullptr);
    EXPECT_EQ(logic.selectedObjectId, -1);
    EXPECT_TRUE(park->GetObjectById(uint32_t(id))->IsDestroyPending());
    EXPECT_GT(park->GetMoney(), before);
}

// The name field takes the typing keys from the game while it is selected; a popup whose piece
// goes away in that state must give them back.
TEST_F(Popups, TheNameFieldsTextEntryEndsWithThePopup) {
    CSkatableSection* s = Piece(1.0f, 1.0f);
    CSectionPopup* popup = Open(s);
    ASSERT_NE(popup, nullptr);
    Press(popup, kX0 + 100, kY0 + 115);
    ASSERT_EQ(popup->nameField->m_state, kUIClicked);
    Tick(popup);
    EXPECT_EQ(input.typing, 1);
    InputEvent key{};
    key.x = float('X');
    key.y = float('x');
    popup->HandleInput(key);
    EXPECT_STREQ(popup->nameField->GetLineText(0), "Test piece (3ft)");  // typing changes nothing
    // The piece goes away under the open popup, which finds out on its next tick and closes
    // itself.
    park->RemoveObjectById(s->CGameObject::id);
    Tick(popup);
    EXPECT_TRUE(popup->IsDestroyPending());
    EXPECT_EQ(input.typing, 0);

    // Also when the popup is simply deleted while the field is selected.
    CSectionPopup* second = Open(Piece(1.0f, 1.0f, ObjectKind::Rail));
    ASSERT_NE(second, nullptr);
    Press(second, kX0 + 100, kY0 + 115);
    Tick(second);
    ASSERT_EQ(input.typing, 1);
    // Taken off the list before it is deleted, so that TearDown does not delete it a second time.
    park->layers.pop_back();
    delete second;
    EXPECT_EQ(input.typing, 0);
}

TEST_F(Popups, FacilityFeesNeverGoBelowNothing) {
    auto* facility = static_cast<CSkatableFacility*>(Piece(2.5f, 1.0f, ObjectKind::FoodStand));
    facility->fee = 0.5f;
    auto* popup = dynamic_cast<CFacilityPopup*>(Open(facility));
    ASSERT_NE(popup, nullptr);
    // Facility popups use the taller background of 340, so their corner is at 130 and not at kY0.
    const int y0 = 480 - 340 - 10;
    Press(popup, kX0 + 60, y0 + 320);  // lower
    // A step is 1, and 0.5 less 1 would be below zero, so the fee stays as it was instead of
    // dropping to 0.
    EXPECT_FLOAT_EQ(facility->fee, 0.5f);
    Press(popup, kX0 + 180, y0 + 320);  // raise
    EXPECT_FLOAT_EQ(facility->fee, 1.5f);
    Tick(popup);
    // The fee is shown without decimals and cut, so 1.5 reads $1.
    EXPECT_STREQ(popup->feeField->GetLineText(0), "$1");
    EXPECT_FALSE(popup->IsDestroyPending());
}

}  // namespace
