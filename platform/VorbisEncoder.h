// Ogg Vorbis encoding, for the sample data generator and tests that need streamed sounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Interleaved samples in -1..1 to a whole Ogg Vorbis file at the given VBR quality; a fixed serial
// number keeps the output the same from run to run. Empty on failure.
std::vector<uint8_t> EncodeVorbis(const float* interleaved, size_t frames, int channels, int rate,
                                  float quality, int serial);

}  // namespace platform
