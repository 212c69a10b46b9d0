// Mask-described pixel layouts: channel extraction, conversion between layouts, the 2 x 2 box
// filters that build mip levels and nearest-pixel resizing. Pixels are little-endian values of
// 1 to 4 bytes; a zero mask is an absent channel.
#pragma once

#include <cstddef>
#include <cstdint>

// Index of the highest set bit; -1 for 0.
int MaskTopBit(uint32_t mask);
// The masked channel moved so that its top bit lands on bit 7, cut to 8 bits.
uint8_t ExtractColorChannel(uint32_t pixel, uint32_t mask);
// The reverse: an 8-bit value placed into the mask.
uint32_t PlaceColorChannel(uint8_t value, uint32_t mask);

uint32_t ReadPixelValue(const uint8_t* p, uint32_t bytesPerPixel);
void WritePixelValue(uint8_t* p, uint32_t bytesPerPixel, uint32_t value);

void ConvertPixelFormat(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                        size_t sourcePitch, size_t destinationPitch, uint32_t sourceBytesPerPixel,
                        uint32_t sourceRed, uint32_t sourceGreen, uint32_t sourceBlue, uint32_t sourceAlpha,
                        uint32_t destinationBytesPerPixel, uint32_t destinationRed, uint32_t destinationGreen,
                        uint32_t destinationBlue, uint32_t destinationAlpha);

// Destination level of (sourceWidth / 2) x (sourceHeight / 2); a source side of 1 gives nothing.
void DownsampleMasked(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t sourceHeight,
                      uint32_t bytesPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
void DownsampleArgb32(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t sourceHeight);

void ResamplePixels(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t sourceHeight,
                    uint32_t destinationWidth, uint32_t destinationHeight, uint32_t bytesPerPixel);
