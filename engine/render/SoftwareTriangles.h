// Scan conversion of the software rasterizer's queued triangles: texture and light selection,
// clipping against the four screen edges, and set-up in 28.4 fixed point with exact edge stepping
// (a top-left fill rule) and per-triangle gradients of 1/w and of the perspective-divided texture
// coordinates and light, ending in one span per row.
#pragma once

#include <cstdint>
#include <list>

class CTexture;
class SpanBuffer;

struct SoftwareVertex {
    uint32_t color = 0;  // flat colour of the first corner; the fixed-point x at draw time
    uint32_t fixedY = 0;
    float rhw = 0, u = 0, v = 0, light = 0, x = 0, y = 0;
    float z = 0;  // the vertex's depth (0 at the near plane, 1 at the far one), for the span buffer
};

struct SoftwareTriangleRecord {
    SoftwareVertex corners[3];
    CTexture* texture = nullptr;
    uint8_t culling = 0;
    uint8_t zWrite = 0;
    uint8_t zTest = 0;
    uint8_t mode = 0;
    uint8_t halfOpaque = 0;  // every corner translucent: blended half and half with what lies behind
    int32_t area = 0;
};

// Mode bits of a queued triangle.
namespace SoftwareMode {
constexpr uint8_t Keyed = 0x02;
constexpr uint8_t Textured = 0x08;
constexpr uint8_t Lit = 0x10;
constexpr uint8_t Clamped = 0x20;
}  // namespace SoftwareMode

// Where queued triangles are drawn.
struct SoftwareTarget {
    uint16_t* const* rows = nullptr;  // row table of the 15-bit back buffer
    int32_t width = 0;
    int32_t height = 0;
    SpanBuffer* spans = nullptr;
};

// The rasterizer's texture bookkeeping: the last selected texture (the image is not selected
// again while consecutive triangles share it) and the list of textures given images.
struct SoftwareTextureUse {
    CTexture* lastTexture = nullptr;
    std::list<CTexture*>* usedTextures = nullptr;
};

using SoftwareTriangleFunction = void (*)(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c);

// The triangle and span functions of each of the 64 modes.
SoftwareTriangleFunction SoftwareTriangleFunctionFor(uint8_t mode);
void (*SoftwareSpanFunctionFor(uint8_t mode))(int32_t, int32_t);

// Draws one queued record into the target; false when it was not drawn (no image for its texture,
// coordinates that are not numbers, or nothing left after clipping).
bool DrawSoftwareTriangleRecord(SoftwareTriangleRecord& record, const SoftwareTarget& target, SoftwareTextureUse& use);

// Clips a triangle of prepared corners to the target's rectangle and draws it through the current
// triangle function; false when nothing remained. The target must be current
// (SetSoftwareTarget), as must the triangle and span functions.
bool ClipAndDrawTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c);
void SetSoftwareTarget(const SoftwareTarget& target);
// Chooses the triangle and span functions of a mode and the depth bytes the rows obey.
void SelectSoftwareMode(uint8_t mode, uint8_t zTest, uint8_t zWrite);

void DrawFlatTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c);
void DrawTexturedTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c);
void DrawLitTexturedTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c);
