/*
 * Turns file paths into small, stable indices and loads the object behind an index when it is
 * first asked for. Register finds or appends an entry. Get and the variant calls go through Load,
 * which picks a creator by the entry's kind word, and Release undoes that with the releaser of the
 * stored kind. A creator may rewrite the kind word while loading, so release goes by the stored
 * word and not by the extension. The handlers and the shared file buffer belong to the process,
 * not to one registry.
 */
#include "engine/runtime/ResourceManager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/audio/OggFile.h"
#include "engine/audio/WaveFile.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/ResourceCreators.h"
#include "platform/FileSystem.h"

namespace {

struct KindHandlers {
    ResourceCreator create;
    ResourceReleaser release;
};

constexpr uint32_t kKindCount = 10;

// An object comes back even when the data is not PCM, so the entry then counts as loaded and the
// file is not read again on every Get. Null comes back only when the file cannot be read.
void* CreateWave(const char* path, uint32_t&) {
    uint32_t size = 0;
    uint8_t* bytes = ReadWholeFile(path, &size);
    if (!bytes) return nullptr;
    auto* wave = new CWaveFile;
    if (!wave->Load(bytes, size)) DebugPrintf("CWaveFile: Not a PCM wave file: '%s'\n", path);
    FreeFileBuffer(bytes);
    // The void pointer has to hold a CSoundFile pointer, since ReleaseSoundFile casts it back to
    // exactly that type.
    return static_cast<CSoundFile*>(wave);
}

void* CreateOgg(const char* path, uint32_t&) {
    auto* ogg = new COggFile;
    ogg->Load(path);
    return static_cast<CSoundFile*>(ogg);
}

void ReleaseSoundFile(void* object) { delete static_cast<CSoundFile*>(object); }

// Rows left out stay empty; RESOURCE_PARTICLES is one, and gives null until SetResourceHandlers
// fills it. For rigid bodies and vehicles it is the releaser that counts here, as CreateResource
// takes the mesh row's creator for them.
std::vector<KindHandlers> BuiltInHandlers() {
    std::vector<KindHandlers> h(kKindCount);
    h[RESOURCE_MESH] = {CreateMeshResource, ReleaseMeshResource};
    h[RESOURCE_TEXTURE] = {CreateTextureRecordResource, ReleaseTextureResource};
    h[RESOURCE_TARGA] = {CreateTargaResource, ReleaseTextureResource};
    h[RESOURCE_RIGID_BODY] = {CreateMeshResource, ReleaseRigidBodyResource};
    h[RESOURCE_VEHICLE] = {CreateMeshResource, ReleaseVehicleResource};
    h[RESOURCE_WAVE] = {CreateWave, ReleaseSoundFile};
    h[RESOURCE_OGG] = {CreateOgg, ReleaseSoundFile};
    return h;
}

std::mutex g_handlersMutex;
// Built on first use. Callers hold g_handlersMutex for as long as they use the reference.
std::vector<KindHandlers>& Handlers() {
    static std::vector<KindHandlers> handlers = BuiltInHandlers();
    return handlers;
}

// Gives a copy, so the creator or releaser runs after the mutex is released and may itself load
// resources or change handlers without deadlock.
KindHandlers HandlersFor(uint32_t kind) {
    std::lock_guard<std::mutex> g(g_handlersMutex);
    if (kind >= kKindCount) return {};
    return Handlers()[kind];
}

// The extension table; the first match gives the kind (row number from 1).
constexpr const char* kKindNames[] = {"MESH", "TEX", "TGA", "MESH", "MESH", "WAV", "PSYS", "OGG", "wheel"};

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The shared file buffer.
uint8_t* g_sharedBuffer = nullptr;
bool g_sharedBusy = false;

}  // namespace

void SetResourceHandlers(uint32_t kind, ResourceCreator create, ResourceReleaser release) {
    std::lock_guard<std::mutex> g(g_handlersMutex);
    if (kind == 0 || kind >= kKindCount) return;
    Handlers()[kind] = {std::move(create), std::move(release)};
}

void ResetResourceHandlers() {
    std::lock_guard<std::mutex> g(g_handlersMutex);
    Handlers() = BuiltInHandlers();
}

// "snd/hit*.Wav" gives the text "Wav", which matches row 6, RESOURCE_WAVE. "MESH" stands in rows
// 1, 4 and 5 but the first match wins, so a path alone never gives a rigid body or a vehicle.
uint32_t ResourceKindFromPath(std::string_view path) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return RESOURCE_NONE;
    std::string_view ext = path.substr(dot + 1);
    for (uint32_t i = 0; i < sizeof(kKindNames) / sizeof(kKindNames[0]); ++i)
        if (EqualNoCase(ext, kKindNames[i])) return i + 1;
    return RESOURCE_NONE;
}

void* CreateResource(const char* path, uint32_t& kindWord) {
    uint32_t kind = kindWord & RESOURCE_KIND_MASK;
    if (kind < RESOURCE_MESH || kind > RESOURCE_OGG) return nullptr;
    // Rigid bodies and vehicles are meshes until loaded: one creator serves all three.
    if (kind == RESOURCE_RIGID_BODY || kind == RESOURCE_VEHICLE) kind = RESOURCE_MESH;
    // Only the local kind was changed; the creator still gets the caller's kind word and may
    // rewrite it.
    KindHandlers h = HandlersFor(kind);
    if (!h.create) return nullptr;
    return h.create(path, kindWord);
}

void ReleaseResource(void* object, uint32_t kind) {
    if (!object) return;
    KindHandlers h = HandlersFor(kind & RESOURCE_KIND_MASK);
    if (h.release) h.release(object);
}

CResourceManager::CResourceManager() { m_names.reserve(193); }

CResourceManager::~CResourceManager() {
    FreeSharedFileBuffer();
    // The entries hold raw pointers, so the objects must be released before the entries go.
    ReleaseAll();
    m_names.clear();
    m_entries.clear();
}

int32_t CResourceManager::Register(char* path) {
    if (!path) return -1;
    for (char* p = path; *p; ++p)
        if (*p == '\\') *p = '/';
    std::string key(path);
    auto it = m_names.find(key);
    if (it != m_names.end()) return m_entries[it->second]->index;
    if (key.empty()) return -1;
    bool found = false;
    // For a group the pattern itself is searched, so one match is enough to register it; the
    // numbering is checked only in ExpandGroup.
    for (const platform::FindData& fd : platform::FindFiles(key)) {
        if (fd.name != "." && fd.name != "..") {
            found = true;
            break;
        }
    }
    if (!found) return -1;

    auto e = std::make_unique<ResourceEntry>();
    e->path = key;
    e->kind = ResourceKindFromPath(key);
    if (key.find('*') != std::string::npos) e->kind |= RESOURCE_GROUP_FLAG;
    // The index is the position in m_entries. Nothing is erased before the destructor, so an index
    // handed out stays valid for the registry's life.
    e->index = int32_t(m_entries.size());
    m_names.emplace(std::move(key), m_entries.size());
    m_entries.push_back(std::move(e));
    return int32_t(m_entries.size()) - 1;
}

int32_t CResourceManager::Register(std::string& path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string copy = path;
    return Register(copy.data());
}

ResourceEntry* CResourceManager::Entry(int32_t index) {
    // The cast turns -1 into 4294967295, so one comparison refuses negative and too large indices.
    if (uint32_t(index) >= m_entries.size()) return nullptr;
    return m_entries[size_t(index)].get();
}

const ResourceEntry* CResourceManager::Entry(int32_t index) const {
    if (uint32_t(index) >= m_entries.size()) return nullptr;
    return m_entries[size_t(index)].get();
}

void* CResourceManager::Get(int32_t index) {
    ResourceEntry* e = Entry(index);
    if (!e) return nullptr;
    bool group = (e->kind & RESOURCE_GROUP_FLAG) != 0;
    // A single file that failed to load leaves object null, so the next Get tries again. A group
    // counts as loaded once it has a member list, even if some members are null.
    if (group ? !e->members : !e->object) Load(*e);
    if (group) return (e->members && !e->members->empty()) ? (*e->members)[0] : nullptr;
    return e->object;
}

void* CResourceManager::GetByName(char* path) { return Get(Register(path)); }
void* CResourceManager::GetByName(std::string& path) { return Get(Register(path)); }

const char* CResourceManager::GetFileName(int32_t index) const {
    const ResourceEntry* e = Entry(index);
    return e ? e->path.c_str() : nullptr;
}

uint32_t CResourceManager::GetType(int32_t index) const {
    const ResourceEntry* e = Entry(index);
    return e ? (e->kind & RESOURCE_KIND_MASK) : 0;
}

bool CResourceManager::IsLoaded(int32_t index) const {
    const ResourceEntry* e = Entry(index);
    if (!e) return false;
    return (e->kind & RESOURCE_GROUP_FLAG) ? e->members != nullptr : e->object != nullptr;
}

bool CResourceManager::IsLoadedWave(int32_t index) const {
    return GetType(index) == RESOURCE_WAVE && IsLoaded(index);
}

int32_t CResourceManager::GetVariantCount(int32_t index) {
    ResourceEntry* e = Entry(index);
    if (!e) return 0;
    Get(index);
    if (e->kind & RESOURCE_GROUP_FLAG) return e->members ? int32_t(e->members->size()) : 0;
    return e->object ? 1 : 0;
}

// The array belongs to the entry and holds until the entry is released. For a single file it is
// the entry's own object field, whose address stays put because each entry is allocated
// separately.
void* const* CResourceManager::GetVariants(int32_t index) {
    ResourceEntry* e = Entry(index);
    if (!e) return nullptr;
    Get(index);
    if (e->kind & RESOURCE_GROUP_FLAG) return e->members ? e->members->data() : nullptr;
    return e->object ? &e->object : nullptr;
}

void CResourceManager::Unload(int32_t index) {
    ResourceEntry* e = Entry(index);
    if (e) Release(*e);
}

void CResourceManager::ReleaseAll() {
    for (auto& e : m_entries) Release(*e);
}

bool CResourceManager::Load(ResourceEntry& e) {
    if (!(e.kind & RESOURCE_GROUP_FLAG)) {
        // The kind is passed by reference, so a mesh that became a rigid body keeps kind 4 and is
        // released as one. A reload with kind 4 still reaches the mesh creator through
        // CreateResource.
        e.object = CreateResource(e.path.c_str(), e.kind);
        return e.object != nullptr;
    }
    std::vector<std::string> paths = ExpandGroup(e.path);
    if (paths.empty()) return false;
    auto members = std::make_unique<std::vector<void*>>();
    uint32_t kindWord = e.kind & RESOURCE_KIND_MASK;
    std::vector<uint32_t> kinds;
    for (const std::string& p : paths) {
        // Each member starts from the group's kind, so a change made for one does not carry over
        // to the next.
        uint32_t memberKind = e.kind & RESOURCE_KIND_MASK;
        members->push_back(CreateResource(p.c_str(), memberKind));
        kindWord = memberKind & RESOURCE_KIND_MASK;
        kinds.push_back(kindWord);
    }
    // The masking above dropped the group flag; without it Get would read object instead of
    // members.
    e.kind = kindWord | RESOURCE_GROUP_FLAG;
    e.members = std::move(members);
    e.memberKinds = std::move(kinds);
    return true;
}

void CResourceManager::Release(ResourceEntry& e) {
    uint32_t kind = e.kind & RESOURCE_KIND_MASK;
    if (e.members) {
        // A member is released as the kind its creator made it: the group's word is only the last one's.
        for (size_t i = 0; i < e.members->size(); ++i)
            ReleaseResource((*e.members)[i], i < e.memberKinds.size() ? e.memberKinds[i] : kind);
        e.members.reset();
        e.memberKinds.clear();
    }
    if (e.object) {
        ReleaseResource(e.object, kind);
        e.object = nullptr;
    }
}

// For "snd/hit*.wav" the folder is "snd/", the prefix 3 and the suffix 4 characters long;
// "hit12.wav" has 9, which leaves the middle "12". "hit.wav" has 7, no room for a digit, and is
// skipped.
std::vector<std::string> CResourceManager::ExpandGroup(const std::string& pattern) {
    std::vector<std::string> out;
    size_t slash = pattern.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    std::string name = pattern.substr(folder.size());
    size_t star = name.find('*');
    if (star == std::string::npos) return out;
    size_t prefixLen = star;
    size_t suffixLen = name.size() - star - 1;

    struct Member {
        unsigned long long number;
        std::string path;
    };
    std::vector<Member> members;
    for (const platform::FindData& fd : platform::FindFiles(pattern)) {
        if (fd.isDirectory) continue;
        if (fd.name.size() <= prefixLen + suffixLen) continue;
        std::string middle = fd.name.substr(prefixLen, fd.name.size() - prefixLen - suffixLen);
        if (!std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Very long digit runs saturate rather than wrap, so ordering stays sane.
        unsigned long long n = 0;
        // Up to 1844674407370955160 the next step gives at most 18446744073709551609, which still
        // fits in 64 bits.
        for (char c : middle) n = n > 1844674407370955160ull ? ~0ull : n * 10 + unsigned(c - '0');
        members.push_back({n, folder + fd.name});
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.number < b.number; });
    for (Member& m : members) out.push_back(std::move(m.path));
    return out;
}

uint8_t* ReadWholeFile(const char* name, uint32_t* outSize) {
    if (!name) return nullptr;
    // If this allocation fails the read can still work, with a buffer of its own for the file.
    if (!g_sharedBuffer) g_sharedBuffer = new (std::nothrow) uint8_t[SHARED_FILE_BUFFER_SIZE];

    platform::File f;
    if (!f.OpenRead(name)) {
        ReportMissingFile(name);
        return nullptr;
    }
    int64_t size = f.Size();
    if (size < 0 || uint64_t(size) >= 0xFFFFFFFFull) {
        DebugPrintf("ReadWholeFile: Cannot read '%s'\n", name);
        return nullptr;
    }
    uint8_t* buffer = nullptr;
    bool shared = false;
    // The largest file that goes in here has 999998 bytes, so its closing 0 lands at index 999998
    // of 1000000.
    if (size < int64_t(SHARED_FILE_BUFFER_LIMIT) && g_sharedBuffer && !g_sharedBusy) {
        buffer = g_sharedBuffer;
        shared = true;
        g_sharedBusy = true;
    } else {
        buffer = new (std::nothrow) uint8_t[size_t(size) + 1];
        if (!buffer) {
            DebugPrintf("ReadWholeFile: Out of memory for '%s'\n", name);
            return nullptr;
        }
    }
    // A short or failed read is a failure: the buffer would otherwise hold stale bytes.
    int64_t got = 0;
    while (got < size) {
        // One read may give fewer bytes than asked, so the loop goes on until the size is reached
        // or a read gives nothing.
        int64_t n = f.Read(buffer + got, size_t(size - got));
        if (n <= 0) break;
        got += n;
    }
    f.Close();
    if (got != size) {
        DebugPrintf("ReadWholeFile: Short read of '%s'\n", name);
        if (shared)
            g_sharedBusy = false;
        else
            delete[] buffer;
        return nullptr;
    }
    buffer[size] = 0;
    if (outSize) *outSize = uint32_t(size);
    return buffer;
}

void FreeFileBuffer(const void* buffer) {
    if (!buffer) return;
    if (buffer == g_sharedBuffer) {
        g_sharedBusy = false;
        return;
    }
    delete[] static_cast<const uint8_t*>(buffer);
}

// A shared buffer still in use becomes invalid here, so it must be given back first.
void FreeSharedFileBuffer() {
    delete[] g_sharedBuffer;
    g_sharedBuffer = nullptr;
    g_sharedBusy = false;
}

bool IsSharedFileBuffer(const void* buffer) { return buffer && buffer == g_sharedBuffer; }
