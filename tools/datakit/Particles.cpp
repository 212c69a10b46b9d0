#include "tools/datakit/Particles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/effects/ParticleSystemManager.h"
#include "engine/scene/Texture.h"
#include "platform/FileSystem.h"
#include "tools/datakit/ShadingTables.h"

namespace datakit {
namespace {

struct Texel {
    float r, g, b, a;  // 0..1
};

// A small deterministic value noise over the texture, 0..1.
float Hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed * 83492791u;
    h = (h ^ (h >> 15)) * 2246822519u;
    return float((h ^ (h >> 13)) & 0xFFFF) / 65535.0f;
}
float SmoothNoise(float x, float y, uint32_t seed) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = Hash(x0, y0, seed), b = Hash(x0 + 1, y0, seed), c = Hash(x0, y0 + 1, seed),
                d = Hash(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Writes a square texture whose texel (u, v) in -1..1 the function gives.
bool WriteTexture(const std::string& path, const char* name, uint32_t side, const std::function<Texel(float, float)>& at) {
    std::vector<uint8_t> bgra(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float u = (float(x) + 0.5f) / float(side) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(side) * 2.0f - 1.0f;
            const Texel t = at(u, v);
            uint8_t* p = &bgra[(size_t(y) * side + x) * 4];
            p[0] = Byte(t.b), p[1] = Byte(t.g), p[2] = Byte(t.r), p[3] = Byte(t.a);
        }
    CTexture texture;
    NoteTextureColours(bgra.data(), side, side);
    texture.CreateFromPixels(bgra.data(), 4, side, side, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x10, name, true);
    return texture.SaveToFile(path, false);
}

// A hot spark: a white core running out through yellow into orange. Solid out to two thirds of
// its radius, so the software rasterizer, which draws a texel only from half alpha up, shows it.
Texel Spark(float u, float v) {
    const float r = std::sqrt(u * u + v * v);
    const float glow = std::max(0.0f, 1.0f - r);
    const float core = std::max(0.0f, 1.0f - r * 3.0f);
    return {1.0f, 0.55f + 0.45f * glow + core * 0.2f, 0.15f + 0.7f * core, std::min(1.0f, glow * 1.7f)};
}

// A soft, lumpy puff; dust is sandy brown, smoke greys that thin out frame by frame.
Texel Puff(float u, float v, uint32_t seed, float r0, float g0, float b0, float density) {
    const float r = std::sqrt(u * u + v * v);
    const float lumps = 0.55f * SmoothNoise(u * 3.0f + 5, v * 3.0f + 5, seed) + 0.45f * SmoothNoise(u * 7 + 9, v * 7 + 9, seed + 1);
    const float edge = std::max(0.0f, 1.0f - r * (1.15f - 0.3f * lumps));
    const float shade = 0.8f + 0.2f * lumps - 0.15f * v;
    return {r0 * shade, g0 * shade, b0 * shade, std::min(1.0f, edge * edge * (0.6f + lumps) * density)};
}

// A water drop: clear blue with a bright highlight up and to the left; at half alpha or more out
// to two thirds of its radius, as the spark.
Texel Drop(float u, float v) {
    const float r = std::sqrt(u * u + v * v);
    const float body = std::max(0.0f, 1.0f - r);
    const float hx = u + 0.35f, hy = v + 0.35f;
    const float highlight = std::max(0.0f, 1.0f - std::sqrt(hx * hx + hy * hy) * 3.5f);
    return {0.55f + 0.45f * highlight, 0.75f + 0.25f * highlight, 1.0f,
            std::min(1.0f, body * 2.2f) * (0.75f + 0.25f * highlight)};
}

// A leaf pointing up the texture: an almond outline, a midrib, veins and a short stalk.
Texel Leaf(float u, float v, float r0, float g0, float b0) {
    const float along = (1.0f - v) * 0.5f;  // 0 at the stalk, 1 at the tip
    const float halfWidth = 0.62f * std::sin(3.14159265f * std::clamp((along - 0.08f) / 0.92f, 0.0f, 1.0f));
    const bool stalk = along < 0.1f && std::fabs(u) < 0.05f;
    if (!stalk && std::fabs(u) > halfWidth) return {0, 0, 0, 0};
    const float rib = std::fabs(u) < 0.04f ? 0.7f : 1.0f;
    const float vein = std::fabs(std::fmod(along * 9.0f - std::fabs(u) * 5.0f + 10.0f, 1.0f) - 0.5f) < 0.07f ? 0.82f : 1.0f;
    const float mottle = 0.85f + 0.15f * SmoothNoise(u * 5 + 3, v * 5 + 3, 7);
    const float k = rib * vein * mottle;
    if (stalk) return {0.35f, 0.25f, 0.12f, 1.0f};
    return {r0 * k, g0 * k, b0 * k, 1.0f};
}

struct SystemFile {
    const char* file;
    uint32_t modules;  // the module blocks the text holds
    const char* text;
};

// Grinding metal: bright sparks thrown up and out, falling and cooling to red streaks. From the
// build view a spark is smaller than a pixel, so emission does not fade with size; the streaks
// are long and wide enough to show there.
const char* const kSparks =
    "// Sparks off metal: thrown along the contact, falling and cooling as they go.\r\n"
    "Name = sparks\r\n"
    "TickGeneratorsSeparate\r\n"
    "AdditiveTextures\r\n"
    "SourceArt = data/particles/spark.tex\r\n"
    "MaxParticlesLowDetail = 240\r\nMaxParticlesHighDetail = 320\r\n"
    "DefaultParticleSize = 0.08\r\nDefaultLifespan = 0.5\r\n"
    "MinPixels = 0\r\nMaxPixels = 0.4\r\n"
    "EmitScalarReference = 5\r\nMinEmitScalar = 0.2\r\nMaxEmitScalar = 1.5\r\n"
    "VolumeGenerator = {\r\n  ParticlesPerSecond = 150\r\n  EmitCount = 1\r\n  GeometryType = POINT\r\n"
    "  Timing = { function( type=CONSTANT, P ) }\r\n}\r\n"
    "InitialVariance = {\r\n  SizeVariance = 0.6\r\n  LifeVariance = 2\r\n  Color1 = 255, 190, 70, 255\r\n"
    "  Color2 = 255, 245, 180, 255\r\n}\r\n"
    "InitialVelocity = {\r\n  BoundaryOffset = -2, -3, 1\r\n  BoundaryDimensions = 5, 6, 4\r\n"
    "  BoundaryVariance = 1\r\n  GeometryType = BOX\r\n  RelativeEmitDirection\r\n  RelativeEmitVelocity\r\n}\r\n"
    "PlanarAcceleration = {\r\n  Direction = 0, 0, -9.8\r\n  TimingFunction = { 1 }\r\n}\r\n"
    "LinearDrag = {\r\n  DragConstant = -1\r\n}\r\n"
    "PositionUpdater = { }\r\n"
    "ColorBlendFunction = {\r\n  BlendOverParticleLife\r\n  DestColor1 = 210, 50, 10, 0\r\n"
    "  DestColor2 = 170, 30, 0, 0\r\n  Timing = { function( type=SMOOTH_RISE ) }\r\n}\r\n"
    "StretchAmount = { 4 + function( type=LINEAR_RISE ) * 5 }\r\n"
    "DirectedRenderer = { }\r\n";

// Dirt kicked up by wheels: slow, spreading, sandy puffs that rise a little and fade. A landing is
// one step of contact: the rate and the pool let a dozen puffs out in that step.
const char* const kDust =
    "// Dust from wheels on dirt and sand: slow puffs that spread, rise a little and fade.\r\n"
    "Name = dust\r\n"
    "TickGeneratorsSeparate\r\n"
    "ScaleInitialSizeByEmitter\r\n"
    "SourceArt = data/particles/dust.tex\r\n"
    "MaxParticlesLowDetail = 360\r\nMaxParticlesHighDetail = 480\r\n"
    "DefaultParticleSize = 0.3\r\nDefaultLifespan = 1\r\n"
    "MinPixels = 0\r\nMaxPixels = 1.5\r\n"
    "EmitScalarReference = 3\r\nMinEmitScalar = 0.2\r\nMaxEmitScalar = 2\r\n"
    "VolumeGenerator = {\r\n  ParticlesPerSecond = 400\r\n  EmitCount = 1\r\n  EmitOffset = -0.2, -0.2, 0\r\n"
    "  EmitDimensions = 0.4, 0.4, 0.1\r\n  GeometryType = BOX\r\n  Timing = { function( type=CONSTANT, P ) }\r\n}\r\n"
    "InitialVariance = {\r\n  SizeVariance = 0.8\r\n  LifeVariance = 3\r\n  Color1 = 205, 185, 150, 255\r\n"
    "  Color2 = 240, 225, 195, 255\r\n}\r\n"
    "InitialVelocity = {\r\n  BoundaryOffset = -0.4, -0.4, 0.2\r\n  BoundaryDimensions = 0.8, 0.8, 0.6\r\n"
    "  GeometryType = SPHERE\r\n  RelativeEmitVelocity\r\n}\r\n"
    "LinearDrag = {\r\n  DragConstant = -2\r\n}\r\n"
    "PlanarAcceleration = {\r\n  Direction = 0, 0, 0.3\r\n  TimingFunction = { 1 }\r\n}\r\n"
    "PositionUpdater = { }\r\n"
    "2DRotation = {\r\n  MinInitialRotationalVelocity = 0.3\r\n  MaxInitialRotationalVelocity = 1.2\r\n}\r\n"
    "GrowthRate = { 0.9 }\r\n"
    "AlphaFunction = { function( type=SMOOTH_SPIKE ) * 170 }\r\n"
    "StandardRenderer = { }\r\n";

// Water thrown up where something lands in it: drops that fall back and vanish on the ground.
// The collision module moves the particles it tests, so the systems that collide have no
// PositionUpdater: with one as well each drop would move twice per step, and pass through the
// ground half the time.
const char* const kSplash =
    "// A splash: a short burst of drops thrown up and out that die where they land.\r\n"
    "Name = splash\r\n"
    "TickGeneratorsSeparate\r\n"
    "SourceArt = data/particles/drop.tex\r\n"
    "MaxParticlesLowDetail = 300\r\nMaxParticlesHighDetail = 400\r\n"
    "DefaultParticleSize = 0.08\r\nDefaultLifespan = 1\r\n"
    "MinPixels = 0\r\nMaxPixels = 0.5\r\n"
    "EmitScalarReference = 1\r\nMinEmitScalar = 0.1\r\nMaxEmitScalar = 2\r\n"
    "VolumeGenerator = {\r\n  ParticlesPerSecond = 600\r\n  EmitCount = 1\r\n  EmitOffset = -0.3, -0.3, 0\r\n"
    "  EmitDimensions = 0.6, 0.6, 0.05\r\n  GeometryType = BOX\r\n"
    "  Timing = { function( type=CONSTANT, period=0.2 ) }\r\n}\r\n"
    "InitialVariance = {\r\n  SizeVariance = 0.7\r\n  Color1 = 200, 225, 255, 230\r\n  Color2 = 255, 255, 255, 255\r\n}\r\n"
    "InitialVelocity = {\r\n  BoundaryOffset = -1.6, -1.6, 2.5\r\n  BoundaryDimensions = 3.2, 3.2, 2.5\r\n"
    "  GeometryType = CONE\r\n}\r\n"
    "PlanarAcceleration = {\r\n  Direction = 0, 0, -9.8\r\n  TimingFunction = { 1 }\r\n}\r\n"
    "ParticleCollision = {\r\n  LifeCostPerCollision = 1\r\n  BounceFactor = 0.2\r\n  FrictionFactor = 0.5\r\n"
    "  CollisionRadiusOverSize = 1\r\n  Material = WATER\r\n  CollideWithAllTerrain\r\n}\r\n"
    "StretchAmount = { 1.5 }\r\n"
    "DirectedRenderer = { }\r\n";

// Smoke left behind something moving: grey puffs that drift up and downwind, grow and thin.
const char* const kSmokeTrail =
    "// A smoke trail: puffs left behind the emitter that drift up and downwind, grow and thin out.\r\n"
    "Name = smoketrail\r\n"
    "TickGeneratorsSeparate\r\n"
    "AnimateTextures\r\n"
    "SourceArt = data/particles/smoke*.tex\r\n"
    "MaxParticlesLowDetail = 90\r\nMaxParticlesHighDetail = 140\r\n"
    "DefaultParticleSize = 0.3\r\nDefaultLifespan = 2.5\r\n"
    "MinPixels = 0\r\nMaxPixels = 2\r\n"
    "EmitScalarReference = 1\r\nMinEmitScalar = 0.1\r\nMaxEmitScalar = 2\r\n"
    "VolumeGenerator = {\r\n  ParticlesPerSecond = 30\r\n  EmitCount = 1\r\n  BoundaryVariance = 0.1\r\n"
    "  GeometryType = POINT\r\n  Timing = { function( type=CONSTANT, P ) }\r\n}\r\n"
    "InitialVariance = {\r\n  SizeVariance = 0.4\r\n  LifeVariance = 4\r\n  Color1 = 175, 175, 175, 255\r\n"
    "  Color2 = 220, 220, 215, 255\r\n}\r\n"
    "InitialVelocity = {\r\n  BoundaryOffset = -0.2, -0.2, 0.3\r\n  BoundaryDimensions = 0.4, 0.4, 0.4\r\n"
    "  GeometryType = BOX\r\n}\r\n"
    "PlanarAcceleration = {\r\n  Direction = 0.3, 0.1, 0.5\r\n  TimingFunction = { 1 }\r\n}\r\n"
    "LinearDrag = {\r\n  DragConstant = -0.8\r\n}\r\n"
    "PositionUpdater = { }\r\n"
    "2DRotation = {\r\n  MinInitialRotationalVelocity = 0.2\r\n  MaxInitialRotationalVelocity = 0.8\r\n}\r\n"
    "GrowthRate = { 0.6 }\r\n"
    "AlphaFunction = { function( type=FAST_SPIKE ) * 130 }\r\n"
    "StandardRenderer = { }\r\n";

// A park fountain: a column of water that rises, arcs over and falls back as streaks. It is seen
// across the park and from the build view, where a drop is under a pixel: it keeps its full rate
// down to half a pixel.
const char* const kFountain =
    "// A fountain: a steady jet that rises, spreads and falls back, drawn as short streaks.\r\n"
    "Name = fountain\r\n"
    "SourceArt = data/particles/drop.tex\r\n"
    "MaxParticlesLowDetail = 400\r\nMaxParticlesHighDetail = 600\r\n"
    "DefaultParticleSize = 0.1\r\nDefaultLifespan = 2.2\r\n"
    "MinPixels = 0\r\nMaxPixels = 0.5\r\n"
    "Range = 5\r\nClipParticlesWithinRange\r\n"
    "VolumeGenerator = {\r\n  ParticlesPerSecond = 170\r\n  EmitCount = 2\r\n  EmitOffset = -0.1, -0.1, 0\r\n"
    "  EmitDimensions = 0.2, 0.2, 0.05\r\n  GeometryType = BOX\r\n  Timing = { function( type=CONSTANT, P ) }\r\n}\r\n"
    "InitialVariance = {\r\n  SizeVariance = 0.5\r\n  LifeVariance = 5\r\n  Color1 = 190, 220, 255, 220\r\n"
    "  Color2 = 240, 250, 255, 255\r\n}\r\n"
    "InitialVelocity = {\r\n  BoundaryOffset = -0.7, -0.7, 7.5\r\n  BoundaryDimensions = 1.4, 1.4, 1.3\r\n"
    "  GeometryType = SPHERE\r\n}\r\n"
    "PlanarAcceleration = {\r\n  Direction = 0, 0, -9.8\r\n  TimingFunction = { 1 }\r\n}\r\n"
    "ParticleCollision = {\r\n  LifeCostPerCollision = 1\r\n  CollisionRadiusOverSize = 1\r\n  Material = WATER\r\n"
    "  CollideWithAllTerrain\r\n}\r\n"
    "MotionBlurRenderer = {\r\n  UseTailColor\r\n  RenderAsSingleStreak\r\n  TailColor = 170, 200, 255, 0\r\n"
    "  StreakDelay = 0.1\r\n}\r\n";

// Leaves coming down from the trees: tumbling, swaying in the wind, settling on the ground.
const char* const kFallingLeaves =
    "// Falling leaves: tumbling down from the crown, swaying in the wind, resting where they land.\r\n"
    "Name = fallingleaves\r\n"
    "SourceArt = data/particles/leaf*.tex\r\n"
    "MaxParticlesLowDetail = 40\r\nMaxParticlesHighDetail = 60\r\n"
    "DefaultParticleSize = 0.12\r\nDefaultLifespan = 8\r\n"
    "MinPixels = 0\r\nMaxPixels = 0.8\r\n"
    "Range = 14\r\nClipParticlesWithinRange\r\n"
    "VolumeGenerator = {\r\n  ParticlesPerSecond = 3\r\n  EmitCount = 1\r\n  EmitOffset = -3, -3, 0\r\n"
    "  EmitDimensions = 6, 6, 1.5\r\n  GeometryType = BOX\r\n  Timing = { function( type=CONSTANT, P ) }\r\n}\r\n"
    "InitialVariance = {\r\n  SizeVariance = 0.5\r\n  LifeVariance = 3\r\n}\r\n"
    "InitialMass = {\r\n  MinMass = 0.5\r\n  MaxMass = 1.5\r\n}\r\n"
    "InitialVelocity = {\r\n  BoundaryOffset = -0.3, -0.3, -0.6\r\n  BoundaryDimensions = 0.6, 0.6, 0.3\r\n"
    "  GeometryType = BOX\r\n}\r\n"
    "PlanarAcceleration = {\r\n  Direction = 0, 0, -1.5\r\n  CalculateAsForce\r\n  TimingFunction = { 1 }\r\n}\r\n"
    "PlanarAcceleration = {\r\n  Direction = 1, 0.4, 0\r\n"
    "  TimingFunction = { function( type=SMOOTH_WAVE, P, period=3 ) * 2 - 1 }\r\n}\r\n"
    "LinearDrag = {\r\n  DragConstant = -1.5\r\n}\r\n"
    "3DRotation = {\r\n  MinInitialRotationalVelocity = 1\r\n  MaxInitialRotationalVelocity = 3\r\n}\r\n"
    "ParticleCollision = {\r\n  LifeCostPerCollision = 0\r\n  BounceFactor = 0\r\n  FrictionFactor = 1\r\n"
    "  CollisionRadiusOverSize = 0.5\r\n  Material = LEAVES\r\n  CollideWithAllTerrain\r\n}\r\n"
    "AlphaFunction = { function( type=(0, 255, 255, 255, 255, 255, 255, 255, 255, 255) ) }\r\n"
    "StandardRenderer = { }\r\n";

const SystemFile kSystems[] = {
    {"sparks.psys", 9, kSparks},          {"dust.psys", 10, kDust},
    {"splash.psys", 7, kSplash},          {"smoketrail.psys", 10, kSmokeTrail},
    {"fountain.psys", 6, kFountain},      {"fallingleaves.psys", 11, kFallingLeaves},
};

bool WriteTextures(const std::string& folder) {
    bool ok = WriteTexture(folder + "/spark.tex", "spark", 16, Spark);
    ok &= WriteTexture(folder + "/dust.tex", "dust", 32,
                       [](float u, float v) { return Puff(u, v, 11, 0.82f, 0.7f, 0.52f, 0.9f); });
    ok &= WriteTexture(folder + "/drop.tex", "drop", 16, Drop);
    // Smoke thins and loosens over its four frames.
    for (int frame = 1; frame <= 4; ++frame) {
        const float density = 1.1f - 0.2f * float(frame);
        const uint32_t seed = 20u + uint32_t(frame);
        const std::string name = "smoke" + std::to_string(frame);
        ok &= WriteTexture(folder + "/" + name + ".tex", name.c_str(), 32,
                           [=](float u, float v) { return Puff(u, v, seed, 0.78f, 0.78f, 0.8f, density); });
    }
    // Autumn colours: green gone yellow, orange, and red-brown.
    const float colours[3][3] = {{0.72f, 0.7f, 0.2f}, {0.9f, 0.5f, 0.12f}, {0.62f, 0.24f, 0.12f}};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "leaf" + std::to_string(i + 1);
        const float* c = colours[i];
        ok &= WriteTexture(folder + "/" + name + ".tex", name.c_str(), 32,
                           [c](float u, float v) { return Leaf(u, v, c[0], c[1], c[2]); });
    }
    return ok;
}

}  // namespace

bool WriteParticleSystems(const std::string& data) {
    const std::string folder = data + "/particles";
    bool ok = platform::CreateDirectory(folder);
    ok &= WriteTextures(folder);
    for (const SystemFile& s : kSystems) {
        // Each text must read back with every one of its blocks.
        const std::vector<uint8_t> block = CompileParticleSystem(s.text);
        ok &= CompiledParticleSystem::Decode(block.data()).moduleCount == s.modules;
        const std::string text = s.text;
        ok &= platform::WriteWholeFile(folder + "/" + s.file, std::vector<uint8_t>(text.begin(), text.end()));
    }
    return ok;
}

}  // namespace datakit
