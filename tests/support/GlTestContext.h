// An OpenGL adapter on a virtual display of its own, for tests that draw through the real
// device. Made once per test program; tests skip with the reason when none can be had.
#pragma once

#include <memory>
#include <string>

#include "platform/GraphicsDevice.h"

namespace testsupport {

// The adapter, or null with why filled.
platform::gfx::Adapter* GlTestAdapter(std::string& why);

}  // namespace testsupport
