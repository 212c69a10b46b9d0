/*
 * Records where each particle has been and draws that path as a fading trail. Bind sizes the ring
 * and the segment buffer from the blob, InitParticles fills a new particle's ring, UpdateParticles
 * adds one position per update and Render walks the ring from newest to oldest. One cursor is
 * shared by all the rings of a system, so they advance together. Positions may be held in camera
 * space, in which case Render turns them back before drawing.
 */
#include "engine/effects/MotionBlurRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Renderer.h"

using moduletext::Line;

namespace {

// The step assumed when there is no world or its dt is not above zero; Bind divides the streak
// delay by it.
constexpr float kDefaultTick = 0.033f;

// Scales the three colours and leaves alpha alone: a red of 200 at f = 0.25 gives 50.
CColor Fade(const CColor& c, float f) {
    CColor out = c;
    out.red = moduletext::ClampByte(moduletext::TruncInt(float(c.red) * f));
    out.green = moduletext::ClampByte(moduletext::TruncInt(float(c.green) * f));
    out.blue = moduletext::ClampByte(moduletext::TruncInt(float(c.blue) * f));
    return out;
}

// The difference is taken in floats so that it may be negative: from 200 to 100 at t = 0.25 gives
// 200 - 25 = 175.
uint8_t Ramp(uint8_t head, uint8_t tail, float t) {
    return moduletext::ClampByte(int(head) + moduletext::TruncInt((float(tail) - float(head)) * t));
}


// Reading and writing share this table, so a keyword added here is handled by both; its order is
// the order of the written lines.
constexpr moduletext::FlagKeyword kMotionBlurFlags[] = {
    {"UseHeadColor", MotionBlurFlags::UseHeadColor, "specify to set the head of the streak to the head color."},
    {"UseTailColor", MotionBlurFlags::UseTailColor, "specify to set the tail of the streak to the tail color."},
    {"LockTailPosition", MotionBlurFlags::LockTailPosition,
     "specify to lock the tail position to the particle's initial position."},
    {"EnableCameraBlur", MotionBlurFlags::EnableCameraBlur, "specify to blur the particles relative to the camera."},
    {"RenderAsSingleStreak", MotionBlurFlags::RenderAsSingleStreak,
     "specify to render blur by stretching the sprite, otherwise a series of facing "
     "sprites will be used."},
    {"UniformFadeOnSegments", MotionBlurFlags::UniformFadeOnSegments,
     "for segmented rendering, fades the segments by how many are used, so that the "
     "particle always emits the same brightness."},
};
}  // namespace

// Lays out the 24 bytes the other methods read by offset: flags at 0, tail colour at 4, head
// colour at 8, delay at 12, spacing at 16, segment limit at 20. A change of order here must be
// made in all of them.
void CMotionBlurRenderer::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutU32(out, moduletext::ReadFlags(block, kMotionBlurFlags));
    pbytes::PutColor(out, ReadTextColor(block, "TailColor"));
    pbytes::PutColor(out, ReadTextColor(block, "HeadColor"));
    const float delay = ReadTextFloat(block, "StreakDelay");
    pbytes::PutF32(out, delay < 0.0f ? 0.0f : delay);
    const float spacing = ReadTextFloat(block, "SegmentSpacing");
    // Zero, negative and NaN spacings all become 1, at which the sprites touch.
    pbytes::PutF32(out, spacing > 0.0f ? spacing : 1.0f);
    // A negative or huge count from a text is held to the segment limit.
    const uint32_t segments = moduletext::TruncCount(ReadTextFloat(block, "MaxSegments"), kMaxBlurSegments);
    // At least one segment, as Render puts the newest position in segments[0].
    pbytes::PutU32(out, segments == 0 ? 1 : segments);
}

void CMotionBlurRenderer::WriteParameters(const uint8_t* blob, std::string& text) const {
    const uint32_t f = pbytes::U32(blob, 0);
    const CColor tail = pbytes::Color(blob, 4), head = pbytes::Color(blob, 8);
    Line(text, "  // Flags (put a '//' before flag to disable).");
    moduletext::WriteFlags(text, "  ", f, kMotionBlurFlags);
    Line(text, "  ");
    Line(text, "  HeadColor = %i, %i, %i, %i", head.red, head.green, head.blue, head.alpha);
    Line(text, "  TailColor = %i, %i, %i, %i", tail.red, tail.green, tail.blue, tail.alpha);
    Line(text, "  StreakDelay = %f // how long in seconds the motion blur lasts.", double(pbytes::F32(blob, 12)));
    Line(text,
         "  SegmentSpacing = %f // how much to space the particle out (relative to its size) a value of 1 means "
         "they touch.",
         double(pbytes::F32(blob, 16)));
    Line(text, "  MaxSegments = %d // cap on the number of segments rendered (will end up shortening the delay period)",
         int(pbytes::U32(blob, 20)));
}

bool CMotionBlurRenderer::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    size = 24;
    return available >= 24;
}

// Sets up the ring length, cursor and segment buffer that the later calls depend on. Rings already
// in history are not resized here; Render passes over any whose length no longer matches.
void CMotionBlurRenderer::Bind(const uint8_t* blob, CParticleSystem&) {
    const uint32_t f = pbytes::U32(blob, 0);
    cursor = 0;
    if (f & MotionBlurFlags::LockTailPosition) {
        // A locked tail needs one position only, the one InitParticles stores.
        historyLength = 1;
    } else {
        const CGameWorld* world = GetCurrentWorld();
        const float step = world && world->dt > 0.0f ? world->dt : kDefaultTick;
        // Rounded up so that the trail covers the whole delay: 0.1 s at a step of 0.033 s is 3.03
        // updates, giving 4 positions.
        const float updates = std::ceil(pbytes::F32(blob, 12) / step);
        // Blocks from mesh files reach here unchecked: the trail is held to the limit too.
        historyLength = updates >= 1.0f ? uint32_t(std::min(updates, float(kMaxBlurHistory))) : 1;
    }
    maxSegments = std::clamp<uint32_t>(pbytes::U32(blob, 20), 1, kMaxBlurSegments);
    segments.clear();
    // Left empty for a single streak, which is drawn straight from the ring.
    if (!(f & MotionBlurFlags::RenderAsSingleStreak)) segments.resize(maxSegments);
}

// With camera blur the position is stored relative to the camera. Render maps it back through the
// view of that moment, so a particle at rest in the world still leaves a trail when the camera
// moves.
CVector3 CMotionBlurRenderer::Recorded(const CVector3& position, uint32_t flags) const {
    if (!(flags & MotionBlurFlags::EnableCameraBlur)) return position;
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    return camera && camera->view ? camera->view->InverseTransformPoint(position) : position;
}

void CMotionBlurRenderer::InitParticles(CParticleSystem&, const uint8_t* blob, ParticleRecord& particle,
                                        uint32_t index, const CXForm&, const CVector3&, CBoundedObject*) {
    if (index >= history.size()) history.resize(size_t(index) + 1);
    std::vector<CVector3>& ring = history[index];
    // The whole ring gets the starting position, so the trail begins with no length and nothing
    // remains of an earlier particle that had the same index.
    ring.assign(historyLength, Recorded(particle.position, pbytes::U32(blob, 0)));
}

void CMotionBlurRenderer::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float) {
    const uint32_t f = pbytes::U32(blob, 0);
    // A locked tail must keep its starting position, so the ring is not written again.
    if ((f & MotionBlurFlags::LockTailPosition) || historyLength == 0) return;
    // Moved once per update, before the writes: ring[cursor] is then the newest position and the
    // slot after it the oldest. With 4 positions and the cursor at 3 it goes to 0, and slot 1 is
    // the oldest.
    cursor = (cursor + 1) % historyLength;
    system.ForEachActive([&](ParticleRecord& p, int32_t index) {
        // A particle whose ring is absent or too short for the cursor is skipped instead of being
        // written out of range.
        if (size_t(index) < history.size() && cursor < history[size_t(index)].size())
            history[size_t(index)][cursor] = Recorded(p.position, f);
    });
}

void CMotionBlurRenderer::Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) {
    if (!renderer || historyLength == 0) return;
    const uint32_t f = pbytes::U32(blob, 0);
    const CColor tailColor = pbytes::Color(blob, 4), headColor = pbytes::Color(blob, 8);
    const bool cameraBlur = (f & MotionBlurFlags::EnableCameraBlur) && renderer->view;
    auto toWorld = [&](const CVector3& v) { return cameraBlur ? renderer->view->TransformPoint(v) : v; };
    const uint32_t frame = renderer->frameCounter;
    system.ForEachActive([&](ParticleRecord& p, int32_t index) {
        if (!system.PassesTagTest(index, frame) || size_t(index) >= history.size()) return;
        const std::vector<CVector3>& ring = history[size_t(index)];
        // The indices below run up to historyLength, so a ring of another length cannot be walked.
        if (ring.size() != historyLength) return;
        CTexture* texture = system.TextureFor(p, index);
        const CColor head = (f & MotionBlurFlags::UseHeadColor) ? headColor : p.color;
        const CColor tail = (f & MotionBlurFlags::UseTailColor) ? tailColor : p.color;
        if (f & MotionBlurFlags::RenderAsSingleStreak) {
            // With a ring of one position this is slot 0, which is how a locked tail gets its
            // fixed end.
            const CVector3 oldest = toWorld(ring[(cursor + 1) % historyLength]);
            renderer->DrawMotionBlurStreak(oldest, p.position, p.size, texture, tail.ToArgb(), head.ToArgb());
            return;
        }
        // The factor is relative to twice p.size: a factor of 1 and a size of 0.5 space the
        // sprites 1.0 apart.
        const float spacing = pbytes::F32(blob, 16) * p.size * 2.0f;
        // Zero spacing, as from a particle of size 0, would be a division by zero below.
        if (spacing == 0.0f || segments.empty()) return;
        segments[0] = ring[cursor];
        uint32_t count = 1;
        uint32_t j = cursor == 0 ? historyLength - 1 : cursor - 1;
        // Goes back in time until the buffer is full or the ring has come round to the cursor. A
        // ring of one position never enters the loop and draws a single sprite.
        while (count < maxSegments && j != cursor) {
            // Measured from the last point placed, not the last position read, so short moves add
            // up until they exceed the spacing.
            const CVector3 base = segments[count - 1];
            const CVector3 delta = ring[j] - base;
            const float dist = delta.ApproxLength();
            if (dist > spacing) {
                const float steps = dist / spacing;
                // A negative spacing gives negative steps: none.
                const uint32_t whole = steps >= float(kMaxBlurSegments) ? kMaxBlurSegments
                                       : steps > 0.0f                   ? uint32_t(steps)
                                                                        : 0u;
                // Held to the room left in the buffer, so the writes below stay inside it.
                const uint32_t k = std::min<uint32_t>(maxSegments - count, whole);
                // Points at whole multiples of the spacing: for a distance of 2.5 and a spacing of
                // 1 they lie at 0.4 and 0.8 of delta, and the remaining 0.5 counts toward the next
                // position.
                for (uint32_t m = 1; m <= k; ++m) segments[count + m - 1] = base + delta * (float(m) * spacing / dist);
                count += k;
            }
            j = j == 0 ? historyLength - 1 : j - 1;
        }
        CColor h = head, t = tail;
        // Four segments each get a quarter of the colour, so a longer trail is not brighter in
        // total.
        if (f & MotionBlurFlags::UniformFadeOnSegments) {
            h = Fade(head, 1.0f / float(count));
            t = Fade(tail, 1.0f / float(count));
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Stops short of 1, so the last sprite is near the tail colour without reaching it:
            // four segments use 0, 0.25, 0.5 and 0.75.
            const float u = float(i) / float(count);
            CColor c;
            c.blue = Ramp(h.blue, t.blue, u);
            c.green = Ramp(h.green, t.green, u);
            c.red = Ramp(h.red, t.red, u);
            c.alpha = Ramp(h.alpha, t.alpha, u);
            // Mapped to the world only now, as the spacing was worked out in the space the
            // positions were recorded in.
            renderer->DrawSprite(toWorld(segments[i]), p.size, texture, c.ToArgb());
        }
    });
}
