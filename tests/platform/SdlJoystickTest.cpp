// The SDL joystick backend read through SDL's virtual joysticks, so no device is needed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

#include "platform/Joystick.h"

using namespace platform;

namespace {

// SetUp makes the backend before it asks SDL_WasInit, because the fixture never starts SDL itself.
// Slot numbers passed to the backend are the order of attachment, which holds only while no real
// joystick is present.
class SdlJoystickTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = CreateSdlJoystickBackend();
        if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) GTEST_SKIP() << "no SDL joystick support";
        // Real devices would take the first slots; the cases need the virtual ones there.
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "joysticks plugged in";
    }
    void TearDown() override {
        // Handles close before their devices are detached, and the backend goes last. Detaching at
        // index 0 repeatedly works because the remaining devices move down.
        for (SDL_Joystick* j : handles) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        backend.reset();
    }

    // Returns null if attaching or opening fails, and the tests then skip. The handle stays in
    // handles for TearDown to close.
    SDL_Joystick* Attach(int axes, int buttons) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, 0);
        if (index < 0) return nullptr;
        SDL_Joystick* j = SDL_JoystickOpen(index);
        if (j) handles.push_back(j);
        return j;
    }

    std::unique_ptr<IJoystickBackend> backend;
    std::vector<SDL_Joystick*> handles;
};

TEST_F(SdlJoystickTest, AxesAndButtonsAppearInTheMultimediaRanges) {
    SDL_Joystick* pad = Attach(4, 5);
    if (!pad) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    // The backend shifts signed axes by 32768: -32768 reads as 0, 32767 as 65535, 0 as 32768 and
    // -16384 as 16384.
    SDL_JoystickSetVirtualAxis(pad, 0, -32768);
    SDL_JoystickSetVirtualAxis(pad, 1, 32767);
    SDL_JoystickSetVirtualAxis(pad, 2, 0);
    SDL_JoystickSetVirtualAxis(pad, 3, -16384);
    SDL_JoystickSetVirtualButton(pad, 2, SDL_PRESSED);

    JoystickCaps caps;
    ASSERT_TRUE(backend->GetCaps(0, caps));
    EXPECT_EQ(caps.numButtons, 5u);
    // Axes three and four become Z and R. The missing U and V set no flag, yet V still reports the
    // full range.
    EXPECT_EQ(caps.caps, JOYCAPS_HASZ | JOYCAPS_HASR);
    EXPECT_EQ(caps.xMin, 0u);
    EXPECT_EQ(caps.xMax, 65535u);
    EXPECT_EQ(caps.vMax, 65535u);

    JoystickReading r;
    ASSERT_TRUE(backend->GetPosition(0, r));
    EXPECT_EQ(r.x, 0u);
    EXPECT_EQ(r.y, 65535u);
    EXPECT_EQ(r.z, 32768u);
    EXPECT_EQ(r.r, 16384u);
    EXPECT_EQ(r.u, 32768u);  // axes the device lacks read centred
    EXPECT_EQ(r.v, 32768u);
    EXPECT_EQ(r.buttons, 1u << 2);
    EXPECT_GT(backend->NumDevices(), 0u);
    EXPECT_FALSE(backend->GetPosition(1, r));  // one device: the second joystick is absent
}

TEST_F(SdlJoystickTest, SecondDeviceIsTheSecondJoystickAndUnpluggingIsNoticed) {
    SDL_Joystick* first = Attach(2, 1);
    SDL_Joystick* second = Attach(2, 2);
    if (!first || !second) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    SDL_JoystickSetVirtualButton(second, 1, SDL_PRESSED);
    JoystickReading r;
    ASSERT_TRUE(backend->GetPosition(0, r));
    EXPECT_EQ(r.buttons, 0u);
    ASSERT_TRUE(backend->GetPosition(1, r));
    EXPECT_EQ(r.buttons, 1u << 1);

    // A handle closed here must also leave handles, or TearDown would close it twice; second was
    // pushed last, so pop_back removes it.
    SDL_JoystickClose(second);
    handles.pop_back();
    SDL_JoystickDetachVirtual(1);
    EXPECT_FALSE(backend->GetPosition(1, r));
    EXPECT_TRUE(backend->GetPosition(0, r));
}

}  // namespace
