#include "tools/datakit/ChallengeCourses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/ui/SpriteBankWriter.h"
#include "game/park/Grid.h"
#include "game/park/LevelGrid.h"
#include "game/park/LevelLoader.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkFile.h"
#include "game/park/SectionFootprint.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/PlacementCams.h"
#include "platform/FileSystem.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/CareerBanks.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/LevelDesigns.h"
#include "tools/datakit/Levels.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {
namespace {

constexpr float kPi = 3.14159265f;
constexpr int kFirstCareerPark = 3;  // California; the parks before it have no career
constexpr int kCourseCoins = 12;
constexpr float kRideHeight = 0.5f;  // a collectable's spot above the ground, where a rider touches it

// The metre cells of the park that something stands on: every terrain face that rises clear of
// the ground blocks the cells under it, so a course can be laid where a rider rolls freely.
class Clearance {
public:
    Clearance() = default;
    Clearance(const ShadedMesh& terrain, const ParkPlace& place)
        : m_place(place), m_blocked(size_t(place.width) * size_t(place.height), 0) {
        const size_t faces = terrain.faceIndices.size() / 3;
        for (size_t f = 0; f < faces; ++f) {
            CBoundingBox b(terrain.vertices.at(terrain.faceIndices[f * 3]), terrain.vertices.at(terrain.faceIndices[f * 3]));
            for (int k = 1; k < 3; ++k) b.GrowToPoint(terrain.vertices.at(terrain.faceIndices[f * 3 + size_t(k)]));
            if (b.maximum.z < place.ground + kStandsClear) continue;
            const int u0 = std::max(0, int(std::floor(b.minimum.x - place.x0)));
            const int v0 = std::max(0, int(std::floor(b.minimum.y - place.y0)));
            const int u1 = std::min(place.width - 1, int(std::floor(b.maximum.x - place.x0)));
            const int v1 = std::min(place.height - 1, int(std::floor(b.maximum.y - place.y0)));
            for (int v = v0; v <= v1; ++v)
                for (int u = u0; u <= u1; ++u) m_blocked[size_t(v) * size_t(place.width) + size_t(u)] = 1;
        }
    }
    // Every cell of the rectangle lies inside the park, a margin from its edges, and is free.
    bool Clear(float u0, float v0, float u1, float v1) const {
        if (u0 > u1) std::swap(u0, u1);
        if (v0 > v1) std::swap(v0, v1);
        if (u0 < kEdgeMargin || v0 < kEdgeMargin || u1 > float(m_place.width) - kEdgeMargin ||
            v1 > float(m_place.height) - kEdgeMargin)
            return false;
        for (int v = int(std::floor(v0)); v <= int(std::floor(v1)); ++v)
            for (int u = int(std::floor(u0)); u <= int(std::floor(u1)); ++u)
                if (m_blocked[size_t(v) * size_t(m_place.width) + size_t(u)]) return false;
        return true;
    }
    void Block(float u0, float v0, float u1, float v1) {
        if (u0 > u1) std::swap(u0, u1);
        if (v0 > v1) std::swap(v0, v1);
        for (int v = std::max(0, int(std::floor(v0))); v <= std::min(m_place.height - 1, int(std::floor(v1))); ++v)
            for (int u = std::max(0, int(std::floor(u0))); u <= std::min(m_place.width - 1, int(std::floor(u1))); ++u)
                m_blocked[size_t(v) * size_t(m_place.width) + size_t(u)] = 1;
    }

private:
    static constexpr float kStandsClear = 0.25f;
    static constexpr float kEdgeMargin = 4.0f;
    ParkPlace m_place{};
    std::vector<uint8_t> m_blocked;
};

// Where a run goes: a straight lane of open ground from the start, so that everything a course
// asks for lies a few seconds' ride ahead of the rider.
struct Lane {
    float u = 0, v = 0;    // the start, in park metres
    float du = 0, dv = 1;  // the way it runs
    float Along(float d, float side, bool uAxis) const {
        return uAxis ? u + du * d - dv * side : v + dv * d + du * side;
    }
};

constexpr float kLaneLength = 26.0f;
constexpr float kLaneHalfWidth = 2.5f;

// The lane's ground: its length, its width, and a little behind the start.
void LaneRect(const Lane& l, float& u0, float& v0, float& u1, float& v1) {
    u0 = std::min(l.Along(-2.0f, -kLaneHalfWidth, true), l.Along(kLaneLength, kLaneHalfWidth, true));
    u1 = std::max(l.Along(-2.0f, -kLaneHalfWidth, true), l.Along(kLaneLength, kLaneHalfWidth, true));
    v0 = std::min(l.Along(-2.0f, -kLaneHalfWidth, false), l.Along(kLaneLength, kLaneHalfWidth, false));
    v1 = std::max(l.Along(-2.0f, -kLaneHalfWidth, false), l.Along(kLaneLength, kLaneHalfWidth, false));
}

// The first clear lane, looking from the south of the park's middle outwards: east and north
// first, then west and south; always the same one for the same park.
Lane FindLane(const Clearance& clear, const ParkPlace& place) {
    const float W = float(place.width), H = float(place.height);
    const float ways[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (float share : {0.35f, 0.5f, 0.25f, 0.65f, 0.15f, 0.8f})
        for (float across = 0.2f; across <= 0.8f; across += 0.05f)
            for (const auto& w : ways) {
                Lane l;
                l.du = w[0], l.dv = w[1];
                // The lane starts on one side and runs across the park.
                l.u = w[0] != 0 ? (w[0] > 0 ? 6.0f : W - 6.0f) : W * across;
                l.v = w[1] != 0 ? (w[1] > 0 ? 6.0f : H - 6.0f) : H * share;
                if (w[0] != 0) l.v = H * (w[0] > 0 ? share : 1.0f - share) + (across - 0.5f) * 4.0f;
                if (w[1] != 0) l.u = W * across;
                float u0, v0, u1, v1;
                LaneRect(l, u0, v0, u1, v1);
                if (clear.Clear(u0, v0, u1, v1)) return l;
            }
    std::fprintf(stderr, "datakit: no open lane in the park; the course runs from its middle\n");
    Lane l;
    l.u = W * 0.5f, l.v = H * 0.25f;
    return l;
}

// A course that bends: legs of open ground joined by right-angle turns, so that a rider held
// straight ahead from the start leaves it after the first leg. Its points are given along the
// start's heading (a) and to its left (s); a mirrored course turns the other way.
struct CourseShape {
    std::vector<std::pair<float, float>> points;  // the first is the start
    float beyondEnd;                              // open ground wanted past the last point
};

// Coins: ahead, a turn, across, a turn back, ahead to the finish beside the first heading.
const CourseShape kCoinCourse = {{{0, 0}, {9, 0}, {9, 9}, {22, 9}}, 4.0f};
// Gems: a shorter first leg, a longer way across, then on ahead.
const CourseShape kGemCourse = {{{0, 0}, {7, 0}, {7, 10}, {20, 10}}, 3.0f};

constexpr float kCourseHalfWidth = 2.5f;
constexpr float kCornerRadius = 3.0f;

struct Course {
    Lane frame;
    float mirror = 1.0f;
    const CourseShape* shape = nullptr;
    // (u, v) in park metres of a spot a metres along the start's heading and s to its left.
    float U(float a, float s) const { return frame.Along(a, s * mirror, true); }
    float V(float a, float s) const { return frame.Along(a, s * mirror, false); }
};

// Every leg's ground, half a course wide either side (grown by margin), as a rectangle of park
// metres: the first leg reaching back behind the start and the last on past its end.
template <class Visit>
void ForEachLegRect(const Course& c, float margin, Visit visit) {
    const auto& p = c.shape->points;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const float da = p[i + 1].first - p[i].first, ds = p[i + 1].second - p[i].second;
        const float len = std::sqrt(da * da + ds * ds);
        const float ua = da / len, us = ds / len;
        const float back = (i == 0 ? 2.0f : kCourseHalfWidth) + margin;
        const float on = (i + 2 == p.size() ? c.shape->beyondEnd : kCourseHalfWidth) + margin;
        const float a0 = p[i].first - ua * back, s0 = p[i].second - us * back;
        const float a1 = p[i + 1].first + ua * on, s1 = p[i + 1].second + us * on;
        // Across the leg: its normal, half a width each way.
        const float na = -us * (kCourseHalfWidth + margin), ns = ua * (kCourseHalfWidth + margin);
        visit(c.U(a0 - na, s0 - ns), c.V(a0 - na, s0 - ns), c.U(a1 + na, s1 + ns), c.V(a1 + na, s1 + ns));
    }
}

bool CourseIsClear(const Clearance& clear, const Course& c) {
    bool open = true;
    ForEachLegRect(c, 0.0f, [&](float u0, float v0, float u1, float v1) { open = open && clear.Clear(u0, v0, u1, v1); });
    return open;
}

// The first place the course fits, tried from the same starts as the lanes, turning left first;
// always the same one for the same park. Without one it runs straight down the lane.
Course FindCourse(const Clearance& clear, const ParkPlace& place, const Lane& lane, const CourseShape& shape,
                  const char* what) {
    const float W = float(place.width), H = float(place.height);
    const float ways[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    Course c;
    c.shape = &shape;
    for (float share : {0.35f, 0.5f, 0.25f, 0.65f, 0.15f, 0.8f})
        for (float across = 0.2f; across <= 0.8f; across += 0.05f)
            for (const auto& w : ways)
                for (float mirror : {1.0f, -1.0f}) {
                    c.frame = Lane();
                    c.frame.du = w[0], c.frame.dv = w[1];
                    c.frame.u = w[0] != 0 ? (w[0] > 0 ? 6.0f : W - 6.0f) : W * across;
                    c.frame.v = w[1] != 0 ? (w[1] > 0 ? 6.0f : H - 6.0f) : H * share;
                    if (w[0] != 0) c.frame.v = H * (w[0] > 0 ? share : 1.0f - share) + (across - 0.5f) * 4.0f;
                    c.mirror = mirror;
                    if (CourseIsClear(clear, c)) return c;
                }
    std::fprintf(stderr, "datakit: no open ground for the %s course; it runs down the lane\n", what);
    static const CourseShape straight = {{{0, 0}, {kLaneLength, 0}}, 0.0f};
    c.frame = lane;
    c.mirror = 1.0f;
    c.shape = &straight;
    return c;
}

// The course's line with its corners rounded, sampled densely: spots by their distance along it.
class CourseLine {
public:
    explicit CourseLine(const Course& c) {
        const auto& p = c.shape->points;
        auto add = [&](float a, float s) {
            if (!m_points.empty()) {
                const float da = a - m_points.back().first, ds = s - m_points.back().second;
                m_lengths.push_back(m_lengths.back() + std::sqrt(da * da + ds * ds));
            } else {
                m_lengths.push_back(0.0f);
            }
            m_points.push_back({a, s});
        };
        add(p[0].first, p[0].second);
        for (size_t i = 1; i < p.size(); ++i) {
            if (i + 1 == p.size()) {
                add(p[i].first, p[i].second);
                break;
            }
            // A quarter round from the radius before the corner to the radius after it.
            const auto unit = [](std::pair<float, float> a, std::pair<float, float> b) {
                const float da = b.first - a.first, ds = b.second - a.second, l = std::sqrt(da * da + ds * ds);
                return std::pair<float, float>(da / l, ds / l);
            };
            const auto in = unit(p[i - 1], p[i]), out = unit(p[i], p[i + 1]);
            const std::pair<float, float> from(p[i].first - in.first * kCornerRadius, p[i].second - in.second * kCornerRadius);
            const std::pair<float, float> to(p[i].first + out.first * kCornerRadius, p[i].second + out.second * kCornerRadius);
            add(from.first, from.second);
            for (int k = 1; k <= 8; ++k) {
                const float t = float(k) / 8.0f, r = 1.0f - t;
                add(r * r * from.first + 2 * r * t * p[i].first + t * t * to.first,
                    r * r * from.second + 2 * r * t * p[i].second + t * t * to.second);
            }
        }
        m_course = c;
    }
    float Length() const { return m_lengths.back(); }
    // The heading of the line d along it, in (a, s).
    std::pair<float, float> Heading(float d) const {
        size_t i = 1;
        while (i + 1 < m_points.size() && m_lengths[i] < d) ++i;
        const float da = m_points[i].first - m_points[i - 1].first, ds = m_points[i].second - m_points[i - 1].second;
        const float l = std::sqrt(da * da + ds * ds);
        return {da / l, ds / l};
    }
    std::pair<float, float> Point(float d) const {
        d = std::clamp(d, 0.0f, Length());
        size_t i = 1;
        while (i + 1 < m_points.size() && m_lengths[i] < d) ++i;
        const float span = m_lengths[i] - m_lengths[i - 1];
        const float t = span > 0.0f ? (d - m_lengths[i - 1]) / span : 0.0f;
        return {m_points[i - 1].first + (m_points[i].first - m_points[i - 1].first) * t,
                m_points[i - 1].second + (m_points[i].second - m_points[i - 1].second) * t};
    }
    const Course& GetCourse() const { return m_course; }

private:
    Course m_course;
    std::vector<std::pair<float, float>> m_points;
    std::vector<float> m_lengths;
};

// Grid coordinates (metres from the park's corner) to the world, where the level loader puts the
// terrain's lowest corner at (1000, 1000, 1000).
struct ParkFrame {
    ParkPlace place;
    CVector3 shift;
    Clearance clear;
    Lane lane;
    Course coins, gems;
    float W() const { return float(place.width); }
    float H() const { return float(place.height); }
    CVector3 At(float u, float v, float up = kRideHeight) const {
        return CVector3(place.x0 + u, place.y0 + v, place.ground + up) + shift;
    }
    CXForm Facing(float u, float v, const CVector3& direction) const {
        CXForm x(At(u, v, 0.45f));
        x.TurnToward(x.translation + direction, true);
        return x;
    }
};

bool FrameOf(const std::string& dataFolder, const LevelDesign& d, ParkFrame& out) {
    std::vector<uint8_t> bytes;
    const std::string path = dataFolder + "/terrain/" + d.folder + "/terrain.mesh";
    ShadedMesh terrain;
    if (!platform::ReadWholeFile(path, bytes) || !terrain.ParseFileImage(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "datakit: cannot read %s for its challenge places\n", path.c_str());
        return false;
    }
    out.place = PlaceOfLevel(d);
    out.shift = kLevelCorner - terrain.ComputeBounds().minimum;
    out.clear = Clearance(terrain, out.place);
    out.lane = FindLane(out.clear, out.place);
    out.coins = FindCourse(out.clear, out.place, out.lane, kCoinCourse, "coin");
    out.gems = FindCourse(out.clear, out.place, out.lane, kGemCourse, "gem");
    return true;
}

// A spot d metres down the lane and side metres to its left.
CVector3 OnLane(const ParkFrame& f, float d, float side, float up = kRideHeight) {
    return f.At(f.lane.Along(d, side, true), f.lane.Along(d, side, false), up);
}

// Where every run starts: the lane's start, facing along it.
CXForm RunStart(const ParkFrame& f) {
    return f.Facing(f.lane.u, f.lane.v, CVector3(f.lane.du, f.lane.dv, 0));
}

// A spot d metres along a course's line and side metres to its left.
CVector3 OnCourse(const ParkFrame& f, const CourseLine& line, float d, float side, float up = kRideHeight) {
    const Course& c = line.GetCourse();
    // Past either end the line goes on straight.
    const float onLine = std::clamp(d, 0.0f, line.Length());
    const auto p = line.Point(onLine);
    const auto h = line.Heading(onLine);
    const float beyond = d - onLine;
    const float a = p.first + h.first * beyond - h.second * side, s = p.second + h.second * beyond + h.first * side;
    return f.At(c.U(a, s), c.V(a, s), up);
}

CXForm CourseStart(const ParkFrame& f, const Course& c) {
    return f.Facing(c.frame.u, c.frame.v, CVector3(c.frame.du, c.frame.dv, 0));
}

// Five flags down the lane: three on the ground a steer apart, the first in plain sight, and two
// hung higher than a rider's ollie from the ground reaches (about 1.9 m), so that only an ollie off
// a kicker put in the lane before them gets there (about 3.7 m).
constexpr float kHungFlag = 4.2f;

bool WriteFlags(const ParkFrame& f, const std::string& folder) {
    CFlagLocations flags;
    flags.start = RunStart(f);
    const struct {
        float along, side, up;
    } spots[5] = {{6.0f, 0.0f, 0.0f}, {10.0f, -1.5f, 0.0f}, {15.0f, 0.0f, kHungFlag}, {19.0f, 1.5f, 0.0f},
                  {25.0f, 0.0f, kHungFlag}};
    for (const auto& s : spots) flags.flags.push_back(OnLane(f, s.along, s.side, s.up));
    return flags.WriteFlagLocations(folder + "/" + kFlagLocationsFile);
}

// A trail of coins round the bends of the coin course, with the stopwatches and red coins a
// steer off it after the first turn, and the finish box round the trophy at its end, beside the
// first heading: held straight ahead, a rider takes a few coins and misses the rest.
bool WriteCoins(const ParkFrame& f, const std::string& folder) {
    CCoinLocations coins;
    const CourseLine line(f.coins);
    const float L = line.Length();
    coins.start = CourseStart(f, f.coins);
    const float firstCoin = 2.5f, lastCoin = L - 4.0f;
    for (int i = 0; i < kCourseCoins; ++i)
        coins.coins.push_back(OnCourse(f, line, firstCoin + (lastCoin - firstCoin) * float(i) / float(kCourseCoins - 1), 0.0f));
    coins.stopwatches = {OnCourse(f, line, L * 0.4f, 1.5f), OnCourse(f, line, L * 0.72f, -1.5f)};
    coins.multiCoins = {OnCourse(f, line, L * 0.55f, -1.5f), OnCourse(f, line, L * 0.85f, 1.5f)};
    // The trophy stands at the box's middle, so the box reaches as far below the ground as above.
    coins.finishA = OnCourse(f, line, L - 1.5f, -2.0f, -2.5f);
    coins.finishB = OnCourse(f, line, L + 1.5f, 2.0f, 2.5f);
    return coins.WriteCoinLocations(folder + "/" + kCoinLocationsFile);
}

// Gems round the bends of the gem course, one on its first leg and the rest after the turns,
// the blue time coins between them a steer to either side.
bool WriteGems(const ParkFrame& f, const std::string& folder) {
    CGemLocations gems;
    const CourseLine line(f.gems);
    const float L = line.Length();
    gems.start = CourseStart(f, f.gems);
    const float at[6] = {0.2f, 0.47f, 0.6f, 0.73f, 0.86f, 1.0f};
    const float sides[6] = {0.0f, 1.0f, -1.0f, 0.0f, 1.0f, -1.0f};
    for (int i = 0; i < 6; ++i) gems.gems.push_back(OnCourse(f, line, L * at[i] - (i == 5 ? 1.0f : 0.0f), sides[i]));
    const float coinsAt[4] = {0.34f, 0.54f, 0.67f, 0.8f};
    for (int i = 0; i < 4; ++i) gems.extendCoins.push_back(OnCourse(f, line, L * coinsAt[i], i % 2 ? 1.8f : -1.8f));
    return gems.SaveGemLocations(folder + "/" + kGemLocationsFile);
}

// The player in front, the nine competitors in a row behind, all facing north.
bool WriteExhibition(const ParkFrame& f, const std::string& folder) {
    CExhibitionLocations exhibition;
    exhibition.start = f.Facing(f.W() * 0.5f, 8.0f, {0, 1, 0});
    for (int i = 0; i < kExhibitionSkaterEntries; ++i)
        exhibition.skaters.push_back(f.Facing(f.W() * 0.5f + 2.5f * float(i - 4), 5.0f, {0, 1, 0}));
    return exhibition.WriteExhibitionStartLocations(folder + "/" + kExhibitionLocationsFile);
}

// ---- Layouts ---------------------------------------------------------------------------------

// A piece of the catalogue by its category, object and variant (the ini's numbering).
struct LayoutPiece {
    int32_t category, index, variant;
};
constexpr LayoutPiece kKicker = {0, 1, 1};  // 3 x 2, 0.9 m
constexpr LayoutPiece kFunbox = {1, 1, 0};  // 4 x 3
constexpr LayoutPiece kBank = {1, 0, 1};    // 3 x 3, 1.1 m
constexpr LayoutPiece kRail = {3, 0, 1};    // 6 x 1

// The catalogue reads "data/objects/" under a root; whatever the data folder is called, a link
// named "data" inside it, to itself, makes one. It goes when the layouts are written.
class CatalogueRoot {
public:
    explicit CatalogueRoot(const std::string& dataFolder) : m_root(std::filesystem::path(dataFolder) / ".layouts") {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        std::filesystem::create_directory(m_root, ec);
        if (!ec) std::filesystem::create_directory_symlink("..", m_root / "data", ec);
        ok = !ec;
    }
    ~CatalogueRoot() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::string Path() const { return m_root.string(); }
    bool ok = false;

private:
    std::filesystem::path m_root;
};

// The park as the level loader makes it, in memory: its grid from the terrain's marker, the
// terrain as the base section and the catalogue, so that pieces are put down as the in-game
// layer puts them and written by the game's own park-file writer.
class LayoutPark {
public:
    LayoutPark(const std::string& catalogueRoot, int32_t terrainIndex, const std::string& levelFolder) {
        park = std::make_unique<CSkatePark>(nullptr, nullptr);
        park->mode = WorldMode::Local;
        SetCurrentWorld(park.get());
        park->resources = &resources;
        park->terrainIndex = terrainIndex;
        std::vector<uint8_t> bytes;
        const std::string path = levelFolder + "/terrain.mesh";
        terrain.fileName = "terrain.mesh";
        if (!platform::ReadWholeFile(path, bytes) || !terrain.ParseFileImage(bytes.data(), bytes.size())) return;
        // As the level loader moves it: the terrain's lowest corner at (1000, 1000, 1000).
        terrain.ApplyTransform(CXForm(terrain.ComputeBounds().minimum - kLevelCorner));
        terrain.UpdateBounds();
        park->octree.Create(terrain.bounds);
        park->grid = CreateGridForTerrain(&terrain);
        if (!park->grid) return;
        CreateTerrainSectionFromMesh(&terrain, CXForm());
        LoadObjectCatalogueFrom(catalogueRoot);
        ready = true;
    }
    ~LayoutPark() {
        park.reset();
        SetCurrentWorld(nullptr);
        ReleaseObjectCatalogue();
    }
    // Puts the piece down with its corner on the grid square under the world point; false when
    // the catalogue lacks it.
    bool Place(const LayoutPiece& piece, const CVector3& corner) {
        CObjectDefinition* d = GetObjectDefinition(piece.category, piece.index, piece.variant, CatalogueBank::Building);
        CGridSquare* square = park->grid->GetSquareContaining(corner.x, corner.y, corner.z);
        if (!d || d->meshResource < 0 || !square) return false;
        CSkatableSection* s = CreateSectionForKind(d->kind);
        s->CreateBody(CXForm(CVector3(square->position.x, square->position.y, corner.z)), d->meshResource, false);
        park->AddObject(s, kNoObjectId);
        s->SetDefinition(d, true);
        s->OnPlaced();
        const int32_t id = int32_t(s->CGameObject::id);
        std::vector<GridCell> cells;
        CollectObjectFootprint(cells, uint32_t(id));
        for (const GridCell& c : cells)
            if (CGridSquare* under = park->grid->GetSquare(c.first, c.second)) {
                under->AddSectionId(id);
                under->covered = 1;
            }
        return true;
    }
    bool Save(const std::string& path) {
        const std::vector<uint8_t> file = BuildParkFile(ParkFilePart::Sections);
        return platform::WriteWholeFile(path, file);
    }

    bool ready = false;

private:
    CResourceManager resources;
    ShadedMesh terrain;
    std::unique_ptr<CSkatePark> park;
};

struct PieceSize {
    LayoutPiece piece;
    float width, depth;
};

// A few pieces beside the lane (or the bends of a course), near enough to ride to from it and
// clear of everything the course places: kickers to launch from, a rail to grind, a funbox and a
// bank to roll over. Each goes at the first free spot of a fixed list of spots either side.
bool WriteLayout(const ParkFrame& f, int32_t terrainIndex, const std::string& catalogueRoot, const std::string& folder,
                 const char* file, const std::vector<CVector3>& keepClear, const Course* course = nullptr) {
    LayoutPark layout(catalogueRoot, terrainIndex, folder);
    if (!layout.ready) return false;
    Clearance clear = f.clear;
    float u0, v0, u1, v1;
    LaneRect(f.lane, u0, v0, u1, v1);
    clear.Block(u0 - 1.5f, v0 - 1.5f, u1 + 1.5f, v1 + 1.5f);
    if (course) ForEachLegRect(*course, 1.5f, [&](float a, float b, float c, float d) { clear.Block(a, b, c, d); });
    for (const CVector3& p : keepClear) {
        const float u = p.x - f.shift.x - f.place.x0, v = p.y - f.shift.y - f.place.y0;
        clear.Block(u - 3.0f, v - 3.0f, u + 3.0f, v + 3.0f);
    }
    const Lane& around = course ? course->frame : f.lane;
    const PieceSize pieces[] = {{kKicker, 3, 2}, {kRail, 6, 1}, {kFunbox, 4, 3}, {kKicker, 3, 2}, {kBank, 3, 3}};
    int placed = 0;
    for (const PieceSize& p : pieces) {
        bool down = false;
        // The near spots first; the far ones make room beside a course that bends.
        std::vector<std::pair<float, float>> spots;
        for (float d : {6.0f, 14.0f, 22.0f, 2.0f, 10.0f, 18.0f})
            for (float side : {5.5f, -5.5f, 9.0f, -9.0f, 12.5f, -12.5f}) spots.push_back({d, side});
        for (float d : {26.0f, -4.0f, 6.0f, 14.0f, 22.0f, 2.0f, 10.0f, 18.0f})
            for (float side : {16.0f, -16.0f}) spots.push_back({d, side});
        for (float d : {26.0f, -4.0f})
            for (float side : {5.5f, -5.5f, 9.0f, -9.0f, 12.5f, -12.5f}) spots.push_back({d, side});
        for (const auto& [d, side] : spots) {
            if (down) break;
            const float u = std::floor(around.Along(d, side, true)), v = std::floor(around.Along(d, side, false));
            if (!clear.Clear(u - 1.0f, v - 1.0f, u + p.width + 1.0f, v + p.depth + 1.0f)) continue;
            if (!layout.Place(p.piece, f.At(u, v, 0.0f))) return false;
            clear.Block(u - 1.0f, v - 1.0f, u + p.width + 1.0f, v + p.depth + 1.0f);
            down = true;
        }
        placed += down ? 1 : 0;
    }
    if (placed < 3)
        std::fprintf(stderr, "datakit: only %d pieces fit beside the course of %s/%s\n", placed, folder.c_str(), file);
    return layout.Save(folder + "/" + file);
}

bool WriteLayouts(const ParkFrame& f, int32_t terrainIndex, const std::string& catalogueRoot, const std::string& folder) {
    bool ok = true;
    if (CareerParkHasChallenge(terrainIndex, "flag")) {
        CFlagLocations flags;
        flags.ReadFlagLocations(folder + "/" + kFlagLocationsFile);
        std::vector<CVector3> keep = flags.flags;
        keep.push_back(flags.start.translation);
        ok &= WriteLayout(f, terrainIndex, catalogueRoot, folder, LayoutFiles::Flags, keep);
    }
    if (CareerParkHasChallenge(terrainIndex, "obstacle")) {
        CCoinLocations coins;
        coins.ReadCoinLocations(folder + "/" + kCoinLocationsFile);
        std::vector<CVector3> keep = coins.coins;
        keep.insert(keep.end(), coins.stopwatches.begin(), coins.stopwatches.end());
        keep.insert(keep.end(), coins.multiCoins.begin(), coins.multiCoins.end());
        keep.insert(keep.end(), {coins.start.translation, coins.finishA, coins.finishB});
        ok &= WriteLayout(f, terrainIndex, catalogueRoot, folder, LayoutFiles::Coins, keep, &f.coins);
    }
    if (CareerParkHasChallenge(terrainIndex, "gemhunter")) {
        CGemLocations gems;
        gems.LoadGemLocations(folder + "/" + kGemLocationsFile);
        std::vector<CVector3> keep = gems.gems;
        keep.insert(keep.end(), gems.extendCoins.begin(), gems.extendCoins.end());
        keep.push_back(gems.start.translation);
        ok &= WriteLayout(f, terrainIndex, catalogueRoot, folder, LayoutFiles::Gems, keep, &f.gems);
    }
    // The exhibition may be listed in any career park; every one ships its layout.
    CExhibitionLocations exhibition;
    exhibition.ReadExhibitionStartLocations(folder + "/" + kExhibitionLocationsFile);
    std::vector<CVector3> keep = {exhibition.start.translation};
    for (const CXForm& x : exhibition.skaters) keep.push_back(x.translation);
    ok &= WriteLayout(f, terrainIndex, catalogueRoot, folder, LayoutFiles::Exhibition, keep);
    return ok;
}

bool WriteLocationFiles(const std::string& dataFolder) {
    const CatalogueRoot root(dataFolder);
    bool ok = root.ok;
    for (int i = kFirstCareerPark; i < kLevelCount; ++i) {
        const LevelDesign& d = LevelDesigns()[i];
        ParkFrame f;
        if (!FrameOf(dataFolder, d, f)) {
            ok = false;
            continue;
        }
        const std::string folder = dataFolder + "/terrain/" + d.folder;
        ok &= WriteFlags(f, folder) && WriteCoins(f, folder) && WriteGems(f, folder) && WriteExhibition(f, folder);
        ok &= root.ok && WriteLayouts(f, i, root.Path(), folder);
    }
    return ok;
}

// ---- Screens ---------------------------------------------------------------------------------

uint8_t Gold() { return Colour(255, 204, 0); }

// A button drawn at its place on the backdrop, its three frames normal, hover and pressed.
void AddResultsButton(CSpriteBankWriter& bank, const char* name, const char* label, int x, int y) {
    AddButton(bank, ButtonPlace{name, label, x, y, x + 159, y + 39});
}

// A verdict banner across the top of the backdrop.
void AddVerdict(CSpriteBankWriter& bank, const char* name, const char* text, uint8_t fill, uint8_t ink) {
    const int w = 440, h = 56;
    Canvas c(w, h, fill);
    c.Frame(0, 0, w - 1, h - 1, 3, ink);
    // The longest verdict fits with a margin.
    c.TextCentred(text, w / 2, 14, 24, true, ink);
    bank.AddSprite({name, {WholeFrame(bank.AddImage(c.Block()), 60, 70, w, h, 1000.0f)}});
}

struct Figure {
    const char* caption;
    int left, top, right, bottom;  // the box the game writes the figure into
    const char* note = nullptr;    // a line under the box saying how the figure is counted
};

bool WriteResultsBank(const std::string& dataFolder, const char* path, const char* title, const char* second,
                      const char* secondLabel, const std::vector<Figure>& figures, int r, int g, int b) {
    constexpr int w = 560, h = 400;
    CSpriteBankWriter bank;
    // A panel of the challenge's colour with a darker well for the figures.
    Canvas c(w, h, Colour(r, g, b));
    c.Rect(24, 170, w - 25, 340, Colour(r / 2, g / 2, b / 2));
    c.Frame(0, 0, w - 1, h - 1, 4, Gold());
    c.Frame(8, 8, w - 9, h - 9, 1, Gold());
    c.TextCentred(title, w / 2, 22, 30, true, Gold());
    for (const Figure& fig : figures) {
        c.Text(fig.caption, fig.left - 12 - c.TextWidth(fig.caption, 18, true), fig.top + 7, 18, true, kWhite);
        c.Rect(fig.left, fig.top, fig.right, fig.bottom, Colour(0, 0, 51));
        c.Frame(fig.left, fig.top, fig.right, fig.bottom, 1, Gold());
        if (fig.note) c.TextCentred(fig.note, (fig.left + fig.right) / 2, fig.bottom + 4, 11, false, kWhite);
    }
    bank.AddSprite({"Background", {WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, 1000.0f)}});
    AddResultsButton(bank, "retry_button", "Try Again", 60, 348);
    AddResultsButton(bank, second, secondLabel, 340, 348);
    AddVerdict(bank, "pass", "Challenge Passed!", Colour(0, 102, 51), kWhite);
    AddVerdict(bank, "unlock", "Passed - New Park Unlocked!", Gold(), kBlack);
    AddVerdict(bank, "fail", "Challenge Failed", Colour(153, 0, 0), kWhite);
    return SaveBank(bank, dataFolder, path);
}

bool WriteTryButton(const std::string& dataFolder) {
    constexpr int w = 48, h = 150;
    CSpriteBankWriter bank;
    SpriteBankSprite sprite{"button", {}};
    for (uint32_t rgb : {kButtonNormalRgb, kButtonHoverRgb, kButtonPressedRgb}) {
        Canvas c(w, h, Rgb(rgb));
        c.Frame(0, 0, w - 1, h - 1, 2, kWhite);
        const uint8_t ink = rgb == kButtonHoverRgb ? kBlack : kWhite;
        // The word set downwards, one letter under the other, with a flag on top.
        c.Rect(14, 10, 16, 34, kWhite);
        c.Rect(17, 10, 34, 21, Colour(204, 0, 0));
        const char* word = "TRY";
        for (int i = 0; i < 3; ++i) c.TextCentred(std::string(1, word[i]), w / 2, 44 + 30 * i, 24, true, ink);
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, 100.0f));
    }
    bank.AddSprite(std::move(sprite));
    return SaveBank(bank, dataFolder, "ui/TryFlagChallengeButton/TryFlagChallengeButton.bin");
}

}  // namespace

bool WriteChallengeCourses(const std::string& dataFolder) {
    bool ok = WriteLocationFiles(dataFolder);
    ok &= WriteTryButton(dataFolder);
    ok &= WriteResultsBank(dataFolder, "ui/ObstacleCourseResults/ObstacleCourseResults.bin", "Maximum Coinage!",
                           "quit_button", "Quit",
                           {{"Coins:", 191, 190, 313, 224},
                            {"Counted time:", 182, 250, 304, 284, "5 seconds off per stopwatch"},
                            {"Time limit:", 175, 309, 297, 343}},
                           0x33, 0x66, 0x33);
    ok &= WriteResultsBank(dataFolder, "ui/GemHunterResults/GemHunterResults.bin", "Gem Hunter", "done_button", "Done",
                           {{"Gems found:", 371, 189, 493, 223}, {"Time coins:", 401, 246, 523, 280},
                            {"Your time:", 382, 300, 504, 334}},
                           0x33, 0x33, 0x99);
    if (!ok) std::fprintf(stderr, "datakit: cannot write the challenge courses\n");
    return ok;
}

}  // namespace datakit
