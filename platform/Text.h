// TrueType text rendered on the CPU. A face is opened by name, pixel height, weight and slant;
// "Arial" in any case (and any face we do not ship) is served by Liberation Sans, which has
// Arial's metrics. Text is 8-bit ANSI; rendering writes 8-bit coverage (0 background, 255 ink).
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class TextFace {
public:
    virtual ~TextFace() = default;

    // Null when no font file can be opened.
    static std::unique_ptr<TextFace> Open(const char* face, int pixelHeight, bool bold, bool italic);

    // Height of a line: ascent plus descent, in whole pixels.
    virtual int LineHeight() = 0;
    virtual int Ascent() = 0;
    // Extent of one line of count characters (no line breaks): width, and the line height.
    virtual bool MeasureLine(const char* text, int count, int& width, int& height) = 0;
    // Leading bearing of a character (negative when its ink starts left of the pen).
    virtual int LeadingBearing(unsigned char c) = 0;
    // Size of a block of count characters broken only at line feeds (CR, LF, CR LF).
    virtual void MeasureBlock(const char* text, int count, int& width, int& height) = 0;
    // Renders count characters with the first line's cell at (x, y) into coverage (max'ed with
    // what is there); with singleLine, line feeds are not breaks.
    virtual void Render(const char* text, int count, bool singleLine, uint8_t* coverage, int pitch,
                        int width, int height, int x, int y) = 0;
};

// Where the faces come from; tests may point this at other files. Empty: the built-in paths.
void SetTextFontFolder(const char* folder);

}  // namespace platform
