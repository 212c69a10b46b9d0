// World messages of any bytes, as a remote machine could send them: each input is a run of
// records (u16 length, then that many bytes) handed to the world one after another, in local and
// in server mode, with an object step in between, so creation, session, team and player
// handlers all read data they did not write.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/SessionManager.h"
#include "game/startup/GameStartup.h"
#include "platform/DebugOutput.h"

namespace {

CGameWorld& World() {
    static CGameWorld* world = [] {
        platform::SetDebugOutputSink([](const char*) {});
        // The game's classes too, since creation messages may name them.
        RegisterGameWithEngine();
        auto* w = new CGameWorld(nullptr, nullptr);
        if (CSessionManager* s = w->GetSessionManager())
            s->BeginSession(3, 4, true, true, false, nullptr, nullptr, false, false);
        return w;
    }();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGameWorld& world = World();
    static unsigned inputs = 0;
    if (++inputs % 64 == 0) {
        world.ResetForLevel();
        if (CSessionManager* s = world.GetSessionManager())
            s->BeginSession(3, 4, true, true, false, nullptr, nullptr, false, false);
    }
    size_t at = 0;
    int record = 0;
    while (at + 2 <= size && record < 32) {
        size_t length = size_t(data[at]) | (size_t(data[at + 1]) << 8);
        at += 2;
        if (length > size - at) length = size - at;
        // A copy of just the record, so a reader that strays past it is caught.
        std::vector<uint8_t> bytes(data + at, data + at + length);
        at += length;
        world.mode = (record & 1) ? WorldMode::Server : WorldMode::Local;
        world.ReceiveMessage(record & 2 ? msg::kLocalWorld : 7, WorldMessage::ReadOnly(bytes.data(), bytes.size()));
        world.mode = WorldMode::Local;
        world.UpdateObjects(0.033f);
        ++record;
    }
    return 0;
}
