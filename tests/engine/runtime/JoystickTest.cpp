/*
 * Checks joystick input on its way from raw positions to game actions, and then the stopwatch. In
 * the fixture tests a scripted backend holds the joystick's state, PollJoysticks queues each
 * change from the stored reading, and a tick turns the queue into actions through the bindings.
 * The usual order is therefore connect, Start, Bind, change the state, poll, tick. The stopwatch
 * tests use a clock they move by hand, and the last test asks SDL about whatever joysticks the
 * machine has.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Stopwatch.h"
#include "engine/runtime/InputMan.h"
#include "game/park/SkateSettings.h"
#include "platform/Joystick.h"
#include "platform/Time.h"
#include "tests/support/EngineState.h"

using namespace platform;

namespace {

constexpr uint32_t kFull = 65535;

// Adding 0.5 before the cut to an integer rounds to the nearest position: At(0.5f) is 32767.5 +
// 0.5 = 32768.
uint32_t At(float fraction) { return uint32_t(fraction * float(kFull) + 0.5f); }

// Two scripted joysticks; the manager reads them as start-up would, and the tests drive the
// timer's period by hand.
class JoystickTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeJoystickBackend>();
        pads = fake.get();
        SetJoystickBackend(std::move(fake));
    }
    void TearDown() override {
        input.reset();
        SetJoystickBackend(nullptr);
    }

    // Connect a joystick before this call if its capabilities are to be known, and bind after it,
    // because it makes a new manager.
    void Start() {
        input = std::make_unique<CInputMan>();
        input->ReadJoysticks();
    }
    void Bind(uint32_t kind, uint32_t code, uint32_t action) {
        input->Bindings().push_back({kind, code, action});
    }
    std::vector<InputEvent> Tick() {
        input->Update();
        std::vector<InputEvent> out;
        input->TakeEvents(out);
        return out;
    }
    // Runs a whole tick, so a second call returns just what was polled since the first. A press
    // shows as the bound action and a release as its negative, such as 17 and -17.
    std::vector<int32_t> Actions() {
        std::vector<int32_t> out;
        for (const InputEvent& e : Tick()) out.push_back(e.action);
        return out;
    }

    FakeJoystickBackend* pads = nullptr;
    std::unique_ptr<CInputMan> input;
};

TEST(JoystickAxis, DirectionsHaveADeadZoneAndStopShortOfOne) {
    struct Case {
        float fraction;
        float towardMin, towardMax;
    };
    const Case cases[] = {
        {0.0f, 0.99f, 0.0f},  {0.248f, 0.5f, 0.0f}, {0.496f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f},
        {0.504f, 0.0f, 0.0f}, {0.752f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.99f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        const float p = c.fraction * 65535.0f;
        EXPECT_NEAR(JoystickAxisTowardMin(65535.0f, 0.0f, p), c.towardMin, 1e-4f);
        EXPECT_NEAR(JoystickAxisTowardMax(65535.0f, 0.0f, p), c.towardMax, 1e-4f);
        // The same fractions of a range that does not start at 0.
        const float q = 1000.0f + c.fraction * 2000.0f;
        EXPECT_NEAR(JoystickAxisTowardMin(3000.0f, 1000.0f, q), c.towardMin, 1e-4f);
        EXPECT_NEAR(JoystickAxisTowardMax(3000.0f, 1000.0f, q), c.towardMax, 1e-4f);
    }
    // A joystick without capabilities has an empty range; it reads as centred, not as deflected.
    EXPECT_EQ(JoystickAxisTowardMin(0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(JoystickAxisTowardMax(0.0f, 0.0f, 32768.0f), 0.0f);
}

TEST(JoystickAxis, CodesPickTheAxisAndItsDirection) {
    JoystickCaps caps = FakeJoystickBackend::StandardCaps(4, JOYCAPS_HASZ | JOYCAPS_HASV);
    JoystickReading r;
    r.x = 0;      // full toward minimum
    r.y = kFull;  // full toward maximum
    r.z = 0;
    r.r = 0;  // no R axis
    r.u = kFull;  // no U axis
    r.v = kFull;
    // Two codes belong to each axis, the odd one toward the minimum and the next toward the
    // maximum, in the order X, Y, Z, R, U, V. So x = 0 shows at code 33 and y at its maximum at
    // 36. R and U are fully deflected as well but give 0, because the capabilities don't list
    // them.
    const float expected[12] = {0.99f, 0, 0, 0.99f, 0.99f, 0, 0, 0, 0, 0, 0, 0.99f};
    for (uint32_t code = 33; code <= 44; ++code)
        EXPECT_NEAR(GetJoystickAxisValue(code, r, caps), expected[code - 33], 1e-5f) << code;
    EXPECT_EQ(GetJoystickAxisValue(32, r, caps), 0.0f);
    EXPECT_EQ(GetJoystickAxisValue(45, r, caps), 0.0f);
}

TEST_F(JoystickTest, StickPushedLeftPressesAtHalfDeflectionAndReleasesOnTheWayBack) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(8, 0));
    Start();
    Bind(kDeviceJoystick1, 33, 17);
    Bind(kDeviceJoystick1, 34, 18);
    std::vector<int32_t> seen;
    // Half deflection lies at 0.248 of the range: 0.249 gives (0.496 - 0.249) / 0.496, about
    // 0.498, and 0.247 about 0.502. The press therefore comes at the first 0.247 and the release
    // at the second 0.249; the steps between add nothing.
    const float path[] = {0.45f, 0.3f, 0.249f, 0.247f, 0.1f, 0.0f, 0.1f, 0.247f, 0.249f, 0.5f};
    for (float f : path) {
        pads->SetAxis(0, 'x', At(f));
        input->PollJoysticks();
        for (int32_t a : Actions()) seen.push_back(a);
        if (f == 0.0f) {
            EXPECT_FLOAT_EQ(input->EvaluateBinding(kDeviceJoystick1, 33), 0.99f);
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{17, -17}));
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick1, 33), 0.0f);
}

TEST_F(JoystickTest, ButtonsPostTheirCodesWithValueOneAndNoPosition) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(4, 0));
    Start();
    Bind(kDeviceJoystick1, 3, 40);
    Bind(kDeviceJoystick1, 5, 41);  // beyond the button count: never posted
    pads->SetButton(0, 3, true);
    pads->SetButton(0, 5, true);
    input->PollJoysticks();
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick1, 3), 1.0f);
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick1, 2), 0.0f);
    pads->SetButton(0, 3, false);
    input->PollJoysticks();
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick1, 3), 0.0f);
    const std::vector<InputEvent> got = Tick();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].action, 40);
    EXPECT_EQ(got[1].action, -40);
    for (const InputEvent& e : got) {
        EXPECT_EQ(e.x, 0.0f);
        EXPECT_EQ(e.y, 0.0f);
        // The release carries 1 too, so the sign of the action is what tells the two apart.
        EXPECT_EQ(e.value, 1.0f);
    }
}

TEST_F(JoystickTest, MissingAxesNeverPost) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(2, JOYCAPS_HASR));
    Start();
    // Each code is bound to an action of the same number, so the result names the codes that
    // fired. Z, U and V are at their minimum as well but stay silent without a capability flag.
    for (uint32_t code = 33; code <= 44; ++code) Bind(kDeviceJoystick1, code, code);
    JoystickReading r;  // every axis at its minimum
    pads->SetReading(0, r);
    input->PollJoysticks();
    EXPECT_EQ(Actions(), (std::vector<int32_t>{33, 35, 39}));  // X, Y and R only
}

TEST_F(JoystickTest, EachJoystickHasItsOwnDeviceKind) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(2, 0));
    pads->Connect(1, FakeJoystickBackend::StandardCaps(2, 0));
    Start();
    Bind(kDeviceJoystick1, 1, 60);
    Bind(kDeviceJoystick2, 1, 61);
    Bind(kDeviceJoystick2, 36, 62);
    pads->SetButton(1, 1, true);
    pads->SetAxis(1, 'y', kFull);
    input->PollJoysticks();
    pads->SetButton(0, 1, true);
    input->PollJoysticks();
    // Events keep the order of the polls, not of the devices, and within one poll the button comes
    // before the axis. So the first joystick's 60 is last.
    EXPECT_EQ(Actions(), (std::vector<int32_t>{61, 62, 60}));
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick2, 36), 0.99f);
}

TEST_F(JoystickTest, OnlyTheFirstHundredEventsBetweenTwoTicksArrive) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(1, 0));
    Start();
    Bind(kDeviceJoystick1, 1, 7);
    // Each pass flips the button, so 150 changes meet a list that takes 100. The first 100 are
    // kept and the later 50 dropped; the last pass, i = 149, leaves the button up, which makes the
    // press further down a real change again.
    for (int i = 0; i < 150; ++i) {
        pads->SetButton(0, 1, i % 2 == 0);
        input->PollJoysticks();
    }
    EXPECT_EQ(input->PendingJoystickEvents(), 100u);
    const std::vector<InputEvent> got = Tick();
    ASSERT_EQ(got.size(), 100u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].action, i % 2 == 0 ? 7 : -7) << i;
    EXPECT_EQ(input->PendingJoystickEvents(), 0u);
    pads->SetButton(0, 1, true);  // the list has room again
    input->PollJoysticks();
    EXPECT_EQ(Actions(), (std::vector<int32_t>{7}));
}

TEST_F(JoystickTest, SuspendedInputDropsJoystickActionsButTypingDoesNot) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(2, 0));
    Start();
    Bind(kDeviceJoystick1, 2, 9);
    input->suspended = 1;
    pads->SetButton(0, 2, true);
    input->PollJoysticks();
    // The press is dropped, not held back: after input resumes the release arrives alone as -9, so
    // code that receives actions can meet a release without its press.
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick1, 2), 1.0f);  // the reading is kept
    input->suspended = 0;
    input->typing = 1;
    pads->SetButton(0, 2, false);
    input->PollJoysticks();
    EXPECT_EQ(Actions(), (std::vector<int32_t>{-9}));  // no typed-key event either
}

TEST_F(JoystickTest, AFailedQueryKeepsTheStoredReading) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(2, 0));
    Start();
    Bind(kDeviceJoystick1, 1, 4);
    pads->SetButton(0, 1, true);
    input->PollJoysticks();
    pads->Disconnect(0);
    // The failed query brings no release, so a button held while the joystick is pulled out stays
    // held until a query succeeds.
    input->PollJoysticks();
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick1, 1), 1.0f);
    pads->Connect(0, FakeJoystickBackend::StandardCaps(2, 0));  // back, button up
    input->PollJoysticks();
    EXPECT_EQ(Actions(), (std::vector<int32_t>{4, -4}));
}

TEST_F(JoystickTest, NoJoystickSupportMeansNoQueries) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(2, 0));
    Start();
    pads->SetSupported(false);
    const int before = pads->PositionQueries();
    input->PollJoysticks();
    EXPECT_EQ(pads->PositionQueries(), before);
}

TEST_F(JoystickTest, JoystickAbsentAtStartReadsZeroAndItsCodesWaitForIt) {
    Start();
    EXPECT_FALSE(input->IsJoystickConnected(0));
    Bind(kDeviceJoystick1, 1, 3);
    // Plugged in later: the timer still reads it, with no capabilities to name its buttons.
    pads->Connect(0, FakeJoystickBackend::StandardCaps(2, 0));
    pads->SetButton(0, 1, true);
    input->PollJoysticks();
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick1, 1), 0.0f);
    EXPECT_FALSE(IsJoystickPresent(kDeviceJoystick2));
    EXPECT_TRUE(AnyJoystickPresent());
}

TEST_F(JoystickTest, TheTimerRunsOnlyWithAJoystick) {
    input = std::make_unique<CInputMan>();
    EXPECT_EQ(input->Init(nullptr, nullptr), 0u);
    EXPECT_FALSE(input->TimerRunning());
    input->Shutdown();

    pads->Connect(1, FakeJoystickBackend::StandardCaps(2, 0));
    EXPECT_NE(input->Init(nullptr, nullptr), 0u);
    EXPECT_TRUE(input->TimerRunning());
    EXPECT_TRUE(input->IsJoystickConnected(1));
    input->Shutdown();
    EXPECT_FALSE(input->TimerRunning());
}

TEST_F(JoystickTest, BindingsRebuiltBySettingsDriveTheJoystick) {
    pads->Connect(0, FakeJoystickBackend::StandardCaps(4, 0));
    Start();
    CSkateSettings settings;
    settings.ResetKeyBindings();
    uint32_t row = 0, code = 0;
    // Looks for the first row whose joystick code is a button the fake has, 1 to 4; axis codes
    // start at 33 and are passed over. The row's index is also its action number.
    for (; row < settings.keyBindings.size(); ++row) {
        code = settings.GetKeyBinding(kDeviceJoystick1, row);
        if (code >= 1 && code <= 4) break;
    }
    ASSERT_LT(row, settings.keyBindings.size()) << "the default table binds a joystick button";
    settings.ApplyToInputManager(input.get());
    pads->SetButton(0, code, true);
    input->PollJoysticks();
    EXPECT_EQ(Actions(), (std::vector<int32_t>{int32_t(row)}));
}

// ---- Stopwatch --------------------------------------------------------------------------------

// A counter that moves on by a fixed step every time it is read.
class SteppingClock : public ManualClock {
public:
    SteppingClock(uint64_t step, uint64_t frequency) : m_step(step), m_frequency(frequency) {}
    // The step is added before the value is returned, so two reads in a row differ by exactly one
    // step: with a step of 3 they give 1003 and 1006.
    uint64_t CounterTicks() override { return m_ticks += m_step; }
    uint64_t CounterFrequency() override { return m_frequency; }
    void AdvanceTicks(uint64_t t) { m_ticks += t; }

private:
    uint64_t m_ticks = 1000;
    uint64_t m_step;
    uint64_t m_frequency;
};

class StopwatchTest : public ::testing::Test {
protected:
    void TearDown() override { testsupport::ResetEngineState(); }
};

TEST_F(StopwatchTest, CounterModeSubtractsTheReadOverhead) {
    SteppingClock clock(3, 1000000);
    SetClock(&clock);
    CStopwatch::ResetCounterMode();
    CStopwatch watch;
    watch.Start();
    EXPECT_EQ(CStopwatch::Mode(), CStopwatch::CounterMode::PerformanceCounter);
    EXPECT_EQ(CStopwatch::ReadOverhead(), 3u);
    EXPECT_EQ(watch.Stop(), 0.0);  // the read in Stop costs exactly the overhead
    watch.Start();
    clock.AdvanceTicks(250000);
    // Start and Stop read 250000 + 3 ticks apart; less the overhead of 3 and divided by 1000000
    // per second, that is 0.25 seconds.
    EXPECT_DOUBLE_EQ(watch.Stop(), 0.25);
}

TEST_F(StopwatchTest, WithoutACounterTheMillisecondClockMeasures) {
    // A frequency of 0 stands for no counter. The step of 0 keeps CounterTicks at 1000 as well, so
    // the measured time can come from nothing but the 250 milliseconds of Advance.
    SteppingClock clock(0, 0);
    SetClock(&clock);
    for (uint32_t start : {5000u, 0xFFFFFF00u}) {  // the second wraps around
        clock.Set(start);
        CStopwatch watch;
        watch.Start();
        EXPECT_EQ(CStopwatch::Mode(), CStopwatch::CounterMode::MillisecondClock);
        clock.Advance(250);
        EXPECT_DOUBLE_EQ(watch.Stop(), 0.25);
    }
}

TEST_F(StopwatchTest, ResettingTheModeMeasuresTheCounterAgain) {
    SteppingClock slow(7, 1000000);
    SetClock(&slow);
    CStopwatch::ResetCounterMode();
    CStopwatch watch;
    watch.Start();
    EXPECT_EQ(CStopwatch::ReadOverhead(), 7u);
    SteppingClock fast(2, 1000000);
    SetClock(&fast);
    watch.Start();  // measured already: the overhead stays
    EXPECT_EQ(CStopwatch::ReadOverhead(), 7u);
    // The reset just forgets the measurement; it is the next Start that measures again, now with
    // the fast clock's step of 2.
    CStopwatch::ResetCounterMode();
    EXPECT_EQ(CStopwatch::Mode(), CStopwatch::CounterMode::NotMeasured);
    watch.Start();
    EXPECT_EQ(CStopwatch::ReadOverhead(), 2u);
}

TEST(SdlJoysticks, AnswerWithinTheirRanges) {
    std::unique_ptr<IJoystickBackend> sdl = CreateSdlJoystickBackend();
    JoystickReading r;
    JoystickCaps c;
    EXPECT_FALSE(sdl->GetPosition(kMaxJoysticks, r));
    for (uint32_t id = 0; id < kMaxJoysticks; ++id) {
        if (!sdl->GetCaps(id, c)) continue;  // machines without joysticks have nothing more to say
        EXPECT_EQ(c.xMin, 0u);
        EXPECT_EQ(c.xMax, 65535u);
        // Axis codes begin at 33, right after the last button code, so a 33rd button would share
        // its code with an axis direction.
        EXPECT_LE(c.numButtons, 32u);
        if (sdl->GetPosition(id, r)) {
            EXPECT_LE(r.x, 65535u);
        }
    }
}

}  // namespace
