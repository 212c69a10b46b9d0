// Profile files of any bytes: a refused file leaves the profile as it was; a read one writes back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/park/UserProfile.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    CUserProfile p;
    p.InitNew("Fuzz", 10);
    p.completedChallenges[19] = 0x1234;
    const std::vector<uint8_t> before = p.Serialize();
    if (!p.Deserialize(bytes)) {
        Check(p.Serialize() == before && p.completedChallenges[19] == 0x1234);
        return 0;
    }
    Check(p.parkCount <= kProfileParkSlots);
    Check(p.Serialize() == bytes);
    // Names from any bytes never leave their folder.
    const std::string name = MakeSafeName(std::string(reinterpret_cast<const char*>(data), size));
    Check(name.empty() || IsSafeName(name));
    Check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    Check(name != "." && name != "..");
    return 0;
}
