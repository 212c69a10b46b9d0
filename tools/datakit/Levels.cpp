#include "tools/datakit/Levels.h"
#include "tools/datakit/RidingData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/scene/Texture.h"
#include "game/park/LevelLoader.h"
#include "platform/FileSystem.h"
#include "tools/datakit/LevelDesigns.h"
#include "tools/datakit/LevelLightMaps.h"
#include "tools/datakit/Sounds.h"

namespace datakit {
namespace {

// A progression of triads from the degrees of a major scale, moved to the key.
std::vector<std::vector<double>> Progression(double tonicHz, const std::vector<int>& degrees) {
    static const int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<std::vector<double>> chords;
    for (int d : degrees) {
        std::vector<double> chord;
        for (int k = 0; k < 3; ++k) {
            const int step = d + 2 * k;
            const int semitones = kScale[step % 7] + 12 * (step / 7);
            chord.push_back(tonicHz * std::pow(2.0, semitones / 12.0));
        }
        chords.push_back(chord);
    }
    return chords;
}

struct SkyColours {
    Rgb8 zenith, horizon, below;
    float clouds;  // share of the sky under cloud
    bool stars;
};

SkyColours ColoursOf(SkyKind kind) {
    switch (kind) {
        case SkyKind::Day: return {{36, 84, 184}, {140, 184, 228}, {120, 150, 180}, 0.25f, false};
        case SkyKind::Haze: return {{70, 116, 180}, {220, 200, 170}, {170, 156, 136}, 0.15f, false};
        case SkyKind::Dusk: return {{50, 50, 110}, {250, 170, 100}, {120, 80, 70}, 0.2f, false};
        case SkyKind::Overcast: return {{120, 124, 130}, {176, 178, 180}, {120, 120, 122}, 0.8f, false};
        case SkyKind::Snow: return {{150, 162, 180}, {228, 232, 238}, {200, 204, 212}, 0.6f, false};
        case SkyKind::Night: return {{2, 4, 14}, {20, 26, 48}, {8, 8, 14}, 0.0f, true};
    }
    return {};
}

// The dome's picture: u runs round the horizon, v from the zenith (0) down past the horizon (1).
CTexture* SkyTexture(const char* name, SkyKind kind, uint32_t seed) {
    const SkyColours s = ColoursOf(kind);
    CTexture* t = PaintTexture(name, 64, 0, [&](uint32_t x, uint32_t y) {
        const float v = float(y) / 63.0f, horizon = 0.8f;
        auto mix = [](Rgb8 a, Rgb8 b, float f) {
            auto m = [f](uint8_t p, uint8_t q) { return uint8_t(float(p) + (float(q) - float(p)) * f); };
            return Rgb8{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
        };
        if (v > horizon) return mix(s.horizon, s.below, std::min(1.0f, (v - horizon) * 8.0f));
        Rgb8 c = mix(s.zenith, s.horizon, std::pow(v / horizon, 1.6f));
        // Clouds blended with their copy one turn round, so the seam at u = 0 does not show.
        const float t = float(x) / 64.0f, cy = float(y) * 2.0f;
        const float noise = SmoothNoise(float(x), cy, 8.0f, seed) * (1.0f - t) + SmoothNoise(float(x) - 64.0f, cy, 8.0f, seed) * t;
        const float cloud = noise * (1.0f - v * 0.5f);
        if (cloud > 1.0f - s.clouds) c = mix(c, {245, 245, 248}, std::min(1.0f, (cloud - (1.0f - s.clouds)) * 4.0f) * 0.7f);
        if (s.stars && Hash01(int32_t(x), int32_t(y), seed) > 0.985f && v < 0.7f) c = {230, 230, 250};
        return c;
    });
    t->flags |= TextureFlags::Sky;
    return t;
}

// A dome over the level from its middle, closed below the horizon by a skirt.
float SkyRadius(const LevelDesign& d) { return (float(std::max(d.width, d.height)) + 2.0f * kParkMargin) * 0.85f; }
constexpr float kSkirt = 0.25f;  // how far the dome reaches below the horizon, as a share of its radius

// The land the park stands in, out to far beyond what the build camera sees: the ground the
// level's own land ends in, its grain softened toward its mean colour so that it does not glitter
// in the distance, a little darker far out. It lies around the terrain (reaching in only under its
// rim), in a mesh of its own that the terrain places as a structure below the level's box, so it
// has no collision.
bool WriteSurroundings(LevelMesh& terrain, const std::string& folder, const LevelDesign& d, const ParkPlace& park,
                       const LevelMesh::EdgeGround& edge, float height) {
    double mean[3] = {};
    const size_t texels = size_t(edge.side) * edge.side;
    for (size_t i = 0; i < texels; ++i)
        for (int k = 0; k < 3; ++k) mean[k] += edge.bgra[4 * i + size_t(k)];
    for (double& m : mean) m /= double(std::max<size_t>(texels, 1));
    auto channel = [&](size_t i, int k, uint8_t tint) {
        const double soft = 0.4 * edge.bgra[4 * i + size_t(k)] + 0.6 * mean[k];
        return uint8_t(std::clamp(soft * tint / 255.0, 0.0, 255.0));
    };
    LevelMesh land("surroundings");
    const uint32_t slot = land.AddTexture(PaintTexture("surroundings", edge.side, 0, [&](uint32_t x, uint32_t y) {
        const size_t i = size_t(y) * edge.side + x;
        return Rgb8{channel(i, 2, edge.tint.r), channel(i, 1, edge.tint.g), channel(i, 0, edge.tint.b)};
    }), 4.0f * edge.repeat);
    // Relative to the placement, which stands a metre under the ground it lays.
    const CVector3 at(park.x0 + float(d.width) * 0.5f, park.y0 + float(d.height) * 0.5f, height - 1.0f);
    // It reaches in under the terrain's rim, whose outside no face closes.
    const float under = kParkMargin - 6.0f;
    const float x0 = park.x0 - under - at.x, x1 = park.x0 + float(d.width) + under - at.x;
    const float y0 = park.y0 - under - at.y, y1 = park.y0 + float(d.height) + under - at.y;
    const float reach = 3.0f * float(std::max(d.width, d.height)) + 4.0f * kParkMargin;
    auto lines = [reach](float lo, float hi) {
        std::vector<float> out;
        for (float v = -reach; v < lo - 1.0f; v += std::max(8.0f, (lo + reach) / 6.0f)) out.push_back(v);
        out.push_back(lo);
        out.push_back(hi);
        for (float v = hi + std::max(8.0f, (reach - hi) / 6.0f); v < reach; v += std::max(8.0f, (reach - hi) / 6.0f))
            out.push_back(v);
        out.push_back(reach);
        return out;
    };
    const std::vector<float> xs = lines(x0, x1), ys = lines(y0, y1);
    auto grey = [reach](float x, float y) {
        const uint8_t g = uint8_t(255.0f - 60.0f * std::min(1.0f, std::max(std::fabs(x), std::fabs(y)) / reach));
        return CColor(g, g, g, 255);
    };
    auto uv = [&](float x, float y) {
        const float scale = 4.0f * edge.repeat;
        return std::pair<float, float>((x + at.x) / scale, (y + at.y) / scale);
    };
    auto cell = [&](float ax, float bx, float ay, float by) {
        const CVector3 a(ax, ay, 1.0f), b(bx, ay, 1.0f), c(bx, by, 1.0f), e(ax, by, 1.0f);
        land.Facet({a, b, c}, {uv(a.x, a.y), uv(b.x, b.y), uv(c.x, c.y)}, {grey(a.x, a.y), grey(b.x, b.y), grey(c.x, c.y)}, slot);
        land.Facet({a, c, e}, {uv(a.x, a.y), uv(c.x, c.y), uv(e.x, e.y)}, {grey(a.x, a.y), grey(c.x, c.y), grey(e.x, e.y)}, slot);
    };
    for (size_t j = 0; j + 1 < ys.size(); ++j)
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            const float cx = (xs[i] + xs[i + 1]) * 0.5f, cy = (ys[j] + ys[j + 1]) * 0.5f;
            if (cx > x0 && cx < x1 && cy > y0 && cy < y1) continue;  // the terrain's own
            cell(xs[i], xs[i + 1], ys[j], ys[j + 1]);
        }
    // A ring past that, out to where the build camera's widest view ends even tilted nearly level
    // and panned to the park's edge, so that its corners show no black beyond the land. It meets
    // the cells above on their own corners, leaving no cracks between them.
    const float beyond = reach + 1000.0f;
    std::vector<float> xo = xs, yo = ys;
    xo.insert(xo.begin(), -beyond), xo.push_back(beyond);
    yo.insert(yo.begin(), -beyond), yo.push_back(beyond);
    for (size_t j = 0; j + 1 < yo.size(); ++j)
        for (size_t i = 0; i + 1 < xo.size(); ++i)
            if (i == 0 || j == 0 || i + 2 == xo.size() || j + 2 == yo.size()) cell(xo[i], xo[i + 1], yo[j], yo[j + 1]);
    const std::string path = std::string("data/terrain/") + d.folder + "/surroundings.mesh";
    std::vector<uint8_t> blob(path.begin(), path.end());
    blob.push_back(0);
    terrain.Placement(LevelPoint::StructureNoFade, CXForm(at), blob);
    return land.Save(folder + "/surroundings.mesh");
}

bool WriteSky(const std::string& folder, const LevelDesign& d, const ParkPlace& park, uint32_t seed) {
    LevelMesh sky("sky");
    const uint32_t slot = sky.AddTexture(SkyTexture("sky", d.sky, seed), 1.0f);
    const CVector3 c(park.x0 + float(d.width) * 0.5f, park.y0 + float(d.height) * 0.5f, park.ground);
    const float radius = SkyRadius(d);
    constexpr int kAround = 16, kUp = 6;
    std::vector<CVector3> ring;
    std::vector<float> vs;
    for (int k = -1; k <= kUp; ++k) {
        // k = -1 is the skirt below the horizon.
        const float e = k < 0 ? -std::asin(kSkirt) : 1.5707963f * float(k) / float(kUp);
        vs.push_back(k < 0 ? 1.0f : 0.8f * (1.0f - float(k) / float(kUp)));
        for (int i = 0; i <= kAround; ++i) {
            const float a = 6.2831853f * float(i) / float(kAround);
            ring.push_back(c + CVector3(std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e)) * radius);
        }
    }
    // The dome's faces look inward, with texture coordinates from the angle and the height.
    for (int k = 0; k < kUp + 1; ++k)
        for (int i = 0; i < kAround; ++i) {
            auto at = [&](int ii, int kk) { return size_t(kk * (kAround + 1) + ii); };
            // Seen from inside, going round and up runs clockwise.
            sky.InwardQuad({ring[at(i, k)], ring[at(i + 1, k)], ring[at(i + 1, k + 1)], ring[at(i, k + 1)]},
                           float(i) / float(kAround), float(i + 1) / float(kAround), vs[size_t(k)], vs[size_t(k + 1)],
                           slot);
        }
    return sky.Save(folder + "/sky.mesh");
}

void AppendFogBlock(std::string& out, const char* name, const FogValues& f, float ground, float distanceScale) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s = {\r\n"
                  "  constantFog = false\r\n"
                  "  fogStartElevation = %.1f\r\n"
                  "  fogEndElevation = %.1f\r\n"
                  "  zeroVisibilityDistance = %.1f\r\n"
                  "  offsetCoefficient = %.2f\r\n"
                  "  offsetCoefficientBG = %.2f\r\n"
                  "  insideFogColor = %d, %d, %d, 255\r\n"
                  "  outsideFogColor = %d, %d, %d, 255\r\n"
                  "}\r\n",
                  name, ground + f.start, ground + f.end, f.distance * distanceScale, 0.04f / distanceScale,
                  0.1f / distanceScale, f.inside.r, f.inside.g, f.inside.b, f.outside.r, f.outside.g, f.outside.b);
    out += text;
}

// Lower detail draws less far, so its fog closes in sooner.
bool WriteTerrainIni(const std::string& folder, const LevelDesign& d, float ground) {
    std::string text = std::string("// Fog of ") + d.title + ", by detail setting\r\n";
    AppendFogBlock(text, "lowfog", d.fog, ground, 0.55f);
    AppendFogBlock(text, "medfog", d.fog, ground, 0.75f);
    AppendFogBlock(text, "fog", d.fog, ground, 1.0f);
    return platform::WriteWholeFile(folder + "/terrain.ini", std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

ParkPlace PlaceOfLevel(const LevelDesign& d) {
    // Every park sits in positive space, its terrain at least 4 m from the axes, and high and far
    // enough from them that its sky dome does too.
    const float radius = SkyRadius(d);
    // Whole metres keep the grid box's size exact.
    const float corner =
        std::ceil(std::max(4.0f + kParkMargin + d.room, radius + 2.0f - float(std::min(d.width, d.height)) * 0.5f));
    return ParkPlace{corner, corner, d.width, d.height, std::ceil(std::max(d.ground, kSkirt * radius + 2.0f))};
}

bool WriteLevelFolders(const std::string& dataFolder) {
    bool ok = platform::CreateDirectory(dataFolder + "/terrain");
    for (int i = 0; i < kLevelCount; ++i) {
        const LevelDesign& d = LevelDesigns()[i];
        const std::string folder = dataFolder + "/terrain/" + d.folder;
        ok &= platform::CreateDirectory(folder);
        const ParkPlace park = PlaceOfLevel(d);
        LevelMesh terrain("terrain");
        d.build(terrain, park);
        // The game sees the level moved so that its terrain's lowest corner is at the level corner.
        const CVector3 gameOffset = kLevelCorner - terrain.LowestCorner();
        // The surroundings lie at the foot of all the level stands on (a roof's street below).
        LevelMesh::EdgeGround edge;
        const float surroundingsHeight = std::min(park.ground, terrain.LowestCorner().z) - 0.2f;
        const bool surroundings = !terrain.GetEdgeGround(edge) ||
                                  WriteSurroundings(terrain, folder, d, park, edge, surroundingsHeight);
        const bool written = surroundings && terrain.Save(folder + "/terrain.mesh") &&
                             WriteSky(folder, d, park, uint32_t(i + 1)) && WriteTerrainIni(folder, d, park.ground);
        if (!written) std::fprintf(stderr, "datakit: cannot write the level %s\n", d.folder);
        // A grid the game cached for the terrain written here before is stale; having the same size
        // and signature, it would be read all the same and the level's new markers never probed.
        if (written) platform::DeleteFile(folder + "/grid_data.bin");
        ok &= written && WriteRidingLevelData(folder, park, gameOffset);
        // The warehouse ships with its terrain's light maps baked.
        if (written && std::string(d.folder) == "warehouse") ok &= BakeLevelLightMaps(folder, 0.5f);
    }
    return ok;
}

bool WriteParkMusic(const std::string& dataFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(dataFolder) / "sounds/music", ec);
    struct Track {
        double tonic;
        std::vector<int> degrees;
        double secondsEach;
    };
    const Track tracks[11] = {
        {196.00, {0, 4, 5, 3}, 1.2}, {220.00, {0, 5, 3, 4}, 1.0}, {174.61, {0, 3, 4, 0}, 1.4},
        {246.94, {5, 3, 0, 4}, 1.1}, {261.63, {0, 1, 4, 0}, 0.9}, {207.65, {0, 4, 5, 4}, 1.3},
        {233.08, {0, 3, 5, 4}, 1.0}, {185.00, {5, 4, 3, 4}, 1.2}, {164.81, {0, 5, 1, 4}, 1.5},
        {277.18, {0, 4, 3, 3}, 0.8}, {196.00, {3, 4, 0, 5}, 1.0},
    };
    bool ok = true;
    for (int i = 0; i < 11; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "sounds/music/track%02d.ogg", i);
        const Track& t = tracks[i];
        // Twice round the progression.
        std::vector<int> twice = t.degrees;
        twice.insert(twice.end(), t.degrees.begin(), t.degrees.end());
        ok &= WriteVorbis((fs::path(dataFolder) / name).string(), ChordLoop(Progression(t.tonic, twice), t.secondsEach, 0.45),
                          kSampleRate);
    }
    if (!ok) std::fprintf(stderr, "datakit: cannot write the park music\n");
    return ok;
}

}  // namespace datakit
