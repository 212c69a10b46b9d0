// Stored settings records of any shape: read, and when accepted written back unchanged in size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/park/SkateSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSkateSettings s;
    if (s.Deserialize(data, size) && s.version == s.GetVersion()) {
        std::vector<uint8_t> out;
        s.Serialize(out);
        if (out.size() != kSettingsHeaderSize + kKeyBindingRowSize * s.keyBindings.size()) std::abort();
        for (uint32_t action = 0; action < 80; ++action) s.GetKeyBinding(action % 7, action);
        s.SetKeyBinding(1, 3, 90, true);
    }
    return 0;
}
