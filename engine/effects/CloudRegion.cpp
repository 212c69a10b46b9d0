/*
 * Turns a region record into a cloud of falling or drifting particles that follows the camera.
 * InitFromDescription picks texture, speed and shape from a table by kind and creates the particle
 * object, empty at first. On each Update the region tests the camera against its box, sets the
 * particles' velocity, box and target count, and then calls their own Update, which moves, removes
 * and adds drops to match. The region itself draws nothing: the particles are filed in the world's
 * octree and drawn from there. The region owns them and must take them out of the octree before it
 * deletes them.
 */
#include "engine/effects/CloudRegion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/effects/RecordBytes.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Settings.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/Octree.h"

namespace {

struct KindLook {
    const char* texture;
    float windScale;
    float fall;
    float width, length;
};

// Indexed by kind - 1, so the rows must keep the order of the PrecipitationKind constants. For the
// first two rows the fall speed is only a starting value: Update replaces it from the gust wave,
// and the numbers here equal the wave's value at 1.
const KindLook kKinds[6] = {
    {"data/textures/rain.tga", 1.0f, -50.0f, 0.1f, 1.0f},      {"data/textures/rain_gust.tga", 4.0f, -32.0f, 3.0f, 7.0f},
    {"data/textures/distortion.tga", 1.0f, -8.0f, 1.0f, 1.0f}, {"data/textures/distortion.tga", 4.0f, 0.0f, 1.0f, 1.0f},
    {"data/textures/dust.tga", 1.0f, 0.0f, 1.0f, 1.0f},        {"data/textures/dust.tga", 2.0f, 0.0f, 1.0f, 1.0f},
};

constexpr uint32_t kMaxPrecipitation = 20000;

// A zero vector comes back unchanged instead of being divided by zero; dust without wind has such
// a velocity.
CVector3 Normalised(const CVector3& v) {
    const float l = v.Length();
    return l != 0.0f ? v * (1.0f / l) : v;
}

// Indexes the record in four-byte words, so word 7 is at byte 28.
template <class T>
T Word(const uint8_t* b, size_t i) {
    return recordbytes::Get<T>(b, 4 * i);
}
template <class T>
void PutWord(uint8_t* b, size_t i, T v) {
    recordbytes::Put(b, 4 * i, v);
}

}  // namespace

// The record is 14 words and then a colour at byte 56, which makes the 60 of kBytes. On a wrong
// length the description keeps its former values. The kind isn't range-checked here;
// InitFromDescription does that.
bool CloudRegionDesc::Read(const uint8_t* b, size_t length) {
    if (!b || length != kBytes) return false;
    box = CBoundingBox(CVector3(Word<float>(b, 0), Word<float>(b, 1), Word<float>(b, 2)),
                       CVector3(Word<float>(b, 3), Word<float>(b, 4), Word<float>(b, 5)));
    unused6 = Word<uint32_t>(b, 6);
    kind = Word<int32_t>(b, 7);
    windX = Word<float>(b, 8);
    windY = Word<float>(b, 9);
    unused10 = Word<uint32_t>(b, 10);
    edgeDensity = Word<float>(b, 11);
    centreDensity = Word<float>(b, 12);
    unused13 = Word<uint32_t>(b, 13);
    color = recordbytes::GetColor(b, 56);
    return true;
}

// The caller must provide room for kBytes. The unused words are written back as they were read, so
// a record survives a read and a write with them intact.
void CloudRegionDesc::Write(uint8_t* b) const {
    const float f[6] = {box.minimum.x, box.minimum.y, box.minimum.z, box.maximum.x, box.maximum.y, box.maximum.z};
    for (size_t i = 0; i < 6; ++i) PutWord(b, i, f[i]);
    PutWord(b, 6, unused6);
    PutWord(b, 7, kind);
    PutWord(b, 8, windX);
    PutWord(b, 9, windY);
    PutWord(b, 10, unused10);
    PutWord(b, 11, edgeDensity);
    PutWord(b, 12, centreDensity);
    PutWord(b, 13, unused13);
    recordbytes::PutColor(b, 56, color);
}

float PrecipitationRadius() {
    const CSettings* s = GetSettings();
    const float detail = s ? std::clamp(s->detail[0], 0.0f, 1.0f) : 0.0f;
    return (detail + 1.0f) * 25.0f;
}

// ---- Particles -----------------------------------------------------------------------------

CPrecipParticles::CPrecipParticles(const CBoundingBox& v, uint32_t count, const CVector3& vel, const CVector3& dir,
                                   CTexture* t, float w, float l)
    : velocity(vel), targetCount(count), direction(dir), texture(t), width(w), length(l) {
    box = v;
    // The region deletes it, also when the octree is emptied first.
    flags |= CollisionFlags::Drawable | CollisionFlags::OwnedElsewhere;
}

void CPrecipParticles::SetBox(const CBoundingBox& v, COctree* octree) {
    // Taken out while the box is still the one it was filed with; only then may the box change.
    if (octree && (flags & CollisionFlags::InOctree)) octree->RemoveObject(this);
    box = v;
    // Filed around the camera, so the scene pass draws it with everything else in view.
    if (octree && octree->root) octree->AddObject(this, 7, 3);
}

void CPrecipParticles::Update(float dt) {
    // Drops that the camera's movement leaves outside the box are wrapped into its new place, so
    // the cloud travels along without being made anew.
    for (CVector3& p : particles) p = box.WrapPoint(p + velocity * dt);
    // The count is met within a single step. A target of 0 empties the cloud at once, which is how
    // the region switches it off.
    if (particles.size() > targetCount) particles.resize(targetCount);
    while (particles.size() < targetCount) particles.push_back(box.RandomPoint());
}

void CPrecipParticles::Draw(CRenderer* renderer) {
    if (!renderer || particles.empty()) return;
    CVector3 axis(1, 0, 0);
    if (renderer->view) axis = renderer->view->row[0];
    // The quad's width runs at right angles to both the view's first row and the direction of
    // fall, and its length runs along the fall.
    CVector3 side = axis.Cross(direction);
    if (side.Length() != 0.0f) side = Normalised(side);
    const CVector3 a = side * width, b = direction * length;
    for (const CVector3& p : particles) renderer->DrawStretchedQuad(p, a, b, texture, 0xFFFFFFFFu, 0, 0, 1, 1);
}

// ---- Region --------------------------------------------------------------------------------

CCloudRegion::CCloudRegion() = default;

CCloudRegion::~CCloudRegion() {
    if (precipitation) {
        if (precipitation->flags & CollisionFlags::InOctree)
            if (COctree* octree = GetWorldOctree()) octree->RemoveObject(precipitation);
        delete precipitation;
    }
}

float CCloudRegion::GustWave(double worldTime) { return float(std::fabs(std::fmod(worldTime, 4.0) * 0.5 - 1.0)); }

float CCloudRegion::DepthAt(const CVector3& p) const {
    // A box without extent has no depth to measure; it counts as edge, which also avoids a
    // division by zero.
    if (halfDiagonal <= 0.0f) return 1.0f;
    // Only the corners lie at the half diagonal. In a cube of side 20 that is about 17.3, so the
    // middle of a face, 10 away, gives about 0.58 and not 1.
    return std::clamp((centre - p).ApproxLength() / halfDiagonal, 0.0f, 1.0f);
}

void CCloudRegion::InitFromDescription(const CloudRegionDesc& d) {
    desc = d;
    CBoundedObject::flags |= CollisionFlags::Drawable;
    box = d.box;
    const CVector3 extent = d.box.maximum - d.box.minimum;
    centre = d.box.minimum + extent * 0.5f;
    halfDiagonal = 0.5f * extent.Length();
    // Read once here, so a changed detail setting takes effect at the next initialisation.
    const float r = PrecipitationRadius();
    // Centred on the camera: the density test and the wrapping expect the drops round it.
    volume = CBoundingBox(CVector3(-r, -r, -r), CVector3(r, r, r));
    SetFlags(false, false, false, false, false, true, false);
    delete precipitation;
    precipitation = nullptr;
    // A kind outside the table leaves the region without precipitation, and Update then returns at
    // once.
    if (d.kind < 1 || d.kind > 6) return;
    const KindLook& k = kKinds[d.kind - 1];
    CTexture* texture = nullptr;
    if (CGameWorld* world = GetCurrentWorld(); world && world->resources) {
        std::string path = k.texture;
        const int32_t index = world->resources->Register(path);
        if (index >= 0) texture = static_cast<CTexture*>(world->resources->Get(index));
    }
    // Wind is scaled by kind: a windX of 2 gives 2 for rain and 8 for gusting rain.
    const CVector3 velocity(d.windX * k.windScale, d.windY * k.windScale, k.fall);
    precipitation = new CPrecipParticles(volume, 0, velocity, Normalised(velocity), texture, k.width, k.length);
}

void CCloudRegion::Update(float dt) {
    if (!precipitation) return;
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera || !camera->view) {
        precipitation->targetCount = 0;
        precipitation->Update(dt);
        return;
    }
    const CVector3 eye = camera->view->translation;
    const CBoundingBox& b = desc.box;
    const bool inside = IsBetween(eye.x, b.minimum.x, b.maximum.x) && IsBetween(eye.y, b.minimum.y, b.maximum.y) &&
                        IsBetween(eye.z, b.minimum.z, b.maximum.z);
    // Outside, the box isn't moved: the particles stay filed where they last were, but Draw
    // returns early once they are emptied.
    if (!inside) {
        precipitation->targetCount = 0;
    } else {
        const float g = GustWave(world->time);
        // Rain falls at 32 to 50. Gusting rain swings from -32 at a wave of 1 up to +10 at 0, so
        // its drops rise for part of each cycle.
        if (desc.kind == PrecipitationKind::Rain) precipitation->velocity.z = -32.0f - 18.0f * g;
        if (desc.kind == PrecipitationKind::RainGust) precipitation->velocity.z = 10.0f - 42.0f * g;
        // Follows the velocity just set, so the streaks keep leaning the way the drops move.
        precipitation->direction = Normalised(precipitation->velocity);
        const float density = desc.centreDensity + (desc.edgeDensity - desc.centreDensity) * DepthAt(eye);
        CBoundingBox moved = volume;
        moved.Translate(eye);
        precipitation->SetBox(moved, &world->octree);
        // Densities come from level data; the cap keeps a bad one from taking all memory.
        precipitation->targetCount = uint32_t(std::clamp(moved.GetVolume() * density, 0.0f, float(kMaxPrecipitation)));
    }
    precipitation->Update(dt);
}
