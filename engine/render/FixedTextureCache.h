// The hardware rasterizer's textures: each texture it has taken in keeps a system-memory copy in a
// device format (CCachedTexture), and a fixed set of video-memory slots, arranged in levels by
// power-of-two side, holds the textures being drawn at the resolution they are drawn at. Textures
// without a mip chain go to single-level render-target slots; cube-map render targets sit apart.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scene/DDTexture.h"
#include "platform/GraphicsDevice.h"

class CTexture;
class CFixedTextureCache;

// Device format description: bytes per pixel and the four masks.
struct PixelFormatDesc {
    uint32_t bytesPerPixel = 0, alpha = 0, red = 0, green = 0, blue = 0;
};
void GetFormatDescription(PixelFormatDesc& out, uint32_t format);

class CCachedTexture : public CDDTexture {
public:
    CCachedTexture() = default;
    ~CCachedTexture() override;

    CColor& GetTexelColor(CColor& out, float u, float v, uint32_t mipLevel) override;
    void SetFrame(uint32_t value) override { frameValue = value; }
    void NoteScreenSize(float size) override;

    CTexture* owner = nullptr;
    uint32_t format = 0;
    uint32_t levelCount = 0;
    platform::gfx::TexturePtr systemTexture;
    std::vector<platform::gfx::SurfacePtr> surfaces;
    uint8_t lockable = 0;
    int32_t cacheLevel = -1;
    int32_t cacheSlot = -1;
    uint32_t size = 0;
    uint32_t lastUse = 0;
    uint32_t frameValue = 0x3F800000;  // 1.0 as f32
    float screenSize = -1.0f;
    float previousScreenSize = -1.0f;
    float priorityScreenSize = 1.0f;
};

struct CacheSlot {
    platform::gfx::TexturePtr texture;
    CCachedTexture* owner = nullptr;
    float inverseSide = 0.0f;
};

struct CubeTarget {
    uint32_t edgeSize = 0;
    platform::gfx::CubeTexturePtr cubeTexture;
    platform::gfx::SurfacePtr depthSurface;
    uint8_t rendered = 0;
};

class CFixedTextureCache {
public:
    using Level = std::vector<CacheSlot*>;

    CFixedTextureCache();
    ~CFixedTextureCache();
    CFixedTextureCache(const CFixedTextureCache&) = delete;
    CFixedTextureCache& operator=(const CFixedTextureCache&) = delete;

    void Init(platform::gfx::Adapter* adapter, platform::gfx::Device* device, uint32_t minStandardSlots,
              uint32_t maxStandardSlots, const std::vector<float>& levelWeights,
              const std::vector<uint32_t>& proceduralCounts, const std::vector<uint32_t>& cubeTargetSizes,
              bool alphaFormatsOnly);
    void Reconfigure(uint32_t minStandardSlots, uint32_t maxStandardSlots, const std::vector<float>& levelWeights,
                     const std::vector<uint32_t>& proceduralCounts, const std::vector<uint32_t>& cubeTargetSizes);
    void SetCubeTargetSizes(const std::vector<uint32_t>& sizes);
    void BeginFrame(uint32_t milliseconds);
    platform::gfx::TexturePtr BindTexture(CTexture* texture);
    CubeTarget* GetCubeTarget(uint32_t index);
    CacheSlot* GetSlot(CCachedTexture* texture);

    CCachedTexture* CreateCachedTexture(CTexture* texture);
    void CreateLockableTexture(CTexture* texture, bool lockable);
    void FillSurface(const platform::gfx::SurfacePtr& surface, CTexture* texture, uint32_t format);
    int ScoreFormat(CTexture* texture, uint32_t format) const;

    void EvictFromSlot(CCachedTexture* texture);
    void ReleaseCachedTexture(CCachedTexture* texture, bool deleteIt);
    void ReleaseSurfaces();
    void Flush();
    void RefreshSlot(CTexture* texture);
    void ReadBackRenderTarget(CCachedTexture* texture);

    // Inspection.
    bool HasTables() const { return !m_standard.empty() || m_tablesBuilt; }
    uint32_t FlushCount() const { return m_flushCount; }
    const std::vector<Level>& StandardLevels() const { return m_standard; }
    const std::vector<Level>& ProceduralLevels() const { return m_procedural; }
    const std::vector<uint32_t>& CandidateFormats() const { return m_candidates; }
    size_t CachedTextureCount() const { return m_cachedTextures.size(); }
    uint32_t Stamp() const { return m_stamp; }
    uint32_t SlotFills() const { return m_slotFills; }
    // Entering and leaving a bind, for callers that must hold the tables still.
    void SetBusy(bool busy) { m_busy = busy ? 1 : 0; }

    // The chosen level for a texture by its screen size, or -1 (exposed for tests).
    int ChooseLevel(CCachedTexture* texture);

private:
    void BuildTables();
    void BuildCubeTargets();
    void BuildProceduralLevels();
    void BuildStandardLevels();
    uint32_t BestFormat(CTexture* texture) const;
    float Priority(const CacheSlot* slot) const;
    bool IsStale(const CCachedTexture* t) const { return int32_t(t->lastUse) < m_staleStamp; }
    void AgeLevels();
    void ResortLevels();
    bool SettleSlot(int level, int index, bool promote);
    void SwapSlots(Level& level, int a, int b);
    // The owner leaves the slot; stage 0 is unbound when the slot's texture is bound there.
    void LeaveSlot(CacheSlot* slot);
    CacheSlot* LoadIntoSlot(CCachedTexture* texture);
    bool PlaceInSlot(CCachedTexture* texture, CacheSlot* slot, int level, int index);
    void FillSlot(CacheSlot* slot);
    void UnbindIfBound(const platform::gfx::TexturePtr& texture);
    platform::gfx::TexturePtr CreateSlotTexture(uint32_t side, uint32_t levels, uint32_t usage, uint32_t format);

    std::vector<uint32_t> m_candidates;
    platform::gfx::Adapter* m_adapter = nullptr;
    platform::gfx::Device* m_device = nullptr;
    platform::gfx::Caps m_caps;
    std::vector<Level> m_standard;
    std::vector<Level> m_procedural;
    std::vector<CubeTarget> m_cubeTargets;
    bool m_tablesBuilt = false;
    uint32_t m_flushCount = 0;
    uint32_t m_minStandard = 0, m_maxStandard = 0;
    std::vector<float> m_levelWeights;
    std::vector<uint32_t> m_proceduralCounts;
    std::vector<uint32_t> m_cubeTargetSizes;
    std::vector<CCachedTexture*> m_cachedTextures;
    uint32_t m_stamp = 0;
    int32_t m_staleStamp = 0;
    uint32_t m_recentWindow = 4;
    uint32_t m_promotionsThisFrame = 0;
    uint32_t m_promotionLimit = 1000;
    uint8_t m_busy = 0;
    uint32_t m_slotFills = 0;
};

// The current cache (the hardware rasterizer's), or null.
CFixedTextureCache* GetTextureCache();
