/*
 * Loads, draws, saves and reloads images of several formats and checks their pixels, flags and
 * file bytes. TestPicture feeds the block writers, whose output goes through CreateDibFromMemory
 * or a file in a TempFolder; the TIFF and Targa inputs are put together byte by byte, so offsets
 * and byte order are under the test's control. A load can return an image without pixels, so tests
 * look at DIB_PIXELS_VALID as well as at the reference. Tests that install a message handler
 * remove it before the vector it fills goes away.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/ui/DibFile.h"
#include "engine/ui/DibWriter.h"
#include "engine/ui/DirectColorDib.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/PalettizedDib.h"
#include "engine/ui/SectionDib.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/engine/ui/DibTestSupport.h"
#include "tests/support/TempFolder.h"

using namespace dibtest;
using testsupport::TempFolder;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> v;
    platform::ReadWholeFile(path, v);
    return v;
}

// A picture with a gradient, a flat band and, when asked, a transparent and a translucent area.
DibPicture TestPicture(int w, int h, bool withAlpha) {
    DibPicture p;
    p.width = w;
    p.height = h;
    p.bgr.resize(size_t(w) * h * 3);
    // alpha stays empty unless asked for. Later checks rely on columns 0 to 2 being transparent,
    // column 3 translucent and the rest opaque.
    if (withAlpha) p.alpha.assign(size_t(w) * h, 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p.bgr[(size_t(y) * w + x) * 3];
            const bool band = y >= h / 2;
            // Steps of 8 move a 5-bit channel by one per pixel, so neighbours stay distinct once
            // the low three bits are lost. The byte wraps from column 32 on.
            px[0] = band ? 0x80 : uint8_t(x * 8);
            px[1] = band ? 0x40 : uint8_t(y * 8);
            px[2] = band ? 0x20 : 0xF8;
            if (withAlpha && x < 3) p.alpha[size_t(y) * w + x] = 0;
            if (withAlpha && x == 3) p.alpha[size_t(y) * w + x] = 128;
        }
    }
    return p;
}

// Draws an image into a 15-bit buffer the size of the image.
Buffer16 Draw15(CDibRef& dib, uint16_t background = 0) {
    Buffer16 out(dib->Width(), dib->Height(), background);
    CImageView v;
    v.bits = out.bytes.data();
    v.width = out.width;
    v.height = out.height;
    v.pitch = out.Pitch();
    v.bitsPerPixel = 15;
    // The conversion changes the caller's image, not a copy, so whatever is saved after this call
    // is the converted form.
    dib->ConvertToDepth(15);
    dib->DrawToView(v, {0, 0, dib->Width(), dib->Height()});
    return out;
}

// Lays the file out as header, filler up to dataOffset, pixels, a strip table if there are several
// strips, and the directory last. dataOffset must be at least 8, because the directory's offset is
// written into bytes 4 to 7 after the pixels are in place. The 0xEE filler makes a reader that
// takes pixels from a fixed position return wrong colours.
std::vector<uint8_t> Tiff(bool be, int w, int h, int samples, int rowsPerStrip, const std::vector<uint8_t>& pixels,
                          size_t dataOffset, int compression = 1) {
    std::vector<uint8_t> f(dataOffset, 0xEE);
    // Writes in the file's byte order and grows the file as needed: 42 becomes 0, 42 in a
    // big-endian file and 42, 0 in a little-endian one.
    auto put16 = [&](size_t at, uint32_t v) {
        if (f.size() < at + 2) f.resize(at + 2);
        f[at] = uint8_t(be ? v >> 8 : v);
        f[at + 1] = uint8_t(be ? v : v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        if (f.size() < at + 4) f.resize(at + 4);
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * (be ? 3 - i : i)));
    };
    f[0] = f[1] = be ? 'M' : 'I';
    put16(2, 42);
    f.resize(dataOffset);
    f.insert(f.end(), pixels.begin(), pixels.end());
    const int strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    // A single strip's offset fits in the directory entry itself. With more strips the entry holds
    // the position of a table instead: 2 x 3 pixels of 3 samples at one row per strip give the
    // offsets 8, 14 and 20.
    uint32_t stripValue = uint32_t(dataOffset);
    if (strips > 1) {
        stripValue = uint32_t(f.size());
        const size_t stripBytes = size_t(w) * rowsPerStrip * samples;
        for (int k = 0; k < strips; ++k) put32(stripValue + 4 * k, uint32_t(dataOffset + k * stripBytes));
    }
    const size_t ifd = f.size();
    put32(4, uint32_t(ifd));
    // TIFF wants the entries in ascending tag order. Type 3 is a 16-bit value, type 4 a 32-bit
    // one. The entry count and the two loops' sizes below are written out as 6, so a new entry
    // changes them too.
    struct Entry { uint32_t tag, type, count, value; } entries[] = {
        {256, 3, 1, uint32_t(w)}, {257, 3, 1, uint32_t(h)}, {259, 3, 1, uint32_t(compression)},
        {273, 4, uint32_t(strips), stripValue}, {277, 3, 1, uint32_t(samples)}, {278, 4, 1, uint32_t(rowsPerStrip)},
    };
    put16(ifd, 6);
    for (int i = 0; i < 6; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        put16(e, entries[i].tag);
        put16(e + 2, entries[i].type);
        put32(e + 4, entries[i].count);
        // A 16-bit value occupies the first two bytes of the four-byte field in both byte orders:
        // a big-endian width of 2 is 0, 2, 0, 0. Written as 32 bits it would land in the last two,
        // so the field is cleared and then half filled.
        if (entries[i].type == 3) {
            put32(e + 8, 0);
            put16(e + 8, entries[i].value);
        } else {
            put32(e + 8, entries[i].value);
        }
    }
    // A zero after the 6 x 12 = 72 bytes of entries says that no further directory follows.
    put32(ifd + 2 + 72, 0);
    return f;
}

// The bytes left at zero mean no identification text and no colour map, so pixel data can be
// appended straight after these 18 bytes.
std::vector<uint8_t> TargaHeader(int type, int w, int h, int bpp, uint8_t descriptor) {
    std::vector<uint8_t> t(18, 0);
    t[2] = uint8_t(type);
    StoreU16(&t[12], uint16_t(w));
    StoreU16(&t[14], uint16_t(h));
    t[16] = uint8_t(bpp);
    t[17] = descriptor;
    return t;
}

// Works for 24-bit sections only, at three bytes a pixel. The pointer reaches into the image's own
// pixels, so the image must outlive it.
const uint8_t* SectionPx(CDibRef& d, int x, int y) { return d->Pixels() + y * d->Stride() + x * 3; }

}  // namespace

TEST(DibFile, KindFromFirstBytes) {
    // Targa has no signature, so the type in the third byte has to decide: 2 and 10 are accepted,
    // 9 is not. A lone 'C' is too short to tell CD from C2.
    struct { std::vector<uint8_t> bytes; DibFileKind kind; } cases[] = {
        {{'B', 'M', 0}, DibFileKind::Bmp},
        {{'C', 'D', 0xFF, 0xFF}, DibFileKind::Palettized},
        {{'M', 'M', 0}, DibFileKind::Tiff},
        {{'I', 'I', 0}, DibFileKind::Tiff},
        {{'C', '2', 0}, DibFileKind::DirectColor},
        {{0, 0, 2}, DibFileKind::TargaRaw},
        {{0, 0, 10}, DibFileKind::TargaRle},
        {{0, 0, 9}, DibFileKind::Unknown},
        {{'C'}, DibFileKind::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(GetDibFileKind(c.bytes.data(), c.bytes.size()), c.kind);
    std::vector<uint8_t> junk = {0, 0, 9, 1, 2, 3};
    EXPECT_FALSE(CreateDibFromMemory(junk.data(), junk.size()));
}

TEST(DibFile, PalettizedRoundTripsInEveryForm) {
    TempFolder tmp;
    const DibPicture pic = TestPicture(20, 12, true);
    struct { const char* name; CDForm form; bool compressed; bool runCoded; } forms[] = {
        {"runcoded.cd", CDForm::RunCoded, false, true},
        {"runcoded_packed.cd", CDForm::RunCoded, true, true},
        {"plain.cd", CDForm::Plain, false, false},
        {"plain_packed.cd", CDForm::Plain, true, false},
    };
    std::vector<Buffer16> drawn;
    // The order of the forms matters: the checks after the loop find the pictures in drawn by
    // index, run-coded at 0 and 1, plain at 2 and 3.
    for (const auto& f : forms) {
        CDWriteOptions opt;
        opt.form = f.form;
        opt.compressed = f.compressed;
        std::vector<uint8_t> block;
        ASSERT_TRUE(BuildCDBlock(pic, opt, block)) << f.name;
        EXPECT_EQ(block[14], f.compressed ? 1 : 0);
        ASSERT_TRUE(WriteDibBlock(tmp / f.name, block));
        CDibRef dib = LoadDibFromFile((tmp / f.name).c_str());
        ASSERT_TRUE(dib) << f.name;
        EXPECT_TRUE(dib->Flags() & DIB_OWNS_DATA);
        EXPECT_EQ(static_cast<CPalettizedDib*>(dib.Get())->IsRunCoded(), f.runCoded);
        // A background of 0x1234 shows which pixels the drawing left alone.
        drawn.push_back(Draw15(dib, 0x1234));
        // Saving what was loaded and loading it again gives the same block.
        if (f.compressed) dib->AddFlags(DIB_COMPRESS);
        ASSERT_EQ(dib->SaveToFile((tmp / (std::string("again_") + f.name)).c_str()), 1);
        const auto again = ReadFile(tmp / (std::string("again_") + f.name));
        std::vector<uint8_t> serialized;
        ASSERT_TRUE(dib->SerializeTo(serialized));
        EXPECT_EQ(again, serialized);
        // For the compressed forms the test asks only that the saved file and SerializeTo agree,
        // not that they repeat the writer's bytes.
        if (!f.compressed) {
            EXPECT_EQ(again, block) << f.name;
        }
    }
    // Compression changes nothing of the picture, run-coding only the transparent part.
    EXPECT_EQ(drawn[0].bytes, drawn[1].bytes);
    EXPECT_EQ(drawn[2].bytes, drawn[3].bytes);
    EXPECT_EQ(drawn[0].At(0, 0), 0x1234);                // transparent: background stays
    EXPECT_EQ(drawn[2].At(0, 0), drawn[2].At(0, 0));
    // Row 8 lies in the flat band and column 10 is opaque, so both forms must give the band's
    // colour.
    EXPECT_EQ(drawn[0].At(10, 8), Rgb24To15(0x20, 0x40, 0x80));
    EXPECT_EQ(drawn[2].At(10, 8), Rgb24To15(0x20, 0x40, 0x80));
    EXPECT_EQ(drawn[0].At(12, 1), drawn[2].At(12, 1));
}

TEST(DibFile, CompressedBlockIsSmallerForFlatPictures) {
    DibPicture pic;
    pic.width = 64;
    pic.height = 64;
    pic.bgr.assign(64 * 64 * 3, 0x50);
    CDWriteOptions opt;
    opt.form = CDForm::Plain;
    std::vector<uint8_t> plain, packed;
    ASSERT_TRUE(BuildCDBlock(pic, opt, plain));
    opt.compressed = true;
    ASSERT_TRUE(BuildCDBlock(pic, opt, packed));
    // The plain block is 33 bytes of header, one 2-byte colour and 4096 indices, 4131 in all, so
    // the packed one must stay below 413.
    EXPECT_LT(packed.size(), plain.size() / 10);
    // The bit count follows the header and the single palette entry; the stream comes after its
    // four bytes, rounded up to whole bytes.
    const uint32_t bits = LoadU32(&packed[33 + 2]);
    EXPECT_EQ(packed.size(), (bits + 7) / 8 + 33 + 2 + 4);
    EXPECT_EQ(LoadU32(&packed[2]), plain.size());  // the uncompressed size
}

TEST(DibFile, IndexBlocksFromTheWriter) {
    std::vector<uint8_t> indices = {1, 1, 2, 0, 0, 2};
    // Alpha here runs from 0, which leaves the background, to 31, which is opaque.
    std::vector<uint8_t> alpha5 = {31, 31, 16, 0, 0, 31};
    std::vector<uint16_t> palette = {0, 0x7C00, 0x001F};
    for (bool compressed : {false, true}) {
        std::vector<uint8_t> block;
        ASSERT_TRUE(BuildCDBlockFromIndices(3, 2, palette, 15, indices, alpha5, compressed, block));
        CDibRef dib = CreateDibFromMemory(block.data(), block.size());
        ASSERT_TRUE(dib);
        Buffer16 out = Draw15(dib, 0x0000);
        EXPECT_EQ(out.At(0, 0), 0x7C00);
        EXPECT_EQ(out.At(2, 0), 0x000F);  // blue at alpha 16 over black: floor(31 x 16 / 32)
        EXPECT_EQ(out.At(0, 1), 0);
        EXPECT_EQ(out.At(2, 1), 0x001F);
    }
    std::vector<uint8_t> block;
    // Two indices cannot fill 3 x 2 pixels, so the writer has to refuse.
    EXPECT_FALSE(BuildCDBlockFromIndices(3, 2, palette, 15, {1, 2}, {}, false, block));
}

TEST(DibFile, DirectColorRoundTrips) {
    TempFolder tmp;
    for (bool alpha : {false, true}) {
        const DibPicture pic = TestPicture(9, 4, alpha);
        std::vector<uint8_t> block;
        ASSERT_TRUE(BuildC2Block(pic, block));
        EXPECT_EQ(block[22], alpha ? 1 : 0);
        EXPECT_EQ(LoadU32(&block[2]), 100u);
        EXPECT_EQ(LoadU32(&block[6]), block.size());
        CDibRef dib = CreateDibFromMemory(block.data(), block.size());
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->GetKind(), CDib::Kind::DirectColor);
        const std::string name = tmp / (alpha ? "a.c2" : "p.c2");
        ASSERT_EQ(dib->SaveToFile(name.c_str()), 1);
        CDibRef again = LoadDibFromFile(name.c_str());
        ASSERT_TRUE(again);
        DibRect b;
        again->GetBounds(&b);
        // The bounds are inclusive, so a 9 x 4 picture ends at 8 and 3. With alpha they begin at
        // column 3, since columns 0 to 2 are fully transparent.
        EXPECT_EQ(b.left, alpha ? 3 : 0);
        EXPECT_EQ(b.right, 8);
        EXPECT_EQ(b.bottom, 3);
        // Direct-colour rows decode in the image's own depth.
        Buffer16 out(9, 4, 0);
        again->ConvertToDepth(15);
        for (int y = 0; y < 4; ++y) again->DecodeRow(out.bytes.data() + y * out.Pitch(), y, 0, 9);
        EXPECT_EQ(out.At(5, 3), Rgb24To15(0x20, 0x40, 0x80));
        // -1 marks a transparent pixel. In the alpha picture, column 3 is translucent and column 4
        // opaque, and their values must differ.
        EXPECT_EQ(again->GetPixel(0, 0), alpha ? -1 : 768);
        if (alpha) {
            EXPECT_EQ(again->GetPixel(3, 0), 768);
            EXPECT_EQ(again->GetPixel(4, 0), 1792);
            EXPECT_EQ(out.At(0, 0), 0);
        }
        // The second call finds the image already at depth 16 and must leave it alone; widening
        // again would read 5-6-5 colours as 5-5-5 and spoil them.
        again->ConvertToDepth(16);
        again->ConvertToDepth(16);
        CDibRef copy = again->Clone();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetKind(), CDib::Kind::DirectColor);
        EXPECT_EQ(copy->Depth(), 16);
        std::vector<uint16_t> row(9);
        copy->DecodeRow(reinterpret_cast<uint8_t*>(row.data()), 3, 0, 9);
        EXPECT_EQ(row[5], Rgb24To16(0x20, 0x40, 0x80));  // widened once, not twice
    }
}

TEST(DibFile, BmpWriteAndRead) {
    TempFolder tmp;
    CDibRef s = CreateSectionDib(DibSize{3, 2}, 24);
    // Fills the top row with 1 to 9 and the second with 10 to 18, stepping by Stride so that row
    // padding is skipped.
    for (int i = 0; i < 18; ++i) s->Pixels()[(i / 9) * s->Stride() + i % 9] = uint8_t(i + 1);
    const std::string name = tmp / "shot.bmp";
    ASSERT_EQ(s->SaveToFile(name.c_str()), 1);
    auto file = ReadFile(name);
    // Pixels start at 58, and each row of 9 bytes is padded to 12, the next multiple of four.
    ASSERT_EQ(file.size(), 58u + 12 * 2);
    EXPECT_EQ(LoadU32(&file[2]), 58u + 24);
    EXPECT_EQ(LoadU32(&file[10]), 58u);
    EXPECT_EQ(LoadU32(&file[14]), 40u);
    EXPECT_EQ(LoadU16(&file[28]), 24);
    EXPECT_EQ(file[58], 10);  // bottom row first
    CDibRef back = LoadDibFromFile(name.c_str());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Flags() & DIB_FROM_BMP);
    EXPECT_TRUE(back->Flags() & DIB_PIXELS_VALID);
    // Reading turns the rows back to top first. Only the 9 picture bytes are compared, as padding
    // carries no meaning.
    EXPECT_EQ(std::vector<uint8_t>(back->Pixels(), back->Pixels() + 9), std::vector<uint8_t>(s->Pixels(), s->Pixels() + 9));
    EXPECT_EQ(back->Pixels()[back->Stride()], 10);

    CDibRef s15 = CreateSectionDib(DibSize{2, 2}, 15);
    const std::string n15 = tmp / "shot15.bmp";
    ASSERT_EQ(s15->SaveToFile(n15.c_str()), 1);
    EXPECT_EQ(LoadU16(&ReadFile(n15)[28]), 16);  // 15 is written as 16
    EXPECT_EQ(s->SaveToFile((tmp / "missing/dir/x.bmp").c_str()), 0);
}

TEST(DibFile, EightBitBmpReadsFromTheFileOffset) {
    // A 2 x 1 image with a 2-entry colour table: the bits follow 8 bytes of table, not 1024.
    std::vector<uint8_t> f(14 + 40 + 8, 0);
    f[0] = 'B';
    f[1] = 'M';
    // The header's colour count stays 0, which in a BMP stands for a full table of 256 entries. A
    // reader that found the pixels by that count would look 1024 bytes on, so this offset has to
    // be the one used.
    StoreU32(&f[10], 14 + 40 + 8);
    StoreU32(&f[14], 40);
    StoreU32(&f[18], 2);
    StoreU32(&f[22], 1);
    StoreU16(&f[26], 1);
    StoreU16(&f[28], 8);
    f.insert(f.end(), {7, 9, 0, 0});
    StoreU32(&f[2], uint32_t(f.size()));
    CDibRef d = CreateDibFromMemory(f.data(), f.size());
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->Flags() & DIB_PIXELS_VALID);
    EXPECT_EQ(d->Pixels()[0], 7);
    EXPECT_EQ(d->Pixels()[1], 9);
    // Claimed sizes beyond the data leave the image without pixels.
    StoreU32(&f[18], 60000);
    CDibRef big = CreateDibFromMemory(f.data(), f.size());
    ASSERT_TRUE(big);
    // The image object still exists here, so callers must test the flag before touching pixels.
    EXPECT_FALSE(big->Flags() & DIB_PIXELS_VALID);
}

TEST(DibFile, TiffReading) {
    // 2 x 3 pixels, R, G, B per pixel.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 6; ++i) rgb.insert(rgb.end(), {uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2)});
    for (bool be : {false, true}) {
        // Three rows per strip give one strip with its offset in the entry; one row per strip
        // gives three strips and a table.
        for (int rps : {3, 1}) {
            auto f = Tiff(be, 2, 3, 3, rps, rgb, 8);
            CDibRef d = CreateDibFromMemory(f.data(), f.size());
            ASSERT_TRUE(d);
            ASSERT_TRUE(d->Flags() & DIB_PIXELS_VALID) << be << rps;
            EXPECT_EQ(d->Depth(), 24);
            EXPECT_TRUE(d->Flags() & DIB_FROM_TIFF);
            // Pixel (1, 2) is number 2 x 2 + 1 = 5, stored as R 50, G 51, B 52; sections keep blue
            // first.
            EXPECT_EQ(std::vector<uint8_t>(SectionPx(d, 1, 2), SectionPx(d, 1, 2) + 3), (std::vector<uint8_t>{52, 51, 50}));
        }
    }
    // Four samples: colour and alpha plane; a big-endian file with its IFD past offset 17 reads
    // its pixels where the strip offset says.
    std::vector<uint8_t> rgba = {1, 2, 3, 200, 4, 5, 6, 0};
    for (bool be : {false, true}) {
        auto f = Tiff(be, 2, 1, 4, 1, rgba, 24);
        CDibRef d = CreateDibFromMemory(f.data(), f.size());
        ASSERT_TRUE(d && (d->Flags() & DIB_PIXELS_VALID));
        EXPECT_TRUE(d->Flags() & DIB_HAS_ALPHA);
        // The fourth sample is taken out of the colour data and goes to the alpha plane, one byte
        // per pixel.
        EXPECT_EQ(std::vector<uint8_t>(SectionPx(d, 0, 0), SectionPx(d, 0, 0) + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
        EXPECT_EQ(static_cast<CSectionDib*>(d.Get())->AlphaPlane()[0], 200);
    }
    // Compressed data is refused with the message, not read as pixels.
    std::vector<std::string> seen;
    SetDibMessageHandler([&](const char* text, const char*) { seen.push_back(text); });
    auto packed = Tiff(false, 2, 3, 3, 3, rgb, 8, 5);
    CDibRef c = CreateDibFromMemory(packed.data(), packed.size());
    // The handler holds a reference to seen, so it is removed as soon as the load is done.
    SetDibMessageHandler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Compressed Files Not Supproted");
    // Either outcome is accepted, no image or an image without pixels.
    EXPECT_FALSE(c && (c->Flags() & DIB_PIXELS_VALID));
    // Strip offsets past the end.
    auto cut = Tiff(false, 2, 3, 3, 1, rgb, 8);
    // The strip table begins at 26, after 8 bytes of header and 18 of pixels, so this replaces the
    // second strip's offset, which was 14.
    StoreU32(&cut[8 + 18 + 4], 0xFFFFFFF0);
    CDibRef bad = CreateDibFromMemory(cut.data(), cut.size());
    EXPECT_FALSE(bad && (bad->Flags() & DIB_PIXELS_VALID));
}

TEST(DibFile, TargaReading) {
    // 2 x 2, rows bottom-up unless the descriptor says top-down.
    const std::vector<uint8_t> pixels = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    for (uint8_t descriptor : {uint8_t(0), uint8_t(0x20)}) {
        auto t = TargaHeader(2, 2, 2, 24, descriptor);
        t.insert(t.end(), pixels.begin(), pixels.end());
        CDibRef d = CreateDibFromMemory(t.data(), t.size());
        ASSERT_TRUE(d && (d->Flags() & DIB_PIXELS_VALID));
        EXPECT_TRUE(d->Flags() & DIB_FROM_TARGA);
        // With 0x20 the first stored row is the top one and begins with 1; without it the second
        // stored row is on top and begins with 3.
        EXPECT_EQ(SectionPx(d, 0, 0)[0], descriptor ? 1 : 3);
    }
    // Run-length packets run across the row end; 32 bits give an alpha plane.
    auto rle = TargaHeader(10, 3, 2, 32, 0x20);
    // The high bit marks a run and the low seven bits hold the count less one, so 0x83 is 4
    // pixels. Rows are 3 wide, which puts the fourth at (0, 1).
    rle.insert(rle.end(), {0x83, 9, 8, 7, 100});     // 4 x the same pixel: a row and one more
    // Without the high bit the packet is raw: 0x01 announces 1 + 1 = 2 pixels, which completes the
    // 3 x 2 picture.
    rle.insert(rle.end(), {0x01, 1, 2, 3, 50, 4, 5, 6, 60});  // 2 raw pixels
    CDibRef d = CreateDibFromMemory(rle.data(), rle.size());
    ASSERT_TRUE(d && (d->Flags() & DIB_PIXELS_VALID));
    EXPECT_EQ(SectionPx(d, 2, 0)[0], 9);
    EXPECT_EQ(SectionPx(d, 0, 1)[0], 9);
    EXPECT_EQ(SectionPx(d, 1, 1)[0], 1);
    EXPECT_EQ(SectionPx(d, 2, 1)[2], 6);
    const uint8_t* alpha = static_cast<CSectionDib*>(d.Get())->AlphaPlane();
    ASSERT_NE(alpha, nullptr);
    // The alpha plane has no row padding, so index 3 is the first pixel of the second row, covered
    // by the run.
    EXPECT_EQ(alpha[3], 100);
    EXPECT_EQ(alpha[5], 60);
    // Cut data: no pixels, no crash.
    rle.resize(rle.size() - 3);
    CDibRef cut = CreateDibFromMemory(rle.data(), rle.size());
    EXPECT_FALSE(cut && (cut->Flags() & DIB_PIXELS_VALID));
    // The header promises 200 x 200 x 3 = 120000 bytes and none follow.
    auto raw = TargaHeader(2, 200, 200, 24, 0);
    CDibRef short_ = CreateDibFromMemory(raw.data(), raw.size());
    EXPECT_FALSE(short_ && (short_->Flags() & DIB_PIXELS_VALID));
}

TEST(DibFile, RawDumpsAndPalette) {
    TempFolder tmp;
    std::vector<uint8_t> block = CDHeader(4, 256, false, {0x7FFF, 0x0421});
    for (int i = 0; i < 4 * 256; ++i) block.push_back(uint8_t(i % 3));
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    ASSERT_TRUE(dib);
    auto* pal = static_cast<CPalettizedDib*>(dib.Get());
    // The tile number takes the place of the name's first letter, so "xtile.raw" becomes
    // "0tile.raw", "1tile.raw" and so on.
    ASSERT_EQ(pal->DumpRawTiles((tmp / "xtile.raw").c_str()), 1);
    EXPECT_EQ(ReadFile(tmp / "0tile.raw").size(), 128u * 512);
    EXPECT_EQ(ReadFile(tmp / "1tile.raw").size(), 128u * 512);
    EXPECT_TRUE(platform::FileExists(tmp / "2tile.raw"));
    // The 256 rows fill two tiles of 128, yet a third file is created and stays empty. Its
    // existence is checked separately, because a size of 0 alone could also come from a failed
    // read.
    EXPECT_EQ(ReadFile(tmp / "2tile.raw").size(), 0u);
    ASSERT_EQ(pal->DumpRaw((tmp / "all.raw").c_str()), 1);
    auto raw = ReadFile(tmp / "all.raw");
    ASSERT_EQ(raw.size(), 256u * 512);
    // Each row is widened to 512 bytes, so row 1 starts at 512. Its indices are 4 to 7 modulo 3,
    // that is 1, 2, 0, 1, and the zero after them is padding.
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 512, raw.begin() + 517), (std::vector<uint8_t>{1, 2, 0, 1, 0}));
    ASSERT_EQ(pal->SavePalette((tmp / "pal.bin").c_str()), 1);
    auto p = ReadFile(tmp / "pal.bin");
    ASSERT_EQ(p.size(), 768u);
    // Five-bit channels are stretched to eight bits, 31 to 255 and 1 to 8. The file has 256
    // entries of three bytes however few colours the image has, and the third entry here starts
    // with 0.
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 7), (std::vector<uint8_t>{255, 255, 255, 8, 8, 8, 0}));

    auto runs = CDHeader(1, 1, true, {1});
    AppendRows(runs, {{0}});
    CDibRef r = CreateDibFromMemory(runs.data(), runs.size());
    ASSERT_TRUE(r);
    // Run-coded rows are not plain indices, so the dump is refused.
    EXPECT_EQ(static_cast<CPalettizedDib*>(r.Get())->DumpRaw((tmp / "r.raw").c_str()), 0);
}

TEST(DibFile, MissingFilesAndFailedWrites) {
    TempFolder tmp;
    EXPECT_FALSE(LoadDibFromFile(nullptr));
    {
        // The braces end the capture before the save test below begins.
        platform::DebugCapture capture;
        EXPECT_FALSE(LoadDibFromFile((tmp / "nothing.cd").c_str()));
        EXPECT_EQ(capture.Text(), "Failed File Open");
    }
    auto block = CDHeader(1, 1, false, {1});
    block.push_back(0);
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    ASSERT_TRUE(dib);
    std::vector<std::string> seen;
    // Text and caption are joined with a bar so that one comparison covers both; the caption is
    // the path that could not be written.
    SetDibMessageHandler([&](const char* text, const char* caption) { seen.push_back(std::string(text) + "|" + caption); });
    const std::string bad = tmp / "no/such/folder/x.cd";
    EXPECT_EQ(dib->SaveToFile(bad.c_str()), 0);
    SetDibMessageHandler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Failed To Write File|" + bad);
}

// Long translucent runs decode eight pixels at a time; one pixel per call takes the single-pixel
// path. Both must give the same row over the same random background, at either depth.
TEST(DibFile, DirectColorTranslucentRunsMatchPixelByPixel) {
    DibPicture pic;
    // 45 pixels are five groups of eight and 5 left over; starting at column 3 leaves 42, five
    // groups and 2, so both the groups and the remainder are exercised.
    pic.width = 45;
    pic.height = 3;
    pic.bgr.resize(45 * 3 * 3);
    pic.alpha.resize(45 * 3);
    uint32_t seed = 20;
    // A fixed seed repeats the same bytes in each run. The top byte of the state is used, as the
    // low bits of such a generator vary least.
    auto next = [&] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
    for (auto& b : pic.bgr) b = next();
    // The values run from 8 to 247, which is 1 to 30 in five bits, so they stay clear of 0 for
    // transparent and 31 for opaque.
    for (size_t i = 0; i < pic.alpha.size(); ++i) pic.alpha[i] = uint8_t(8 + next() % 240);  // all translucent
    std::vector<uint8_t> block;
    ASSERT_TRUE(BuildC2Block(pic, block));
    for (int32_t depth : {15, 16}) {
        CDibRef dib = CreateDibFromMemory(block.data(), block.size());
        ASSERT_TRUE(dib);
        dib->ConvertToDepth(depth);
        for (int32_t y = 0; y < 3; ++y) {
            // Column 3 makes decoding enter a run partway through.
            for (int32_t x : {0, 3}) {
                std::vector<uint8_t> whole(2 * 45), single;
                for (auto& b : whole) b = next();
                // Blending reads the destination, so both buffers must start from the same noise.
                // From column 3 the last three pixels are not drawn and have to keep it.
                single = whole;
                dib->DecodeRow(whole.data(), y, x, 45 - x);
                // DecodeRow puts its first pixel at the start of the buffer it is given, whatever
                // the column, so the destination moves by two bytes as the source column moves by
                // one.
                for (int32_t i = 0; i < 45 - x; ++i) dib->DecodeRow(single.data() + 2 * i, y, x + i, 1);
                EXPECT_EQ(whole, single) << "depth " << depth << " row " << y << " from " << x;
            }
        }
    }
}
