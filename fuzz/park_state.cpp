// Park state streams of any bytes: a refused stream changes nothing, an accepted one is written
// back at the current version and read again to the same park, and the park ticks on it: the
// clock advances and shows its time, the money is normalised and the rating computed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "platform/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CSkatePark* park = new CSkatePark(nullptr, nullptr);
    static CGameLogic* logic = new CGameLogic;
    park->gameLogic = logic;
    ResetParkGameState(park->gameState);
    std::vector<uint8_t> before;
    park->WriteState(before);
    platform::ByteReader in(data, size);
    if (!park->ReadState(in)) {
        std::vector<uint8_t> after;
        park->WriteState(after);
        if (after != before) std::abort();
        return 0;
    }
    std::vector<uint8_t> first;
    park->WriteState(first);
    platform::ByteReader again(first);
    if (!park->ReadState(again) || again.Remaining() != 0) std::abort();
    std::vector<uint8_t> second;
    park->WriteState(second);
    // The name is skipped on reading; everything else survives.
    if (second.size() != first.size() || std::vector<uint8_t>(first.begin() + 104, first.end()) !=
                                             std::vector<uint8_t>(second.begin() + 104, second.end()))
        std::abort();
    for (int tick = 0; tick < 3; ++tick) {
        park->clock.Advance(1.0f / 30.0f);
        park->NormaliseMoney();
    }
    char time[50];
    park->clock.FormatTime(time, sizeof time, false);
    volatile double rating = park->ComputeRating();
    (void)rating;
    if (!(park->clock.hour >= CSimClock::kDayStart && park->clock.hour <= CSimClock::kDayEnd)) std::abort();
    return 0;
}
