/*
 * Opens its own connection to the X server, fetches the current cursor image through XFixes and
 * looks for a pixel with non-zero alpha. An unset result means the connection, the extension or
 * the image failed; a fully transparent image gives false.
 */
#include "tests/e2e/XPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace testsupport {

std::optional<bool> XPointerDrawn(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    std::optional<bool> drawn;
    int event = 0, error = 0;
    if (XFixesQueryExtension(x, &event, &error)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
            bool any = false;
            // Each pixel is ARGB in the low 32 bits of an unsigned long.
            for (int i = 0; i < int(image->width) * int(image->height); ++i)
                any = any || ((image->pixels[i] >> 24) & 0xFF) != 0;
            drawn = any;
            XFree(image);
        }
    }
    XCloseDisplay(x);
    return drawn;
}

}  // namespace testsupport
