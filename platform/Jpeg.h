// Baseline JPEG coding of 8-bit RGB images held in memory. Library errors come back as false with
// the library's message; they never end the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Appends one baseline stream of the width x height image (rows of width x 3 bytes, red, green,
// blue) at the given quality to out. On failure out is left as it was and error holds the
// library's message.
bool JpegCompressRgb(const uint8_t* rgb, uint32_t width, uint32_t height, int quality,
                     std::vector<uint8_t>& out, std::string* error);

// Decodes one stream of at most size bytes into rows of width x 3 bytes. The stream must be a
// three-component image of exactly width x height pixels; out must hold width x height x 3
// bytes. Rows decoded before a failure stay in out.
bool JpegDecompressRgb(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint8_t* out,
                       std::string* error);

}  // namespace platform
