// The sponsors' strip, the offer notice and when offers are made, on a park in memory with four
// sponsor signs in the catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/ui/MouseCursor.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/park/SkateSettings.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/BuildMenus.h"
#include "game/screens/SponsorshipScreens.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/game/park/SectionTestPark.h"
#include "tests/game/play/TestChallenge.h"
#include "tests/game/screens/ScreenTestSupport.h"
#include "tests/support/EngineState.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

namespace {

using screentest::Picture;

// Neither is zero, so a hit test that forgets to add the menu's own position misses the logos.
constexpr int kMenuX = 132, kMenuY = 40;

// Gives each test a park in memory with a sign definition for every sponsor, generated banks for
// the menu and the notice, and helpers that play the mouse by setting the park's cursor and button
// fields and ticking one layer. The park holds the pushed layers, and TearDown deletes them.
class Sponsorships : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        // Done before any file is put or read, because the data paths used here are all relative.
        folder.MakeCurrent();
        platform::SetClock(&clock);
        clock.Set(1000);
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        platform::CreateMainWindow("RiverEvo", 640, 480, [](platform::WindowHandle w, const platform::Message& m) {
            return platform::DefWindowProc(w, m);
        });
        folder.Put("data/objects/sign.mesh", "mesh");
        // The text in sign.mesh is never parsed: this loader ignores the path and builds a section
        // mesh. It releases the mesh to the resource system, and the second function deletes it as
        // the same type.
        SetResourceHandlers(
            RESOURCE_MESH, [](const char*, uint32_t&) -> void* { return sectiontest::SectionMesh({}).release(); },
            [](void* object) { delete static_cast<ShadedMesh*>(object); });
        test = std::make_unique<sectiontest::TestPark>();
        park = test->park.get();
        park->SetResourceManager(&registry);
        park->gameLogic = &logic;
        auto* camera = new CGenericCam;
        park->cameras.push_back(camera);
        park->SetActiveCamera(0);
        // The notice is centred by this size, and the cursor is put at its middle, (320, 240),
        // when a sign is taken up.
        StaticSkateSettings().width = 640;
        StaticSkateSettings().height = 480;
        for (int32_t i = 0; i < kSponsorCount; ++i) {
            CObjectDefinition* d =
                test->Define(kSponsorSlotBase + i, 1, 1, ObjectKind::SponsorSign, 0.0, -150.0f - 100.0f * float(i));
            // The last argument falls by 100 a sponsor: -150, -250, -350, -450. The notice shows
            // it with the sign turned, so sponsor 1 pays $250.
            std::string mesh = "data/objects/sign.mesh";
            d->meshResource = registry.Register(mesh);
        }
        CSpriteBankWriter menu;
        menu.AddSprite(Picture(menu, "Background", 1, 0, 0, 45, 170));
        // Logos are 37 high and 40 apart, which leaves a gap of 3 pixels between neighbours.
        for (int i = 0; i < kSponsorCount; ++i)
            menu.AddSprite(Picture(menu, kLogos[i], 3, 2, 9 + 40 * i, 41, 37));
        Save(menu, ScreenBanks::SponsorshipMenu);
        CSpriteBankWriter notice;
        notice.AddSprite(Picture(notice, "Background", 4, 0, 0, 330, 262));
        notice.AddSprite(Picture(notice, "ok", 3, 115, 222, 100, 30));
        Save(notice, ScreenBanks::SponsorshipNotice);
        CSpriteBankWriter cursor;
        cursor.AddSprite(Picture(cursor, "mousecursor", 1, 0, 0, 8, 8));
        Save(cursor, "data/ui/cursor.bin");
        park->mouseCursor = new CMouseCursor("data/ui/cursor.bin");
        // Offers are refused while the cursor is hidden, so the tests start with it shown.
        ShowMouseCursor();
        // One plain colour at the size of a logo, so a single pixel tells whether the mark lies
        // over it.
        folder.Put(BuildBanks::QuestionMark, screentest::Solid(41, 37, 3));  // green
    }
    void TearDown() override {
        // Layers are deleted while the park still exists, and the list is cleared so that the park
        // keeps no dangling pointers. The logic is a member of the fixture, so it is unhooked
        // before the park goes.
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
        park->gameLogic = nullptr;
        test.reset();
        ResetResourceHandlers();
        testsupport::ResetEngineState();
    }
    void Save(const CSpriteBankWriter& bank, const std::string& path) {
        folder.MakeFolder(std::filesystem::path(path).parent_path().string());
        ASSERT_TRUE(bank.Save(folder / path));
    }
    CSponsorshipMenu* OpenMenu() {
        auto* menu = new CSponsorshipMenu(nullptr, kMenuX, kMenuY);
        park->PushLayer(menu);
        return menu;
    }
    void Tick(CGameActionLayer* layer, float dt = 0.033f) {
        // Cleared before the update, so that afterwards the flag tells whether this layer claimed
        // the mouse in this very tick.
        park->mouseClaimed = false;
        layer->Update(dt);
    }
    // The middle of a 41 x 37 logo. For sponsor 0 that is (132 + 2 + 20, 40 + 9 + 18) = (154, 67),
    // and sponsor 3 lies 120 lower.
    static int LogoX() { return kMenuX + 2 + 20; }
    static int LogoY(int i) { return kMenuY + 9 + 40 * i + 18; }
    void Hover(CGameActionLayer* layer, int i, float seconds) {
        park->cursorX = LogoX(), park->cursorY = LogoY(i);
        park->leftButtonDown = false;
        // Runs whole ticks until the time is covered: 0.4 s takes 13 ticks, or 0.429 s, and a
        // further 0.2 s takes 7, which makes 0.66 s in all.
        for (float t = 0; t < seconds; t += 0.033f) Tick(layer);
    }
    void Click(CGameActionLayer* layer, int x, int y) {
        park->cursorX = x, park->cursorY = y;
        // A click needs two ticks, one that sees the button down and one that sees it up again.
        for (bool down : {true, false}) {
            park->leftButtonDown = down;
            Tick(layer);
        }
    }
    SponsorSlot& Slot(int i) { return park->gameState.sponsors[i]; }
    size_t Notices() const {
        size_t n = 0;
        // The cast gives null for other layers, so the comparison adds 1 for a notice and 0 for
        // the rest. Notices waiting to be destroyed still count while they are in the list.
        for (CGameActionLayer* layer : park->layers) n += dynamic_cast<CSponsorshipNotice*>(layer) != nullptr;
        return n;
    }

    static constexpr const char* kLogos[kSponsorCount] = {"rphonic", "village", "torqued", "badkitty"};
    testsupport::TempFolder folder;
    platform::ManualClock clock;
    CResourceManager registry;
    std::unique_ptr<sectiontest::TestPark> test;
    CSkatePark* park = nullptr;
    CGameLogic logic;
};

TEST_F(Sponsorships, EachSponsorShowsItsStateInHelpAndQuestionMark) {
    // Sets up the three states: sponsors 0 and 3 not offered, 1 offered and free, 2 offered with
    // its sign already placed. The mark covers all but the free one.
    Slot(1).offered = 1;
    Slot(2).offered = 1;
    Slot(2).sponsorId = 77;
    struct Case {
        const char* help;
        bool covered;
    };
    const Case cases[kSponsorCount] = {{"R-Phonic Sponsorship Not Available", true},
                                       {"Village Sponsorship", false},
                                       {"Torqued Sponsorship Already Placed", true},
                                       {"Bad Kitty Sponsorship Not Available", true}};
    CSponsorshipMenu* menu = OpenMenu();
    testsupport::RecordingRasterizer device(640, 480, 16);
    SetCurrentRasterizer(&device);
    CSurfaceDesc* lock = nullptr;
    // Drawn once, before the hovering; the pixels read in the loop all come from this frame.
    menu->Render(nullptr, lock);
    for (int i = 0; i < kSponsorCount; ++i) {
        SCOPED_TRACE(i);
        // Emptied for each sponsor, or the help of the one before would still be there. The text
        // has to stay empty after 0.429 s and be there by 0.66 s.
        park->SetTooltipText("");
        Hover(menu, i, 0.4f);
        EXPECT_EQ(park->GetTooltipText(), "");
        Hover(menu, i, 0.2f);
        EXPECT_EQ(park->GetTooltipText(), cases[i].help);
        EXPECT_EQ(device.Pixel(LogoX(), LogoY(i)) == 0x07C0u, cases[i].covered);  // green in 5-6-5
        EXPECT_TRUE(park->mouseClaimed);
    }
    // The device is a local, so it must not stay current once the test returns.
    SetCurrentRasterizer(nullptr);
}

TEST_F(Sponsorships, ClickingASponsorClosesTheMenuAndHoldsOnlyAnOfferedSign) {
    struct Case {
        const char* what;
        bool offered;
        int32_t placed, held;
        bool signHeld;
    };
    // A placed value of -1 means no sign stands yet, and a held value of -1 means an empty hand.
    // The sign is taken up when the sponsor is offered, has no sign and the hand is empty;
    // otherwise the held id stays as it was, 5 in the last case.
    const Case cases[] = {{"not offered", false, -1, -1, false},
                          {"offered", true, -1, -1, true},
                          {"already placed", true, 12, -1, false},
                          {"hand full", true, -1, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slot(1) = {uint8_t(c.offered), c.placed};
        logic.heldObjectId = c.held;
        // Away from the centre, so that the move to (320, 240) can be seen.
        platform::SetCursorPos(10, 10);
        CSponsorshipMenu* menu = OpenMenu();
        Click(menu, LogoX(), LogoY(1));
        // The menu closes whatever the outcome, even when nothing was taken up.
        EXPECT_TRUE(menu->IsDestroyPending());
        if (!c.signHeld) {
            EXPECT_EQ(logic.heldObjectId, c.held);
            continue;
        }
        auto* sign = dynamic_cast<CSkatableSection*>(park->GetObjectById(uint32_t(logic.heldObjectId)));
        ASSERT_NE(sign, nullptr);
        EXPECT_EQ(sign->definition, GetSponsorDefinition(1));
        EXPECT_EQ(sign->sponsorSlot, 1);
        EXPECT_EQ(sign->GetWorldTransform().translation, CVector3(110, 110, 50));
        ASSERT_NE(sign->GetMeshInstance(), nullptr);
        // A sign in the hand is drawn half transparent.
        EXPECT_FLOAT_EQ(sign->GetMeshInstance()->opacity, 0.5f);
        int x = 0, y = 0;
        platform::GetCursorPos(x, y);
        EXPECT_EQ(x, 320);
        EXPECT_EQ(y, 240);
        // Put down, the sign fills its sponsor's slot and the sponsor can no longer be chosen.
        logic.PlaceSection(logic.heldObjectId);
        EXPECT_EQ(Slot(1).sponsorId, int32_t(sign->CGameObject::id));
        EXPECT_FALSE(CSponsorshipMenu::IsChoosable(1));
        // Empties the hand again, since the next case sets out its own held object.
        logic.heldObjectId = -1;
    }
}

TEST_F(Sponsorships, TheNoticeMarksTheOfferAndShowsTheDailyPayment) {
    auto* notice = new CSponsorshipNotice(1);
    // Checked before the push: constructing the notice is enough to mark the offer.
    EXPECT_EQ(Slot(1).offered, 1);
    park->PushLayer(notice);
    ASSERT_NE(notice->paymentField, nullptr);
    EXPECT_STREQ(notice->paymentField->GetLineText(0), "$250");
    auto* picture = dynamic_cast<CUISprite*>(notice->uiManager->FindElement(SponsorshipNoticeId::Picture));
    ASSERT_NE(picture, nullptr);
    // The background has one frame for each sponsor, picked by the sponsor's index.
    EXPECT_EQ(picture->m_sprite->GetFrameIndex(), 1);
    EXPECT_TRUE(notice->IsModal());
    // Centred on 640 x 480: the OK button lies at (155, 109) + its place.
    Click(notice, 155 + 115 + 10, 109 + 222 + 10);
    EXPECT_TRUE(notice->IsDestroyPending());
}

TEST_F(Sponsorships, OffersComeOneATickAsTheRatingPassesEachSponsorsMark) {
    park->gameState.connectivity = park->gameState.variety = 1.2f;  // a rating of about 600
    EXPECT_TRUE(OfferDueSponsorship());
    EXPECT_EQ(Slot(0).offered, 1);
    EXPECT_EQ(Slot(1).offered, 0);
    EXPECT_TRUE(OfferDueSponsorship());
    EXPECT_EQ(Slot(1).offered, 1);
    // Two sponsors' marks are passed at this rating and both have been offered, so a third call
    // finds nothing due.
    EXPECT_FALSE(OfferDueSponsorship());
    EXPECT_EQ(Slot(2).offered, 0);
    EXPECT_EQ(Notices(), 2u);

    // Raised first, so that the third sponsor is due and the refusals below come from the
    // challenge and from the hidden cursor, not from the rating.
    park->gameState.connectivity = park->gameState.variety = 1.4f;  // about 700
    screentest::TestChallenge closed;
    closed.sponsors = false;
    logic.currentChallenge = &closed;
    EXPECT_FALSE(OfferDueSponsorship());
    // Unhooked before the next check, so that the hidden cursor alone has to stop the offer.
    logic.currentChallenge = nullptr;
    SetMouseCursorShown(false);
    EXPECT_FALSE(OfferDueSponsorship());
    ShowMouseCursor();
    EXPECT_TRUE(OfferDueSponsorship());
    EXPECT_EQ(Slot(2).offered, 1);

    // The cheat offers the rest whatever the rating, then nothing.
    park->gameState.connectivity = park->gameState.variety = 0.0f;
    EXPECT_TRUE(OfferNextSponsorship());
    EXPECT_EQ(Slot(3).offered, 1);
    EXPECT_FALSE(OfferNextSponsorship());
    // One for each sponsor; none was closed, and the refused calls added none.
    EXPECT_EQ(Notices(), 4u);
}

}  // namespace
