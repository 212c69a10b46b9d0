// The location files of the placement cameras: ini files in the level folder, written line by
// line ("%6.2f" numbers, CRLF line ends) and read back through the profile-string functions.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/DebugPrintf.h"
#include "game/park/SkatePark.h"
#include "game/park/ParkServices.h"
#include "game/screens/PlacementCams.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace {

// Used as the default text and parsed like a value from the file, so a missing position reads as
// (-1,-1,-1) and not as the origin.
constexpr const char* kNoPosition = "-1,-1,-1";
constexpr const char* kNoPlacement = "-1,-1,-1,-1,-1,-1";
constexpr size_t kValueCharacters = 256;
// More markers than any level holds: a larger count is a damaged file, read only this far.
constexpr int kMaxEntries = 4096;

// The value's numbers, split at commas and line feeds; a piece without a number is 0, missing
// pieces too.
std::vector<float> Numbers(const std::string& value, size_t count) {
    // Sized and zeroed up front, so callers may index up to count - 1 however short the text is.
    std::vector<float> out(count, 0.0f);
    size_t at = 0;
    // "1.5,,3" with a count of 3 gives 1.5, 0 and 3: the empty piece converts to 0. After the last
    // piece, at lies one past the size, which ends the loop; "1,2" leaves the third number 0.
    for (size_t i = 0; i < count && at <= value.size(); ++i) {
        const size_t end = std::min(value.find_first_of(",\n", at), value.size());
        out[i] = std::strtof(value.substr(at, end - at).c_str(), nullptr);
        at = end + 1;
    }
    return out;
}

std::string Value(const char* section, const std::string& key, const char* def, const std::string& file) {
    char buffer[kValueCharacters];
    platform::GetProfileString(section, key, def, buffer, sizeof buffer, file);
    return buffer;
}

CVector3 ReadPosition(const char* section, const std::string& key, const std::string& file) {
    const std::vector<float> v = Numbers(Value(section, key, kNoPosition, file), 3);
    return {v[0], v[1], v[2]};
}

// A placement from its position and the direction of its first axis.
CXForm PlacementFrom(const std::vector<float>& v) {
    CXForm placement(CVector3(v[0], v[1], v[2]));
    // TurnToward is given a point, so the stored direction is added to the position first. Only
    // the first axis is in the file; the other two come from this turn.
    placement.TurnToward(placement.translation + CVector3(v[3], v[4], v[5]), true);
    return placement;
}

CXForm ReadPlacement(const char* section, const std::string& key, const std::string& file) {
    return PlacementFrom(Numbers(Value(section, key, kNoPlacement, file), 6));
}

// Appends to the list, so callers clear it first. A zero or negative count reads nothing.
void ReadPositions(std::vector<CVector3>& out, const char* section, const char* prefix, int count,
                   const std::string& file) {
    if (count > kMaxEntries) {
        DebugPrintf("%s counts %d %s entries; only the first %d are read.\n", file.c_str(), count, prefix, kMaxEntries);
        count = kMaxEntries;
    }
    // An entry missing from the middle becomes (-1,-1,-1) and keeps its place, so list index and
    // key number stay equal.
    for (int i = 0; i < count; ++i) out.push_back(ReadPosition(section, prefix + std::to_string(i), file));
}

// Lines of one location file, each ended with CRLF as the text-mode writer of the format does.
class LocationWriter {
public:
    // The section header goes in first, so each line added later falls under it when read back.
    explicit LocationWriter(const char* section) { Line("[" + std::string(section) + "]"); }
    void Line(const std::string& text) { m_text += text + "\r\n"; }
    void Count(const char* key, size_t n) { Line(std::string(key) + "=" + std::to_string(n)); }
    void Position(const std::string& key, const CVector3& p) {
        char line[160];
        // Two decimals are kept, so positions come back rounded to hundredths. Short numbers are
        // padded, 12.5 becoming " 12.50", and strtof skips the blank on reading.
        std::snprintf(line, sizeof line, "%s=%6.2f,%6.2f,%6.2f", key.c_str(), double(p.x), double(p.y), double(p.z));
        Line(line);
    }
    void Placement(const std::string& key, const CXForm& x) {
        char line[240];
        // Writes the translation and the first axis, the same six numbers in the order
        // PlacementFrom expects. A change to one needs the same change in the other.
        std::snprintf(line, sizeof line, "%s=%6.2f,%6.2f,%6.2f,%6.2f,%6.2f,%6.2f", key.c_str(), double(x.translation.x),
                      double(x.translation.y), double(x.translation.z), double(x.row[0].x), double(x.row[0].y),
                      double(x.row[0].z));
        Line(line);
    }
    void Positions(const char* prefix, const std::vector<CVector3>& list) {
        for (size_t i = 0; i < list.size(); ++i) Position(prefix + std::to_string(i), list[i]);
    }
    bool Save(const char* name) const {
        const std::string path = LocationFilePath(name);
        // The lines are gathered in memory and the disk is touched only here, with the whole text
        // in one call. A failed write is reported to the debug output and to the caller.
        if (platform::WriteWholeFile(path, m_text.data(), m_text.size())) return true;
        DebugPrintf("Error Creating File: '%s' - Check Path and File Attributes!\n", path.c_str());
        return false;
    }

private:
    std::string m_text;
};

const CGrid* ParkGrid() {
    CSkatePark* park = GetSkatePark();
    return park ? park->grid : nullptr;
}

}  // namespace

// --- flags ---

bool CFlagPlacementCam::ReadFlagLocations() {
    const std::string file = LocationFilePath(LocationFiles::Flags);
    flags.clear();
    ReadPositions(flags, "FlagLocations", "flag", platform::GetProfileInt("FlagLocations", "num_flags", 0, file), file);
    // Only a start that is not written falls back to an entrance: an authored start keeps its
    // direction, whichever way it faces.
    const std::string written = Value("FlagLocations", "start", "", file);
    // The empty default separates a missing start from one written as -1s, which still counts as
    // authored and is used as it stands.
    if (!written.empty()) {
        start = PlacementFrom(Numbers(written, 6));
        return true;
    }
    // Gives start a defined placement before an entrance is tried. This reader can fail, unlike
    // the other three, which return true even when the file is missing.
    start = PlacementFrom(Numbers(kNoPlacement, 6));
    if (PlaceAtRandomEntrance(ParkGrid(), start)) return true;
    DebugPrintf("%s gives no start and the park has no entrance to start from.\n", file.c_str());
    return false;
}

bool CFlagPlacementCam::WriteFlagLocations() {
    // Key names and prefixes must match those in ReadFlagLocations; the order of the lines does
    // not matter, since values are looked up by key.
    LocationWriter w("FlagLocations");
    w.Count("num_flags", flags.size());
    w.Placement("start", start);
    w.Positions("flag", flags);
    return w.Save(LocationFiles::Flags);
}

// --- coins ---

bool CCoinPlacementCam::ReadCoinLocations() {
    const char* s = "CoinLocations";
    const std::string file = LocationFilePath(LocationFiles::Coins);
    coins.clear();
    stopwatches.clear();
    multiCoins.clear();
    const int nCoins = platform::GetProfileInt(s, "num_coins", 0, file);
    const int nWatches = platform::GetProfileInt(s, "num_watches", 0, file);
    const int nMulti = platform::GetProfileInt(s, "num_multicoins", 0, file);
    start = ReadPlacement(s, "start", file);
    ReadPositions(coins, s, "coin", nCoins, file);
    ReadPositions(stopwatches, s, "watch", nWatches, file);
    ReadPositions(multiCoins, s, "multicoin", nMulti, file);
    CBoundingBox box;
    // The corners may be written in either order, as the box sorts them on each axis: (5,0,2) and
    // (1,3,0) give a minimum of (1,0,0) and a maximum of (5,3,2).
    box.SetFromTwoPoints(ReadPosition(s, "corner0", file), ReadPosition(s, "corner1", file));
    cornerA = box.minimum;
    cornerB = box.maximum;
    return true;
}

bool CCoinPlacementCam::WriteCoinLocations() {
    LocationWriter w("CoinLocations");
    w.Count("num_coins", coins.size());
    w.Count("num_watches", stopwatches.size());
    w.Count("num_multicoins", multiCoins.size());
    w.Placement("start", start);
    // After a read cornerB holds the maximum, so that corner goes out first. The swap is lost on
    // reading, where the box is built from both points again.
    w.Position("corner0", cornerB);
    w.Position("corner1", cornerA);
    w.Positions("coin", coins);
    w.Positions("watch", stopwatches);
    w.Positions("multicoin", multiCoins);
    return w.Save(LocationFiles::Coins);
}

// --- gems ---

bool CGemPlacementCam::LoadGemLocations() {
    const char* s = "GemLocations";
    const std::string file = LocationFilePath(LocationFiles::Gems);
    gems.clear();
    extendCoins.clear();
    const int nGems = platform::GetProfileInt(s, "num_gems", 0, file);
    const int nCoins = platform::GetProfileInt(s, "num_extend_coins", 0, file);
    // A missing start falls back to the -1 placement; no entrance is looked for here, as it is for
    // flags.
    start = ReadPlacement(s, "start", file);
    ReadPositions(gems, s, "gem", nGems, file);
    ReadPositions(extendCoins, s, "extend_coin", nCoins, file);
    return true;
}

bool CGemPlacementCam::SaveGemLocations() {
    LocationWriter w("GemLocations");
    w.Count("num_gems", gems.size());
    w.Count("num_extend_coins", extendCoins.size());
    w.Placement("start", start);
    w.Positions("gem", gems);
    w.Positions("extend_coin", extendCoins);
    return w.Save(LocationFiles::Gems);
}

// --- exhibition ---

bool CExhibitionPlacementCam::ReadExhibitionStartLocations() {
    const char* s = "SkaterPositions";
    const std::string file = LocationFilePath(LocationFiles::Exhibition);
    start = ReadPlacement(s, "start", file);
    // The file holds no count for the skaters, so a fixed number of keys is read and a missing one
    // still takes its slot with the -1 placement.
    for (int i = 0; i < kExhibitionSkaterPlacements; ++i) skaters.push_back(ReadPlacement(s, "skater" + std::to_string(i), file));
    return true;
}

bool CExhibitionPlacementCam::WriteExhibitionStartLocations() {
    LocationWriter w("SkaterPositions");
    w.Placement("start", start);
    for (size_t i = 0; i < skaters.size(); ++i) w.Placement("skater" + std::to_string(i), skaters[i]);
    return w.Save(LocationFiles::Exhibition);
}
