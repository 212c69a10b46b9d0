// What the X server shows as its pointer, asked through XFixes. Apart from the tests, since
// Xlib's macros clash with GoogleTest's names.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Whether the pointer the X server on display (":N") shows now has a pixel that is not fully
// transparent; nothing when the server cannot be asked.
std::optional<bool> XPointerDrawn(const std::string& display);

}  // namespace testsupport
