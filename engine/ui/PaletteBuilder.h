// Turning true-colour sections into the library's own forms: palette choice from a colour
// histogram by nearest-pair merging, nearest-colour mapping with an optional ordered dither, the
// palettised row encoder, and the direct-colour encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CSectionDib;
class CPalettizedDib;
class CDirectColorDib;

// The fixed colours shared by every palettised image of the process.
extern uint16_t FixedColors[16];
// Back to 0x7FFF, 0x7FFF, 0x7FFF and thirteen zeros.
void ResetFixedColors();

struct PaletteBuildState {
    std::vector<uint16_t> colors;   // 65536; after building the first count entries are the palette
    uint32_t reserveFirst = 0;      // 1: entry 0 is left out of the nearest-colour search
    std::vector<float> weights;     // 65536
    std::vector<uint16_t> nearest;  // 65536
    uint32_t count = 0;
    uint32_t depth = 15;

    PaletteBuildState();
};

// Squared distance of two colours of the given depth (15: 5-5-5, 16: 5-6-5).
uint32_t ColorDistance(uint16_t a, uint16_t b, uint32_t depth);

// The pixel's colour in the palette depth, without dithering.
uint16_t PaletteDepthColor(uint8_t r, uint8_t g, uint8_t b, uint32_t depth);

// Chooses up to maximum colours for the 24-bit source into state (state.depth must be set);
// returns the count.
uint32_t ChoosePalette(PaletteBuildState& state, const CSectionDib& source, uint32_t maximum);

// Nearest entry of palette[0 .. count - 1] (with reserveFirst: 1 .. 254).
uint32_t NearestPaletteIndex(const uint16_t* palette, uint32_t count, uint32_t reserveFirst,
                             uint16_t color, uint32_t depth);

// Encodes one palettised row: source pixels (24-bit bytes blue, green, red, width of them),
// 5-bit alphas (or null), index bytes. Writes into out when not null. Returns the row's length.
size_t EncodePalettizedRow(uint8_t* out, const uint8_t* sourceRow, const uint8_t* alphaRow,
                           const uint8_t* indexRow, int32_t width);

// Encodes one direct-colour row from a 24-bit source row (with 8-bit alphas or null) and the
// source's colour key (bytes blue, green, red). Writes into out when not null; returns the length.
size_t EncodeDirectColorRow(uint8_t* out, const uint8_t* sourceRow, const uint8_t* alphaRow,
                            uint32_t colorKey, int32_t width);

// "CD" header (byte 16 = 3, size filled in by the caller) followed by the palette.
std::vector<uint8_t> BuildCDHeader(int32_t width, int32_t height, bool runCoded, const uint16_t* palette,
                                   uint32_t count, int32_t depth);
// Appends the row table and the encoded rows of a run-coded block: bgr rows of bgrStride bytes,
// 5-bit alphas (width per row, or null) and index bytes (width per row).
void AppendPalettizedRows(std::vector<uint8_t>& block, int32_t width, int32_t height, const uint8_t* bgr,
                          size_t bgrStride, const uint8_t* alpha5, const uint8_t* indices);

// The builders behind CPalettizedDib::ReceiveTrueColor and CDirectColorDib::ReceiveTrueColor.
int BuildPalettizedFromSection(CPalettizedDib& target, CSectionDib& source);
// As above with the storage forced: 0 as the builder decides, 1 plain, 2 run-coded.
int BuildPalettizedFromSection(CPalettizedDib& target, CSectionDib& source, int form);
int BuildDirectColorFromSection(CDirectColorDib& target, CSectionDib& source);
