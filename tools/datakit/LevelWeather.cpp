/*
 * Writes the shared effect files into a data folder, and separately adds the weather of a rainy or
 * a snowy park to a level mesh as placements. For a park, the weather textures go into the mesh
 * first, because the slots they return are needed by the cloud sheet and the glows. The weather
 * step then lays two precipitation regions, a cloud sheet and the park's triggers, and after them
 * the attach effects. Those parts are tied together only by text: effects name triggers by number
 * and sounds by path, so an id or file name changed in one place must be changed in the other.
 */
#include "tools/datakit/LevelWeather.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/effects/AttachObject.h"
#include "engine/effects/CloudLayer.h"
#include "engine/effects/CloudRegion.h"
#include "engine/effects/LevelEffects.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/FileSystem.h"
#include "tools/datakit/LevelDesigns.h"
#include "tools/datakit/LevelTerrain.h"
#include "tools/datakit/Sounds.h"
#include "tools/datakit/ShadingTables.h"

namespace datakit {
namespace {

struct Rgba {
    float r, g, b, a;  // 0..1
};

// Values outside 0..1 saturate instead of wrapping, and the added half rounds to the nearest step:
// 0.5 gives 127.5 + 0.5, stored as 128.
uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A w x h Targa with alpha; texel (u, v) in -1..1 from the function.
bool WriteTarga(const std::string& path, const char* name, uint32_t w, uint32_t h,
                const std::function<Rgba(float, float)>& at) {
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Sampling is at texel centres, so the picture is symmetric: with w = 32, x = 0 gives
            // u = -0.96875 and x = 31 gives 0.96875. Row 0 of the buffer is the v = -1 side.
            const Rgba t = at((float(x) + 0.5f) / float(w) * 2.0f - 1.0f, (float(y) + 0.5f) / float(h) * 2.0f - 1.0f);
            uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
            // Blue goes first and alpha last, which read as a little-endian 32-bit word is what
            // the masks passed to CreateFromPixels describe. Changing the order here means
            // changing the masks too.
            p[0] = Byte(t.b), p[1] = Byte(t.g), p[2] = Byte(t.r), p[3] = Byte(t.a);
        }
    CTexture texture;
    NoteTextureColours(bgra.data(), w, h);
    texture.CreateFromPixels(bgra.data(), 4, w, h, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x10, name, true);
    return texture.SaveTarga(path, false);
}

// A round falloff: 1 in the middle, dropping linearly to 0 on the unit circle and staying 0 in the
// corners. (0.3, 0.4) lies 0.5 from the middle and gives 0.5.
float Soft(float u, float v) { return std::max(0.0f, 1.0f - std::sqrt(u * u + v * v)); }

bool WriteTextures(const std::string& data) {
    const std::string particles = data + "/textures/particles";
    // The parent folder has to exist before its child, and && skips the second call when the first
    // fails. The pictures are still attempted after a failure, since &= evaluates its right side
    // regardless; the result only records that something went wrong.
    bool ok = platform::CreateDirectory(data + "/textures") && platform::CreateDirectory(particles);
    // Fireballs cool from white-hot to a dull orange over their frames.
    for (int f = 1; f <= 3; ++f) {
        // Heat runs 1.0, 0.7, 0.4 over the three frames. Where s is 1, green falls from 0.95 to
        // 0.59 and blue from 0.7 to 0.34 while red stays at 1, which is what turns white to
        // orange.
        const float heat = 1.0f - 0.3f * float(f - 1);
        ok &= WriteTarga(particles + "/fireball" + std::to_string(f) + ".tga", "fireball", 32, 32, [=](float u, float v) {
            const float s = Soft(u, v);
            // Ripples the opacity between 0.6 and 1.0 of the falloff. The frame number shifts the
            // phase, so the frames differ in shape as well as in colour.
            const float n = 0.8f + 0.2f * std::sin(u * 9.0f + float(f)) * std::cos(v * 7.0f);
            return Rgba{1.0f, 0.35f + 0.6f * heat * s, 0.1f + 0.6f * heat * s * s, s * n};
        });
    }
    // Smoke loosens into wisps as it ages.
    for (int f = 1; f <= 4; ++f) {
        // Looseness goes from 0.2 to 0.8. It raises the ripple's frequency from 6.8 to 9.2 and
        // lowers the overall opacity factor from 0.9 to 0.6, so later frames are both more broken
        // up and thinner.
        const float loose = 0.2f * float(f);
        ok &= WriteTarga(particles + "/smoke" + std::to_string(f) + ".tga", "smoke", 32, 32, [=](float u, float v) {
            const float s = Soft(u, v);
            const float wisp = 0.7f + 0.3f * std::sin((u + v) * (6.0f + 4.0f * loose) + float(f));
            return Rgba{0.62f, 0.62f, 0.64f, s * (1.0f - loose * 0.5f) * wisp};
        });
    }
    // Squaring the falloff gives a softer rim than the smoke has: halfway out the alpha is 0.25
    // instead of 0.5.
    ok &= WriteTarga(particles + "/dust.tga", "steam", 32, 32, [](float u, float v) {
        const float s = Soft(u, v);
        return Rgba{0.95f, 0.95f, 0.96f, s * s};
    });
    // A rain streak: bright in its middle, thinning to nothing at both ends.
    ok &= WriteTarga(data + "/textures/rain.tga", "rain", 8, 32, [](float u, float v) {
        // The factor 1.4 brings the streak to nothing at |u| = 0.71, inside the picture. Of the 8
        // columns the middle ones, at |u| = 0.125, get 0.825, and the outermost, at 0.875, are
        // fully clear.
        const float across = std::max(0.0f, 1.0f - std::fabs(u) * 1.4f), along = std::max(0.0f, 1.0f - v * v);
        return Rgba{0.78f, 0.82f, 0.9f, across * along * 0.7f};
    });
    // A gust: a broad grey veil of drops.
    ok &= WriteTarga(data + "/textures/rain_gust.tga", "rain_gust", 32, 32, [](float u, float v) {
        const float veil = std::max(0.0f, 1.0f - u * u) * std::max(0.0f, 1.0f - v * v);
        // Swings between 0.2 and 1.0, so the gaps between streaks are thinned but not opened. With
        // the 0.35 below, a gust stays at about a third of full opacity at most.
        const float streaks = 0.6f + 0.4f * std::sin(u * 40.0f);
        return Rgba{0.72f, 0.75f, 0.8f, veil * streaks * 0.35f};
    });
    ok &= WriteTarga(data + "/textures/distortion.tga", "distortion", 32, 32, [](float u, float v) {
        const float s = Soft(u, v);
        return Rgba{0.9f, 0.92f, 0.95f, s * 0.15f};
    });
    // A snowflake or a mote of dust: a small pale dot in the middle of its two-metre square.
    ok &= WriteTarga(data + "/textures/dust.tga", "snow", 32, 32, [](float u, float v) {
        // The factor 7 ends the dot at a seventh of the half-width, about 14 cm in the two-metre
        // square. Doubling and capping s keeps the inner half of that radius solid; at 32 texels
        // the dot is 4 texels across, so a much larger factor would make it vanish between texel
        // centres.
        const float s = std::max(0.0f, 1.0f - std::sqrt(u * u + v * v) * 7.0f);
        return Rgba{1.0f, 1.0f, 1.0f, std::min(1.0f, s * 2.0f)};
    });
    return ok;
}

// Noise from a small linear congruential generator, so the sounds are the same every build.
struct Noise {
    // The seed, then the last value drawn. Two generators with the same seed give the same
    // sequence.
    uint32_t state;
    float Next() {
        // Unsigned arithmetic wraps at 2^32, which the generator relies on. The low 8 bits are
        // dropped because they repeat soonest in a generator of this kind; the 24 left fit a float
        // exactly and map to -1 up to just under 1.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 23) - 1.0f;
    }
};

// Returns a loop a twentieth of a second shorter than asked, because the tail is folded into the
// start: 4 seconds become 3.95. The length asked for must be at least that twentieth, or the size
// subtraction below would wrap.
std::vector<float> RainLoop(double seconds) {
    Noise n{7};
    std::vector<float> out(size_t(seconds * kSampleRate));
    float low = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        const float white = n.Next();
        // A one-pole low-pass: the running value moves 30 percent of the way to each new sample,
        // which leaves the dull body of the rain under the small share of raw hiss.
        low += (white - low) * 0.3f;
        // Patter: now and then a drop lands close by.
        const float drop = (n.Next() > 0.995f) ? 0.5f : 0.0f;
        out[i] = (low * 0.25f + white * 0.05f + drop * white) * 0.8f;
    }
    // The ends meet, so the loop does not click.
    const size_t fade = kSampleRate / 20;
    // Cross-fades the tail into the head. At i = 0 the sample is taken wholly from the start of
    // the tail, which is the one that followed the last sample kept after the resize, so playback
    // runs on across the wrap. The resize must come after this loop, as the loop reads the tail.
    for (size_t i = 0; i < fade; ++i) {
        const float t = float(i) / float(fade);
        out[i] = out[i] * t + out[out.size() - fade + i] * (1.0f - t);
    }
    out.resize(out.size() - fade);
    return out;
}

std::vector<float> WindLoop(double seconds) {
    Noise n{11};
    std::vector<float> out(size_t(seconds * kSampleRate));
    float low = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        // Far heavier smoothing than the rain's, 2 percent a step, leaves a low rumble of small
        // amplitude; the gain of 2.5 below lifts it again.
        low += (n.Next() - low) * 0.02f;
        const double t = double(i) / kSampleRate;
        // Two whole swells fit the loop whatever its length, so the loudness is at 0.6 and rising
        // at both the start and the end. It moves between 0.2 and 1.0; over 6 seconds a swell
        // lasts 3.
        const float swell = float(0.6 + 0.4 * std::sin(t * 6.2831853 / seconds * 2.0));
        out[i] = low * 2.5f * swell;
    }
    return out;
}

// The loops and the chime are fetched by these paths in the sound entries of the rainy and snowy
// weather, so renaming one here breaks the entry that names it.
bool WriteSounds(const std::string& data) {
    const std::string folder = data + "/sounds/other";
    bool ok = platform::CreateDirectory(data + "/sounds") && platform::CreateDirectory(folder);
    ok &= WriteWave(folder + "/rain_loop.wav", RainLoop(4.0), kSampleRate);
    ok &= WriteWave(folder + "/wind_loop.wav", WindLoop(6.0), kSampleRate);
    ok &= WriteWave(folder + "/bell_chime.wav", Melody({{784.0, 0.5}, {659.3, 0.5}, {523.3, 1.2}}, 0.35), kSampleRate);
    return ok;
}

// Builds the table as text and writes it in one go. The particle systems are only named, not
// opened, so a misspelt path or material does not show up in the result.
bool WriteContactEffects(const std::string& data) {
    const std::string folder = data + "/particles/contacteffects";
    bool ok = platform::CreateDirectory(data + "/particles") && platform::CreateDirectory(folder);
    std::string text =
        "// Which particle system leaves where two surfaces meet.\r\n"
        "// contactparticles = ( contact type, own material, touched material, particle system )\r\n"
        "\r\n// Trucks grinding metal and stone throw sparks; wood only gives dust.\r\n";
    // The first material after the contact type stays METAL_SOLID and the loop varies the touched
    // one, giving five spark lines.
    for (const char* m : {"METAL_SOLID", "METAL_GRATE", "CONCRETE", "GRANITE", "SANDSTONE"})
        text += std::string("contactparticles = ( sliding, METAL_SOLID, ") + m + ", data\\particles\\sparks.psys )\r\n";
    text += "contactparticles = ( sliding, METAL_SOLID, WOOD, data\\particles\\dust.psys )\r\n";
    text += "\r\n// Wheels landing kick up dust, and spray on water.\r\n";
    for (const char* m : {"CONCRETE", "SANDSTONE", "GRANITE", "LOOSE_ROCK", "GRAVEL", "SAND", "DIRT", "GRASS", "SNOW",
                          "WOOD", "LEAVES"})
        text += std::string("contactparticles = ( impact, DEFAULT_WHEEL, ") + m + ", data\\particles\\dust.psys )\r\n";
    text += "contactparticles = ( impact, DEFAULT_WHEEL, WATER, data\\particles\\splash.psys )\r\n";
    text += "\r\n// Tyres rolling and skidding on loose ground.\r\n";
    // Two lines for each material, one for rolling and one for sliding, both with the same dust.
    for (const char* m : {"SAND", "DIRT", "GRAVEL", "SNOW", "MUD"}) {
        text += std::string("contactparticles = ( rolling, RUBBER, ") + m + ", data\\particles\\dust.psys )\r\n";
        text += std::string("contactparticles = ( sliding, RUBBER, ") + m + ", data\\particles\\dust.psys )\r\n";
    }
    text += "contactparticles = ( rolling, RUBBER, WATER, data\\particles\\splash.psys )\r\n";
    // A second line for solid metal sliding on solid metal: the first loop has already given that
    // pair sparks, and this one names a smoke trail.
    text += "contactparticles = ( sliding, METAL_SOLID, METAL_SOLID, data\\particles\\smoketrail.psys )\r\n";
    ok &= platform::WriteWholeFile(folder + "/contacteffects.ini", std::vector<uint8_t>(text.begin(), text.end()));
    return ok;
}

// ---- Placements ----------------------------------------------------------------------------

std::vector<uint8_t> RegionBlob(const CBoundingBox& box, int32_t kind, float windX, float windY, float edge,
                                float centre) {
    CloudRegionDesc d;
    d.box = box;
    d.kind = kind;
    d.windX = windX, d.windY = windY;
    d.edgeDensity = edge, d.centreDensity = centre;
    // Write is handed a bare pointer, so the vector needs its full size beforehand; reserving
    // would not do.
    std::vector<uint8_t> out(CloudRegionDesc::kBytes);
    d.Write(out.data());
    return out;
}

std::vector<uint8_t> LayerBlob(const CloudLayerDesc& d) {
    std::vector<uint8_t> out(CloudLayerDesc::kBytes);
    d.Write(out.data());
    return out;
}

// The data of a trigger placement: 28 bytes the loader does not read, the count, the texts.
std::vector<uint8_t> TriggerBlob(const std::vector<std::string>& texts) {
    // The 32 bytes are the 28 unread ones plus the 4-byte count, written at offset 28.
    std::vector<uint8_t> out(32, 0);
    const uint32_t count = uint32_t(texts.size());
    std::memcpy(out.data() + 28, &count, 4);
    // The + 1 copies the terminating zero along, which is what separates one text from the next.
    // The park's two texts, 25 and 38 characters long, make 32 + 26 + 39 = 97 bytes.
    for (const std::string& t : texts) out.insert(out.end(), t.c_str(), t.c_str() + t.size() + 1);
    return out;
}

// A trigger placement's orientation holds its box (relative to its position) and radius.
CXForm TriggerPlace(const CVector3& at, const CVector3& lo, const CVector3& hi, float radius) {
    // The rows are overwritten with sizes, so the result is no rotation and must not be used to
    // turn points. The park's trigger fills the box and leaves the radius 0; the fountain's gives
    // a radius of 7 and default corners.
    CXForm x(at);
    x.row[0] = lo;
    x.row[1] = hi;
    x.row[2] = CVector3(radius, 0.0f, 0.0f);
    return x;
}

// A flat square in a placement's frame, standing for the sprite or smoke the effect shows.
struct Proxy {
    // Effects are compiled from a pointer to this mesh, so the proxy has to be a named object that
    // outlives the compile call.
    ShadedMesh mesh;
    Proxy(const CXForm& at, float halfWidth, float halfHeight, uint32_t slot) {
        // Four corners spanned by the placement's second and third axes, so the square faces along
        // the first. The sizes are halves: 0.6 gives a side of 1.2.
        for (float a : {-1.0f, 1.0f})
            for (float b : {-1.0f, 1.0f})
                mesh.vertices.push_back(at.translation + at.row[1] * (a * halfWidth) + at.row[2] * (b * halfHeight));
        // A single face, there to carry the texture slot; only its slot is set here, and the shape
        // is in the four vertices.
        MeshFace face;
        face.materialSlot = slot;
        mesh.faces.push_back(face);
    }
};

// Packs the compiled entries into one placement, so they share its transform. Callers pass the
// same transform here and to the compile call of each entry.
void Effects(LevelMesh& m, const CXForm& at, const std::vector<std::vector<uint8_t>>& entries) {
    m.Placement(EffectPlacement::AttachEffects, at, BuildAttachEffectData(entries));
}

CVector3 Mid(const ParkPlace& p) { return {p.x0 + float(p.width) * 0.5f, p.y0 + float(p.height) * 0.5f, p.ground}; }

// Relative to the park's corner at ground height, not to the world, so it belongs with a placement
// at (x0, y0, ground). For triggers placed at the park's middle only its size is used.
CBoundingBox LevelBox(const ParkPlace& p) {
    return {CVector3(-kParkMargin - 40.0f, -kParkMargin - 40.0f, -5.0f),
            CVector3(float(p.width) + kParkMargin + 40.0f, float(p.height) + kParkMargin + 40.0f, 250.0f)};
}

void CloudSheet(LevelMesh& m, const ParkPlace& p, uint32_t slot, CColor colour, float base, float shade, float fade) {
    CloudLayerDesc d;
    // Ten metres less than the margin of the level box, so the sheet ends inside the precipitation
    // regions on all sides.
    const float margin = kParkMargin + 30.0f;
    d.box = CBoundingBox(CVector3(-margin, -margin, base), CVector3(float(p.width) + margin, float(p.height) + margin,
                                                                    base + 14.0f));
    d.relief = 7.0f;
    d.gridLevel = 5;
    d.roughness = 0.55f;
    d.droop = 1;
    d.color = colour;
    d.shadeDepth = shade;
    d.fadeDepth = fade;
    // An index into the mesh's own textures: the slot must come from AddWeatherTextures called on
    // this same mesh.
    d.textureIndex = int32_t(slot);
    d.scrollSpeed[0] = 0.02f, d.scrollSpeed[1] = 0.008f;
    m.Placement(EffectPlacement::CloudLayer, CXForm(CVector3(p.x0, p.y0, p.ground)), LayerBlob(d));
}

// The camera is over the park: trigger 1; its inverse: trigger 2. The build camera stands back
// from the park along its line of sight, up to one and a half times the level's size away, so the
// box reaches that far around and above the park: the park's sounds and messages start when the
// park comes into view.
void ParkTriggers(LevelMesh& m, const ParkPlace& p) {
    // Only the differences matter, so the box being relative does no harm. With a 100 m square
    // park and a margin of M, the size is 180 + 2M, the reach 270 + 3M and the half-width 320 +
    // 4M.
    const CVector3 size = LevelBox(p).maximum - LevelBox(p).minimum;
    const float reach = 1.5f * std::max(size.x, size.y);
    const float hw = float(p.width) * 0.5f + kParkMargin + reach, hh = float(p.height) * 0.5f + kParkMargin + reach;
    m.Placement(EffectPlacement::Triggers, TriggerPlace(Mid(p), {-hw, -hh, -5.0f}, {hw, hh, reach}, 0.0f),
                TriggerBlob({"id = 1\r\ntype = prox_cam\r\n", "id = 2\r\ntype = inverse\r\ntargetID = 1\r\n"}));
}

// What differs between the two regions of a park; their box is shared. Callers fill it by
// position, so the order of the fields must stay as it is.
struct RegionLook {
    int32_t kind;
    float windX, windY, edge, centre;
};

// Two cloud regions over the whole level, a cloud sheet over the park, and the park's triggers.
void Overcast(LevelMesh& m, const ParkPlace& p, const std::array<RegionLook, 2>& regions, uint32_t cloudSlot,
              CColor colour, float base, float shade, float fade) {
    // Both regions fill the same box at the same place, so steady fall and gusts overlap instead
    // of dividing the level.
    for (const RegionLook& r : regions)
        m.Placement(EffectPlacement::CloudRegion, CXForm(CVector3(p.x0, p.y0, p.ground)),
                    RegionBlob(LevelBox(p), r.kind, r.windX, r.windY, r.edge, r.centre));
    CloudSheet(m, p, cloudSlot, colour, base, shade, fade);
    ParkTriggers(m, p);
}

}  // namespace

// Each of the three parts is attempted even if an earlier one failed, and a single message covers
// them all.
bool WriteEffectsData(const std::string& data) {
    bool ok = WriteContactEffects(data);
    ok &= WriteTextures(data);
    ok &= WriteSounds(data);
    if (!ok) std::fprintf(stderr, "datakit: cannot write the effects data\n");
    return ok;
}

WeatherSlots AddWeatherTextures(LevelMesh& m, bool rainy) {
    WeatherSlots s;
    CTexture* cloud = PaintTexture(rainy ? "rain_cloud" : "snow_cloud", 64, 0, [rainy](uint32_t x, uint32_t y) {
        const float n = SmoothNoise(float(x), float(y), 10.0f, rainy ? 91u : 92u) * 0.6f +
                        SmoothNoise(float(x), float(y), 4.0f, 93u) * 0.4f;
        // The noise weights add up to 1, so n stays in 0..1 and the grey in 110..200 for rain or
        // 190..250 for snow. At n = 0.5 rain gives 155 with blue at 163, a slight cold cast.
        const uint8_t g = uint8_t(rainy ? 110.0f + 90.0f * n : 190.0f + 60.0f * n);
        return Rgb8{g, g, uint8_t(std::min(255, int(g) + (rainy ? 8 : 4)))};
    });
    // Clouds carry their own light, as the sky does: the sun is above them.
    cloud->flags |= TextureFlags::Sky;
    s.cloud = m.AddTexture(cloud, 40.0f);
    s.glow = m.AddTexture(PaintTexture("lamp_glow", 32, 0, [](uint32_t x, uint32_t y) {
                              const float u = (float(x) - 15.5f) / 16.0f, v = (float(y) - 15.5f) / 16.0f;
                              // The falloff of the particle pictures again, but with no alpha to
                              // carry it: the glow fades to black at its rim, not to clear.
                              const float s = std::max(0.0f, 1.0f - std::sqrt(u * u + v * v));
                              return Rgb8{uint8_t(255 * s), uint8_t(220 * s), uint8_t(150 * s)};
                          }),
                          1.0f);
    return s;
}

void AddRainyWeather(LevelMesh& m, const ParkPlace& p, const WeatherSlots& slots, const CVector3& fountain) {
    Overcast(m, p, {{{PrecipitationKind::Rain, 1.5f, 0.8f, 0.004f, 0.012f},
                     {PrecipitationKind::RainGust, 1.5f, 0.8f, 0.0002f, 0.0008f}}},
             slots.cloud, CColor(150, 156, 168, 230), 14.0f, 0.45f, 0.6f);
    // A skater near the basin: trigger 3.
    m.Placement(EffectPlacement::Triggers, TriggerPlace(fountain, {}, {}, 7.0f),
                TriggerBlob({"id = 3\r\ntype = prox_object\r\nmoving\r\n"}));

    // Just over the column, so the jet does not start inside it.
    const CXForm top(fountain + CVector3(0, 0, 3.3f));
    Proxy spray(top, 0.6f, 0.6f, slots.glow);
    // The jet's bounds hold all of it: the drops live within 5 m of the nozzle, and an effect is
    // drawn only while its bounds are in view.
    Proxy jet(top, 2.0f, 4.6f, slots.glow);
    // The two entries differ in when they run: the jet names no trigger, while the spray names
    // trigger 3, the one placed at the basin above.
    Effects(m, top,
            {CompileAttachEffect("particlesystem", "source = data\\particles\\fountain.psys\r\n", &jet.mesh, top),
             CompileAttachEffect("smoke",
                                 "triggerID = 3\r\nsmoketype = 2\r\nfrequency = 6\r\nsmokesize = 1.2\r\n"
                                 "velocity = 1.5\r\nduration = 3\r\nexplosiveness = 1\r\n",
                                 &spray.mesh, top)});
    // Rain on the walks, heard while the camera is over the park.
    const CXForm centre(Mid(p) + CVector3(0, 0, 2.0f));
    // Sound and text have no picture and so pass no mesh. Both name trigger 1, which Overcast has
    // placed through the park's triggers.
    Effects(m, centre,
            {CompileAttachEffect("sound",
                                 "triggerID = 1\r\nfilename = data\\sounds\\other\\rain_loop.wav\r\nvolume = 0.8\r\n"
                                 "looping = true\r\n",
                                 nullptr, centre),
             CompileAttachEffect("text",
                                 "triggerID = 1\r\ntext = \"Rain over Le Jardin: mind the slick gravel!\"\r\n"
                                 "region = 0\r\nwaitTime = 60\r\nmaxCount = 1\r\n",
                                 nullptr, centre)});
    // Lamps on the ring walk, breathing slowly in the dusk light.
    const float ring = float(p.width) * 0.3f;
    for (int i = 0; i < 4; ++i) {
        // Starts at 45 degrees and goes on by quarter turns, so the lamps stand on the diagonals,
        // 3 m outside the ring. In a park 100 m wide the ring is 30 and the first lamp is 23.3 m
        // from the middle along both x and y.
        const float a = 0.785398f + 1.570796f * float(i);
        const CXForm lamp(Mid(p) + CVector3(std::cos(a) * (ring + 3.0f), std::sin(a) * (ring + 3.0f), 3.2f));
        Proxy glow(lamp, 0.7f, 0.7f, slots.glow);
        char text[200];
        // The last number of emitInterval is the lamp's index, 0.0 to 3.0, spaced evenly over the
        // leading 4, so no two lamps get the same timing. The finished text is 120 characters,
        // well within the buffer; longer settings need a larger one.
        std::snprintf(text, sizeof text,
                      "intervalType = 3\r\nemitInterval = 4, 0, %.1f\r\ncolorOff = 255, 220, 150, 60\r\n"
                      "colorOn = 255, 230, 170, 230\r\norientType = 0\r\n",
                      float(i));
        Effects(m, lamp, {CompileAttachEffect("sprite", text, &glow.mesh, lamp)});
    }
}

void AddSnowyWeather(LevelMesh& m, const ParkPlace& p, const WeatherSlots& slots, const CVector3& chimney,
                     const CVector3& windows) {
    Overcast(m, p, {{{PrecipitationKind::Dust, 0.6f, 0.3f, 0.003f, 0.008f},
                     {PrecipitationKind::DustDrift, 2.5f, 1.0f, 0.001f, 0.003f}}},
             slots.cloud, CColor(236, 238, 244, 220), 21.0f, 0.25f, 0.5f);

    // The caller gives the point the smoke leaves from; nothing is added to it here, unlike the
    // fountain, which is raised by 3.3 m. The entry names no trigger.
    const CXForm stack(chimney);
    Proxy smoke(stack, 0.5f, 0.5f, slots.glow);
    Effects(m, stack,
            {CompileAttachEffect("smoke",
                                 "smoketype = 1\r\nfrequency = 3\r\nsmokesize = 2.5\r\nvelocity = 2\r\nduration = 6\r\n"
                                 "explosiveness = 1\r\n",
                                 &smoke.mesh, stack)});
    // Candles in the church windows, and its bell heard once the camera comes over the square.
    for (int i = 0; i < 3; ++i) {
        // The point passed in is the middle window; the others lie 4 m to either side along x, so
        // the row is assumed to run that way.
        const CXForm window(windows + CVector3(-4.0f + 4.0f * float(i), 0.0f, 0.0f));
        Proxy glow(window, 0.6f, 0.9f, slots.glow);
        char text[200];
        std::snprintf(text, sizeof text,
                      "intervalType = 4\r\nemitInterval = 2.5, 0.5, %.1f\r\ncolorOff = 255, 200, 120, 40\r\n"
                      "colorOn = 255, 214, 140, 220\r\norientType = 0\r\n",
                      0.7f * float(i));
        Effects(m, window, {CompileAttachEffect("sprite", text, &glow.mesh, window)});
    }
    const CXForm centre(Mid(p) + CVector3(0, 0, 2.0f));
    // The three entries share trigger 1 but not their repetition: the wind loops, while the bell
    // and the message carry a maxCount of 1.
    Effects(m, centre,
            {CompileAttachEffect("sound",
                                 "triggerID = 1\r\nfilename = data\\sounds\\other\\wind_loop.wav\r\nvolume = 0.7\r\n"
                                 "looping = true\r\n",
                                 nullptr, centre),
             CompileAttachEffect("sound",
                                 "triggerID = 1\r\nfilename = data\\sounds\\other\\bell_chime.wav\r\nvolume = 0.9\r\n"
                                 "maxCount = 1\r\n",
                                 nullptr, centre),
             CompileAttachEffect("text",
                                 "triggerID = 1\r\ntext = \"Snow is blowing across the Winter Square.\"\r\n"
                                 "region = 0\r\nwaitTime = 60\r\nmaxCount = 1\r\n",
                                 nullptr, centre)});
}

}  // namespace datakit
