// Any bytes as a wave file image: the reader must accept or refuse them without reading outside.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/audio/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    // A copy of exactly the input, so reading past it is caught.
    uint8_t* image = new uint8_t[size ? size : 1];
    if (size) std::memcpy(image, data, size);
    CWaveFile wave;
    if (wave.Load(image, uint32_t(size))) {
        if (wave.DataLength() > size) __builtin_trap();
        const uint8_t* samples = wave.GetData();
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; samples && i < wave.DataLength(); i += 97) sink = sink ^ samples[i];
        (void)sink;
    }
    delete[] image;
    return 0;
}
