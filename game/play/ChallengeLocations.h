// The authored spots of the challenges, one ini file per kind in the level's folder: the flags and
// start of the flag challenge, the coins, stopwatches, multi-coins, finish box and start of the
// obstacle course, the gems, extension coins and start of the gem hunt, and the start places of
// the exhibition. The placement cameras author them and the challenges read them at set-up; both
// hold one of these sets. Writers produce the exact lines (numbers "%6.2f", lines ending "\r\n").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

constexpr const char* kFlagLocationsFile = "flaglocations.ini";
constexpr const char* kCoinLocationsFile = "coinlocations.ini";
constexpr const char* kGemLocationsFile = "gemlocations.ini";
constexpr const char* kExhibitionLocationsFile = "exhibitionstartlocation.ini";
constexpr int32_t kExhibitionSkaterEntries = 9;

// The file of that name in the running level's folder (the working directory's relative path).
std::string LocationFilePath(const char* name);

// A placement as the files keep it: position, then the direction of its first axis; read back
// turned toward position + direction with rebuilt rows, so a roll is not kept.
CXForm PlacementFromValues(const float values[6]);
// The numbers of a value split at commas or line feeds, each read like atof; missing ones are 0.
void ParseLocationValues(const std::string& text, float* out, int count);

struct CFlagLocations {
    // Empties the flags and fills them and the start from the file. A start the file does not
    // give is a random park entrance (kept as it was when the park has none); an authored start is
    // kept whichever way it faces. Always true; fileFound says whether the file was there.
    bool ReadFlagLocations(const std::string& path);
    bool ReadFlagLocations() { return ReadFlagLocations(LocationFilePath(kFlagLocationsFile)); }
    // False, reported and nothing written, when the file cannot be written.
    bool WriteFlagLocations(const std::string& path) const;
    bool WriteFlagLocations() const { return WriteFlagLocations(LocationFilePath(kFlagLocationsFile)); }
    std::string FormatFlagLocations() const;
    // The start on a random entrance of the park grid; false (start unchanged) without entrances.
    bool StartAtRandomEntrance();

    std::vector<CVector3> flags;
    CXForm start;
    bool fileFound = false;
};

struct CCoinLocations {
    CCoinLocations();
    bool ReadCoinLocations(const std::string& path);
    bool ReadCoinLocations() { return ReadCoinLocations(LocationFilePath(kCoinLocationsFile)); }
    bool WriteCoinLocations(const std::string& path) const;
    bool WriteCoinLocations() const { return WriteCoinLocations(LocationFilePath(kCoinLocationsFile)); }
    std::string FormatCoinLocations() const;

    std::vector<CVector3> coins, stopwatches, multiCoins;
    CXForm start;
    // Read as the per-axis minimum (A) and maximum (B) of the two corners; corner0 is written
    // from B, corner1 from A.
    CVector3 finishA, finishB;
    bool fileFound = false;
};

struct CGemLocations {
    bool LoadGemLocations(const std::string& path);
    bool LoadGemLocations() { return LoadGemLocations(LocationFilePath(kGemLocationsFile)); }
    bool SaveGemLocations(const std::string& path) const;
    bool SaveGemLocations() const { return SaveGemLocations(LocationFilePath(kGemLocationsFile)); }
    std::string FormatGemLocations() const;

    std::vector<CVector3> gems, extendCoins;
    CXForm start;
    bool fileFound = false;
};

struct CExhibitionLocations {
    // Reads the start and appends exactly nine skater placements, defaults for missing entries.
    bool ReadExhibitionStartLocations(const std::string& path);
    bool ReadExhibitionStartLocations() {
        return ReadExhibitionStartLocations(LocationFilePath(kExhibitionLocationsFile));
    }
    bool WriteExhibitionStartLocations(const std::string& path) const;
    bool WriteExhibitionStartLocations() const {
        return WriteExhibitionStartLocations(LocationFilePath(kExhibitionLocationsFile));
    }
    std::string FormatExhibitionStartLocations() const;

    CXForm start;
    std::vector<CXForm> skaters;
    bool fileFound = false;
};
