#include "platform/ProcessState.h"

#include "platform/Audio.h"
#include "platform/Joystick.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace platform {

void ResetProcessState() {
    ResetWindowSystem();
    SetJoystickBackend(nullptr);
    SetAudioDeviceFactory({});
    SetTextFontFolder(nullptr);
    SetClock(nullptr);
    srand(1);  // the C runtime's seed before any srand
}

}  // namespace platform
