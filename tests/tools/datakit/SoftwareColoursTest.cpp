// The generated meshes keep their colours on the software rasterizer: every face drawn through
// the data's shading tables (its texels quantised to the palette, lit by the grey level of its
// corners) comes out as on the OpenGL device (the true texels times the corner colour).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/render/SoftwareTexture.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

using Rgb = std::array<double, 3>;

// The mean of a texture's true texels and of its palette texels at each light level.
struct TextureMeans {
    Rgb truth{};
    std::array<Rgb, 32> shaded{};
};

TextureMeans Means(CTexture* texture, const CSoftwareTexture& software, const ShadeLookupTables& tables) {
    TextureMeans m;
    const uint32_t w = texture->bitmap->width, h = texture->bitmap->height;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            CColor c;
            texture->GetTexelColor(c, (float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), 0);
            m.truth[0] += c.red, m.truth[1] += c.green, m.truth[2] += c.blue;
        }
    for (double& v : m.truth) v /= double(w) * h;
    const std::vector<uint8_t>& bits = software.image.bits;
    for (int level = 0; level < 32; ++level) {
        for (uint8_t index : bits) {
            const uint16_t s = tables.shade[level][index];
            m.shaded[size_t(level)][0] += ((s >> 10) & 31) << 3;
            m.shaded[size_t(level)][1] += ((s >> 5) & 31) << 3;
            m.shaded[size_t(level)][2] += (s & 31) << 3;
        }
        for (double& v : m.shaded[size_t(level)]) v /= double(bits.size());
    }
    return m;
}

class SoftwareColours : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
        SoftwareTextures().Reset();
        ASSERT_TRUE(SoftwareTextures().LoadLookupTables(Data(""), 0)) << "no shading tables in the data";
    }
    void TearDown() override {
        SoftwareTextures().Reset();
        SoftwareTextures().BuildLookupTables();
    }
    // The worst channel difference over the mesh's faces, in 8-bit units.
    double WorstFace(const std::string& path) {
        const std::string stem = path.substr(0, path.size() - 5);
        const std::string name = stem.substr(stem.find_last_of('/') + 1);
        testsupport::TempFolder folder;
        for (const std::string& file : {stem + ".mesh", stem + "_materials.mob"}) {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(platform::ReadWholeFile(Data(file), bytes)) << file;
            folder.Put(file.substr(file.find_last_of('/') + 1), bytes);
        }
        ShadedMesh mesh;
        platform::DebugCapture quiet;
        if (!mesh.Load((folder / (name + ".mesh")).c_str(), nullptr, 0, true, false)) {
            ADD_FAILURE() << "cannot load " << path;
            return 1e9;
        }
        mesh.LoadTextures(true);
        // Keys are made from file names and may collide across the test's folders: each mesh
        // gets a store of its own.
        SoftwareTextures().Reset();
        if (!SoftwareTextures().LoadLookupTables(Data(""), 0)) return 1e9;

        const ShadeLookupTables& tables = SoftwareTextures().Tables();
        std::map<uint32_t, TextureMeans> means;
        double worst = 0;
        for (const MeshFace& face : mesh.faces) {
            if (face.materialSlot >= mesh.textures.size() || !mesh.textures[face.materialSlot]) continue;
            CTexture* texture = mesh.textures[face.materialSlot];
            if (!means.count(face.materialSlot)) {
                const CSoftwareTexture* software = SoftwareTextures().GetSoftwareTexture(texture);
                if (!software) {
                    ADD_FAILURE() << "no software image for slot " << face.materialSlot << " of " << path;
                    return 1e9;
                }
                means[face.materialSlot] = Means(texture, *software, tables);
            }
            const TextureMeans& m = means[face.materialSlot];
            // The first corner lights a flat triangle, and is as good as any for a face of one colour.
            const CColor& c = face.corners[0].colour;
            const int level = std::min(31, ((c.red + c.green + c.blue) / 3) >> 3);
            // The device lights each channel by the corner's own; the shade tables by the level
            // the corner's grey falls in.
            const double corner[3] = {double(c.red), double(c.green), double(c.blue)};
            const double grey = (corner[0] + corner[1] + corner[2]) / 3.0, stepped = double(level + 1) * 8.0;
            for (int k = 0; k < 3; ++k) {
                const double device = m.truth[size_t(k)] * corner[k] / 255.0;
                const double expected = grey > 0 ? device * stepped / grey : 0.0;
                const double e = std::abs(m.shaded[size_t(level)][size_t(k)] - std::min(expected, 255.0));
                worst = std::max(worst, e);
            }
        }
        mesh.Unload();
        ClearBitmapDatabase();
        return worst;
    }
};

// What the palette and the 5-bit channels may cost.
constexpr double kTolerance = 16.0;

TEST_F(SoftwareColours, PiecesAndLevelsLookAsOnTheOpenGlDevice) {
    for (const char* path : {"objects/sections/half_pipe_0_0.mesh", "objects/sections/bench_0_0.mesh",
                             "terrain/California/terrain.mesh", "terrain/warehouse/terrain.mesh",
                             "terrain/France/terrain.mesh"}) {
        SCOPED_TRACE(path);
        EXPECT_LT(WorstFace(path), kTolerance);
    }
}

}  // namespace
