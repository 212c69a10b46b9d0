// A world with its screens' banks written into a fresh folder that is the working directory
// while a test runs, and helpers to click the pointer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Shell.h"
#include "engine/ui/DibWriter.h"
#include "engine/ui/Font.h"
#include "engine/ui/SpriteBankWriter.h"
#include "platform/FileSystem.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/support/EngineState.h"
#include "tests/support/TempFolder.h"

namespace screentest {

// A face of glyphs all `glyph` pixels wide that draws nothing and breaks as the game's faces do:
// at a line end, else at the last space that fits. Glyphs of no width break only at line ends.
class GlyphFont : public CFont {
public:
    explicit GlyphFont(int glyph) : m_glyph(glyph) {}
    void DrawText(const CImageView&, const char*, int, int, int, int, int) override {}
    void DrawTextInRect(const CImageView&, int, int, const char*, int, int, int, int, int) override {}
    int GetLineHeight() override { return 14; }
    int GetTextHeight(const char*) override { return 14; }
    int FindLineBreak(const char* text, int maxWidth) override {
        int lastSpace = 0;
        for (int i = 0; text && text[i]; ++i) {
            if (text[i] == '\n') return i;
            if (text[i] == ' ') lastSpace = i;
            if (m_glyph * (i + 1) > maxWidth) return lastSpace != 0 ? lastSpace : i - 1;
        }
        return -1;
    }
    int GetPrefixWidth(const char*, int count, bool) override { return m_glyph * count; }

private:
    int m_glyph;
};

inline std::vector<uint8_t> Solid(int w, int h, uint8_t index) {
    const std::vector<uint16_t> palette = {0x0000, 0x7FFF, 0x7C00, 0x03E0, 0x001F};
    std::vector<uint8_t> out;
    std::vector<uint8_t> idx(size_t(w) * size_t(h), index);
    EXPECT_TRUE(BuildCDBlockFromIndices(w, h, palette, 15, idx, {}, false, out));
    return out;
}

// A sprite of frameCount frames of one image at (x, y), each shown for ms.
inline SpriteBankSprite Picture(CSpriteBankWriter& bank, const std::string& name, int frameCount,
                                int x = 0, int y = 0, int w = 20, int h = 10, float ms = 100.0f) {
    SpriteBankSprite s{name, {}};
    for (int i = 0; i < frameCount; ++i) {
        const uint32_t image = bank.AddImage(Solid(w, h, uint8_t(1 + i % 4)));
        SpriteBankFrame f;
        f.durationMs = ms;
        f.hit = {x, y, x + w - 1, y + h - 1};
        f.pieces.push_back({{0, 0, w, h}, x, y, image});
        s.frames.push_back(f);
    }
    return s;
}

struct SpriteSpec {
    const char* name;
    int frames;
    int x, y, w, h;
};

// A bank of those sprites saved at path inside the folder.
inline void SaveSprites(const testsupport::TempFolder& folder, const std::string& path,
                        std::initializer_list<SpriteSpec> sprites) {
    CSpriteBankWriter bank;
    for (const SpriteSpec& s : sprites) bank.AddSprite(Picture(bank, s.name, s.frames, s.x, s.y, s.w, s.h));
    folder.MakeFolder(std::filesystem::path(path).parent_path().string());
    ASSERT_TRUE(bank.Save(folder / path));
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        folder.MakeCurrent();
        platform::SetClock(&clock);
        clock.Set(1000);
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        if (CSessionManager* session = world->GetSessionManager()) session->messagePanel = nullptr;
        for (CGameActionLayer* layer : world->layers) delete layer;
        world->layers.clear();
    }
    void TearDown() override {
        world.reset();
        testsupport::ResetEngineState();
    }
    void Save(const CSpriteBankWriter& bank, const std::string& path) {
        folder.MakeFolder(std::filesystem::path(path).parent_path().string());
        ASSERT_TRUE(bank.Save(folder / path));
    }
    // A press and release of the left button at (x, y), one tick each, on that layer; every
    // tick starts with the pointer unclaimed, as the world's does.
    void Click(CGameActionLayer* layer, int x, int y, float dt = 0.033f) {
        world->cursorX = x;
        world->cursorY = y;
        for (bool down : {true, false}) {
            world->leftButtonDown = down;
            world->mouseClaimed = false;
            layer->Update(dt);
        }
    }
    // A layer's position on the stack, -1 when gone.
    template <typename T>
    int Find() const {
        for (size_t i = 0; i < world->layers.size(); ++i)
            if (dynamic_cast<T*>(world->layers[i])) return int(i);
        return -1;
    }

    testsupport::TempFolder folder;
    platform::ManualClock clock;
    std::unique_ptr<CGameWorld> world;
};

}  // namespace screentest
