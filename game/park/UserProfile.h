// A player's profile: the challenges completed in each park and the parks unlocked, kept in the
// player's own folder under "profiles" with the saved games beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kProfileVersion = 1;
constexpr uint32_t kProfileParkSlots = 20;
constexpr uint32_t kProfileStartUnlockedParks = 15;  // parks 0 to 3
constexpr uint32_t kNoParkUnlockBit = 31;           // the last park's completion unlocks no park
constexpr size_t kProfileNameBytes = 256;
constexpr const char* kProfilesFolder = "profiles";
constexpr const char* kSavedGamesFolder = "saved_games";

class CUserProfile {
public:
    CUserProfile() = default;

    void InitNew(const std::string& name, uint32_t parkCount);
    CUserProfile& Assign(const CUserProfile& other);
    CUserProfile AssignCopy(CUserProfile other) { return Assign(other); }

    // The profile's folder, ending in '/'; empty for a name that is not safe to use as one.
    static std::string MakeFolderPath(const std::string& name);
    // Reads "<name>.prf" from the profile's folder. False (reported, the profile as it was) when
    // the file cannot be read, is cut short, holds more parks than there are slots or is of a
    // version this game does not know; why then says what is wrong with the bytes read, as it
    // reads after "its file is" (empty when no file could be read).
    bool Load(const std::string& name, std::string* why = nullptr);
    // Creates the folder and its saved games folder and replaces the file in one step; false
    // (reported) when that fails, leaving any old file whole.
    bool Save() const;
    std::vector<uint8_t> Serialize() const;
    // Reads the file's bytes into this profile; false (nothing changed) for a file that does not
    // add up.
    bool Deserialize(const std::vector<uint8_t>& bytes, std::string* error = nullptr);

    bool IsParkUnlocked(int32_t park) const;
    bool IsChallengeCompleted(int32_t park, int32_t challenge) const;
    void SetChallengeCompleted(int32_t park, int32_t challenge);
    // The park's completions reach the "unlock" count of its challenge list (9999 without one).
    bool MeetsUnlockCount(int32_t park) const;
    // Unlocks what the completions earn; true when a park (or the no-park bit) was newly unlocked.
    bool UpdateUnlockedParks();
    bool RecordChallengeCompleted(int32_t park, int32_t challenge);
    // Every challenge of the park count done, the parks that opens unlocked, and saved.
    void CompleteAllChallenges();
    // The total time spent in challenges (seconds), an f64 kept in the two reserved words.
    double GetChallengeTime() const;
    void AddChallengeTime(double seconds);

    uint32_t version = kProfileVersion;
    std::string name;
    uint32_t parkCount = 0;
    uint32_t completedChallenges[kProfileParkSlots] = {};
    uint32_t unlockedParks = kProfileStartUnlockedParks;
    int32_t lastUnlockedLocation = 0;
    uint32_t reserved[2] = {};
};

// Deletes the profile's saved games, its folder of them, its ".prf" files and its folder; false
// at the first step that fails (what is left stays). Refuses a name that is not safe.
bool DeleteUserProfile(const std::string& name);
// Cuts the text at its first line feed.
std::string TerminateAtNewline(const std::string& text);

// Every '*', '\', '/', '?', ':', ';', '<', '>', '|' and '"' becomes '_'.
void SanitizeFileName(std::string& text);
// A typed name made safe to be one folder or file name inside its folder: the replacements of
// SanitizeFileName, control characters to '_', leading dots and spaces to '_', and a name the
// system keeps for itself (CON, NUL, COM1 ...) gets a '_' in front. Empty when nothing is left.
std::string MakeSafeName(const std::string& text);
// Whether the name can stand as one entry of a folder as it is.
bool IsSafeName(const std::string& name);
// The working directory's "profiles" folder, ending in '/'.
std::string GetProfilesFolder();
// The profile's saved games folder, ending in '/'; empty for an unsafe name.
std::string GetSavedGamesFolder(const std::string& profileName);
// path lies inside folder (both resolved, no ".." left).
bool PathIsInside(const std::string& folder, const std::string& path);
// Removes what interrupted saves of ours left (stale temporaries of dead processes) in the
// profiles folder, in every profile folder this game could have made and in its saved games.
// Returns how many went.
size_t RemoveStaleProfileTemporaries();
// The names of the profile folders that hold their ".prf" file, in listing order. Every entry is
// looked at; "." and ".." are skipped by name. A folder whose file cannot be read is reported.
std::vector<std::string> ListProfiles();
