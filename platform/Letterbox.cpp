/*
 * Scales a frame into an output by nearest pixel and maps positions between the two. Fit places
 * the picture; the resulting box then drives both mappings and the drawing, which takes its
 * columns and rows from ToFrame, so a position mapped back names the frame pixel drawn there. Both
 * DrawLetterboxed overloads hand their pixel conversion to DrawScaled. Pitches are in bytes, and a
 * box reaching past the output is clipped.
 */
#include "platform/Letterbox.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

Letterbox Letterbox::Fit(int frameWidth, int frameHeight, int outputWidth, int outputHeight) {
    Letterbox b;
    b.frameWidth = frameWidth;
    b.frameHeight = frameHeight;
    if (frameWidth <= 0 || frameHeight <= 0 || outputWidth <= 0 || outputHeight <= 0) return b;
    // Compared as products so that an exact fit has no bar from rounding.
    const int64_t wide = int64_t(outputWidth) * frameHeight, tall = int64_t(outputHeight) * frameWidth;
    // The output is relatively wider than the frame, or of the same shape: the height fills and
    // the width follows, rounded to nearest. 640x480 in 1920x1080 compares 921600 with 691200 and
    // gives 1440x1080 at x = 240.
    if (wide >= tall) {
        b.height = outputHeight;
        b.width = int((int64_t(frameWidth) * outputHeight + frameHeight / 2) / frameHeight);
    } else {
        b.width = outputWidth;
        b.height = int((int64_t(frameHeight) * outputWidth + frameWidth / 2) / frameWidth);
    }
    // A very flat or thin frame can round to nothing: 1000x1 in 100x100 gives height (100 + 500) /
    // 1000 = 0, raised to 1.
    b.width = std::clamp(b.width, 1, outputWidth);
    b.height = std::clamp(b.height, 1, outputHeight);
    b.x = (outputWidth - b.width) / 2;
    b.y = (outputHeight - b.height) / 2;
    return b;
}

void Letterbox::ToFrame(int outX, int outY, int& frameX, int& frameY) const {
    if (width <= 0 || height <= 0) {
        frameX = outX;
        frameY = outY;
        return;
    }
    // The frame pixel under the output pixel's centre; floor division, so positions left of or
    // above the picture do not round towards it.
    const int64_t fx = (2 * (int64_t(outX) - x) + 1) * frameWidth, fy = (2 * (int64_t(outY) - y) + 1) * frameHeight;
    // Doubling both sides keeps the half-pixel centre in whole numbers. With 640 columns shown
    // 1440 wide at x = 240, output 242 gives 5 * 640 / 2880 = 1; 239 gives -640 / 2880, floored to
    // -1 and limited to 0.
    const int64_t w2 = 2 * int64_t(width), h2 = 2 * int64_t(height);
    const int64_t cx = fx >= 0 ? fx / w2 : -((-fx + w2 - 1) / w2);
    const int64_t cy = fy >= 0 ? fy / h2 : -((-fy + h2 - 1) / h2);
    frameX = int(std::clamp<int64_t>(cx, 0, frameWidth - 1));
    frameY = int(std::clamp<int64_t>(cy, 0, frameHeight - 1));
}

void Letterbox::ToOutput(int frameX, int frameY, int& outX, int& outY) const {
    if (frameWidth <= 0 || frameHeight <= 0 || width <= 0 || height <= 0) {
        outX = frameX;
        outY = frameY;
        return;
    }
    // Not limited to the frame. In the same 1440-wide picture, column 1 gives 240 + 3 * 1440 /
    // 1280 = 243.
    outX = x + int((int64_t(2 * frameX + 1) * width) / (2 * frameWidth));
    outY = y + int((int64_t(2 * frameY + 1) * height) / (2 * frameHeight));
}

namespace {

// The scaler behind both frame kinds: pixel turns a frame pixel into an output one.
template <class Source, class ToOutput>
void DrawScaled(const Letterbox& box, const Source* frame, size_t framePitch, ToOutput pixel, uint32_t* out,
                size_t outPitch, int outWidth, int outHeight, bool bars) {
    if (!frame || !out || outWidth <= 0 || outHeight <= 0) return;
    const int x0 = std::clamp(box.x, 0, outWidth), x1 = std::clamp(box.x + box.width, x0, outWidth);
    const int y0 = std::clamp(box.y, 0, outHeight), y1 = std::clamp(box.y + box.height, y0, outHeight);
    auto line = [&](int y) { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(y) * outPitch); };
    if (bars) {
        for (int y = 0; y < outHeight; ++y) {
            uint32_t* row = line(y);
            if (y < y0 || y >= y1) {
                std::fill(row, row + outWidth, 0u);
            } else {
                std::fill(row, row + x0, 0u);
                std::fill(row + x1, row + outWidth, 0u);
            }
        }
    }
    // Tested after the bars, so an empty box still blackens the whole output when bars is set.
    if (x1 <= x0 || y1 <= y0 || box.frameWidth <= 0 || box.frameHeight <= 0) return;

    // The frame column under each output column's centre, as in ToFrame.
    thread_local std::vector<uint32_t> columns;
    // Kept per thread, so later frames can reuse the storage.
    columns.resize(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        int fx = 0, fy = 0;
        box.ToFrame(x, box.y, fx, fy);
        columns[size_t(x - x0)] = uint32_t(fx);
    }
    // At equal width the map counts up by one from 0, so the lookup can be skipped, but only with
    // the left edge unclipped, as src[0] must be the first pixel drawn.
    const bool sameWidth = box.width == box.frameWidth && x0 == box.x;
    // -1 matches no row from ToFrame, so lastRow is set before it is first copied.
    int lastFrameRow = -1;
    uint32_t* lastRow = nullptr;
    for (int y = y0; y < y1; ++y) {
        int fx = 0, fy = 0;
        box.ToFrame(box.x, y, fx, fy);
        uint32_t* row = line(y) + x0;
        if (fy == lastFrameRow) {
            // Rows scaled up repeat the row above.
            std::memcpy(row, lastRow, size_t(x1 - x0) * sizeof(uint32_t));
            continue;
        }
        const Source* src = reinterpret_cast<const Source*>(reinterpret_cast<const uint8_t*>(frame) + size_t(fy) * framePitch);
        const int n = x1 - x0;
        if (sameWidth) {
            for (int i = 0; i < n; ++i) row[i] = pixel(src[i]);
        } else {
            const uint32_t* map = columns.data();
            for (int i = 0; i < n; ++i) row[i] = pixel(src[map[i]]);
        }
        lastFrameRow = fy;
        lastRow = row;
    }
}

}  // namespace

void DrawLetterboxed(const Letterbox& box, const uint16_t* frame, size_t framePitch, const uint32_t* colours,
                     uint32_t* out, size_t outPitch, int outWidth, int outHeight, bool bars) {
    // Bit 15 is dropped, which keeps the index inside the 32768 entries.
    DrawScaled(box, frame, framePitch, [colours](uint16_t c) { return colours[c & 0x7FFF]; }, out, outPitch,
               outWidth, outHeight, bars);
}

void DrawLetterboxed(const Letterbox& box, const uint32_t* frame, size_t framePitch, uint32_t* out,
                     size_t outPitch, int outWidth, int outHeight, bool bars) {
    DrawScaled(box, frame, framePitch, [](uint32_t c) { return c & 0xFFFFFFu; }, out, outPitch, outWidth,
               outHeight, bars);
}

}  // namespace platform
