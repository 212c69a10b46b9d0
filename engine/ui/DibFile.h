// Reading images from files and memory blocks, recognised by their first bytes: BMP, uncompressed
// TIFF, Targa (raw and run-length true colour), and the library's own "CD" and "C2" blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ui/Dib.h"

enum class DibFileKind { Unknown, Bmp, Palettized, Tiff, DirectColor, TargaRaw, TargaRle };

DibFileKind GetDibFileKind(const uint8_t* data, size_t size);

// Whole file into an image that owns the file buffer; "Failed File Open" on the debugger output
// and an empty reference when the file cannot be read. Null name: empty reference.
CDibRef LoadDibFromFile(const char* name);

// An image over block (borrowed: the caller keeps it alive and may make the image own it with
// SetOwnsData only when it was allocated with new uint8_t[]). Empty reference when the data is not
// recognised or malformed.
CDibRef CreateDibFromMemory(uint8_t* block, size_t size);

// Foreign readers into a new section (used by CreateDibFromMemory); empty when malformed.
CDibRef ReadBmpSection(const uint8_t* data, size_t size);
CDibRef ReadTiffSection(const uint8_t* data, size_t size);
CDibRef ReadTargaSection(const uint8_t* data, size_t size);
