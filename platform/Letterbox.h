// Where a fixed-size frame sits inside a larger (or smaller) output: scaled as far as it fits,
// keeping its shape, centred between black bars; and output positions mapped back to the frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct Letterbox {
    int x = 0, y = 0;           // the picture's top left in the output
    int width = 0, height = 0;  // the picture's size in the output
    int frameWidth = 0, frameHeight = 0;

    // The picture of a frameWidth x frameHeight frame in an outputWidth x outputHeight output.
    static Letterbox Fit(int frameWidth, int frameHeight, int outputWidth, int outputHeight);

    // An output position as a frame position, limited to the frame (a position in a bar lands on
    // the nearest edge).
    void ToFrame(int outX, int outY, int& frameX, int& frameY) const;
    // The output position at the centre of a frame pixel.
    void ToOutput(int frameX, int frameY, int& outX, int& outY) const;
};

// Draws an RGB555 frame of box.frameWidth x box.frameHeight into a 32-bit output of outWidth x
// outHeight through a colour table (32768 entries, one per 15-bit colour), scaled to the box by
// nearest pixel (each output pixel shows the frame pixel under its centre), the bars black.
// bars false leaves the bars as they are.
void DrawLetterboxed(const Letterbox& box, const uint16_t* frame, size_t framePitch, const uint32_t* colours,
                     uint32_t* out, size_t outPitch, int outWidth, int outHeight, bool bars);
// The same for a frame of 32-bit pixels in X8R8G8B8 order, drawn into an output of that order.
void DrawLetterboxed(const Letterbox& box, const uint32_t* frame, size_t framePitch, uint32_t* out,
                     size_t outPitch, int outWidth, int outHeight, bool bars);

}  // namespace platform
