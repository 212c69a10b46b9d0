/*
 * Shares a fixed pool of device textures among all the textures a scene binds. Slots are grouped
 * in levels, level l having side 1 << l; mipmapped textures use the standard table, single-level
 * ones the procedural table of render targets. BindTexture finds or creates the cached texture,
 * LoadIntoSlot picks a slot, PlaceInSlot claims it and FillSlot copies the system surfaces in.
 * SettleSlot keeps each standard level sorted by rising priority, so slot 0 is the one to
 * displace. BeginFrame moves the time stamp that decides what is recent. Tables are built on first
 * need and dropped by Flush.
 */
#include "engine/render/FixedTextureCache.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"

namespace gfx = platform::gfx;

namespace {

CFixedTextureCache* g_cache = nullptr;

uint32_t Log2(uint32_t v) { return FloorLog2(v); }

}  // namespace

CFixedTextureCache* GetTextureCache() { return g_cache; }

CFixedTextureCache::CFixedTextureCache() { g_cache = this; }

CFixedTextureCache::~CFixedTextureCache() {
    // Flush returns at once while m_busy is set, so it is cleared first. Flushing before the
    // release loop leaves no slots behind, and each release then skips the settling work.
    m_busy = 0;
    Flush();
    while (!m_cachedTextures.empty()) ReleaseCachedTexture(m_cachedTextures.front(), true);
    if (g_cache == this) g_cache = nullptr;
}

void CFixedTextureCache::Init(gfx::Adapter* adapter, gfx::Device* device, uint32_t minSlots, uint32_t maxSlots,
                              const std::vector<float>& weights, const std::vector<uint32_t>& counts,
                              const std::vector<uint32_t>& cubeSizes, bool alphaFormatsOnly) {
    if (!m_busy) {
        Flush();
        while (!m_cachedTextures.empty()) ReleaseCachedTexture(m_cachedTextures.front(), true);
    }
    m_adapter = adapter;
    m_device = device;
    m_stamp = 0;
    m_busy = 0;
    m_promotionsThisFrame = 0;
    m_promotionLimit = 1000;
    if (m_device) m_device->GetDeviceCaps(m_caps);
    m_recentWindow = 4;
    // This second call matters when the cache was busy on entry: the first Flush was skipped then,
    // and m_busy has been cleared since.
    Flush();
    Reconfigure(minSlots, maxSlots, weights, counts, cubeSizes);
    m_candidates.clear();
    gfx::DisplayMode mode;
    // Without an adapter or a display mode the candidate list stays empty.
    if (!m_adapter || m_adapter->GetAdapterDisplayMode(m_caps.adapterOrdinal, mode) != gfx::Result::Ok) return;
    PixelFormatDesc display;
    GetFormatDescription(display, mode.format);
    using F = uint32_t;
    std::vector<F> always, colourOnly;
    if (display.bytesPerPixel == 2) {
        always = {gfx::Format::DXT3, gfx::Format::A1R5G5B5, gfx::Format::A4R4G4B4, gfx::Format::A8R3G3B2,
                  gfx::Format::A8};
        colourOnly = {gfx::Format::R5G6B5, gfx::Format::X1R5G5B5, gfx::Format::X4R4G4B4};
    } else if (display.bytesPerPixel == 3 || display.bytesPerPixel == 4) {
        always = {gfx::Format::DXT3, gfx::Format::A8R8G8B8, gfx::Format::A1R5G5B5, gfx::Format::A4R4G4B4,
                  gfx::Format::A8R3G3B2, gfx::Format::A8};
        colourOnly = {gfx::Format::X8R8G8B8, gfx::Format::R8G8B8, gfx::Format::R5G6B5, gfx::Format::X1R5G5B5,
                      gfx::Format::X4R4G4B4};
    }
    if (!alphaFormatsOnly) always.insert(always.end(), colourOnly.begin(), colourOnly.end());
    for (F f : always)
        if (m_adapter->CheckDeviceFormat(m_caps.adapterOrdinal, m_caps.deviceType, mode.format, 0,
                                         gfx::ResourceType::Texture, f) == gfx::Result::Ok)
            m_candidates.push_back(f);
}

void CFixedTextureCache::Reconfigure(uint32_t minSlots, uint32_t maxSlots, const std::vector<float>& weights,
                                     const std::vector<uint32_t>& counts, const std::vector<uint32_t>& cubeSizes) {
    // The slots were made for the old counts, so they have to go before the new ones are stored.
    // The next bind or cube target request builds the new tables.
    Flush();
    m_minStandard = minSlots;
    m_maxStandard = maxSlots;
    m_levelWeights = weights;
    m_proceduralCounts = counts;
    m_cubeTargetSizes = cubeSizes;
    // Sides 1 and 2 never get slots.
    for (size_t i = 0; i < 2 && i < m_levelWeights.size(); ++i) m_levelWeights[i] = 0;
    for (size_t i = 0; i < 2 && i < m_proceduralCounts.size(); ++i) m_proceduralCounts[i] = 0;
}

void CFixedTextureCache::SetCubeTargetSizes(const std::vector<uint32_t>& sizes) {
    Flush();
    m_cubeTargetSizes = sizes;
}

// ---- Tables -------------------------------------------------------------------------------------

gfx::TexturePtr CFixedTextureCache::CreateSlotTexture(uint32_t side, uint32_t levels, uint32_t usage,
                                                      uint32_t format) {
    // Only a warning: the texture is still requested at this size.
    if (side < 4) DebugPrintf("Too Small Size!!!\n");
    gfx::TexturePtr t;
    if (!m_device || m_device->CreateTexture(side, side, levels, usage, format, gfx::Pool::Default, t) !=
                         gfx::Result::Ok)
        return nullptr;
    return t;
}

void CFixedTextureCache::BuildTables() {
    if (!m_device) return;
    m_tablesBuilt = true;
    // The standard levels come last because they size themselves from the texture memory the
    // device still reports, after the cube and procedural targets have taken theirs.
    BuildCubeTargets();
    BuildProceduralLevels();
    BuildStandardLevels();
    DebugPrintf("CFixedTextureCache - Cache Ratio Report:\n");
    DebugPrintf("----------------------------------------\n");
    DebugPrintf("Standard Ratio: ( ");
    size_t total = 0;
    for (const Level& l : m_standard) DebugPrintf("%d ", int(l.size())), total += l.size();
    DebugPrintf(")\nTotal Standard Textures: %d\n", int(total));
    DebugPrintf("Proceedural Ratio: ( ");
    total = 0;
    for (const Level& l : m_procedural) DebugPrintf("%d ", int(l.size())), total += l.size();
    DebugPrintf(")\nTotal Proceedural Textures: %d\n\n", int(total));
}

void CFixedTextureCache::BuildCubeTargets() {
    // Entries are made before anything can fail, so indexes match m_cubeTargetSizes even when
    // creation does not succeed. Users of a target must expect a null cube texture or depth
    // surface.
    m_cubeTargets.assign(m_cubeTargetSizes.size(), CubeTarget());
    gfx::SurfacePtr back = m_device->GetBackBuffer(), depth = m_device->GetDepthStencilSurface();
    if (!back || !depth) return;
    const gfx::SurfaceInfo b = back->Describe(), z = depth->Describe();
    for (size_t i = 0; i < m_cubeTargetSizes.size(); ++i) {
        CubeTarget& t = m_cubeTargets[i];
        t.edgeSize = m_cubeTargetSizes[i];
        t.rendered = 0;
        if (m_device->CreateCubeTexture(t.edgeSize, 1, gfx::Usage::RenderTarget, b.format, gfx::Pool::Default,
                                        t.cubeTexture) != gfx::Result::Ok || !t.cubeTexture) {
            t.cubeTexture.reset();
            continue;
        }
        if (m_device->CreateDepthStencilSurface(t.edgeSize, t.edgeSize, z.format, t.depthSurface) != gfx::Result::Ok)
            t.depthSurface.reset();
    }
}

void CFixedTextureCache::BuildProceduralLevels() {
    CTexture probe;
    probe.CreateFromPixels(nullptr, 3, 1, 1, 0xFF0000, 0xFF00, 0xFF, 0, PixelRequest::NoStorage, "", true);
    const uint32_t format = BestFormat(&probe);
    m_procedural.assign(m_proceduralCounts.size(), Level());
    for (size_t l = 0; l < m_proceduralCounts.size(); ++l) {
        for (uint32_t n = 0; n < m_proceduralCounts[l]; ++n) {
            gfx::TexturePtr t = CreateSlotTexture(1u << l, 1, gfx::Usage::RenderTarget, format);
            // A failed creation shortens this level only; the larger levels are still tried.
            if (!t) break;
            m_procedural[l].push_back(new CacheSlot{t, nullptr, 1.0f / float(1u << l)});
        }
    }
}

void CFixedTextureCache::BuildStandardLevels() {
    const double avail = m_device->GetAvailableTextureMem();
    const uint8_t pixel[4] = {0, 0, 0, 0};
    CTexture probe;
    probe.CreateFromPixels(pixel, 4, 1, 1, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, PixelRequest::Standardise, "", true);
    const uint32_t format = BestFormat(&probe);
    PixelFormatDesc d;
    GetFormatDescription(d, format);
    const uint32_t bytes = d.bytesPerPixel;
    DebugPrintf("Texture Pixel Size: %d bytes.\n", int(bytes));
    size_t n = m_levelWeights.size();
    float scale = 0.0f;
    const float kShare = 0.75000018f;  // just over three quarters of the memory
    while (n > 4) {
        double total = 0;
        // Counts the top mip of each slot only. The smaller mips add up to about a third more,
        // which the share of three quarters leaves room for.
        for (size_t l = 0; l < n; ++l) total += double(1u << l) * double(1u << l) * bytes * m_levelWeights[l];
        // Example: 4 bytes per pixel and weights 0, 0, 1, 1, 1, 1 give a total of (16 + 64 + 256 +
        // 1024) * 4 = 5440. With 54400 bytes available the scale is about 7.5, so each weighted
        // level gets 7 slots.
        scale = total > 0 ? float(avail / total * double(kShare)) : 0.0f;
        uint32_t slots = 0;
        for (size_t l = 0; l < n; ++l) slots = uint32_t(float(slots) + scale * m_levelWeights[l]);
        // Too few slots means the largest level is dropped and the memory shared out again. Too
        // many scales all levels down alike. The search stops at four levels, and a weight list of
        // four or fewer leaves the scale at 0, so no slots are made.
        if (slots >= m_minStandard) {
            if (slots > m_maxStandard) scale = scale * float(m_maxStandard) / float(slots);
            break;
        }
        --n;
    }
    m_standard.assign(n, Level());
    std::vector<uint32_t> count(n);
    for (size_t l = 0; l < n; ++l) count[l] = uint32_t(scale * m_levelWeights[l]);
    bool created = true;
    while (created) {
        created = false;
        // One slot per level and pass, largest first, so a shortage of memory is spread over the
        // levels instead of emptying one. A failed creation ends the pass, and a pass that creates
        // nothing ends the loop.
        for (size_t l = n; l-- > 0;) {
            if (count[l] == 0) continue;
            --count[l];
            const uint32_t side = 1u << l;
            // The mip chain stops at side 4: level 4 has side 16 and three mips, 16, 8 and 4.
            gfx::TexturePtr t = CreateSlotTexture(side, l >= 2 ? uint32_t(l) - 1 : 1, 0, format);
            if (!t) break;
            m_standard[l].push_back(new CacheSlot{t, nullptr, 1.0f / float(side)});
            created = true;
        }
    }
}

void CFixedTextureCache::Flush() {
    // While m_busy is set a bind is using the tables, so they must not be freed under it.
    if (m_busy || !HasTables()) return;
    ++m_flushCount;
    if (m_device)
        for (uint32_t s = 0; s < 8; ++s) m_device->SetTexture(s, nullptr);
    for (auto* table : {&m_standard, &m_procedural}) {
        for (Level& level : *table)
            for (CacheSlot* slot : level) {
                // Resets the owner's indexes before the slot is deleted. The cached texture itself
                // survives with its system surfaces and is loaded again at its next bind.
                LeaveSlot(slot);
                delete slot;
            }
        table->clear();
    }
    m_cubeTargets.clear();
    m_tablesBuilt = false;
}

void CFixedTextureCache::ReleaseSurfaces() {
    if (m_busy) return;
    Flush();
    while (!m_cachedTextures.empty()) ReleaseCachedTexture(m_cachedTextures.front(), true);
}

CubeTarget* CFixedTextureCache::GetCubeTarget(uint32_t index) {
    if (!HasTables()) BuildTables();
    // The pointer is good until the next Flush, which clears the array.
    return index < m_cubeTargets.size() ? &m_cubeTargets[index] : nullptr;
}

CacheSlot* CFixedTextureCache::GetSlot(CCachedTexture* t) {
    // Null simply means the texture is in no slot at present. The bounds are checked because the
    // indexes are only meaningful for the current tables.
    if (!t || t->cacheLevel < 0 || t->cacheSlot < 0 || !HasTables()) return nullptr;
    std::vector<Level>& table = t->levelCount < 2 ? m_procedural : m_standard;
    if (size_t(t->cacheLevel) >= table.size() || size_t(t->cacheSlot) >= table[t->cacheLevel].size()) return nullptr;
    return table[t->cacheLevel][t->cacheSlot];
}

// ---- Priorities and settling --------------------------------------------------------------------

float CFixedTextureCache::Priority(const CacheSlot* slot) const {
    // Empty slots rank lowest, then stale ones, then live ones by pixels needed per pixel of side.
    // A 256 texture shown 100 pixels wide scores 100 / 64 = 1.56 in a side 64 slot and 0.78 in a
    // side 128 slot, so above 1 the slot is too small.
    if (!slot->owner) return -1.0f;
    if (IsStale(slot->owner)) return 0.0f;
    return slot->inverseSide * std::min(float(slot->owner->size), slot->owner->priorityScreenSize);
}

void CFixedTextureCache::BeginFrame(uint32_t ms) {
    const uint32_t old = m_stamp;
    // One stamp lasts 64 ms, so the window of 4 is about a quarter of a second. At 10000 ms the
    // stamp is 156 and the stale stamp 152. Signed arithmetic lets the stale stamp go below zero
    // just after the start.
    m_stamp = ms >> 6;
    m_staleStamp = int32_t(m_stamp) - int32_t(m_recentWindow);
    m_promotionsThisFrame = 0;
    if (m_device)
        for (uint32_t s = 0; s < 8; ++s) m_device->SetTexture(s, nullptr);
    // Frames within the same 64 ms skip the sorting, as no texture can have become stale since the
    // last one.
    if (m_stamp != old) {
        AgeLevels();
        ResortLevels();
    }
}

void CFixedTextureCache::AgeLevels() {
    for (size_t l = 0; l < m_standard.size(); ++l)
        for (size_t i = 0; i < m_standard[l].size(); ++i) {
            CacheSlot* s = m_standard[l][i];
            if (s->owner && IsStale(s->owner)) SettleSlot(int(l), int(i), false);
        }
}

void CFixedTextureCache::ResortLevels() {
    for (size_t l = m_standard.size(); l-- > 0;)
        for (size_t i = m_standard[l].size(); i-- > 0;) {
            // Settling can bring a different slot to this index, so the index is repeated until
            // its slot stays put. The bounds are checked again because a failed placement inside
            // SettleSlot rebuilds the tables.
            for (;;) {
                CacheSlot* before = m_standard[l][i];
                SettleSlot(int(l), int(i), true);
                if (l >= m_standard.size() || i >= m_standard[l].size() || m_standard[l][i] == before) break;
            }
        }
}

void CFixedTextureCache::SwapSlots(Level& level, int a, int b) {
    std::swap(level[a], level[b]);
    // An owner finds its slot by index, so the index must follow each swap.
    if (level[a]->owner) level[a]->owner->cacheSlot = a;
    if (level[b]->owner) level[b]->owner->cacheSlot = b;
}

void CFixedTextureCache::UnbindIfBound(const gfx::TexturePtr& texture) {
    if (m_device && texture && m_device->GetTexture(0) == texture) m_device->SetTexture(0, nullptr);
}

void CFixedTextureCache::LeaveSlot(CacheSlot* slot) {
    UnbindIfBound(slot->texture);
    if (slot->owner) {
        slot->owner->cacheLevel = -1;
        slot->owner->cacheSlot = -1;
    }
    // The slot stays where it is in its level with priority -1. The caller has to refill it or
    // settle it to restore the order.
    slot->owner = nullptr;
}

// Moves a slot to its sorted place and, if allowed, exchanges its texture with the weakest slot
// one level up, repeating from there. False means the tables were rebuilt on the way, so slot
// pointers and indexes the caller holds are no longer valid.
bool CFixedTextureCache::SettleSlot(int l, int i, bool promote) {
    for (;;) {
        if (m_standard.empty()) return true;
        if (l >= int(m_standard.size())) l = int(m_standard.size()) - 1;
        Level& level = m_standard[l];
        if (i < 0 || i >= int(level.size())) return true;
        const float p = Priority(level[i]);
        while (i < int(level.size()) - 1 && p > Priority(level[i + 1])) SwapSlots(level, i, i + 1), ++i;
        while (i > 0 && p < Priority(level[i - 1])) SwapSlots(level, i, i - 1), --i;
        CacheSlot* slot = level[i];
        // Only the top slot of a level may rise, and only if its texture has an image of the
        // larger side. Moving up halves the priority, hence the factor 2: a score of 1.5 becomes
        // 0.75 and beats 0.5 above but not 0.8. A texture above that was used in this stamp is not
        // displaced.
        const bool canPromote = promote && i == int(level.size()) - 1 && p > 1.0f &&
                                l + 1 < int(m_standard.size()) && !m_standard[l + 1].empty() && slot->owner &&
                                uint32_t(l + 1) < slot->owner->levelCount &&
                                2.0f * Priority(m_standard[l + 1][0]) < p &&
                                m_promotionsThisFrame < m_promotionLimit &&
                                (!m_standard[l + 1][0]->owner || m_standard[l + 1][0]->owner->lastUse != m_stamp);
        if (!canPromote) return true;
        ++m_promotionsThisFrame;
        CCachedTexture* t = slot->owner;
        LeaveSlot(slot);
        CacheSlot* upper = m_standard[l + 1][0];
        CCachedTexture* u = upper->owner;
        // A live texture from above takes the slot just left, so the two trade places. It must
        // leave the upper slot first, or PlaceInSlot would find it already loaded. A stale one
        // just loses its slot.
        if (u && !IsStale(u)) {
            LeaveSlot(upper);
            if (!PlaceInSlot(u, slot, l, i)) return false;
        }
        if (!PlaceInSlot(t, upper, l + 1, 0)) return false;
        // The lower slot now has another owner or none, so it is sorted again before the loop
        // follows the promoted texture up.
        SettleSlot(l, i, false);
        l = l + 1;
        i = 0;
        promote = true;
    }
}

// ---- Binding ------------------------------------------------------------------------------------

gfx::TexturePtr CFixedTextureCache::BindTexture(CTexture* texture) {
    if (!texture || (texture->flags & TextureFlags::Empty) || !texture->bitmap) return nullptr;
    // Keeps Flush from running during the bind; each way out must clear it again.
    m_busy = 1;
    CCachedTexture* ct = static_cast<CCachedTexture*>(texture->bitmap->deviceTexture);
    if (!ct) ct = CreateCachedTexture(texture);
    if (!ct) {
        m_busy = 0;
        return nullptr;
    }
    const bool newStamp = ct->lastUse != m_stamp;
    // On the first bind in a stamp, the screen size gathered since the last such bind becomes the
    // priority, at least 1, and gathering starts again from 1.
    if (newStamp) {
        ct->previousScreenSize = ct->screenSize;
        ct->screenSize = 1.0f;
        ct->lastUse = m_stamp;
        ct->priorityScreenSize = std::max(1.0f, ct->previousScreenSize);
    }
    CacheSlot* result = nullptr;
    if (ct->cacheSlot >= 0 && HasTables()) {
        bool ok = true;
        if (newStamp && ct->levelCount > 1) ok = SettleSlot(ct->cacheLevel, ct->cacheSlot, true);
        // Looked up after settling, which may have moved the texture to another level. If settling
        // failed, this bind returns null and the next one loads the texture afresh.
        result = ok ? GetSlot(ct) : nullptr;
    } else {
        result = LoadIntoSlot(ct);
    }
    CTextureBitmap* b = texture->bitmap;
    if (b && (b->flags & BitmapFlags::Dirty)) {
        // The system surfaces are refreshed before the slot, because FillSlot copies from them.
        if (b->HasPixels())
            for (const gfx::SurfacePtr& s : ct->surfaces)
                if (s) FillSurface(s, texture, ct->format);
        if (CacheSlot* s = GetSlot(ct)) FillSlot(s);
        b->flags &= ~BitmapFlags::Dirty;
    }
    m_busy = 0;
    return result ? result->texture : nullptr;
}

int CFixedTextureCache::ChooseLevel(CCachedTexture* ct) {
    const float screen = ct->priorityScreenSize;
    int k;
    // A texture shown at full size or larger starts at its own top level. Otherwise the smallest
    // side that covers the screen size is taken: 100 pixels gives 64 first, which is too small, so
    // level 7 with side 128.
    if (float(ct->size) <= screen) {
        k = int(ct->levelCount) - 1;
    } else {
        k = int(Log2(std::max(1u, uint32_t(screen))));
        if (float(1u << k) < screen) k = std::min(k + 1, int(ct->levelCount) - 1);
    }
    if (m_standard.empty()) return -1;
    const int last = int(m_standard.size()) - 1;
    k = std::min(k, last);
    while (m_standard[k].empty() && float(1u << k) < float(ct->size) && k != last) ++k;
    if (m_standard[k].empty()) return -1;
    float t = screen / float(1u << k);
    for (;;) {
        const CacheSlot* s = m_standard[k][0];
        // A slot used in this stamp counts as twice t, so it can never lose and the search steps
        // down. Each step halves the side and doubles t: 0.78 at side 128 becomes 1.56 at side 64.
        // At the lowest usable level the slot is taken regardless.
        const float q = s->owner && s->owner->lastUse == m_stamp ? 2.0f * t : Priority(s);
        if (t > q) return k;
        if (k == 0 || m_standard[k - 1].empty()) {
            DebugPrintf("CFixedTextureCache: Warning - lowest level in cache is full!\n");
            return k;
        }
        --k;
        t *= 2.0f;
    }
}

CacheSlot* CFixedTextureCache::LoadIntoSlot(CCachedTexture* ct) {
    if (!HasTables()) BuildTables();
    if (ct->levelCount > 1) {
        int k = ChooseLevel(ct);
        if (k < 0) return nullptr;
        CacheSlot* first = nullptr;
        for (;;) {
            CacheSlot* s = m_standard[k][0];
            if (!first) first = s;
            // Read before PlaceInSlot clears the owner. A live texture that is pushed out goes on
            // to slot 0 one level down, and may push out another there; at the bottom of the chain
            // it is left without a slot.
            CCachedTexture* displaced = s->owner && !IsStale(s->owner) ? s->owner : nullptr;
            if (!PlaceInSlot(ct, s, k, 0)) return nullptr;
            // Sorting moves slot pointers within the level, not the slots themselves, so the slot
            // kept in first still belongs to the requested texture.
            SettleSlot(ct->cacheLevel, ct->cacheSlot, false);
            if (!displaced || k == 0 || m_standard[k - 1].empty()) break;
            DebugPrintf("Tex%d--; ", k);
            --k;
            ct = displaced;
        }
        return first;
    }
    const uint32_t k = Log2(std::max(1u, ct->size));
    if (k >= m_procedural.size() || m_procedural[k].empty()) {
        DebugPrintf("CFixedTextureCache: Cannot Load Proceedural Texture!\n");
        return nullptr;
    }
    Level& level = m_procedural[k];
    int chosen = -1;
    for (size_t i = 0; i < level.size() && chosen < 0; ++i)
        if (!level[i]->owner) chosen = int(i);
    if (chosen < 0) {
        // Each slot has an owner at this point, so the one bound longest ago is replaced without a
        // null test.
        chosen = 0;
        for (size_t i = 1; i < level.size(); ++i)
            if (level[i]->owner->lastUse < level[chosen]->owner->lastUse) chosen = int(i);
    }
    CacheSlot* s = level[chosen];
    return PlaceInSlot(ct, s, int(k), chosen) ? s : nullptr;
}

bool CFixedTextureCache::PlaceInSlot(CCachedTexture* ct, CacheSlot* s, int l, int i) {
    UnbindIfBound(s->texture);
    if (s->owner) LeaveSlot(s);
    // A texture may hold one slot only, so an earlier one is given up first.
    if (ct->cacheSlot >= 0) {
        DebugPrintf("\nCTextureCache: cached texture already loaded!\n");
        if (CacheSlot* old = GetSlot(ct)) LeaveSlot(old);
        ct->cacheLevel = ct->cacheSlot = -1;
    }
    const uint32_t slotFormat = s->texture ? s->texture->LevelDesc(0).format : gfx::Format::Unknown;
    if (slotFormat != ct->format) {
        DebugPrintf("Unmatching formats - recreating texture entry.\n");
        DebugPrintf("%i ChosenPixelFromat, %i texture format\n", int(ct->format), int(slotFormat));
        const uint32_t side = 1u << l;
        // The old texture is released before the new one is created, so its memory can be used
        // again.
        s->texture.reset();
        // A single-level slot stays a render target: shadows and light-map pages are drawn into.
        const bool standard = ct->levelCount > 1;
        s->texture = CreateSlotTexture(side, standard && l >= 2 ? uint32_t(l) - 1 : 1,
                                       standard ? 0 : gfx::Usage::RenderTarget, ct->format);
        if (!s->texture) {
            DebugPrintf("Unexpexted error in Surface Recreation! Rebuilding Hardware Cache List!\n");
            // Lifted because Flush does nothing while it is set. Flush deletes the slot s points
            // to, so s must not be touched afterwards and callers must stop on false.
            m_busy = 0;
            Flush();
            BuildTables();
            m_busy = 1;
            return false;
        }
    }
    // Owner and both indexes are set before FillSlot, which works out the source surfaces from
    // cacheLevel.
    s->owner = ct;
    ct->cacheSlot = i;
    ct->cacheLevel = l;
    FillSlot(s);
    return true;
}

void CFixedTextureCache::FillSlot(CacheSlot* s) {
    CCachedTexture* ct = s->owner;
    if (!ct || !s->texture || !m_device) return;
    auto copy = [&](const gfx::SurfacePtr& from, uint32_t level) {
        const gfx::Result r = m_device->CopyRects(from, s->texture->GetSurfaceLevel(level));
        ++m_slotFills;
        if (r != gfx::Result::Ok) {
            DebugPrintf("CFixedTextureCache: Error in surface blt!\n");
            DebugPrintf("%s", GetD3DErrorText(r));
        }
    };
    if (ct->levelCount > 1) {
        for (uint32_t j = 0; j < s->texture->LevelCount(); ++j) {
            // Surfaces run from the largest down. A 256 texture with nine levels in a side 64
            // slot, level 6, starts at 9 - 6 - 1 = 2, its 64 image. The signed 64-bit type lets a
            // negative index be caught.
            const int64_t index = int64_t(ct->levelCount) - ct->cacheLevel - 1 + j;
            if (index < 0 || index >= int64_t(ct->levelCount) || size_t(index) >= ct->surfaces.size() ||
                !ct->surfaces[size_t(index)]) {
                DebugPrintf("\nError in mipmap filling!\n");
                continue;
            }
            copy(ct->surfaces[size_t(index)], j);
        }
    } else if (!ct->surfaces.empty() && ct->surfaces[0]) {
        copy(ct->surfaces[0], 0);
    }
}

void CFixedTextureCache::EvictFromSlot(CCachedTexture* ct) {
    if (CacheSlot* s = GetSlot(ct)) LeaveSlot(s);
    // Also clears indexes for which GetSlot found no slot.
    ct->cacheLevel = ct->cacheSlot = -1;
}

void CFixedTextureCache::ReleaseCachedTexture(CCachedTexture* ct, bool deleteIt) {
    if (!ct) return;
    if (CacheSlot* s = GetSlot(ct)) {
        // Saved because LeaveSlot resets them, and settling needs them to move the emptied slot to
        // the front for reuse.
        const int level = ct->cacheLevel, index = ct->cacheSlot;
        const bool standard = ct->levelCount >= 2;
        LeaveSlot(s);
        if (standard) SettleSlot(level, index, false);
    }
    ct->cacheLevel = ct->cacheSlot = -1;
    ct->surfaces.clear();
    ct->systemTexture.reset();
    // The bitmap may already point to another cached texture, so its pointer is cleared only if it
    // still refers to this one.
    if (ct->owner && ct->owner->bitmap && ct->owner->bitmap->deviceTexture == ct)
        ct->owner->bitmap->deviceTexture = nullptr;
    ct->owner = nullptr;
    m_cachedTextures.erase(std::remove(m_cachedTextures.begin(), m_cachedTextures.end(), ct), m_cachedTextures.end());
    if (deleteIt) delete ct;
}

void CFixedTextureCache::RefreshSlot(CTexture* texture) {
    if (!texture || !texture->bitmap) return;
    if (CacheSlot* s = GetSlot(static_cast<CCachedTexture*>(texture->bitmap->deviceTexture))) FillSlot(s);
}

void CFixedTextureCache::ReadBackRenderTarget(CCachedTexture* ct) {
    CacheSlot* s = GetSlot(ct);
    if (!s || !ct->lockable || ct->levelCount != 1 || ct->surfaces.empty() || !s->texture) return;
    // The reverse of FillSlot: it saves what was drawn into the slot to the system surface, so a
    // later load into any slot brings the drawing back.
    m_device->CopyRects(s->texture->GetSurfaceLevel(0), ct->surfaces[0]);
}
