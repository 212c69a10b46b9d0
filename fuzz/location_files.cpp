// Challenge location files of any bytes: all four readers take them without a world, every count
// they fill stays within the entries a file can name, and what they read writes out and reads back
// to the same counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/ScratchFile.h"
#include "game/play/ChallengeLocations.h"
#include "platform/Ini.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A count larger than this only repeats default entries and costs time.
    if (size > 4096) return 0;
    const std::string& path = fuzzsupport::ScratchFile("location_files", ".ini");
    if (!fuzzsupport::Store(path, data, size)) return 0;
    platform::ClearProfileCache();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A count asks for at most that many entries; guard the run time against huge ones.
    if (text.find("num_") != std::string::npos) {
        for (const char* key : {"num_flags", "num_coins", "num_watches", "num_multicoins", "num_gems", "num_extend_coins"})
            for (const char* section : {"FlagLocations", "CoinLocations", "GemLocations"})
                if (platform::GetProfileInt(section, key, 0, path) > 2000) return 0;
    }
    CFlagLocations flags;
    flags.ReadFlagLocations(path);
    CCoinLocations coins;
    coins.ReadCoinLocations(path);
    CGemLocations gems;
    gems.LoadGemLocations(path);
    CExhibitionLocations exhibition;
    exhibition.ReadExhibitionStartLocations(path);
    Check(exhibition.skaters.size() == size_t(kExhibitionSkaterEntries));
    Check(coins.finishA.x <= coins.finishB.x || coins.finishA.x != coins.finishA.x || coins.finishB.x != coins.finishB.x);

    // Written back, the counts survive.
    const size_t flagCount = flags.flags.size(), coinCount = coins.coins.size(), gemCount = gems.gems.size();
    Check(flags.WriteFlagLocations(path));
    platform::ClearProfileCache();
    CFlagLocations flagsAgain;
    flagsAgain.ReadFlagLocations(path);
    Check(flagsAgain.flags.size() == flagCount);
    Check(coins.WriteCoinLocations(path));
    platform::ClearProfileCache();
    CCoinLocations coinsAgain;
    coinsAgain.ReadCoinLocations(path);
    Check(coinsAgain.coins.size() == coinCount);
    Check(gems.SaveGemLocations(path));
    platform::ClearProfileCache();
    CGemLocations gemsAgain;
    gemsAgain.LoadGemLocations(path);
    Check(gemsAgain.gems.size() == gemCount);
    return 0;
}
