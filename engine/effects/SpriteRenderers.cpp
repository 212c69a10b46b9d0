/*
 * Turns the active records of a particle system into draw calls. The record size decides the
 * geometry: stretch, angle and orientation are read only from certain sizes up, so the limits in
 * the Render methods have to follow the record layout. These methods skip particles that fail the
 * tag test for the current frame, while the blot path draws without that test, from one point
 * buffer shared by all systems. The fixed direction renderer also packs its text settings into a
 * byte block, which its Render and WriteParameters read back by offset.
 */
#include "engine/effects/SpriteRenderers.h"

#include <cmath>

#include "engine/core/StrPrefixNoCase.h"
#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/SpriteBlend.h"

using moduletext::Line;

namespace {

struct SpritePointStore {
    std::vector<SpritePoint> points;
};
SpritePointStore& Store() {
    static SpritePointStore store;
    return store;
}


// A direction divided by its fast length (left alone when that is 0).
CVector3 FastNormalized(const CVector3& v) {
    const float length = v.ApproxLength();
    return v * (length != 0.0f ? 1.0f / length : 1.0f);
}

}  // namespace

void FreeSpritePoints() {
    Store().points = {};
}

bool CStandardSpriteRenderer::RenderBlots(CParticleSystem& system, CRenderer* renderer) {
    CRasterizerInterface* device = renderer->rasterizer;
    if (!device || device->IsInFrame() || !device->currentLockedDesc || !device->currentLockedDesc->bits) return false;
    // True here means the call is dealt with, not that something was drawn: without a view nothing
    // can be projected, and Render must not go on to quads.
    if (!renderer->view) return true;
    std::vector<SpritePoint>& points = Store().points;
    points.resize(system.activeCount);
    size_t n = 0;
    system.ForEachActive([&](ParticleRecord& p, int32_t) {
        // The buffer was sized from activeCount; this guard stops a write past its end if the walk
        // yields more records, and the later resize trims it if there are fewer.
        if (n >= points.size()) return;
        const CVector3 v = renderer->view->InverseTransformPoint(p.position);
        VertexRecord r;
        r.x = v.x, r.y = v.y, r.z = v.z;
        renderer->ProjectPoint(r);
        SpritePoint& point = points[n++];
        point.x = r.sx, point.y = r.sy, point.depth = r.sz, point.rhw = r.rhw;
        point.color = p.color;
    });
    points.resize(n);
    renderer->BlendBlots(points);
    return true;
}

void CStandardSpriteRenderer::Render(CParticleSystem& system, const uint8_t*, CRenderer* renderer) {
    if (!renderer || RenderBlots(system, renderer)) return;
    const uint32_t recordSize = system.GetRecordSize();
    const uint32_t frame = renderer->frameCounter;
    system.ForEachActive([&](ParticleRecord& p, int32_t index) {
        if (!system.PassesTagTest(index, frame)) return;
        CTexture* texture = system.TextureFor(p, index);
        const uint32_t color = p.color.ToArgb();
        if (recordSize < 52) {
            renderer->DrawSprite(p.position, p.size, texture, color);
        } else if (recordSize < 60) {
            renderer->DrawSpriteWithAxes(p.position, p.stretch * p.size, 0.0f, 0.0f, p.size, texture, color);
        } else if (recordSize < 108) {
            // Turns both axes by the angle, and they stay perpendicular at any angle. With size 2,
            // stretch 3 and angle 0 they are (-2, 0) and (0, 6).
            const float h = p.stretch * p.size, c = std::cos(p.angle), s = std::sin(p.angle);
            renderer->DrawSpriteWithAxes(p.position, -p.size * c, -p.size * s, -h * s, h * c, texture, color);
        } else {
            const float* o = p.orientation;
            const float h = p.stretch * p.size;
            // With the nine floats read as rows of three, the second column gives the first axis,
            // scaled by size, and the third column the second axis, scaled by size and stretch.
            renderer->DrawWorldQuad(p.position, CVector3(o[1], o[4], o[7]) * p.size, CVector3(o[2], o[5], o[8]) * h,
                                    texture, color);
        }
    });
}

// Appends 32 bytes in a fixed order: type at 0, flag at 4, up at 8, left at 20. A missing or
// unknown OrientType becomes Object, and for the flag the key's presence counts, not its value.
void CFixedDirectionRenderer::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    const char* orient = ReadTextString(block, "OrientType");
    uint32_t type = OrientType::Object;
    if (orient && StrEqualNoCase(orient, "World")) type = OrientType::World;
    else if (orient && StrEqualNoCase(orient, "Camera")) type = OrientType::Camera;
    pbytes::PutU32(out, type);
    pbytes::PutU32(out, HasTextKey(block, "LeftVectorFacingCamera") ? 1u : 0u);
    pbytes::PutVector(out, ReadTextVector(block, "UpVector"));
    pbytes::PutVector(out, ReadTextVector(block, "LeftVector"));
}

void CFixedDirectionRenderer::WriteParameters(const uint8_t* blob, std::string& text) const {
    static const char* const kNames[] = {"WORLD", "CAMERA", "OBJECT"};
    const uint32_t type = pbytes::U32(blob, 0);
    const CVector3 up = pbytes::Vector(blob, 8), left = pbytes::Vector(blob, 20);
    Line(text, "  LeftVector = %f, %f, %f // direction in 3d space for the bitmap X axis", double(left.x),
         double(left.y), double(left.z));
    Line(text, "  UpVector = %f, %f, %f // direction in 3d space for the bitmap Y axis", double(up.x), double(up.y),
         double(up.z));
    Line(text, "  OrientType = %s // basis for our 3d orientation. Choices are: CAMERA, OBJECT, and WORLD.",
         kNames[type < 3 ? type : 2]);
    Line(text, "  %sLeftVectorFacingCamera // specify to constrain left vector to always face the camera.",
         (pbytes::U32(blob, 4) & 1) ? "" : "//");
}

// Only the length is checked, so a block with an unknown type passes and is left to Render's
// default case.
bool CFixedDirectionRenderer::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    size = 32;
    return available >= 32;
}

void CFixedDirectionRenderer::Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) {
    if (!renderer || !renderer->view) return;
    const CCameraView& view = *renderer->view;
    CVector3 up = pbytes::Vector(blob, 8), left = pbytes::Vector(blob, 20);
    // A type no text can give (from a mesh file) is drawn as the emitter's own frame.
    switch (pbytes::U32(blob, 0)) {
    case OrientType::World:
        up = view.InverseRotateVector(up);
        left = view.InverseRotateVector(left);
        break;
    case OrientType::Camera: break;
    default: {
        const CXForm world = system.GetWorldTransform();
        up = view.InverseRotateVector(world.RotateVector(up));
        left = view.InverseRotateVector(world.RotateVector(left));
        break;
    }
    }
    if (pbytes::U32(blob, 4) & 1) {
        const float m = left.ApproxLength();
        // The cross product of up and the view's x axis: perpendicular to up, with no x part. It
        // takes over the old length of left, so up (0, 0, 1) and a left of length 2 give (0, 2,
        // 0). When up lies along x, left becomes zero.
        const CVector3 w(0.0f, up.z, -up.y);
        const float wl = w.ApproxLength();
        left = w * (m / (wl != 0.0f ? wl : 1.0f));
    }
    const uint32_t recordSize = system.GetRecordSize();
    const uint32_t frame = renderer->frameCounter;
    system.ForEachActive([&](ParticleRecord& p, int32_t index) {
        if (!system.PassesTagTest(index, frame)) return;
        CTexture* texture = system.TextureFor(p, index);
        const uint32_t color = p.color.ToArgb();
        const float s = p.size;
        if (recordSize < 52) {
            renderer->DrawWorldQuad(p.position, left * s, up * s, texture, color);
        } else if (recordSize < 60) {
            renderer->DrawWorldQuad(p.position, left * s, up * (p.stretch * s), texture, color);
        } else {
            // Left and up are turned within their own plane before scaling. Larger records take
            // this branch too, and their orientation is not used.
            const float c = std::cos(p.angle), sn = std::sin(p.angle);
            renderer->DrawWorldQuad(p.position, -(left * c + up * sn) * s, (up * c - left * sn) * (p.stretch * s),
                                    texture, color);
        }
    });
}

void CDirectedSpriteRenderer::Render(CParticleSystem& system, const uint8_t*, CRenderer* renderer) {
    if (!renderer) return;
    const uint32_t recordSize = system.GetRecordSize();
    const uint32_t frame = renderer->frameCounter;
    system.ForEachActive([&](ParticleRecord& p, int32_t index) {
        if (!system.PassesTagTest(index, frame)) return;
        // The streak is centred on the particle and reaches equally far each way along the
        // velocity: size 2 and stretch 3 give 6 units forward and 6 back. A particle at rest has a
        // zero direction, so both ends fall on its position.
        const CVector3 d = FastNormalized(p.velocity);
        const float half = recordSize < 52 ? p.size : p.stretch * p.size;
        const uint32_t color = p.color.ToArgb();
        renderer->DrawMotionBlurStreak(p.position - d * half, p.position + d * half, p.size,
                                       system.TextureFor(p, index), color, color);
    });
}
