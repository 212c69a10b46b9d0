// A mesh's ".spr" or ".shad" companion of any bytes, read for a 5-6-5 and a 5-5-5 display.
#include <cstddef>
#include <cstdint>

#include "ScratchFile.h"
#include "engine/effects/MeshSpriteSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzzsupport::ScratchFile("sprite_set", ".spr");
    if (!fuzzsupport::Store(path, data, size)) return 0;
    for (uint32_t bits : {15u, 16u}) {
        CMeshSpriteSet set;
        set.ReadFile(path.c_str(), bits);
    }
    return 0;
}
