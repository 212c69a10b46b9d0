/*
 * Holds the callbacks and creators that upper layers install, as process-wide pointers plus a map
 * from class code to creator. A setter overwrites what was there, and a getter returns null until
 * something has been set. Nothing here is locked, and the effects layer is never deleted.
 */
#include "engine/runtime/Extensions.h"

#include <map>

#include "engine/runtime/GameObject.h"

namespace {
CWorldEffects* g_worldEffects = nullptr;
EnvironmentCleanup g_environmentCleanup = nullptr;
StartupCleanup g_startupCleanup = nullptr;
WorldCreator g_worldCreator = nullptr;
LayerCreator g_firstScreenCreator = nullptr;

// Built on first use, so registration also works from another file's static initialisers.
std::map<uint32_t, ObjectCreator>& ObjectClasses() {
    static std::map<uint32_t, ObjectCreator> classes;
    return classes;
}

// The factory makes these itself; nothing may replace them.
bool IsOwnClass(uint32_t classCode) {
    // Relies on the engine's codes being consecutive, 1 to 3; Vehicle (4) is the first code open
    // to registration.
    return classCode >= ObjectClass::SessionManager && classCode <= ObjectClass::Team;
}
}  // namespace

void SetWorldEffects(CWorldEffects* effects) { g_worldEffects = effects; }
CWorldEffects* GetWorldEffects() { return g_worldEffects; }

void RegisterObjectClass(uint32_t classCode, ObjectCreator create) {
    if (IsOwnClass(classCode)) return;
    if (create)
        ObjectClasses()[classCode] = create;
    else
        ObjectClasses().erase(classCode);
}

ObjectCreator GetObjectClass(uint32_t classCode) {
    auto it = ObjectClasses().find(classCode);
    // Looks up with find, since operator[] would add a null entry for each unknown code.
    return it == ObjectClasses().end() ? nullptr : it->second;
}

void SetEnvironmentCleanup(EnvironmentCleanup cleanup) { g_environmentCleanup = cleanup; }
EnvironmentCleanup GetEnvironmentCleanup() { return g_environmentCleanup; }
void SetStartupCleanup(StartupCleanup cleanup) { g_startupCleanup = cleanup; }
StartupCleanup GetStartupCleanup() { return g_startupCleanup; }

void SetWorldCreator(WorldCreator create) { g_worldCreator = create; }
WorldCreator GetWorldCreator() { return g_worldCreator; }
void SetFirstScreenCreator(LayerCreator create) { g_firstScreenCreator = create; }
LayerCreator GetFirstScreenCreator() { return g_firstScreenCreator; }
