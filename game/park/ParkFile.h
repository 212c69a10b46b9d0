// Park files: a 16-byte header and the parts its flags name, each written by the objects it
// holds. Saved games use every part; the challenge layouts use the sections part alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class ByteReader;
}
class CGameObject;

namespace ParkFilePart {
constexpr uint32_t Sections = 0x1;   // sections and the grid's state
constexpr uint32_t Skaters = 0x2;
constexpr uint32_t ParkState = 0x4;
constexpr uint32_t Challenge = 0x8;
constexpr uint32_t LightMaps = 0x10;  // reserved: skipped by its length word, never written
constexpr uint32_t SavedGame = Sections | Skaters | ParkState | Challenge;
}  // namespace ParkFilePart

constexpr size_t kParkFileHeaderBytes = 16;
constexpr uint32_t kNoChallengeKind = 0xFFFFFFFFu;
// The word after the i-th section record is this minus i.
constexpr uint32_t kSectionTrailingWord = 0xDA4A9833u;
constexpr uint32_t kGridStateVersion = 1;

// The skaters' part, kept by the skaters above the park.
struct ParkFileSkatersPart {
    // The skater count, then every skater's record.
    std::function<void(std::vector<uint8_t>& out)> write;
    // Reads them back, each skater joining the world; false (why set) when one cannot be read.
    std::function<bool(platform::ByteReader& in, std::string& why)> read;
    // A skater of the world, which goes with the sections before a park is read.
    std::function<bool(CGameObject* object)> isSkater;
};
void SetParkFileSkatersPart(ParkFileSkatersPart part);

// The challenge part, kept by the in-game logic above the park.
struct ParkFileChallengePart {
    // The running challenge's kind; false when none runs.
    std::function<bool(uint32_t& kind)> running;
    // The running challenge's state, after its kind.
    std::function<void(std::vector<uint8_t>& out)> write;
    // Reads the state of a challenge of that kind into the running one, made first when none
    // runs; false (why set) when it cannot be.
    std::function<bool(uint32_t kind, platform::ByteReader& in, std::string& why)> read;
    // Called before a file is read: what it returns, called when the file is refused, removes a
    // challenge the file made and makes the one running before current again.
    std::function<std::function<void()>()> keep;
};
void SetParkFileChallengePart(ParkFileChallengePart part);

// Gives every section's path nodes ids from the grid's square count upward and its links ids from
// 10 upward, through the sections in the order they are written.
void RenumberSectionPaths();
// The whole file in memory; renumbers first when the sections part is asked for. A challenge
// part is left out while no challenge runs.
std::vector<uint8_t> BuildParkFile(uint32_t flags);
// Writes through a temporary file renamed over the old one, so a failed save leaves the old file
// whole. False (reported) when the file cannot be written.
bool SaveParkFile(const char* name, uint32_t flags);

// Reads a park file into the running park. The whole file is checked first: a file that is cut
// short, of an unknown version, whose counts or ids do not add up, or whose challenge part names a
// kind that cannot be made is refused with a message and nothing changes. False then, and for a
// missing file (silently).
bool LoadParkFile(const char* name, bool adjust);
// As LoadParkFile on bytes already in memory; error names what was wrong when refused.
bool ApplyParkFile(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
// The checks alone, against the running park, changing nothing.
bool CheckParkFile(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
// The checks that need no level: whether the file holds together by itself. What it must match of
// the level it is read into (the grid's size, the catalogue's objects) only that level can tell,
// so a saved game is checked for it once its own level is built.
bool CheckParkFileStructure(const std::vector<uint8_t>& bytes, std::string* error = nullptr);

void WriteSectionRecords(std::vector<uint8_t>& out);
// Builds the sections of n records; true when a section was shifted in height while read (only
// with adjust). The records must have passed the checks.
bool ReadSectionRecords(platform::ByteReader& in, bool adjust);
