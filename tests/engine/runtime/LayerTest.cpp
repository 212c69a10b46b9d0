/*
 * Checks how the game world runs its stack of layers and its cameras, mostly by comparing a log
 * that the layers write. A tick deletes the layers marked earlier, hands out the queued events
 * before it ticks anything, and then ticks the layers from the highest index, the top, down to
 * index 0. Layers given to the world belong to it, so the tests make them with new and don't
 * delete them. The UI layer tests call their layer directly instead, without adding it to the
 * world.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WorldTestSupport.h"
#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/MessageManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/RasterizerInterface.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

class SpyLayer : public CGameActionLayer {
public:
    SpyLayer(std::vector<std::string>* log, std::string name, bool modal = false)
        : m_log(log), m_name(std::move(name)), m_modal(modal) {}
    ~SpyLayer() override { m_log->push_back("delete " + m_name); }
    void Init(bool) override { m_log->push_back("init " + m_name); }
    bool IsModal() override { return m_modal; }
    void HandleInput(const InputEvent& e) override {
        m_log->push_back("input " + m_name + " " + std::to_string(e.action));
    }
    void Update(float) override {
        m_log->push_back("tick " + m_name);
        // Runs after the entry is logged, so whatever the callback causes, such as an "init",
        // follows this layer's "tick". It lets a test change the stack from inside a tick.
        if (onTick) onTick();
    }
    void Render(CRenderer*, CSurfaceDesc*&) override { m_log->push_back("render " + m_name); }
    std::function<void()> onTick;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
    bool m_modal;
};

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        // The tests compare indices, sizes and the whole of world->layers, so nothing but their
        // own layers may be on the stack at the start.
        RemoveMessagePanel(*world);
    }

    SpyLayer* Layer(const std::string& name, bool modal = false) {
        return new SpyLayer(&log, name, modal);
    }
    void Post(int32_t action) {
        InputEvent e;
        e.action = action;
        world->PostInputEvent(e);
    }
    bool Has(const std::string& entry) const {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    std::vector<std::string> log;  // outlives the world, whose layers write to it when deleted
    std::unique_ptr<CGameWorld> world;
};

TEST_F(LayerTest, ModalLayerTakesTheInputAndEveryLayerIsTicked) {
    SpyLayer* logic = Layer("logic");
    SpyLayer* hud = Layer("hud");
    world->AddLayerAtBottom(logic);
    world->PushLayer(hud);
    world->PushLayer(Layer("dialog", true));
    Post(5);
    log.clear();
    world->Tick(0.033f);
    EXPECT_EQ(log, (std::vector<std::string>{"input dialog 5", "tick dialog", "tick hud", "tick logic"}));
    EXPECT_TRUE(hud->inputBlocked);
    EXPECT_TRUE(logic->inputBlocked);
    EXPECT_EQ(world->tickCursor, 0u);
}

TEST_F(LayerTest, InactiveLayerGetsNeitherInputNorTick) {
    world->AddLayerAtBottom(Layer("logic"));
    SpyLayer* hud = Layer("hud");
    world->PushLayer(hud);
    hud->active = false;
    Post(3);
    log.clear();
    world->Tick(0.033f);
    // The event passes the inactive layer on top and reaches the one below.
    EXPECT_EQ(log, (std::vector<std::string>{"input logic 3", "tick logic"}));
}

TEST_F(LayerTest, LayerClosedInItsTickIsNotDrawnAndGoesNextTick) {
    world->AddLayerAtBottom(Layer("logic"));
    SpyLayer* popup = Layer("popup");
    world->PushLayer(popup);
    // Marking leaves the object alive, which matters because its own Update is still running; the
    // deletion waits for the next tick.
    popup->onTick = [popup] { popup->MarkForDestroy(); };
    world->Tick(0.033f);
    log.clear();
    world->Render(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"render logic"}));
    log.clear();
    world->Tick(0.033f);
    EXPECT_EQ(log, (std::vector<std::string>{"delete popup", "tick logic"}));
    EXPECT_EQ(world->layers.size(), 1u);
}

TEST_F(LayerTest, BringIntoFocusFromATickMovesTheLayerAndTicksEachLayerOnce) {
    SpyLayer* a = Layer("a");
    SpyLayer* b = Layer("b");
    SpyLayer* c = Layer("c");
    world->PushLayer(a);
    world->PushLayer(b);
    world->PushLayer(c);
    bool moved = false;
    b->onTick = [&] { moved = world->BringLayerIntoFocus(); };
    log.clear();
    world->Tick(0.033f);
    EXPECT_TRUE(moved);
    EXPECT_EQ(log, (std::vector<std::string>{"tick c", "tick b", "tick a"}));
    // The call acts on the layer being ticked. b moves from index 1 to the top and c slides down
    // to 1, but c has had its tick already and the walk goes on at index 0 with a, so none is
    // ticked twice or missed.
    EXPECT_EQ(world->layers, (std::vector<CGameActionLayer*>{a, c, b}));
    // Already on top: refused.
    log.clear();
    world->Tick(0.033f);
    EXPECT_FALSE(moved);
}

TEST_F(LayerTest, InsertBelowFromTheBottomTickGoesToIndexZeroAndWaitsATick) {
    SpyLayer* logic = Layer("logic");
    world->AddLayerAtBottom(logic);
    world->PushLayer(Layer("hud"));
    SpyLayer* added = Layer("added");
    logic->onTick = [&] {
        if (added) world->InsertLayerBelowCurrent(added), added = nullptr;
    };
    log.clear();
    world->Tick(0.033f);
    // The new layer takes index 0 and pushes logic up to 1. The walk down has just done index 0,
    // so the new layer is initialised at once but first ticked in the next tick.
    EXPECT_EQ(log, (std::vector<std::string>{"tick hud", "tick logic", "init added"}));
    log.clear();
    world->Tick(0.033f);
    EXPECT_EQ(log, (std::vector<std::string>{"tick hud", "tick logic", "tick added"}));
}

TEST_F(LayerTest, InsertAboveAndBelowCurrentFromTheMiddleAndOutsideATick) {
    SpyLayer* bottom = Layer("bottom");
    SpyLayer* middle = Layer("middle");
    SpyLayer* top = Layer("top");
    world->PushLayer(bottom);
    world->PushLayer(middle);
    world->PushLayer(top);
    SpyLayer* above = Layer("above");
    SpyLayer* below = Layer("below");
    middle->onTick = [&] {
        // From the stack bottom, middle, top the first call gives bottom, middle, above, top and
        // the second bottom, below, middle, above, top. Both place their layer relative to the one
        // being ticked.
        if (above) world->InsertLayerAboveCurrent(above), world->InsertLayerBelowCurrent(below), above = nullptr;
    };
    world->Tick(0.033f);
    ASSERT_EQ(world->layers.size(), 5u);
    EXPECT_EQ(world->layers[0], bottom);
    EXPECT_EQ(world->layers[1], below);
    EXPECT_EQ(world->layers[2], middle);
    EXPECT_EQ(world->layers[4], top);
    // Outside a tick the cursor is 0: above goes to index 1, below to the bottom.
    SpyLayer* outsideAbove = Layer("oa");
    SpyLayer* outsideBelow = Layer("ob");
    world->InsertLayerAboveCurrent(outsideAbove);
    world->InsertLayerBelowCurrent(outsideBelow);
    EXPECT_EQ(world->layers[0], outsideBelow);
    // First put at index 1, then pushed up to 2 by the layer that went in at the bottom.
    EXPECT_EQ(world->layers[2], outsideAbove);
}

TEST_F(LayerTest, CloseAllSparesTheGlobalMessagePanelAndClosedInactiveLayersStillGo) {
    auto* panel = new CMessageManager;
    ASSERT_EQ(CMessageManager::GetGlobalPanel(), panel);
    SpyLayer* screen = Layer("screen");
    world->PushLayer(screen);
    world->PushLayer(panel);
    screen->active = false;
    world->CloseAllLayers();
    EXPECT_TRUE(screen->IsDestroyPending());
    EXPECT_FALSE(panel->IsDestroyPending());
    log.clear();
    // Closing merely marks the screen; this tick deletes it, even though an inactive layer gets no
    // tick of its own.
    world->Tick(0.033f);
    EXPECT_TRUE(Has("delete screen"));
    EXPECT_EQ(world->layers, (std::vector<CGameActionLayer*>{panel}));
}

TEST_F(LayerTest, EventsReachTheActiveCameraAndTheQueueEmpties) {
    struct SpyCam : CGenericCam {
        int* count;
        explicit SpyCam(int* c) : count(c) {}
        void HandleInput(const InputEvent&) override { ++*count; }
    };
    int seen = 0;
    world->SetActiveCamera(world->AddCamera(new SpyCam(&seen)));
    world->PushLayer(Layer("logic"));
    Post(1);
    Post(2);
    world->Tick(0.033f);
    EXPECT_EQ(seen, 2);
    world->Tick(0.033f);
    // Still 2: the first tick emptied the queue, so the second hands nothing on.
    EXPECT_EQ(seen, 2);
    EXPECT_FLOAT_EQ(world->dt, 0.033f);
    EXPECT_FLOAT_EQ(world->invDt, 1.0f / 0.033f);
}

TEST_F(LayerTest, TickTakesTheInputManagersEventsBeforeThePostedOnes) {
    CInputMan input;
    world->input = &input;
    world->PushLayer(Layer("screen"));
    input.PostInput(1, 'A', false, 0.0f, 0.0f, 1.0f);  // a typed key: action 0
    Post(9);
    log.clear();
    world->Tick(0.033f);
    // input is a local and dies before the fixture's world, so the world must let go of it here.
    world->input = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"input screen 0", "input screen 9", "tick screen"}));
    EXPECT_EQ(input.QueuedEvents(), 0u);
}

TEST_F(LayerTest, RemovingTheActiveCameraActivatesTheNextByOldIndex) {
    CGenericCam* c0 = new CGenericCam;
    CGenericCam* c1 = new CGenericCam;
    CGenericCam* c2 = new CGenericCam;
    for (CGenericCam* c : {c0, c1, c2}) world->AddCamera(c);
    world->SetActiveCamera(1);
    world->RemoveActiveCamera();
    EXPECT_EQ(world->cameras, (std::vector<CGenericCam*>{c0, c2}));
    // c0 becomes active, not c2, although c2 has moved into the freed index 1.
    EXPECT_EQ(world->GetActiveCamera(), c0);

    world->SetActiveCamera(5);
    world->RemoveActiveCamera();  // out of range: nothing
    EXPECT_EQ(world->cameras.size(), 2u);
    EXPECT_NE(world->GetActiveCamera(), nullptr);  // the default observer stands in

    world->SetActiveCamera(0);
    world->RemoveActiveCamera();
    world->RemoveActiveCamera();
    EXPECT_EQ(world->activeCamera, -1);
}

TEST_F(LayerTest, SelectNextCameraSkipsDisabledAndExcludedCameras) {
    CGenericCam* c0 = new CGenericCam;
    CGenericCam* c1 = new CGenericCam;
    CGenericCam* c2 = new CGenericCam;
    c1->enabled = 0;
    c2->excludeFromCycling = 1;
    for (CGenericCam* c : {c0, c1, c2}) world->AddCamera(c);
    world->SetActiveCamera(0);
    // The search starts after the active camera and wraps round: c1 is disabled and c2 is
    // excluded, so it comes back to c0 itself.
    EXPECT_EQ(world->SelectNextCamera(), c0);
    EXPECT_EQ(world->activeCamera, 0);
    c0->enabled = 0;
    // None qualifies: the last camera looked at comes back and the index stays.
    EXPECT_EQ(world->SelectNextCamera(), c0);
    // The c0 just returned is disabled, so callers can't take a returned camera to be an enabled
    // one.
    EXPECT_EQ(world->activeCamera, 0);
    c2->excludeFromCycling = 0;
    EXPECT_EQ(world->SelectNextCamera(), c2);
    EXPECT_EQ(world->activeCamera, 2);
}

TEST_F(LayerTest, UILayerRoutesButtonAndKeyEventsOnlyWhileEnabled) {
    struct ProbeLayer : CUIActionLayer {
        std::vector<std::string>* log;
        void HandleMouse(int x, int y, bool down) override {
            log->push_back("mouse " + std::to_string(x) + "," + std::to_string(y) + (down ? " down" : " up"));
        }
    };
    ProbeLayer layer;
    layer.log = &log;
    InputEvent press{kInputLeftButtonPressed, 12.7f, 30.2f, 1.0f};
    InputEvent release{kInputLeftButtonReleased, 3.0f, 4.0f, 0.0f};
    InputEvent other{77, 1.0f, 1.0f, 1.0f};
    layer.HandleInput(press);
    layer.HandleInput(release);
    layer.HandleInput(other);
    layer.Disable();
    layer.HandleInput(press);
    // Positions are cut to whole numbers, 12.7 to 12 and 30.2 to 30. Action 77 is neither of the
    // button actions and the last press comes after Disable, so both leave no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"mouse 12,30 down", "mouse 3,4 up"}));
}

// A click taken whole within one frame still shows the button held at the tick's polling; the
// layer that had the click from its events keeps the button up, so its button stays clicked.
TEST_F(LayerTest, UILayerPollsTheButtonAsItsOwnEventsLeftIt) {
    struct ProbeLayer : CUIActionLayer {
        std::vector<std::string>* log;
        void HandleMouse(int, int, bool down) override { log->push_back(down ? "down" : "up"); }
    };
    ProbeLayer layer;
    layer.log = &log;
    // This is the held state that Update polls; without the layer's own events it would report
    // "down".
    world->leftButtonDown = true;
    layer.HandleInput({kInputLeftButtonPressed, 5.0f, 5.0f, 1.0f});
    layer.HandleInput({kInputLeftButtonReleased, 5.0f, 5.0f, 0.0f});
    layer.Update(0.033f);
    // The next tick has no events of its own: the held state counts again.
    layer.Update(0.033f);
    // The first two entries come from the events. The first Update gives "up" against the held
    // flag, and the second, with no events before it, follows the flag with "down".
    EXPECT_EQ(log, (std::vector<std::string>{"down", "up", "up", "down"}));
}

TEST_F(LayerTest, UILayerThatClearsGivesUpTheFramesLockFirst) {
    struct Case {
        // locked says whether the frame already holds the buffer's lock when Render is called.
        bool clearScreen, locked;
        std::vector<std::string> calls;
    };
    // The buffer is locked again afterwards for the layer's own drawing.
    const Case cases[] = {
        {true, true, {"unlock", "clear depth target 0", "lock"}},
        {true, false, {"clear depth target 0", "lock"}},
        {false, true, {}},
        {false, false, {"lock"}},
    };
    for (const Case& c : cases) {
        log.clear();
        testsupport::RecordingRasterizer rasterizer;
        rasterizer.log = &log;
        SetCurrentRasterizer(&rasterizer);
        CUIActionLayer layer;  // an empty UI: nothing is drawn
        layer.clearScreen = c.clearScreen;
        CSurfaceDesc* lock = c.locked ? rasterizer.LockBackBuffer() : nullptr;
        log.clear();
        // The lock goes in by reference, so Render can replace it: in each of the four cases it
        // must hold a surface with bits afterwards, also where it came in as null.
        layer.Render(nullptr, lock);
        // The rasterizer is a local of this loop pass, so the current one must not go on pointing
        // at it.
        SetCurrentRasterizer(nullptr);
        EXPECT_EQ(log, c.calls) << c.clearScreen << c.locked;
        EXPECT_TRUE(lock && lock->bits) << c.clearScreen << c.locked;
    }
}

}  // namespace
