/*
 * Holds the one shared backend, picked on first use: installed, else SDL, else none. The lock
 * covers only the pointer, so replacing the backend ends references already handed out.
 */
#include "platform/Joystick.h"

namespace platform {

namespace {

std::mutex g_backendMutex;
std::unique_ptr<IJoystickBackend> g_backend;

}  // namespace

void SetJoystickBackend(std::unique_ptr<IJoystickBackend> backend) {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(backend);
}

IJoystickBackend& Joysticks() {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (!g_backend) g_backend = CreateSdlJoystickBackend();
    if (!g_backend) g_backend = CreateNullJoystickBackend();
    return *g_backend;
}

}  // namespace platform
