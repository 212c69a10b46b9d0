/*
 * Turns raw pixel arrays into finished "CD" and "C2" byte blocks. Pictures are first copied into a
 * 24-bit section, which the library's own builders then convert; ready-made indices skip that step
 * and have their block put together here from header and rows. Both "CD" routes end in
 * SerializeTo, so compression is applied in one place. The builders empty the output first and
 * return false on bad input.
 */
#include "engine/ui/DibWriter.h"

#include <cstring>

#include "engine/ui/DirectColorDib.h"
#include "engine/ui/PaletteBuilder.h"
#include "engine/ui/PalettizedDib.h"
#include "engine/ui/SectionDib.h"
#include "platform/FileSystem.h"

namespace {

// A 24-bit section holding the picture (and its alpha plane).
CDibRef PictureSection(const DibPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return CDibRef();
    const size_t pixels = size_t(picture.width) * size_t(picture.height);
    // Sizes must match exactly: a 4 x 2 picture needs 24 colour bytes and either 8 alpha bytes or
    // none.
    if (picture.bgr.size() != 3 * pixels || (!picture.alpha.empty() && picture.alpha.size() != pixels))
        return CDibRef();
    CDibRef ref = CreateSectionDib(DibSize{picture.width, picture.height}, 24);
    auto* section = static_cast<CSectionDib*>(ref.Get());
    if (!section || !section->Pixels()) return CDibRef();
    // Copied row by row because the section advances by its own stride while the picture is
    // packed: at width 5 the source rows start 15 bytes apart.
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(section->Pixels() + size_t(y) * size_t(section->Stride()), &picture.bgr[size_t(y) * picture.width * 3],
                    size_t(picture.width) * 3);
    if (!picture.alpha.empty()) {
        uint8_t* alpha = section->CreateAlphaPlane();
        if (!alpha) return CDibRef();
        std::memcpy(alpha, picture.alpha.data(), pixels);
    }
    return ref;
}

}  // namespace

bool BuildCDBlock(const DibPicture& picture, const CDWriteOptions& options, std::vector<uint8_t>& out) {
    out.clear();
    CDibRef source = PictureSection(picture);
    if (!source) return false;
    CDibRef target = CreatePalettizedDib();
    auto* dib = static_cast<CPalettizedDib*>(target.Get());
    if (!dib) return false;
    // Any depth other than 16 becomes 15. Depth, colour limit and dithering are set before the
    // build, compression only after it, ahead of SerializeTo.
    dib->ConvertToDepth(options.depth == 16 ? 16 : 15);
    dib->SetMaxColors(options.maxColors);
    if (options.dither) dib->AddFlags(DIB_DITHER);
    const int form = options.form == CDForm::Plain ? 1 : options.form == CDForm::RunCoded ? 2 : 0;
    if (!BuildPalettizedFromSection(*dib, *static_cast<CSectionDib*>(source.Get()), form)) return false;
    if (options.compressed) dib->AddFlags(DIB_COMPRESS);
    return dib->SerializeTo(out);
}

bool BuildCDBlockFromIndices(int32_t width, int32_t height, const std::vector<uint16_t>& palette, int32_t depth,
                             const std::vector<uint8_t>& indices, const std::vector<uint8_t>& alpha5, bool compressed,
                             std::vector<uint8_t>& out) {
    out.clear();
    const size_t pixels = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
    // An index is one byte, hence at most 256 colours. A zero width or height passes as long as
    // the index list is empty too.
    if (width < 0 || height < 0 || width > 32767 || height > 32767 || palette.size() > 256 ||
        indices.size() != pixels || (!alpha5.empty() && alpha5.size() != pixels))
        return false;
    const bool runCoded = !alpha5.empty();
    std::vector<uint8_t> block = BuildCDHeader(width, height, runCoded, palette.data(), uint32_t(palette.size()), depth);
    if (!runCoded) {
        block.insert(block.end(), indices.begin(), indices.end());
    } else {
        // The row encoder tells shadows from translucent colour by the pixel's colour: give it
        // the palette colours in 24-bit form.
        std::vector<uint8_t> bgr(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            // An index past the palette counts as colour 0 here instead of reading beyond the
            // vector.
            const uint16_t c = indices[i] < palette.size() ? palette[indices[i]] : 0;
            const uint16_t v = depth == 16 ? Color16To15(c) : c;
            // Each 5-bit channel moves to the top of its byte, so 31 becomes 248; 0x7C1F gives
            // blue 248, green 0, red 248.
            bgr[3 * i] = uint8_t((v & 31) << 3);
            bgr[3 * i + 1] = uint8_t(((v >> 5) & 31) << 3);
            bgr[3 * i + 2] = uint8_t(((v >> 10) & 31) << 3);
        }
        AppendPalettizedRows(block, width, height, bgr.data(), size_t(width) * 3, alpha5.data(), indices.data());
    }
    // The total is known only once the rows are appended, and it must be stored before the block
    // is moved into the image.
    StoreU32(&block[CD_OFF_SIZE], uint32_t(block.size()));
    CDibRef ref = CreatePalettizedDib();
    auto* dib = static_cast<CPalettizedDib*>(ref.Get());
    if (!dib || !dib->AdoptBlock(std::move(block))) return false;
    if (compressed) dib->AddFlags(DIB_COMPRESS);
    return dib->SerializeTo(out);
}

bool BuildC2Block(const DibPicture& picture, std::vector<uint8_t>& out) {
    out.clear();
    CDibRef source = PictureSection(picture);
    if (!source) return false;
    CDirectColorDib target;
    if (!BuildDirectColorFromSection(target, *static_cast<CSectionDib*>(source.Get()))) return false;
    return target.BuildBlockBytes(out);
}

bool WriteDibBlock(const std::string& path, const std::vector<uint8_t>& block) {
    return platform::WriteWholeFile(path, block);
}
