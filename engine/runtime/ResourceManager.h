// The resource registry: every data file the game loads gets a small index in registration order
// and the registry owns the object loaded from it. Objects are created on first use by the kind
// that the file's extension gives, and released at every level reset while the registrations stay.
//
// Built in are the creators of every kind (ResourceCreators.h for the objects of other
// subsystems, rigid-body and vehicle descriptions among them) except particle systems, whose
// reader the effects layer installs; any kind's handlers can be replaced with SetResourceHandlers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/audio/SoundRegistry.h"

enum ResourceKind : uint32_t {
    RESOURCE_NONE = 0,
    RESOURCE_MESH = 1,
    RESOURCE_TEXTURE = 2,
    RESOURCE_TARGA = 3,
    RESOURCE_RIGID_BODY = 4,
    RESOURCE_VEHICLE = 5,
    RESOURCE_WAVE = 6,
    RESOURCE_PARTICLES = 7,
    RESOURCE_OGG = 8,
    RESOURCE_WHEEL = 9,
};

// Bit of the kind word set for a numbered group ("name*.ext").
constexpr uint32_t RESOURCE_GROUP_FLAG = 0x10000;
constexpr uint32_t RESOURCE_KIND_MASK = 0xFFFF;

// Creates the object of one file. kindWord is the entry's kind word; a creator may change it (a
// mesh that turns out to be a rigid body becomes kind 4). Null when the file cannot be loaded.
// Mesh entries (kinds 1, 4 and 5) all go through the creator installed for kind 1.
using ResourceCreator = std::function<void*(const char* path, uint32_t& kindWord)>;
// Destroys an object made by the creator of its kind.
using ResourceReleaser = std::function<void(void* object)>;

// Installs the creator and releaser for a kind (1 to 8). Process-wide.
void SetResourceHandlers(uint32_t kind, ResourceCreator create, ResourceReleaser release);
// Back to the built-in handlers; for tests.
void ResetResourceHandlers();

// The kind an extension gives: the text after the path's last '.', compared without regard to
// case against the kind table; 0 without a match or a '.'.
uint32_t ResourceKindFromPath(std::string_view path);

struct ResourceEntry {
    std::string path;  // normalised, '/' separators; also the key
    uint32_t kind = 0; // bits 0-15 the kind, RESOURCE_GROUP_FLAG for a group
    int32_t index = -1;
    void* object = nullptr;                         // a single file's object
    std::unique_ptr<std::vector<void*>> members;    // a group's objects, in member order
    std::vector<uint32_t> memberKinds;              // each member's kind as its creator left it
};

class CResourceManager final : public CSoundRegistry {
public:
    CResourceManager();
    ~CResourceManager();
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    // Turns every '\' of the text into '/' in place, then registers it: the index of the path,
    // or -1 when the path is empty or matches no file.
    int32_t Register(char* path);
    int32_t Register(std::string& path);

    void* Get(int32_t index);  // loads on first use; a group gives its first member
    void* GetByName(char* path);
    void* GetByName(std::string& path);

    const char* GetFileName(int32_t index) const override;
    uint32_t GetType(int32_t index) const;
    bool IsLoaded(int32_t index) const;
    bool IsLoadedWave(int32_t index) const override;
    int32_t GetVariantCount(int32_t index) override;
    // The member objects of a group, or the single file's object as a one-element array.
    void* const* GetVariants(int32_t index) override;

    void Unload(int32_t index) override;
    void ReleaseAll();

    int32_t Count() const override { return int32_t(m_entries.size()); }

    // The members of a numbered group pattern ("folder/prefix*suffix"), in ascending member number:
    // files whose name's middle is one or more decimal digits.
    static std::vector<std::string> ExpandGroup(const std::string& pattern);

private:
    ResourceEntry* Entry(int32_t index);
    const ResourceEntry* Entry(int32_t index) const;
    bool Load(ResourceEntry& e);
    void Release(ResourceEntry& e);

    std::unordered_map<std::string, size_t> m_names;
    std::vector<std::unique_ptr<ResourceEntry>> m_entries;
};

// Creates an object of a kind from a file through the installed handlers; null for kinds
// outside 1 to 8 or without a creator.
void* CreateResource(const char* path, uint32_t& kindWord);
void ReleaseResource(void* object, uint32_t kind);

// Files shorter than this share one buffer of SHARED_FILE_BUFFER_SIZE bytes.
constexpr uint32_t SHARED_FILE_BUFFER_LIMIT = 999999;
constexpr uint32_t SHARED_FILE_BUFFER_SIZE = 1000000;

// A whole file followed by a 0 byte, or null when the file cannot be opened or read whole. Small
// files go into the shared buffer (unless it is busy), which FreeFileBuffer must give back
// before the next read.
uint8_t* ReadWholeFile(const char* name, uint32_t* outSize = nullptr);
void FreeFileBuffer(const void* buffer);
// Frees the shared buffer (the registry's destructor does).
void FreeSharedFileBuffer();
// For tests: whether a buffer is the shared one.
bool IsSharedFileBuffer(const void* buffer);
