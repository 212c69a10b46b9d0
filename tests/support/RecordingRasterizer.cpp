/*
 * Keeps a back buffer in a plain byte vector and writes lock, unlock, begin, end, clear and
 * present to the log as they come. SetDepth sizes that buffer and fills its descriptor; the
 * constructor ends there, and ForDisplay goes through the constructor. The descriptor's bits point
 * at the pixels from LockBackBuffer until UnlockBackBuffer, while Clear, Pixel and Checksum use
 * the vector directly and need no lock. DrawPrimitives colours no pixels and logs nothing; it
 * stores a copy of the batch.
 */
#include "tests/support/RecordingRasterizer.h"

#include <cstring>

namespace testsupport {

RecordingRasterizer::RecordingRasterizer(int w, int h, int depth) : width(w), height(h) {
    softwareFlag = 1;
    SetDepth(depth);
}

RecordingRasterizer* RecordingRasterizer::ForDisplay(uint32_t kind, const DisplayDescription& d, bool safe) {
    const int w = d.width ? int(d.width) : 640;
    const int h = d.height ? int(d.height) : 480;
    // The software kind ignores the display's depth. Otherwise only exactly 32 bits gives a 32-bit
    // buffer, so a 24-bit display gets 16.
    const int depth = kind == RasterizerKindSoftware ? 15 : d.bitsPerPixel == 32 ? 32 : 16;
    auto* r = new RecordingRasterizer(w, h, depth);
    r->softwareFlag = kind == RasterizerKindSoftware ? 1 : 0;
    r->display = d;
    r->safeMode = safe;
    return r;
}

void RecordingRasterizer::SetDepth(int depth) {
    const uint32_t bytes = depth == 32 ? 4 : 2;
    desc = CSurfaceDesc();
    desc.width = uint32_t(width);
    desc.height = uint32_t(height);
    desc.pitch = uint32_t(width) * bytes;
    desc.bytesPerPixel = bytes;
    desc.bitsPerPixel = uint32_t(depth);
    desc.redMask = depth == 15 ? 0x7C00 : depth == 16 ? 0xF800 : 0xFF0000;
    desc.greenMask = depth == 15 ? 0x3E0 : depth == 16 ? 0x7E0 : 0xFF00;
    desc.blueMask = depth == 32 ? 0xFF : 0x1F;
    // Assigning may move the storage, so a bits pointer from an earlier lock must not be used
    // afterwards. At 640 x 480 and 16 bits the pitch is 1280 and the buffer 614400 bytes.
    pixels.assign(size_t(desc.pitch) * size_t(height), 0);
}

uint32_t RecordingRasterizer::Pixel(int x, int y) const {
    const uint8_t* p = pixels.data() + size_t(y) * desc.pitch + size_t(x) * desc.bytesPerPixel;
    uint32_t v = 0;
    for (uint32_t i = 0; i < desc.bytesPerPixel; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

uint32_t RecordingRasterizer::Checksum() const {
    uint32_t h = 2166136261u;
    for (uint8_t b : pixels) h = (h ^ b) * 16777619u;
    return h;
}

CSurfaceDesc* RecordingRasterizer::LockBackBuffer() {
    log->push_back("lock");
    ++locks;
    desc.bits = pixels.data();
    return &desc;
}

void RecordingRasterizer::UnlockBackBuffer() {
    log->push_back("unlock");
    ++unlocks;
    desc.bits = nullptr;
}

bool RecordingRasterizer::BeginFrame() {
    log->push_back("begin");
    return beginSucceeds;
}

void RecordingRasterizer::EndFrame() { log->push_back("end"); }

void RecordingRasterizer::Clear(bool clearDepth, bool clearTarget, uint32_t color) {
    std::string entry = "clear";
    if (clearDepth) entry += " depth";
    if (clearTarget) entry += " target " + std::to_string(color);
    log->push_back(entry);
    // There is no depth buffer here: a depth-only clear is logged and leaves the pixels alone.
    if (!clearTarget) return;
    // The colour is 8-8-8 RGB; packed to the buffer's format as the device would.
    const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    uint32_t packed = color & 0xFFFFFF;
    // For 0xFF8040 the 5-5-5 value is 0x7E08 and the 5-6-5 value 0xFC08; at 32 bits only the top
    // byte is dropped.
    if (desc.bitsPerPixel == 15) packed = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    if (desc.bitsPerPixel == 16) packed = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    for (size_t i = 0; i + desc.bytesPerPixel <= pixels.size(); i += desc.bytesPerPixel)
        std::memcpy(&pixels[i], &packed, desc.bytesPerPixel);
}

void RecordingRasterizer::Present() {
    log->push_back("present");
    presentedFrames.push_back(Checksum());
}

void RecordingRasterizer::DrawPrimitives(const TLVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                                         uint32_t triangleCount, CTexture* texture, CTexture* secondTexture,
                                         uint32_t) {
    Primitives p;
    // Copied, so the caller may reuse its arrays after the call; a null array leaves the list
    // empty.
    if (vertices) p.vertices.assign(vertices, vertices + vertexCount);
    if (indices) p.indices.assign(indices, indices + size_t(triangleCount) * 3);
    p.texture = texture;
    p.secondTexture = secondTexture;
    primitives.push_back(std::move(p));
}

}  // namespace testsupport
