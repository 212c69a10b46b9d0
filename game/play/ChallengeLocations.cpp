/*
 * Moves the challenges' spots between ini files and the in-memory sets. Reading pulls each value
 * out as text, ParseLocationValues splits it into floats, and PlacementFromValues turns six of
 * them into a transform. Writing runs the other way: a Format method builds the complete text of
 * the file, and WriteText stores it in one call. Key names, section names and entry numbers must
 * agree between the two directions, because nothing else ties them together.
 */
#include "game/play/ChallengeLocations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "game/park/Grid.h"
#include "game/play/GameLogic.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "platform/Random.h"

namespace {

constexpr const char* kFlagSection = "FlagLocations";
constexpr const char* kCoinSection = "CoinLocations";
constexpr const char* kGemSection = "GemLocations";
constexpr const char* kExhibitionSection = "SkaterPositions";
// Stands in for a missing placement key: position (-1,-1,-1) facing toward (-2,-2,-2). A key that
// is present but short is not topped up from here; its lacking numbers become 0.
constexpr const char* kPlacementDefault = "-1,-1,-1,-1,-1,-1";
constexpr const char* kPositionDefault = "-1,-1,-1";
// No value a file can hold: tells a missing key from a written one.
constexpr const char* kAbsent = "\x01";

std::string Format(const char* format, double a, double b, double c) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// "name=x,y,z" with the key's own number.
std::string PositionLine(const char* key, int index, const CVector3& p) {
    char name[48];
    // Numbers start at 0, as ReadPositions expects. Key "coin", index 2 and (1.5, -3, 10) give
    // "coin2=  1.50, -3.00, 10.00"; the padding blanks do no harm because atof skips them.
    std::snprintf(name, sizeof name, "%s%i=", key, index);
    return name + Format("%6.2f,%6.2f,%6.2f", double(p.x), double(p.y), double(p.z)) + "\r\n";
}

// "name=position,direction of the first axis".
std::string PlacementLine(const std::string& key, const CXForm& placement) {
    const CVector3& p = placement.translation;
    // Only the first row is stored, as it is the direction PlacementFromValues turns the transform
    // toward when the line is read back.
    const CVector3& d = placement.row[0];
    return key + "=" + Format("%6.2f,%6.2f,%6.2f", double(p.x), double(p.y), double(p.z)) + "," +
           Format("%6.2f,%6.2f,%6.2f", double(d.x), double(d.y), double(d.z)) + "\r\n";
}

std::string CountLine(const char* key, size_t count) {
    char text[64];
    std::snprintf(text, sizeof text, "%s=%i\r\n", key, int(count));
    return text;
}

CVector3 ReadPosition(const char* section, const std::string& key, const std::string& path) {
    float v[3];
    // A missing key gives (-1,-1,-1), while a written "4,5" gives (4,5,0), since the default
    // replaces whole values only.
    ParseLocationValues(platform::GetProfileString(section, key, kPositionDefault, path), v, 3);
    return CVector3(v[0], v[1], v[2]);
}

CXForm ReadPlacement(const char* section, const std::string& key, const std::string& path) {
    float v[6];
    ParseLocationValues(platform::GetProfileString(section, key, kPlacementDefault, path), v, 6);
    return PlacementFromValues(v);
}

// Entries "key0" up to the count; none for a count of 0 or below.
void ReadPositions(const char* section, const char* countKey, const char* key, const std::string& path,
                   std::vector<CVector3>& out) {
    out.clear();
    // The count decides how many entries exist, not the keys found. With a count of 3 and only
    // entries 0 and 1 in the file, the third becomes (-1,-1,-1); an entry numbered 3 would be
    // ignored.
    const int count = platform::GetProfileInt(section, countKey, 0, path);
    for (int i = 0; i < count; ++i) out.push_back(ReadPosition(section, key + std::to_string(i), path));
}

// Shared end of the save methods: a failed write is reported here, so callers only need to pass
// the false on.
bool WriteText(const std::string& path, const std::string& text) {
    if (platform::WriteWholeFile(path, text.data(), text.size())) return true;
    ReportUncreatableFile(path);
    return false;
}

}  // namespace

std::string LocationFilePath(const char* name) {
    CGameWorld* world = GetCurrentWorld();
    // No separator is put between folder and name, so terrainFolder has to end with one. Without a
    // world the bare name is used.
    return (world ? world->terrainFolder : std::string()) + name;
}

CXForm PlacementFromValues(const float v[6]) {
    CXForm placement(CVector3(v[0], v[1], v[2]));
    // TurnToward takes a point to face, not a direction, so the direction is added to the position
    // first. Values 4,7,0,1,0,0 place it at (4,7,0) facing (5,7,0).
    placement.TurnToward(placement.translation + CVector3(v[3], v[4], v[5]), true);
    return placement;
}

// Fills exactly count floats whatever the text holds. An empty field keeps its place and reads as
// 0, so "1,,3" gives 1, 0, 3.
void ParseLocationValues(const std::string& text, float* out, int count) {
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        // The position passes the size only after the last field was consumed. For "1,2" and three
        // values it runs 0, 2, 4; 4 exceeds the length 3, so the third value is 0. Without this
        // test substr would throw.
        if (at > text.size()) {
            out[i] = 0.0f;
            continue;
        }
        // When no separator is left, the search yields npos; clamping it to the size makes the
        // rest of the text the last field and keeps end + 1 from wrapping round to 0.
        const size_t end = std::min(text.find_first_of(",\n", at), text.size());
        out[i] = float(std::atof(text.substr(at, end - at).c_str()));
        at = end + 1;
    }
}

// ---- Flags ----------------------------------------------------------------------------------

bool CFlagLocations::ReadFlagLocations(const std::string& path) {
    fileFound = platform::FileExists(path);
    ReadPositions(kFlagSection, "num_flags", "flag", path, flags);
    // The start is fetched with a marker instead of the usual default, because a default placement
    // could not be told from one the author wrote with the same numbers.
    const std::string value = platform::GetProfileString(kFlagSection, "start", kAbsent, path);
    if (value != kAbsent) {
        float v[6];
        ParseLocationValues(value, v, 6);
        start = PlacementFromValues(v);
    } else {
        StartAtRandomEntrance();
    }
    return true;
}

// Picks one entrance square by remainder, which is why the empty list must be turned away first: a
// remainder by zero is undefined.
bool CFlagLocations::StartAtRandomEntrance() {
    const CGrid* grid = GetParkGrid();
    if (!grid || grid->entrances.empty()) {
        DebugPrintf("The park has no entrance to start the flag run from.\n");
        return false;
    }
    const CGridSquare* e = grid->entrances[size_t(platform::rand()) % grid->entrances.size()];
    // An entrance at (4,7,0) gives a start at (4.5,7.5,2), and the next line turns it toward
    // (5.5,8.5,2), so the run begins facing diagonally along +x and +y with no tilt.
    start = CXForm(e->position + CVector3(0.5f, 0.5f, 2.0f));
    start.TurnToward(start.translation + CVector3(1.0f, 1.0f, 0.0f), true);
    return true;
}

// The section and key names are spelled out again here and must stay equal to those
// ReadFlagLocations asks for. num_flags comes from the list itself, so count and entries cannot
// disagree.
std::string CFlagLocations::FormatFlagLocations() const {
    std::string text = "[FlagLocations]\r\n" + CountLine("num_flags", flags.size()) + PlacementLine("start", start);
    for (size_t i = 0; i < flags.size(); ++i) text += PositionLine("flag", int(i), flags[i]);
    return text;
}

bool CFlagLocations::WriteFlagLocations(const std::string& path) const { return WriteText(path, FormatFlagLocations()); }

// ---- Coins ----------------------------------------------------------------------------------

CCoinLocations::CCoinLocations() : finishA(0, 0, 0), finishB(10, 10, 10) {}

bool CCoinLocations::ReadCoinLocations(const std::string& path) {
    // Recorded separately because the reads below fall back to defaults when the file is missing:
    // the lists come out empty and the start is the default placement, with true still returned.
    fileFound = platform::FileExists(path);
    coins.clear();
    stopwatches.clear();
    multiCoins.clear();
    start = ReadPlacement(kCoinSection, "start", path);
    ReadPositions(kCoinSection, "num_coins", "coin", path, coins);
    ReadPositions(kCoinSection, "num_watches", "watch", path, stopwatches);
    ReadPositions(kCoinSection, "num_multicoins", "multicoin", path, multiCoins);
    const CVector3 a = ReadPosition(kCoinSection, "corner0", path);
    const CVector3 b = ReadPosition(kCoinSection, "corner1", path);
    CBoundingBox box;
    // Sorts the corners on each axis, so the author may give any two opposite ones: (10,2,5) and
    // (3,8,1) become finishA (3,2,1) and finishB (10,8,5).
    box.SetFromTwoPoints(a, b);
    finishA = box.minimum;
    finishB = box.maximum;
    return true;
}

std::string CCoinLocations::FormatCoinLocations() const {
    std::string text = "[CoinLocations]\r\n" + CountLine("num_coins", coins.size()) +
                       CountLine("num_watches", stopwatches.size()) + CountLine("num_multicoins", multiCoins.size()) +
                       PlacementLine("start", start);
    // The larger corner goes out first. The order does not matter to ReadCoinLocations, which
    // sorts the pair again, so saving and loading keeps the box.
    text += "corner0=" + Format("%6.2f,%6.2f,%6.2f", double(finishB.x), double(finishB.y), double(finishB.z)) + "\r\n";
    text += "corner1=" + Format("%6.2f,%6.2f,%6.2f", double(finishA.x), double(finishA.y), double(finishA.z)) + "\r\n";
    for (size_t i = 0; i < coins.size(); ++i) text += PositionLine("coin", int(i), coins[i]);
    for (size_t i = 0; i < stopwatches.size(); ++i) text += PositionLine("watch", int(i), stopwatches[i]);
    for (size_t i = 0; i < multiCoins.size(); ++i) text += PositionLine("multicoin", int(i), multiCoins[i]);
    return text;
}

bool CCoinLocations::WriteCoinLocations(const std::string& path) const { return WriteText(path, FormatCoinLocations()); }

// ---- Gems -----------------------------------------------------------------------------------

bool CGemLocations::LoadGemLocations(const std::string& path) {
    fileFound = platform::FileExists(path);
    gems.clear();
    extendCoins.clear();
    start = ReadPlacement(kGemSection, "start", path);
    ReadPositions(kGemSection, "num_gems", "gem", path, gems);
    ReadPositions(kGemSection, "num_extend_coins", "extend_coin", path, extendCoins);
    return true;
}

// Gems and extension coins have their own counts and are each numbered from 0, so the two lists
// can differ in length.
std::string CGemLocations::FormatGemLocations() const {
    std::string text = "[GemLocations]\r\n" + CountLine("num_gems", gems.size()) +
                       CountLine("num_extend_coins", extendCoins.size()) + PlacementLine("start", start);
    for (size_t i = 0; i < gems.size(); ++i) text += PositionLine("gem", int(i), gems[i]);
    for (size_t i = 0; i < extendCoins.size(); ++i) text += PositionLine("extend_coin", int(i), extendCoins[i]);
    return text;
}

bool CGemLocations::SaveGemLocations(const std::string& path) const { return WriteText(path, FormatGemLocations()); }

// ---- Exhibition -----------------------------------------------------------------------------

bool CExhibitionLocations::ReadExhibitionStartLocations(const std::string& path) {
    fileFound = platform::FileExists(path);
    start = ReadPlacement(kExhibitionSection, "start", path);
    for (int i = 0; i < kExhibitionSkaterEntries; ++i)
        skaters.push_back(ReadPlacement(kExhibitionSection, "skater" + std::to_string(i), path));
    return true;
}

// No count line is written, unlike the other kinds, because the reader asks for a fixed run of
// names, skater0 to skater8. Each skater needs a facing as well as a spot, hence six numbers per
// line.
std::string CExhibitionLocations::FormatExhibitionStartLocations() const {
    std::string text = "[SkaterPositions]\r\n" + PlacementLine("start", start);
    for (size_t i = 0; i < skaters.size(); ++i) text += PlacementLine("skater" + std::to_string(i), skaters[i]);
    return text;
}

bool CExhibitionLocations::WriteExhibitionStartLocations(const std::string& path) const {
    return WriteText(path, FormatExhibitionStartLocations());
}
