/*
 * Picks a 256-entry palette of 15-bit colours for the textures noted so far and writes it with the
 * shade tables built from it. Colours gather first in one histogram shared by the whole process:
 * each noted texture adds its opaque pixels, then those of its halved copies. The palette comes
 * from a median cut of that histogram, a few rounds of averaging and a grey ramp for the leftover
 * entries. Colours noted after the write are not in the file, so textures must be painted before
 * it.
 */
#include "tools/datakit/ShadingTables.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "engine/render/SoftwareTexture.h"
#include "platform/FileSystem.h"

namespace datakit {
namespace {

// One bin for each colour of 5 bits a channel, 32 * 32 * 32 = 32768, added to for the life of the
// process and never cleared.
std::vector<double>& Histogram() {
    static std::vector<double> h(32768, 0.0);
    return h;
}

// Channel 0 is red in bits 10 to 14, 1 is green in bits 5 to 9 and 2 is blue in the lowest five.
int Channel(uint32_t colour, int c) { return int(colour >> (10 - 5 * c)) & 31; }

struct Box {
    std::vector<uint32_t> colours;
    double weight = 0, error = 0;
    int axis = 0;
};

// The box's weight, its widest channel and how far its colours lie from their mean there.
void Measure(Box& b, const std::vector<double>& h) {
    double sum[3] = {}, squares[3] = {};
    b.weight = 0;
    for (uint32_t c : b.colours) {
        b.weight += h[c];
        for (int k = 0; k < 3; ++k) {
            sum[k] += h[c] * Channel(c, k);
            squares[k] += h[c] * Channel(c, k) * Channel(c, k);
        }
    }
    b.error = -1;
    for (int k = 0; k < 3; ++k) {
        // The weighted sum of squared distances from the mean. Two colours of weight 1 at 10 and
        // 20 give 500 - 30 * 30 / 2 = 50.
        const double spread = squares[k] - sum[k] * sum[k] / std::max(b.weight, 1e-12);
        if (spread > b.error) b.error = spread, b.axis = k;
    }
    // A box of one colour cannot be cut, and rounding could leave it a tiny spread, so it is
    // marked as finished.
    if (b.colours.size() < 2) b.error = 0;
}

}  // namespace

void NoteTextureColours(const uint8_t* bgra, uint32_t width, uint32_t height) {
    const size_t count = size_t(width) * height;
    if (!bgra || count == 0) return;
    std::vector<double>& h = Histogram();
    // Each pixel counts as a share of its level, so a level adds at most 1 however many pixels it
    // has.
    const double each = 1.0 / double(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bgra + 4 * i;
        if (p[3] < 0x80) continue;
        h[uint32_t(p[2] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[0] >> 3)] += each;
    }
    // The halved levels too: a lower detail setting draws them, with colours blended from their
    // neighbours.
    if (width < 16 || height < 16) return;
    const uint32_t w = width / 2, hh = height / 2;
    std::vector<uint8_t> half(size_t(w) * hh * 4);
    for (uint32_t y = 0; y < hh; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) {
                auto at = [&](uint32_t xx, uint32_t yy) { return uint32_t(bgra[(size_t(yy) * width + xx) * 4 + size_t(k)]); };
                // Alpha is averaged like the colours: two opaque and two clear texels give (255 +
                // 255 + 2) / 4 = 128, which just counts as opaque.
                half[(size_t(y) * w + x) * 4 + size_t(k)] =
                    uint8_t((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) / 4);
            }
    NoteTextureColours(half.data(), w, hh);
}

void ChooseShadingTables(const std::vector<double>& h, ShadeLookupTables& t) {
    // Median cut: the box whose colours spread most is cut at the weighted median of its widest
    // channel, until there is one box per palette entry.
    std::vector<Box> boxes(1);
    for (uint32_t c = 0; c < 32768 && c < h.size(); ++c)
        if (h[c] > 0) boxes[0].colours.push_back(c);
    Measure(boxes[0], h);
    while (boxes.size() < 255) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.error < b.error; });
        if (widest->error <= 0) break;
        Box& b = *widest;
        const int axis = b.axis;
        std::stable_sort(b.colours.begin(), b.colours.end(),
                         [axis](uint32_t x, uint32_t y) { return Channel(x, axis) < Channel(y, axis); });
        double half = 0;
        size_t cut = 1;
        // Stopping one short of the end leaves at least one colour for each side. With weights 5,
        // 1, 1 the first colour already passes half of 7, so the cut falls after it.
        for (size_t i = 0; i + 1 < b.colours.size(); ++i) {
            half += h[b.colours[i]];
            cut = i + 1;
            if (half >= b.weight * 0.5) break;
        }
        Box rest;
        rest.colours.assign(b.colours.begin() + long(cut), b.colours.end());
        b.colours.resize(cut);
        Measure(b, h);
        Measure(rest, h);
        // push_back may move the boxes and leave b dangling, so both halves are measured first.
        boxes.push_back(std::move(rest));
    }
    // A few rounds of moving every entry to the mean of the colours nearest to it.
    std::vector<std::array<double, 3>> centres;
    for (const Box& b : boxes) {
        std::array<double, 3> m{};
        for (uint32_t c : b.colours)
            for (int k = 0; k < 3; ++k) m[size_t(k)] += h[c] * Channel(c, k);
        for (double& v : m) v /= std::max(b.weight, 1e-12);
        if (b.weight > 0) centres.push_back(m);
    }
    std::vector<uint32_t> used;
    for (uint32_t c = 0; c < 32768 && c < h.size(); ++c)
        if (h[c] > 0) used.push_back(c);
    for (int round = 0; round < 6 && !centres.empty(); ++round) {
        std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
        for (uint32_t c : used) {
            size_t best = 0;
            double bestDistance = 1e30;
            for (size_t j = 0; j < centres.size(); ++j) {
                double d = 0;
                for (int k = 0; k < 3; ++k) d += (Channel(c, k) - centres[j][size_t(k)]) * (Channel(c, k) - centres[j][size_t(k)]);
                if (d < bestDistance) bestDistance = d, best = j;
            }
            for (int k = 0; k < 3; ++k) sums[best][size_t(k)] += h[c] * Channel(c, k);
            sums[best][3] += h[c];
        }
        for (size_t j = 0; j < centres.size(); ++j)
            if (sums[j][3] > 0)
                for (int k = 0; k < 3; ++k) centres[j][size_t(k)] = sums[j][size_t(k)] / sums[j][3];
    }
    t.palette[0] = 0;
    size_t n = 1;
    for (const auto& m : centres) {
        auto q = [](double v) { return uint32_t(std::clamp(int(v + 0.5), 0, 31)); };
        t.palette[n++] = uint16_t(q(m[0]) << 10 | q(m[1]) << 5 | q(m[2]));
    }
    // Entries no colour asked for make a grey ramp.
    for (size_t i = n; i < 256; ++i) {
        // With no colours noted n is 1, and the ramp runs from 0 at entry 1 to 254 * 31 / 254 = 31
        // at entry 255.
        const uint32_t g = uint32_t((i - n) * 31 / std::max<size_t>(255 - n, 1));
        t.palette[i] = uint16_t(g << 10 | g << 5 | g);
    }
    t.colorCount = 256;
    FillShadeLookupTables(t);
}

bool WriteShadingTables(const std::string& dataFolder) {
    auto tables = std::make_unique<ShadeLookupTables>();
    ChooseShadingTables(Histogram(), *tables);
    const bool ok = platform::WriteWholeFile(dataFolder + "/texture0.bin", ShadeLookupTablesFile(*tables));
    if (!ok) std::fprintf(stderr, "datakit: cannot write the software shading tables\n");
    return ok;
}

}  // namespace datakit
