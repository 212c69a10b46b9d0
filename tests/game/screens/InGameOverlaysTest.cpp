// The small in-game layers: the hints panel's stepping, the letter box's frame and visibility,
// the exit-view hint's frame and end, and the tutorial's slides.
#include <gtest/gtest.h>

#include <string>

#include "ScreenTestSupport.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/Renderer.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/screens/InGameOverlays.h"
#include "game/screens/MainScreen.h"
#include "platform/Random.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

// Exercises four small layers against sprite banks that SetUp writes with known sizes and frame
// counts, so that positions, clicks and frame numbers can be worked out by hand. The hints panel
// and the tutorial are put into the world and clicked; the letter box and the exit hint are locals
// that get Init and Update called directly. Those two follow the world's active camera on each
// tick, one by showing or hiding its picture, the other by ending itself.
class InGameOverlaysTest : public screentest::ScreenTest {
protected:
    void SetUp() override {
        screentest::ScreenTest::SetUp();
        using screentest::SaveSprites;
        SaveSprites(folder, "data/ui/helpfultidbits/helpfultidbits.bin",
                    {{"Background", 1, 0, 0, 400, 300},
                     {"prev", 3, 20, 250, 60, 30},
                     {"next", 3, 320, 250, 60, 30},
                     {"close", 3, 360, 10, 30, 30}});
        SaveSprites(folder, "data/ui/letterbox/letterbox.bin", {{"Background", 3, 0, 0, 640, 480}});
        SaveSprites(folder, "data/ui/hud/hud.bin", {{"Background", 3, 0, 0, 200, 40}});
        SaveSprites(folder, "data/ui/tutorial/tutorial.bin",
                    {{"Tutorial", 5, 0, 0, 640, 480}, {"NillButton", 3, 0, 0, 640, 480}});
        SaveSprites(folder, "data/ui/mainscreen/main.bin", {{"Background", 1, 0, 0, 640, 480}});
    }
    // The panel is centred on 640 x 480: its corner at (120, 90).
    static constexpr int kPanelX = 120, kPanelY = 90;
};

TEST_F(InGameOverlaysTest, HintsStartAtRandomAndStepRoundTheEnds) {
    // Seeding twice with the same number lets the test draw the value the panel will draw. It
    // holds only while the panel's choice is the first number taken after the seed.
    platform::srand(7);
    const int32_t first = platform::rand() % kHintCount;
    platform::srand(7);
    auto* hints = new CHelpfulTidbits;
    world->PushLayer(hints);
    EXPECT_TRUE(hints->IsModal());
    EXPECT_EQ(hints->hintIndex, first);
    EXPECT_EQ(hints->hintField->m_left, kPanelX + 42);
    EXPECT_EQ(hints->hintField->m_bottom, kPanelY + 207);

    struct Case {
        int32_t from;
        int x, y;  // where the button is clicked
        int32_t to;
    };
    // Each point lies inside its button: prev starts at (20, 250) within the panel and is 60 x 30,
    // so (30, 260) hits it, and next starts at 320.
    const int prevX = kPanelX + 30, nextX = kPanelX + 330, buttonY = kPanelY + 260;
    for (const Case c : {Case{0, prevX, buttonY, 27}, Case{27, nextX, buttonY, 0}, Case{5, prevX, buttonY, 4},
                         Case{5, nextX, buttonY, 6}}) {
        // Sets the starting hint by hand, since the one chosen on opening is random.
        hints->ShowHint(c.from);
        Click(hints, c.x, c.y);
        EXPECT_EQ(hints->hintIndex, c.to) << c.from;
        const std::string shown = hints->hintField->GetLineText(0);
        // A long hint is wrapped over several lines, so the first line only has to be the
        // beginning of the whole text.
        EXPECT_EQ(std::string(GetHintText(c.to)).rfind(shown, 0), 0u) << shown;
        EXPECT_TRUE(world->mouseClaimed);
    }
    EXPECT_STREQ(GetHintText(27), "Any skater or ramp can be re-named simply by typing a different name in the attributes window.");

    Click(hints, kPanelX + 370, kPanelY + 20);
    EXPECT_TRUE(hints->IsDestroyPending());

    // Opened by a toolbar, the panel asks it to close it.
    int asked = 0;
    // With a callback the panel only reports the click on close and does not mark itself; closing
    // it is left to whoever passed the callback.
    auto* owned = new CHelpfulTidbits([&] { ++asked; });
    world->PushLayer(owned);
    Click(owned, kPanelX + 370, kPanelY + 20);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(owned->IsDestroyPending());
}

TEST_F(InGameOverlaysTest, TheLetterBoxFitsTheSurfaceWidthAndShowsOnlyForThePathCameras) {
    struct Case {
        int32_t width;
        int frame;
    };
    // Only the exact widths 800 and 1024 have a frame of their own; others, smaller or larger,
    // fall back to frame 0. The height stays at 480 throughout, so the width alone decides.
    for (const Case c : {Case{800, 1}, Case{1024, 2}, Case{640, 0}, Case{1280, 0}}) {
        world->SetClientSize(c.width, 480);
        CLetterBox box;
        box.Init(true);
        ASSERT_NE(box.picture, nullptr);
        EXPECT_EQ(box.picture->GetFrameIndex(), c.frame) << c.width;
    }
    {
        // In a window the software rasterizer's surface is one larger than the frame it shows.
        testsupport::RecordingRasterizer device(1025, 769, 16);
        CRenderer renderer;
        renderer.rasterizer = &device;
        CRenderer* const saved = world->renderer;
        world->renderer = &renderer;
        world->SetClientSize(1024, 768);
        CLetterBox box;
        box.Init(true);
        // Put back before the assertion below, which leaves the test on failure; the world would
        // otherwise keep a pointer to a local renderer.
        world->renderer = saved;
        ASSERT_NE(box.picture, nullptr);
        EXPECT_EQ(box.picture->GetFrameIndex(), 2);
    }
    CLetterBox box;
    box.Init(true);
    world->AddCamera(new CObserverCam);  // the perspective look
    world->AddCamera(new CMeshAnimatedCam);  // the intro's path
    // Going back to camera 0 shows that the picture is hidden again after having been shown, not
    // just hidden at the start.
    for (const int32_t camera : {0, 1, 0}) {
        world->SetActiveCamera(camera);
        box.Update(0.033f);
        EXPECT_EQ(box.picture->m_visible, camera == 1 ? 1u : 0u);
        EXPECT_EQ(box.picture->m_animate, box.picture->m_visible);
    }
    // Losing the path camera only hides the letter box; it stays ready for the next time.
    EXPECT_FALSE(box.IsDestroyPending());
}

TEST_F(InGameOverlaysTest, TheExitHintShowsItsVariantAtTheBottomAndGoesWhenTheViewEnds) {
    for (const uint8_t variant : {0, 1}) {
        CExitPerspective hint(variant);
        hint.Init(true);
        CSprite* picture = static_cast<CUISprite*>(hint.uiManager->FindElement(0))->m_sprite;
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetFrameIndex(), variant == 0 ? 1 : 2);
        // The picture is 200 x 40, so it sits at (640 - 200) / 2 = 220 and 480 - 40 = 440.
        EXPECT_FLOAT_EQ(picture->GetX(), 220.0f);
        EXPECT_FLOAT_EQ(picture->GetY(), 440.0f);
        EXPECT_EQ(picture->m_animate, 0u);
    }
    auto* camera = new CObserverCam;
    world->SetActiveCamera(world->AddCamera(camera));
    CExitPerspective hint(1);
    hint.Init(true);
    hint.Update(0.033f);
    EXPECT_FALSE(hint.IsDestroyPending());
    // The hint stays while the active camera has this flag at 0 and ends on the first tick that
    // finds it set.
    camera->excludeFromCycling = 1;
    hint.Update(0.033f);
    EXPECT_TRUE(hint.IsDestroyPending());
}

TEST_F(InGameOverlaysTest, AFiveFramePictureShowsFourSlidesSteppedByClicksAndKeys) {
    auto* tutorial = new CTutorial;
    world->AddLayerAtBottom(tutorial);
    CSprite* slides = tutorial->picture->m_sprite;
    ASSERT_NE(slides, nullptr);
    EXPECT_EQ(slides->GetFrameIndex(), 0);

    Click(tutorial, 300, 200);
    EXPECT_EQ(slides->GetFrameIndex(), 1);
    // A key needs to come after the next-key time, 30 ms after the last step.
    Shell().LastKeyTime = 1030;
    tutorial->Update(0.033f);
    EXPECT_EQ(slides->GetFrameIndex(), 1);
    // The step is stamped with the clock, so the clock moves along with the key. The next key must
    // then be later than 1031 + 30 = 1061, which is why the following tick, with the key time
    // still 1031, turns nothing.
    clock.Set(1031);
    Shell().LastKeyTime = 1031;
    tutorial->Update(0.033f);
    EXPECT_EQ(slides->GetFrameIndex(), 2);
    tutorial->Update(0.033f);
    EXPECT_EQ(slides->GetFrameIndex(), 2);
    // Clicks do not wait for the key time: this one steps while the clock is still at 1031.
    Click(tutorial, 300, 200);
    EXPECT_EQ(slides->GetFrameIndex(), 3);
    EXPECT_FALSE(tutorial->IsDestroyPending());

    // The last frame is never shown: reaching it ends the slides.
    Click(tutorial, 300, 200);
    EXPECT_TRUE(tutorial->IsDestroyPending());
    // The tutorial brings up the main screen itself when its slides end.
    EXPECT_GE(Find<CMainScreen>(), 0);
}

}  // namespace
