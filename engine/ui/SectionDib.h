// The true-colour kind: a section of plain memory at 8, 15, 16, 24 or 32 bits per pixel, top-down
// rows padded to 4 bytes, with an optional alpha plane and colour key. It is the software back
// buffer, the canvas of TrueType text and the form BMP, TIFF and Targa files load into.
#pragma once

#include <memory>
#include <vector>

#include "engine/ui/Dib.h"

class CSectionDib : public CDib {
public:
    CSectionDib();
    ~CSectionDib() override;

    // Creates the pixel memory (all zero); false when the size or depth is not possible.
    bool CreateSection(int32_t width, int32_t height, int32_t depth);

    int ReceiveDirectColor(CDib* source, const DibRect* src, const DibRect* dst) override;
    int ReceivePalettized(CDib* source, const DibRect* src, const DibRect* dst) override;
    int ReceiveTrueColor(CDib* source, const DibRect* src, const DibRect* dst) override;
    int ReceiveStretched(CDib* source, const DibRect* src, const DibRect* dst) override;
    int BlitToDC(DibDC* dc, int32_t x, int32_t y) override;
    int StretchBlitToDC(DibDC* dc, const DibRect& src, const DibRect& dst) override;
    int DrawRectInto(CDibRef target, const DibRect& src, const DibRect& dst) override;
    int StretchDrawInto(CDibRef target, const DibRect& src, const DibRect& dst) override;
    int DrawSpans(uint8_t* bits, DibRect src, DibRect dst, int32_t dstWidth, int32_t dstHeight,
                  int32_t dstPitch, int32_t dstDepth) override;
    int ApplyGamma(float exponent) override;
    int DitherDrawInto(CDibRef target, const DibRect& src, const DibRect& dst) override;
    void SetColorKey(uint32_t key) override;
    int32_t GetPixel(int32_t x, int32_t y) override;
    int SetPixel(int32_t x, int32_t y, uint32_t colorref) override;
    void GetBounds(DibRect* out) override;
    CDibRef Clone() override;
    void FlipVertical() override;
    void FlipHorizontal() override;
    int SaveToFile(const char* name) override;
    int GetDC(DibDC** out) override;
    const void* GetBitmap() override;
    void ReleaseDC() override;
    Kind GetKind() const override { return Kind::Section; }

    virtual int ReservedSpans(uint8_t* bits, DibRect src, DibRect dst, int32_t dstWidth,
                              int32_t dstHeight, int32_t dstPitch, int32_t dstDepth);

    // Alpha plane: one byte per pixel, width bytes per row; null when absent.
    uint8_t* AlphaPlane() const { return m_alpha.get(); }
    // Creates (zeroed) or replaces the alpha plane and sets the alpha flag.
    uint8_t* CreateAlphaPlane();
    bool HasBitmap() const { return !m_memory.empty(); }
    uint32_t ColorKey() const { return m_colorKey; }
    bool ColorKeyEnabled() const { return m_colorKeyEnabled != 0; }
    uint32_t AlphaPlanePresent() const { return m_alphaPresent; }
    // The BMP file bytes of this section, as SaveToFile writes them: 5-6-5 sections with their
    // bit-field masks, 8-bit ones with a grey colour table.
    bool BuildBmpBytes(std::vector<uint8_t>& out) const;

private:
    // Reads the colour of a pixel as red, green, blue (any depth).
    void ReadRgb(int32_t x, int32_t y, uint8_t rgb[3]) const;
    void WriteRgb(int32_t x, int32_t y, const uint8_t rgb[3]);

    std::vector<uint8_t> m_memory;  // the section's pixels (the "bitmap")
    std::unique_ptr<uint8_t[]> m_alpha;
    uint32_t m_colorKey = 0xFF000000u;
    uint32_t m_colorKeyEnabled = 0;
    uint32_t m_alphaPresent = 0;
    DibDC m_dc;
    bool m_dcHeld = false;
};

// The "Unsupported blt" message appears once per depth pair; this forgets which were shown.
void ResetUnsupportedBltReports();

// Creates the section's pixel memory as the library's sections are made (top-down, rows padded to
// 4 bytes, 15 and 16 both as 16-bit words). Returns false on an impossible size or depth.
bool CreateDibSectionBitmap(CSectionDib& dib, int32_t width, int32_t height, int32_t depth);
