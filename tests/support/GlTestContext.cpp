/*
 * Starts a virtual display and creates a GL adapter on it at the first call, then gives later
 * calls the same adapter or the same reason.
 */
#include "tests/support/GlTestContext.h"

#include <cstdlib>

#include "tests/support/GameProcess.h"

namespace testsupport {

platform::gfx::Adapter* GlTestAdapter(std::string& why) {
    static std::unique_ptr<VirtualDisplay> display;
    static std::unique_ptr<platform::gfx::Adapter> adapter;
    static std::string reason;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so that a failure is remembered and not repeated.
        tried = true;
        display = std::make_unique<VirtualDisplay>(1024, 768);
        if (!display->Running()) {
            reason = "no virtual display (Xvfb) could be started";
        } else {
            setenv("DISPLAY", display->Name().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            adapter = platform::gfx::CreateGlAdapter(reason);
        }
    }
    why = reason;
    return adapter.get();
}

}  // namespace testsupport
