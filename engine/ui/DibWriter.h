// Building "CD" and "C2" blocks straight from pixel data, for the data generator and tests: plain,
// run-coded and compressed forms, in the byte layout the readers take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture to store: width x height pixels, bytes blue, green, red per pixel, and an optional
// alpha (0 transparent .. 255 opaque) per pixel.
struct DibPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgr;    // 3 x width x height
    std::vector<uint8_t> alpha;  // width x height, or empty
};

enum class CDForm {
    Auto,       // as the palette builder decides (run-coded when there is alpha)
    Plain,      // index bytes (alpha ignored)
    RunCoded,   // run-coded rows
};

struct CDWriteOptions {
    CDForm form = CDForm::Auto;
    bool compressed = false;
    int32_t depth = 15;      // palette depth, 15 or 16
    int32_t maxColors = -1;  // -1: up to 255
    bool dither = false;
};

// Palettises the picture through the library's palette builder and returns the "CD" block.
bool BuildCDBlock(const DibPicture& picture, const CDWriteOptions& options, std::vector<uint8_t>& out);

// A "CD" block from a given palette and index rows (plain), or with 5-bit alphas (run-coded, when
// alpha5 is not empty: 0 transparent, 31 opaque), optionally compressed.
bool BuildCDBlockFromIndices(int32_t width, int32_t height, const std::vector<uint16_t>& palette,
                             int32_t depth, const std::vector<uint8_t>& indices,
                             const std::vector<uint8_t>& alpha5, bool compressed,
                             std::vector<uint8_t>& out);

// A "C2" block of the picture (run-coded when it has alpha, else plain), colours 16-bit.
bool BuildC2Block(const DibPicture& picture, std::vector<uint8_t>& out);

// Writes a block to a file; false when the write fails.
bool WriteDibBlock(const std::string& path, const std::vector<uint8_t>& block);
