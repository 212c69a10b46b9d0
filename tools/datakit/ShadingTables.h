// The software rasterizer's shading tables for the generated data: a palette chosen from the
// colours of every texture the kit paints, so that its 8-bit images keep their hues.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShadeLookupTables;

namespace datakit {

// Counts the colours of a texture's pixels (bytes blue, green, red, alpha; texels with alpha
// below 0x80 are keyed out and not counted). Every texture weighs the same, whatever its size.
void NoteTextureColours(const uint8_t* bgra, uint32_t width, uint32_t height);

// The tables for a colour histogram over 15-bit colours: up to 255 palette entries after the
// transparent entry 0, their shades and the nearest-colour map.
void ChooseShadingTables(const std::vector<double>& histogram, ShadeLookupTables& tables);

// "texture0.bin" in the data folder, from the colours noted so far.
bool WriteShadingTables(const std::string& dataFolder);

}  // namespace datakit
