/*
 * Compiles particle system text into a binary template block, checks and writes such blocks back
 * as text, and keeps the registry of module prototypes and live systems. A block is a fixed
 * header, a table of module names and offsets, and then the parameter blobs in the same order.
 * Compiling, validating and writing all go through the registered prototypes, which know how to
 * read, measure and write their own blobs. Live systems enter and leave the registry through
 * AddSystem and RemoveSystem, and reloading and tagged rendering walk that list.
 */
#include "engine/effects/ParticleSystemManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/Tokenizer.h"
#include "engine/effects/AppearanceModules.h"
#include "engine/effects/InitialValueModules.h"
#include "engine/effects/ModuleText.h"
#include "engine/effects/MotionBlurRenderer.h"
#include "engine/effects/MotionModules.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleCollision.h"
#include "engine/effects/ParticleGenerator.h"
#include "engine/effects/ParticleSpawner.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/SpriteRenderers.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

namespace {

constexpr const char* kTemplateFileName = "TemplateParticleSystem.PSYS";
constexpr uint32_t kMaxTextureLoops = 64;
// Windows virtual-key codes; those of letters equal their uppercase ASCII codes.
constexpr uint32_t kVkShift = 16, kVkControl = 17, kVkR = 'R', kVkT = 'T';

// ASCII only, so keyword matching does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares at most limit characters and stops early where both strings end. When neither ends
// within the limit, a matching prefix counts as equal.
bool SameNoCase(const char* a, const char* b, size_t limit) {
    for (size_t i = 0; i < limit; ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

// Clears the whole field first, so the bytes after the name are zero and the last byte ends the
// string even when the text is cut.
void CopyName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (!text) return;
    std::strncpy(field, text, size - 1);
}

// Whole numbers from a text: truncated toward zero, kept within 0..limit.
uint32_t ReadCount(const char* text, const char* key, uint32_t limit) {
    // The negated test also sends NaN to 0. With limit 64, 12.9 gives 12, -3 gives 0 and 100 gives
    // 64, and the conversion stays in range.
    const float v = ReadTextFloat(text, key);
    if (!(v > 0.0f)) return 0;
    return v >= float(limit) ? limit : uint32_t(v);
}

// Converting a float outside the int range is undefined, so such values and NaN give 0. The bounds
// are the largest float below 2^31 and its negative, both excluded.
int TruncToInt(float f) {
    if (!(f > -2147483520.0f && f < 2147483520.0f)) return 0;
    return int(f);
}

// Where each block "keyword = {" of the text starts, in text order.
std::vector<const char*> FindBlockStarts(const char* text, const char* keyword) {
    // The tokens are gathered first because recognising a block takes two tokens of lookahead; at
    // remembers the tokenizer's position before the token was read.
    struct Token {
        std::string text;
        const char* at;
    };
    std::vector<Token> tokens;
    CTokenizer tokenizer(text, "={}", "//", 256);
    for (;;) {
        // Several comment lines may follow one another, so skipping repeats until none is left.
        while (tokenizer.SkipCommentLine()) {
        }
        const char* at = tokenizer.GetPosition();
        const char* token = tokenizer.NextToken();
        if (*token == '\0') break;
        tokens.push_back({token, at});
    }
    std::vector<const char*> starts;
    const size_t length = std::strlen(keyword);
    // The length comparison is needed because SameNoCase stops at the keyword's length and would
    // accept a longer token that begins with it. Writing the bound as i + 2 keeps short lists from
    // wrapping below zero.
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
        if (tokens[i].text.size() == length && SameNoCase(tokens[i].text.c_str(), keyword, length) &&
            tokens[i + 1].text == "=" && tokens[i + 2].text == "{")
            starts.push_back(tokens[i].at);
    return starts;
}

// One use of a module keyword in the text. The module is the manager's prototype and is not owned
// here, and both pointers lead into the source text.
struct Occurrence {
    const char* position;
    CParticleModule* module;
    const char* block;  // where its block starts, or null
};

// Whether the token at start is the value of a "Name" or "SourceArt" line: a system named after
// a module is no module, and once written (name and module block) would read back with one more.
bool IsTextValueOfName(const char* text, const char* start) {
    // Walks backwards from the token over blanks, an equals sign and more blanks, and then looks
    // for the key. In "Name = ParticleSpawner" the walk from the P ends just after "Name".
    const char* p = start;
    while (p > text && (p[-1] == ' ' || p[-1] == '\t')) --p;
    if (p == text || p[-1] != '=') return false;
    --p;
    while (p > text && (p[-1] == ' ' || p[-1] == '\t')) --p;
    for (const char* key : {"name", "sourceArt"}) {
        const size_t n = std::strlen(key);
        // The key has to start the text or follow whitespace, so a longer word that merely ends in
        // "name" does not count. The length test comes first, so nothing before the text is read.
        if (size_t(p - text) >= n && SameNoCase(p - n, key, n) &&
            (size_t(p - text) == n || std::isspace(static_cast<unsigned char>(p[-long(n) - 1]))))
            return true;
    }
    return false;
}

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats one line and adds the line end. Text beyond 511 characters is cut, but the line end is
// added afterwards and so survives.
std::string Line(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer) + "\r\n";
}

// Used for both reading and writing, so a keyword written out is one the compiler understands.
constexpr moduletext::FlagKeyword kSystemFlags[] = {
    {"TagRender", ParticleFlags::TagRender, "specify to individually mark particles for render in a global system."},
    {"VisCheckOnCreation", ParticleFlags::VisCheckOnCreation,
     "specify to avoid creating particles that are not immediately visible."},
    {"LightOnCreation", ParticleFlags::LightOnCreation, "specify to have particles affected by scene lights."},
    {"AnimateTextures", ParticleFlags::AnimateTextures, "textures animate over the life of the particle."},
    {"AdditiveTextures", ParticleFlags::AdditiveTextures,
     "textures add light to whatever is behind them (default is an alpha blend)."},
    {"AnimateTexturesPingPong", ParticleFlags::AnimateTexturesPingPong,
     "ping-pong the texture animation (if animate textures is enabled)"},
    {"ClipParticlesWithinRange", ParticleFlags::ClipParticlesWithinRange,
     "destroy any particles that get outside of range."},
    {"WrapParticlesWithinRange", ParticleFlags::WrapParticlesWithinRange,
     "wrap any particles that get outside of range."},
    {"ShadeWithEmitterColor", ParticleFlags::ShadeWithEmitterColor,
     "use the emitter color to shade the particle with."},
    {"TickGeneratorsSeparate", ParticleFlags::TickGeneratorsSeparate,
     "generator modules have to be ticked manually (use for global systems)."},
    {"ScaleInitialSizeByEmitter", ParticleFlags::ScaleInitialSizeByEmitter,
     "scale the initial size by the current emit scalar."},
};

}  // namespace

// Reads the first 164 bytes at fixed offsets without checking the length, so the caller must know
// the block is that long. Going field by field keeps the format independent of the struct's
// padding and alignment.
CompiledParticleSystem CompiledParticleSystem::Decode(const uint8_t* block) {
    CompiledParticleSystem h;
    std::memcpy(h.name, block, 32);
    // The bytes may fill the whole field, so the end of the string is forced here and again for
    // the art path.
    h.name[31] = '\0';
    h.flags = pbytes::U32(block, 32);
    h.textureSlot = pbytes::I32(block, 36);
    std::memcpy(h.sourceArt, block + 40, 64);
    h.sourceArt[63] = '\0';
    h.numTextureAnimationLoops = pbytes::U32(block, 104);
    h.maxParticlesLowDetail = pbytes::U32(block, 108);
    h.maxParticlesHighDetail = pbytes::U32(block, 112);
    h.minPixels = pbytes::F32(block, 116);
    h.maxPixels = pbytes::F32(block, 120);
    h.pixelRangeInverse = pbytes::F32(block, 124);
    h.defaultParticleSize = pbytes::F32(block, 128);
    h.lifeRate = pbytes::F32(block, 132);
    h.emitScalarReference = pbytes::F32(block, 136);
    h.emitScalarReferenceInverse = pbytes::F32(block, 140);
    h.minEmitScalar = pbytes::F32(block, 144);
    h.maxEmitScalar = pbytes::F32(block, 148);
    h.recordSize = pbytes::U32(block, 152);
    h.range = pbytes::F32(block, 156);
    h.moduleCount = pbytes::U32(block, 160);
    return h;
}

// The order and widths here fix the offsets Decode reads: the 64-byte art path starts at 40, so
// the loop count lands at 104. A field added in one has to be added in the other.
void CompiledParticleSystem::Encode(std::vector<uint8_t>& out) const {
    pbytes::PutName(out, name, 32);
    pbytes::PutU32(out, flags);
    pbytes::PutI32(out, textureSlot);
    pbytes::PutName(out, sourceArt, 64);
    pbytes::PutU32(out, numTextureAnimationLoops);
    pbytes::PutU32(out, maxParticlesLowDetail);
    pbytes::PutU32(out, maxParticlesHighDetail);
    pbytes::PutF32(out, minPixels);
    pbytes::PutF32(out, maxPixels);
    pbytes::PutF32(out, pixelRangeInverse);
    pbytes::PutF32(out, defaultParticleSize);
    pbytes::PutF32(out, lifeRate);
    pbytes::PutF32(out, emitScalarReference);
    pbytes::PutF32(out, emitScalarReferenceInverse);
    pbytes::PutF32(out, minEmitScalar);
    pbytes::PutF32(out, maxEmitScalar);
    pbytes::PutU32(out, recordSize);
    pbytes::PutF32(out, range);
    pbytes::PutU32(out, moduleCount);
}

std::string GetModuleEntryName(const uint8_t* block, uint32_t index) {
    return pbytes::Name(block, kTemplateHeaderSize + size_t(index) * kModuleEntrySize, 32);
}

// A table entry is a 32-byte name followed by the offset, which counts from the start of the block
// and not from the end of the table.
uint32_t GetModuleEntryOffset(const uint8_t* block, uint32_t index) {
    return pbytes::U32(block, kTemplateHeaderSize + size_t(index) * kModuleEntrySize + 32);
}

CParticleSystemManager::CParticleSystemManager() {
    // The manager owns these and deletes them in Clear. A module type has to be listed here to be
    // compiled, validated or set up, and the order is also the order of the blocks in the template
    // file.
    prototypes = {new CParticleGenerator,        new CInitialVariance,        new CInitialMass,
                  new CInitialVelocity,          new CParticleSquashAndStretch, new C2DParticleRotation,
                  new C3DParticleRotation,       new CPlanarAcceleration,     new CPointAcceleration,
                  new CPoleAcceleration,         new CParticleLinearDrag,     new CPositionUpdater,
                  new CParticleCollision,        new CParticleSpawner,        new CParticleAlphaFunction,
                  new CParticleBlendFunction,    new CParticleGrowth,         new CParticleSize,
                  new CStandardSpriteRenderer,   new CFixedDirectionRenderer, new CDirectedSpriteRenderer,
                  new CMotionBlurRenderer};
}

CParticleSystemManager::~CParticleSystemManager() { Clear(); }

void CParticleSystemManager::Clear() {
    for (CParticleModule* m : prototypes) delete m;
    prototypes.clear();
    prototypes.shrink_to_fit();
    // Clearing the flag keeps a system that outlives the list from erasing through a dead iterator
    // later; its RemoveSystem then does nothing.
    for (CParticleSystem* s : liveSystems) s->inLiveList = false;
    liveSystems.clear();
}

// Returns the shared prototype, or null for an unknown name. The comparison covers 31 characters,
// as much as a 32-byte table entry can hold beside its terminator.
CParticleModule* CParticleSystemManager::FindModule(const char* name) const {
    if (!name) return nullptr;
    for (CParticleModule* m : prototypes)
        if (SameNoCase(m->GetName(), name, 31)) return m;
    return nullptr;
}

// Adding twice is harmless. The system keeps its own list position, which stays valid as other
// systems come and go, so removal needs no search.
void CParticleSystemManager::AddSystem(CParticleSystem* system) {
    if (system->inLiveList) return;
    liveSystems.push_front(system);
    system->livePosition = liveSystems.begin();
    system->inLiveList = true;
}

void CParticleSystemManager::RemoveSystem(CParticleSystem* system) {
    if (!system->inLiveList) return;
    liveSystems.erase(system->livePosition);
    system->inLiveList = false;
}

// New systems go in at the front, so of several with the same name the one added last is found.
CParticleSystem* CParticleSystemManager::FindGlobalSystem(const char* name) const {
    if (!name) return nullptr;
    for (CParticleSystem* s : liveSystems)
        if (s->HasTemplate() && (s->GetTemplate().flags & ParticleFlags::Global) &&
            SameNoCase(s->GetTemplate().name, name, 32))
            return s;
    return nullptr;
}

void CParticleSystemManager::RenderTagged(CRenderer* renderer) {
    for (CParticleSystem* s : liveSystems)
        if (s->HasTemplate() && (s->GetTemplate().flags & ParticleFlags::TagRender)) s->Render(renderer);
}

void CParticleSystemManager::ReloadAll() {
    CGameWorld* world = GetCurrentWorld();
    // Unloading is finished before the first reload. Were the two interleaved, a resource shared
    // by two systems could be unloaded again right after the first of them had reloaded it.
    if (world && world->resources)
        for (CParticleSystem* s : liveSystems)
            if (s->resourceIndex != -1) world->resources->Unload(s->resourceIndex);
    // A snapshot, so a system that re-enters at the front is not reloaded twice; one that an
    // earlier reload deleted (a child) has left the list and is passed over.
    const std::vector<CParticleSystem*> walk(liveSystems.begin(), liveSystems.end());
    // The search uses only the pointer's value, so a deleted system in the snapshot is not
    // touched.
    for (CParticleSystem* s : walk)
        if (std::find(liveSystems.begin(), liveSystems.end(), s) != liveSystems.end()) s->Reload();
}

// Created on first use, so code that runs during static initialisation can already rely on it.
CParticleSystemManager& GetParticleSystemManager() {
    static CParticleSystemManager manager;
    return manager;
}

namespace {
// The registry exists before the program's main work, as the prototypes always did.
CParticleSystemManager& kManagerAtStart = GetParticleSystemManager();
}  // namespace

// Turns template text into a block: header values first, then the module keywords, then one
// parameter blob per keyword found. Null is treated as empty text, which gives a header with no
// modules.
std::vector<uint8_t> CompileParticleSystem(const char* text) {
    if (!text) text = "";
    CompiledParticleSystem h;
    if (const char* name = ReadTextString(text, "name")) CopyName(h.name, sizeof h.name, name);
    if (const char* art = ReadTextString(text, "sourceArt")) CopyName(h.sourceArt, sizeof h.sourceArt, art);
    // The text has no key for a slot, so a compiled template takes its textures from the art path.
    h.textureSlot = -1;
    h.numTextureAnimationLoops = ReadCount(text, "NumTextureAnimationLoops", kMaxTextureLoops);
    h.maxParticlesLowDetail = ReadCount(text, "MaxParticlesLowDetail", kMaxParticleBudget);
    h.maxParticlesHighDetail = ReadCount(text, "MaxParticlesHighDetail", kMaxParticleBudget);
    h.defaultParticleSize = ReadTextFloat(text, "DefaultParticleSize");
    const float lifespan = ReadTextFloat(text, "DefaultLifespan");
    // Stored as life lost per second, so a lifespan of 2 becomes 0.5. Zero is passed through
    // rather than divided by, and particles with rate 0 do not age.
    h.lifeRate = lifespan > 0.0f ? 1.0f / lifespan : lifespan;
    h.minPixels = HasTextKey(text, "MinPixels") ? ReadTextFloat(text, "MinPixels") : 0.0f;
    h.maxPixels = HasTextKey(text, "MaxPixels") ? ReadTextFloat(text, "MaxPixels") : 1.0f;
    // Keeps the divisor in the next line from being zero or negative: a minimum and maximum of 5
    // become 5 and 6, with an inverse of 1.
    if (!(h.maxPixels > h.minPixels)) h.maxPixels = h.minPixels + 1.0f;
    h.pixelRangeInverse = 1.0f / (h.maxPixels - h.minPixels);
    h.emitScalarReference = ReadTextFloat(text, "EmitScalarReference");
    // Also catches a missing or negative reference before it is divided by.
    if (!(h.emitScalarReference > 0.0f)) h.emitScalarReference = 1.0f;
    h.emitScalarReferenceInverse = 1.0f / h.emitScalarReference;
    h.minEmitScalar = ReadTextFloat(text, "MinEmitScalar");
    h.maxEmitScalar = ReadTextFloat(text, "MaxEmitScalar");
    h.range = ReadTextFloat(text, "Range");
    h.flags |= moduletext::ReadFlags(text, kSystemFlags);

    // Every occurrence of a module keyword, in text order, with the first block of its keyword
    // at or after it; at most kMaxTemplateModules of them.
    std::vector<Occurrence> found;
    CParticleSystemManager& manager = GetParticleSystemManager();
    for (CParticleModule* module : manager.prototypes) {
        std::vector<const char*> after;
        FindAllTextKeys(text, module->GetName(), &after);
        if (after.empty()) continue;
        const std::vector<const char*> blocks = FindBlockStarts(text, module->GetName());
        const size_t length = std::strlen(module->GetName());
        size_t next = 0;
        for (size_t i = 0; i < after.size() && i < kMaxTemplateModules; ++i) {
            // The positions found point just past the keyword, so its length is taken off to get
            // back to its start.
            const char* start = after[i] - length;
            if (IsTextValueOfName(text, start)) continue;
            while (next < blocks.size() && blocks[next] < start) ++next;
            // The block index is not advanced past a block once it is used, so two keywords that
            // both stand before one block share it.
            found.push_back({start, module, next < blocks.size() ? blocks[next] : nullptr});
        }
    }
    // The search went module by module; sorting brings back the order of the text, which becomes
    // the order of the module table and so the order in which a system runs its modules.
    std::stable_sort(found.begin(), found.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.position < b.position; });
    if (found.size() > kMaxTemplateModules) found.resize(kMaxTemplateModules);

    std::vector<std::vector<uint8_t>> blobs;
    uint32_t recordSize = 0;
    for (const Occurrence& o : found) {
        std::string body;
        // A keyword with no block leaves the body empty, and the module then reads its parameters
        // from empty text.
        if (o.block) ReadTextBlock(o.block, o.module->GetName(), body, 0);
        blobs.emplace_back();
        o.module->ReadParameters(body.c_str(), blobs.back());
        // All modules of a system share one record per particle, so it has to be as long as the
        // largest of them needs. With no modules it stays 0, and Emit refuses such a template.
        recordSize = std::max(recordSize, o.module->GetRecordSize());
    }
    h.recordSize = recordSize;
    h.moduleCount = uint32_t(found.size());

    std::vector<uint8_t> out;
    h.Encode(out);
    // The first blob starts right after the table. Two modules put it at 164 + 2 * 36 = 236, and
    // if that blob is 20 bytes long the second starts at 256.
    size_t offset = kTemplateHeaderSize + kModuleEntrySize * found.size();
    for (size_t i = 0; i < found.size(); ++i) {
        pbytes::PutName(out, found[i].module->GetName(), 32);
        pbytes::PutU32(out, uint32_t(offset));
        offset += blobs[i].size();
    }
    for (const std::vector<uint8_t>& b : blobs) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The caller owns the result and frees it with delete[]. Its length is not returned.
uint8_t* ReadParticleSystem(const char* text) {
    const std::vector<uint8_t> bytes = CompileParticleSystem(text);
    uint8_t* block = new uint8_t[bytes.size()];
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Checks a block that did not come straight from the compiler before Setup follows its offsets.
// The first failure is reported and ends the check.
bool ValidateParticleTemplate(const uint8_t* block, size_t length) {
    if (!block || length < kTemplateHeaderSize) {
        DebugPrintf("ParticleSystem: Template Block Too Short!\n");
        return false;
    }
    const CompiledParticleSystem h = CompiledParticleSystem::Decode(block);
    // The count is limited before it is multiplied, so the table size cannot overflow.
    if (h.moduleCount > kMaxTemplateModules || kTemplateHeaderSize + kModuleEntrySize * h.moduleCount > length) {
        DebugPrintf("ParticleSystem: Template '%s' Has A Bad Module Count!\n", h.name);
        return false;
    }
    // Zero is allowed for a template without modules; anything else must hold the 32 bytes of
    // common fields. Multiples of 4 keep the floats of successive records aligned.
    if (h.recordSize > kMaxRecordSize || (h.recordSize % 4) != 0 || (h.recordSize != 0 && h.recordSize < 32)) {
        DebugPrintf("ParticleSystem: Template '%s' Has A Bad Record Size!\n", h.name);
        return false;
    }
    const size_t blobsStart = kTemplateHeaderSize + kModuleEntrySize * h.moduleCount;
    CParticleSystemManager& manager = GetParticleSystemManager();
    for (uint32_t i = 0; i < h.moduleCount; ++i) {
        const std::string name = GetModuleEntryName(block, i);
        CParticleModule* module = manager.FindModule(name.c_str());
        const uint32_t offset = GetModuleEntryOffset(block, i);
        size_t size = 0;
        // The order matters: the offset must be known to lie within the block before it is
        // subtracted from the length, or the remainder would wrap to a huge size. The last test
        // keeps a module from writing past the end of a particle's record.
        if (!module || offset < blobsStart || offset > length ||
            !module->MeasureParameters(block + offset, length - offset, size) ||
            module->GetRecordSize() > h.recordSize) {
            DebugPrintf("ParticleSystem: Template '%s' Has A Bad Module '%s'!\n", h.name, name.c_str());
            return false;
        }
    }
    return true;
}

// Writes a block as text the compiler can read again. The block's length is not passed in, so it
// must be the compiler's output or already validated.
void WriteParticleSystemTemplate(const uint8_t* block, std::string& text) {
    const CompiledParticleSystem h = CompiledParticleSystem::Decode(block);
    text += "/**** Particle System Properties ****/\r\r\n";
    text += "\r\n";
    text += Line("Name = %s", h.name);
    text += "\r\n";
    text += "// Particle System Options:\r\n";
    text += "\r\n";
    moduletext::WriteFlags(text, "", h.flags, kSystemFlags);
    text += "\r\n";
    text += "// Particle source art - specify path, otherwise uses material if a mesh attachment.\r\n";
    text += Line("SourceArt = %s", h.sourceArt);
    text += Line("NumTextureAnimationLoops = %i // number of times to repeat the texture animation over a particle's life",
                 int(h.numTextureAnimationLoops));
    text += "\r\n";
    text += "// Particle system limits\r\n";
    // The pixel limits are written as whole numbers, so a fraction is lost when the text is
    // compiled again.
    text += Line("MinPixels = %d", TruncToInt(h.minPixels));
    text += Line("MaxPixels = %d", TruncToInt(h.maxPixels));
    text += Line("MaxParticlesLowDetail = %d", int(h.maxParticlesLowDetail));
    text += Line("MaxParticlesHighDetail = %d", int(h.maxParticlesHighDetail));
    text += Line("DefaultParticleSize = %f", double(h.defaultParticleSize));
    // Turns the rate back into seconds, 0.5 into 2.0; a rate of 0 is written as 0 to avoid the
    // division.
    text += Line("DefaultLifespan = %f", h.lifeRate != 0.0f ? 1.0 / double(h.lifeRate) : 0.0);
    text += Line("Range = %f // max range of the particles from the source (specify in flags whether or not to clip.)",
                 double(h.range));
    text += "\r\n";
    text += "// Specify a refernce size so that we can scale this system to objects of different size.\r\n";
    text += Line("EmitScalarReference = %f", double(h.emitScalarReference));
    text += Line("MinEmitScalar = %f // scale values that fall below min are dropped.", double(h.minEmitScalar));
    text += Line("MaxEmitScalar = %f // maximum scale value", double(h.maxEmitScalar));
    text += "\r\n";
    text += "/**** Individual Module Properties Below Here ****/\r\n";
    text += "\r\n";
    CParticleSystemManager& manager = GetParticleSystemManager();
    for (uint32_t i = 0; i < h.moduleCount; ++i) {
        const std::string name = GetModuleEntryName(block, i);
        text += name + " = {\r\n";
        // A module the registry does not know still gets its name and an empty pair of braces.
        if (CParticleModule* module = manager.FindModule(name.c_str()))
            module->WriteParameters(block + GetModuleEntryOffset(block, i), text);
        text += "}\r\n\r\n";
    }
}

namespace {
// The zeroed header and parameter area the template file is written from.
struct ZeroedTemplate {
    std::vector<uint8_t> header = std::vector<uint8_t>(kTemplateHeaderSize, 0);
    // WriteParameters is given no length, so the modules read from one large zeroed area instead
    // of from blobs of their exact size.
    std::vector<uint8_t> parameters = std::vector<uint8_t>(1000000, 0);
};

bool WriteTemplateFile(const std::string& text) {
    if (platform::WriteWholeFile(kTemplateFileName, text.data(), text.size())) return true;
    ReportUncreatableFile(kTemplateFileName);
    return false;
}

// Writes the text so far after each module, as the key always has.
std::string WriteTemplateSteps(bool write) {
    // Built on the first call and then kept, so the large area is allocated once.
    static const ZeroedTemplate zeroed;
    std::string text;
    // A zeroed header has a module count of 0, so this writes just the system properties, and the
    // loop below adds a block for each registered module.
    WriteParticleSystemTemplate(zeroed.header.data(), text);
    for (CParticleModule* module : GetParticleSystemManager().prototypes) {
        text += std::string(module->GetName()) + " = {\r\n";
        module->WriteParameters(zeroed.parameters.data(), text);
        text += "}\r\n\r\n";
        // Each write replaces the file with all the text so far, so after a failure the later
        // modules are left out of the returned text too.
        if (write && !WriteTemplateFile(text)) break;
    }
    return text;
}
}  // namespace

// Gives the same text as the key does, without touching the disk.
std::string BuildTemplateFileText() { return WriteTemplateSteps(false); }

// Works only with debugging on. The keys are tested as held, not as newly pressed, so the action
// repeats on each call while the chord is down.
void CParticleSystemManager::HandleDebugKeys(float) {
    if (!DebugEngineOn) return;
    const bool chord = platform::IsKeyDown(kVkControl) && platform::IsKeyDown(kVkShift);
    if (chord && platform::IsKeyDown(kVkR)) GetParticleSystemManager().ReloadAll();
    if (chord && platform::IsKeyDown(kVkT)) WriteTemplateSteps(true);
}
