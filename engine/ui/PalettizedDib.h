// The palettised kind: 8-bit indices over a "CD" block with a palette of up to 256 colours of
// 15 or 16 bits, stored plain or as run-coded rows with translucency and shadow codes, the pixel
// data optionally context-coded.
#pragma once

#include <memory>
#include <vector>

#include "engine/ui/Dib.h"

// "CD" header layout.
enum : size_t {
    CD_HEADER_SIZE = 33,
    CD_OFF_SIZE = 2,
    CD_OFF_WIDTH = 6,
    CD_OFF_HEIGHT = 8,
    CD_OFF_RUNCODED = 10,
    CD_OFF_COUNT = 11,
    CD_OFF_DEPTH = 13,
    CD_OFF_COMPRESSED = 14,
    CD_OFF_RESERVED = 15,
    CD_OFF_BUILDER = 16,
    CD_OFF_BOUNDS = 17,
};

// The palettised kind's own row codes, besides the shared RUN_* codes.
enum : uint8_t {
    CD_SHADOW_EACH = 4,
    CD_SHADOW_RUN = 5,
    CD_FILL = 128,    // + n: n pixels of one index
    CD_LITERAL = 192, // + n: n index bytes
};

class CPalettizedDib : public CDib {
public:
    CPalettizedDib();

    int AttachData(uint8_t* block, size_t size) override;
    ~CPalettizedDib() override;
    int ReceiveTrueColor(CDib* source, const DibRect* src, const DibRect* dst) override;
    int ReceiveDithered(CDib* source, const DibRect* src, const DibRect* dst) override;
    void DecodeRow(uint8_t* dst, int32_t y, int32_t x, int32_t count) override;
    void DecodeRowDoubled(uint8_t* dst, int32_t y, int32_t x, int32_t count, int32_t pitch) override;
    int DrawRectInto(CDibRef target, const DibRect& src, const DibRect& dst) override;
    int DrawSpans(uint8_t* bits, DibRect src, DibRect dst, int32_t dstWidth, int32_t dstHeight,
                  int32_t dstPitch, int32_t dstDepth) override;
    int ConvertToDepth(int32_t depth) override;
    int ApplyGamma(float exponent) override;
    void SetMaxColors(int32_t n) override;
    const uint16_t* GetPalette(int32_t* outCount) override;
    int32_t GetPixel(int32_t x, int32_t y) override;
    void GetBounds(DibRect* out) override;
    int32_t FindTopRow(int32_t x) override;
    void BuildPairTable() override;
    CDibRef Clone() override;
    int SaveToFile(const char* name) override;
    int32_t Serialize(uint8_t* buffer) override;
    Kind GetKind() const override { return Kind::Palettized; }

    virtual int DumpRawTiles(const char* name);
    virtual int DumpRaw(const char* name);
    virtual int32_t ReplaceColor(uint32_t rgb, uint8_t newIndex);
    virtual int SavePalette(const char* name);
    // N triplets red, green, blue; out must hold 3 x the palette count bytes.
    virtual int GetPaletteRGB(uint8_t* out);
    virtual uint16_t GetPaletteEntry(int32_t i);
    // Row y's codes in a run-coded block, or null.
    virtual const uint8_t* GetRow(int32_t y);

    bool IsRunCoded() const;
    int32_t PaletteCount() const { return m_paletteCount; }
    int32_t MaxColors() const { return m_maxColors; }
    const uint32_t* PairTable() const { return m_pairTable.get(); }
    // Writes the palette entry into the block too.
    void SetPaletteEntry(int32_t i, uint16_t v);

    // Replaces the image's block with a new block it owns (used by the palette builder).
    bool AdoptBlock(std::vector<uint8_t>&& block);

private:
    void ReloadPalette();
    // The pair table when it matches the palette, else null.
    const uint32_t* CurrentPairTable() const { return m_pairTableCurrent ? m_pairTable.get() : nullptr; }
    void Detach();
    // The whole pixel data in the form it is stored uncompressed.
    bool BuildBlockBytes(std::vector<uint8_t>& out);
    uint8_t* BlockEnd() const { return m_block + m_blockSize; }

    uint16_t m_palette[256] = {};   // aligned host copy of the block's palette, zero past N
    int32_t m_paletteCount = 0;
    uint8_t* m_paletteBytes = nullptr;  // palette inside the block
    std::unique_ptr<uint32_t[]> m_pairTable;
    bool m_pairTableCurrent = false;  // cleared by every palette change, set by BuildPairTable
    int32_t m_maxColors = -1;
};
