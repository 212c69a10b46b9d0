/*
 * Keeps a player's progress as bit masks and moves it to and from one small binary file in the
 * player's own folder. Loading, saving and deleting get that folder from MakeFolderPath, and an
 * empty result stops them before any file is touched. Completions set bits, and
 * UpdateUnlockedParks derives the unlocked parks from them. Reading a file fills a copy that
 * replaces the profile after the checks have passed, so a bad file changes nothing.
 */
#include "game/park/UserProfile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "game/park/ParkServices.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace {

constexpr int kNoUnlockCount = 9999;

// Indices below 1 select bit 0, and 32 or more gives an empty mask, since shifting a 32-bit value
// that far is undefined.
uint32_t Bit(int32_t index) { return index < 1 ? 1u : (index < 32 ? 1u << index : 0u); }

bool IsReservedName(const std::string& name) {
    // The part before the first dot, case folded, as the system compares device names.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* n : kNames)
        if (stem == n) return true;
    // COM1 to COM9 and LPT1 to LPT9 are reserved, while COM0 and COM10 pass.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// A lone "/" is kept, so the root does not turn into an empty path.
std::string Trimmed(std::string path) {
    path = platform::NormalizeSlashes(path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

void SanitizeFileName(std::string& text) {
    // strchr also finds the zero that ends its search string, so without the second test a zero
    // byte in the text would count as a match.
    for (char& c : text)
        if (std::strchr("*\\/?:;<>|\"", c) && c != 0) c = '_';
}

// The leading characters are replaced before the trailing ones are dropped, so "..." becomes "___"
// and not an empty name. "..a?b. " becomes "__a_b", and "nul.txt" becomes "_nul.txt". The reserved
// check comes last because trimming can expose such a name.
std::string MakeSafeName(const std::string& text) {
    std::string s = TerminateAtNewline(text);
    SanitizeFileName(s);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    // A leading dot would hide the entry or make it "." or ".."; trailing dots and spaces are
    // dropped by some systems, so two names would meet in one folder.
    for (char& c : s) {
        if (c != '.' && c != ' ') break;
        c = '_';
    }
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    if (!s.empty() && IsReservedName(s)) s.insert(s.begin(), '_');
    return s;
}

bool IsSafeName(const std::string& name) { return !name.empty() && MakeSafeName(name) == name; }

std::string TerminateAtNewline(const std::string& text) { return text.substr(0, text.find('\n')); }

// Follows the working directory at the time of the call, so changing directory between a load and
// a save changes the folder.
std::string GetProfilesFolder() { return Trimmed(platform::GetCurrentDirectory()) + "/" + kProfilesFolder + "/"; }

bool PathIsInside(const std::string& folder, const std::string& path) {
    // The added slash keeps "/a/profiles2" from counting as inside "/a/profiles". The test works
    // on text alone, and the folder itself is not inside itself.
    const std::string f = Trimmed(folder) + "/";
    const std::string p = platform::NormalizeSlashes(path);
    if (p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
    // No component of the rest may climb out again.
    size_t at = f.size();
    while (at <= p.size()) {
        const size_t end = std::min(p.find('/', at), p.size());
        const std::string part = p.substr(at, end - at);
        if (part == "..") return false;
        at = end + 1;
    }
    return true;
}

// An unsafe name is refused, not repaired: "a?b" gives an empty path and never lands in the folder
// of "a_b".
std::string CUserProfile::MakeFolderPath(const std::string& name) {
    const std::string n = TerminateAtNewline(name);
    if (!IsSafeName(n)) return {};
    const std::string folder = GetProfilesFolder() + n + "/";
    return PathIsInside(GetProfilesFolder(), folder) ? folder : std::string();
}

std::string GetSavedGamesFolder(const std::string& profileName) {
    const std::string folder = CUserProfile::MakeFolderPath(profileName);
    return folder.empty() ? folder : folder + kSavedGamesFolder + "/";
}

// Starting from a default profile clears old completions and restores the starting parks. The name
// is cut to 255 bytes and the park count to 20.
void CUserProfile::InitNew(const std::string& newName, uint32_t parks) {
    *this = CUserProfile();
    name = TerminateAtNewline(newName).substr(0, kProfileNameBytes - 1);
    parkCount = std::min(parks, kProfileParkSlots);
}

CUserProfile& CUserProfile::Assign(const CUserProfile& other) {
    if (this != &other) *this = other;
    return *this;
}

// Version 1 holds the version, the unlock mask, two reserved words, the park count, the last
// location and one word per park: 20 parks take 24 + 80 = 104 bytes. Version 0 lacks the mask and
// the reserved words. The name is not stored.
std::vector<uint8_t> CUserProfile::Serialize() const {
    std::vector<uint8_t> out;
    platform::AppendU32(out, version);
    if (version > 1) return out;
    if (version == 1) {
        platform::AppendU32(out, unlockedParks);
        platform::AppendU32(out, reserved[0]);
        platform::AppendU32(out, reserved[1]);
    }
    platform::AppendU32(out, parkCount);
    platform::AppendU32(out, uint32_t(lastUnlockedLocation));
    for (uint32_t p = 0; p < parkCount && p < kProfileParkSlots; ++p) platform::AppendU32(out, completedChallenges[p]);
    return out;
}

bool CUserProfile::Deserialize(const std::vector<uint8_t>& bytes, std::string* error) {
    auto refuse = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    platform::ByteReader in(bytes);
    const uint32_t v = in.U32();
    if (!in.Ok()) return refuse("shorter than its version word");
    if (v > 1) return refuse("of a version this game does not know");
    // Starting from the current profile means that whatever the file lacks keeps its value, such
    // as the unlock mask for version 0 and the slots past the file's park count.
    CUserProfile read = *this;
    read.version = v;
    if (v == 1) {
        read.unlockedParks = in.U32();
        read.reserved[0] = in.U32();
        read.reserved[1] = in.U32();
    }
    const uint32_t n = in.U32();
    read.lastUnlockedLocation = in.I32();
    if (!in.Ok()) return refuse("cut short");
    if (n > kProfileParkSlots) return refuse("holding more parks than a profile keeps");
    // The length has to match exactly: 4 parks need 16 more bytes, and extra bytes are refused as
    // well. After this test the reads below cannot run short.
    if (in.Remaining() != size_t(n) * 4) return refuse("of a length that does not match its park count");
    read.parkCount = n;
    for (uint32_t p = 0; p < n; ++p) read.completedChallenges[p] = in.U32();
    *this = read;
    return true;
}

bool CUserProfile::Load(const std::string& typed, std::string* why) {
    const std::string n = TerminateAtNewline(typed);
    const std::string folder = MakeFolderPath(n);
    const std::string path = folder + n + ".prf";
    std::vector<uint8_t> bytes;
    if (why) why->clear();
    if (folder.empty() || !platform::ReadWholeFile(path, bytes)) {
        DebugPrintf("Error Loading File: '%s' - Check Path and File Exists!\n", path.c_str());
        DebugPrintf("Current Working Directory: %s\n", platform::GetCurrentDirectory().c_str());
        return false;
    }
    CUserProfile read = *this;
    // The file holds no name, so it comes from the typed one.
    read.name = n.substr(0, kProfileNameBytes - 1);
    std::string error;
    if (!read.Deserialize(bytes, &error)) {
        DebugPrintf("Profile '%s' cannot be read: it is %s.\n", path.c_str(), error.c_str());
        if (why) *why = error;
        return false;
    }
    *this = read;
    // Completions in the file may earn parks that its mask lacks. These are added in memory and
    // reach the file at the next Save.
    UpdateUnlockedParks();
    return true;
}

bool CUserProfile::Save() const {
    const std::string folder = MakeFolderPath(name);
    const std::string path = folder + name + ".prf";
    if (folder.empty()) {
        DebugPrintf("Error Creating File: '%s' - Check Path and File Attributes!\n", path.c_str());
        return false;
    }
    // Made from the outside in, since each folder needs its parent. Their results are not looked
    // at; a missing folder shows up when the write fails.
    platform::CreateDirectory(GetProfilesFolder());
    platform::CreateDirectory(folder);
    platform::CreateDirectory(folder + kSavedGamesFolder);
    if (!platform::WriteWholeFile(path, Serialize())) {
        DebugPrintf("Error Creating File: '%s' - Check Path and File Attributes!\n", path.c_str());
        return false;
    }
    return true;
}

bool CUserProfile::IsParkUnlocked(int32_t park) const { return (unlockedParks & Bit(park)) != 0; }

bool CUserProfile::IsChallengeCompleted(int32_t park, int32_t challenge) const {
    // The park indexes an array, so it is checked first; a challenge of 32 or more gets an empty
    // mask and reads as not completed.
    if (park < 0 || uint32_t(park) >= kProfileParkSlots) return false;
    return (completedChallenges[park] & Bit(challenge)) != 0;
}

void CUserProfile::SetChallengeCompleted(int32_t park, int32_t challenge) {
    if (park < 0 || uint32_t(park) >= kProfileParkSlots) return;
    completedChallenges[park] |= Bit(challenge);
}

bool CUserProfile::MeetsUnlockCount(int32_t park) const {
    const char* folder = GetTerrainFolder(park);
    if (!folder || park < 0 || uint32_t(park) >= kProfileParkSlots) return false;
    const std::string list = std::string(folder) + "/challenge_list.ini";
    // The mask has 32 bits, so the default of 9999 can never be reached and a park without an
    // "unlock" entry unlocks nothing. A mask of binary 10110 counts as 3 completions.
    const int needed = platform::GetProfileInt("Challenges", "unlock", kNoUnlockCount, list);
    return std::popcount(completedChallenges[park]) >= needed;
}

bool CUserProfile::UpdateUnlockedParks() {
    // Park 0 is open whatever the file said, and this does not count as newly unlocked.
    unlockedParks |= 1;
    bool newly = false;
    for (uint32_t p = 0; p < parkCount && p < kProfileParkSlots; ++p) {
        if (!MeetsUnlockCount(int32_t(p))) continue;
        const int32_t t = GetTerrainUnlockedByChallenge(int32_t(p));
        // Rejects what cannot be a bit number before the shift. A terrain of 5 gives bit 32, which
        // turns a mask of 15 into 47.
        if (t < 0 || t > 31) continue;
        const uint32_t bit = 1u << t;
        if (unlockedParks & bit) continue;
        unlockedParks |= bit;
        newly = true;
        // The no-park bit is recorded and reported as new, but it leaves the last location alone.
        if (uint32_t(t) != kNoParkUnlockBit) lastUnlockedLocation = TerrainIndexToCareerMap(t);
    }
    return newly;
}

// Saves even when nothing was unlocked, so the completion itself is kept. The result tells about
// unlocks, not about whether the save worked.
bool CUserProfile::RecordChallengeCompleted(int32_t park, int32_t challenge) {
    SetChallengeCompleted(park, challenge);
    const bool newly = UpdateUnlockedParks();
    Save();
    return newly;
}

void CUserProfile::CompleteAllChallenges() {
    // All 32 bits are set whatever number of challenges a park has, which meets any "unlock" count
    // up to 32.
    for (uint32_t p = 0; p < parkCount && p < kProfileParkSlots; ++p) completedChallenges[p] = 0xFFFFFFFFu;
    UpdateUnlockedParks();
    // Saved at once like every recorded completion, so the next load of the profile keeps it.
    Save();
}

// The low half is in reserved[0], as AddChallengeTime writes it. Two zero words, as in a new
// profile, read as 0.0.
double CUserProfile::GetChallengeTime() const {
    const uint64_t bits = uint64_t(reserved[0]) | uint64_t(reserved[1]) << 32;
    double seconds = 0.0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    return seconds;
}

// A total of 1.0 has the bits 0x3FF0000000000000, so reserved[0] becomes 0 and reserved[1] becomes
// 0x3FF00000.
void CUserProfile::AddChallengeTime(double seconds) {
    const double total = GetChallengeTime() + seconds;
    uint64_t bits = 0;
    std::memcpy(&bits, &total, sizeof bits);
    reserved[0] = uint32_t(bits);
    reserved[1] = uint32_t(bits >> 32);
}

// Works from the inside out, so the profile's own folder goes last, once the files and the saved
// games folder are gone.
bool DeleteUserProfile(const std::string& typed) {
    const std::string n = TerminateAtNewline(typed);
    const std::string folder = CUserProfile::MakeFolderPath(n);
    if (folder.empty()) {
        DebugPrintf("Profile name '%s' cannot name a profile folder; nothing deleted.\n", n.c_str());
        return false;
    }
    const std::string saved = folder + kSavedGamesFolder + "/";
    for (const platform::FindData& f : platform::FindFiles(saved + "*.sav"))
        if (!f.isDirectory && !platform::DeleteFile(saved + f.name)) return false;
    // A profile that has no saved games folder is fine and goes on to the next step.
    if (platform::DirectoryExists(saved) && !platform::RemoveDirectory(saved)) return false;
    for (const platform::FindData& f : platform::FindFiles(folder + "*.prf"))
        if (!f.isDirectory && !platform::DeleteFile(folder + f.name)) return false;
    return platform::RemoveDirectory(folder);
}

size_t RemoveStaleProfileTemporaries() {
    const std::string root = GetProfilesFolder();
    size_t removed = platform::RemoveStaleTemporaryFiles(root);
    // Every folder, not only those with their ".prf": a first save cut short leaves no file yet.
    for (const platform::FindData& f : platform::FindFiles(root + "*")) {
        // The name test also drops "." and "..", whose dots MakeSafeName would replace.
        if (!f.isDirectory || !IsSafeName(f.name)) continue;
        const std::string folder = root + f.name + "/";
        removed += platform::RemoveStaleTemporaryFiles(folder);
        removed += platform::RemoveStaleTemporaryFiles(folder + kSavedGamesFolder + "/");
    }
    return removed;
}

std::vector<std::string> ListProfiles() {
    std::vector<std::string> out;
    const std::string root = GetProfilesFolder();
    for (const platform::FindData& f : platform::FindFiles(root + "*")) {
        if (f.name == "." || f.name == ".." || !f.isDirectory) continue;
        // A folder this game could not have made is no profile of its own.
        if (!IsSafeName(f.name)) continue;
        const std::string path = root + f.name + "/" + f.name + ".prf";
        std::vector<uint8_t> bytes;
        // The bytes are read to prove that the file can be opened but are not parsed, so a listed
        // profile can still be refused by Load.
        if (!platform::ReadWholeFile(path, bytes)) {
            DebugPrintf("Error Loading File: '%s' - Check Path and File Exists!\n", path.c_str());
            DebugPrintf("Current Working Directory: %s\n", platform::GetCurrentDirectory().c_str());
            continue;
        }
        out.push_back(f.name);
    }
    return out;
}
