// A generated level seen from the build camera: a piece bought into the hand is drawn at half
// opacity after its footprint, which lies over the floor without a depth test and would otherwise
// cover it; the park text overlay writes its three lines on the picture; a placed piece that the
// entrance does not reach blinks a stop sign over itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "platform/Window.h"
#include "tests/game/play/TestChallenge.h"
#include "tests/support/GameLogicProbe.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/RecordingScene.h"

namespace {

namespace fs = std::filesystem;

// SetUp probes for the mesh under terrain/new_house before it loads this level number, so the two
// have to be changed together.
constexpr int32_t kNewHouse = 1;

// A footprint is recognised by its look alone: no texture, and a first vertex that is pure green
// or pure red with 0x3F, about a quarter, in the alpha byte. Only vertex 0 is read, so an empty
// batch has to be turned away first.
bool Footprint(const testsupport::RecordingRasterizer::Primitives& p) {
    if (p.texture || p.vertices.empty()) return false;
    const uint32_t colour = p.vertices[0].diffuse;
    return colour == 0x3F00FF00u || colour == 0x3FFF0000u;
}

// Half of 255 is 127.5 and the alpha byte is expected to be cut down to 127; rounding up to 128
// would make this miss the piece. The texture test keeps untextured batches of the same alpha out.
bool HalfOpaque(const testsupport::RecordingRasterizer::Primitives& p) {
    return p.texture && !p.vertices.empty() && (p.vertices[0].diffuse >> 24) == 127;
}

// Takes the lowest slot that fits and skips slots that hold nothing. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture. Null means that no definition fits,
// which the callers assert against before use.
CObjectDefinition* FindDefinition(bool (*fits)(const CObjectDefinition&)) {
    for (int32_t slot = 0; slot < kDefinitionSlots; ++slot)
        if (CObjectDefinition* c = GetObjectDefinitionBySlot(slot); c && fits(*c)) return c;
    return nullptr;
}

class BuildViewLevel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(testsupport::GeneratedDataFolder()) / "terrain/new_house/terrain.mesh"))
            GTEST_SKIP() << "the data is not built";
        level = std::make_unique<testsupport::CopiedGeneratedLevel>(kNewHouse);
        game = level->game.get();
        park = level->park;
        ASSERT_NE(park, nullptr);
        // The tests count on camera 2 being the orthographic build camera; the assertion below
        // stops them if the camera order changes.
        park->SetActiveCamera(2);
        ASSERT_TRUE(park->GetActiveCamera()->view->orthographic);
    }

    // Put down through the in-game layer, as a click does.
    CSkatableSection* Place(CObjectDefinition* d, CGridSquare* square) {
        // The order matters: the section gets its body before it joins the park, and its id is
        // read only after AddObject, which is handed kNoObjectId instead of a chosen id.
        // PlaceSection is given nothing but that id.
        CSkatableSection* s = CreateSectionForKind(d->kind);
        s->CreateBody(CXForm(square->position), d->meshResource, false);
        park->AddObject(s, kNoObjectId);
        s->SetDefinition(d, true);
        park->gameLogic->PlaceSection(int32_t(s->CGameObject::id));
        return s;
    }

    // The cast is unchecked, so the name must be that of a texture. Callers assert that the result
    // is not null, since a null would match untextured primitives in their comparisons.
    CTexture* Texture(const char* name) {
        std::string path = std::string("data/textures/") + name;
        return static_cast<CTexture*>(park->resources->GetByName(path));
    }

    // Owns the running level; the two raw pointers below borrow from it. googletest builds a new
    // fixture for each test, so what one test changes in the park does not reach the next.
    std::unique_ptr<testsupport::CopiedGeneratedLevel> level;
    testsupport::HeadlessGame* game = nullptr;
    CSkatePark* park = nullptr;
};

// Builds the section as Place does, but stops short of PlaceSection and makes it the held object
// instead. The opacity and the hovered square are set by hand, with no mouse input involved.
TEST_F(BuildViewLevel, ThePieceInTheHandIsDrawnAtHalfOpacityOverItsFootprint) {
    CGameLogic& logic = *park->gameLogic;
    CGrid& grid = *park->grid;
    CObjectDefinition* d = FindDefinition([](const CObjectDefinition& c) { return c.kind == ObjectKind::HalfPipe; });
    ASSERT_NE(d, nullptr);
    CGridSquare* square = grid.GetSquare(grid.width / 2, grid.height / 2);
    CSkatableSection* s = CreateSectionForKind(d->kind);
    s->CreateBody(CXForm(square->position), d->meshResource, false);
    park->AddObject(s, kNoObjectId);
    s->SetDefinition(d, true);
    s->GetMeshInstance()->SetOpacity(0.5f, true);
    logic.heldObjectId = int32_t(s->CGameObject::id);
    GameLogicProbe::hoveredSquare(logic) = square;
    // The camera over the piece, so that it is in the picture.
    park->GetActiveCamera()->view->TurnToward(square->position, true);

    game->Run(3);
    // The first three frames only let the scene settle. Their records are dropped so that the
    // indices compared below all come from one frame.
    game->ForgetRecords();
    ASSERT_TRUE(game->Run(1));
    const auto& drawn = game->Rasterizer()->primitives;
    // Comparing the last footprint with the first piece batch covers the whole order. With
    // footprints at 4 and 5 and the piece from 9 on, 9 > 5 passes; one more footprint at 12 would
    // fail it.
    int lastFootprint = -1, firstPiece = -1;
    for (int i = 0; i < int(drawn.size()); ++i) {
        if (Footprint(drawn[size_t(i)])) lastFootprint = i;
        if (HalfOpaque(drawn[size_t(i)]) && firstPiece < 0) firstPiece = i;
    }
    ASSERT_GE(lastFootprint, 0) << "no footprint drawn";
    ASSERT_GE(firstPiece, 0) << "the piece was not drawn at half opacity";
    EXPECT_GT(firstPiece, lastFootprint);
}

TEST_F(BuildViewLevel, TheParkTextOverlayWritesItsLinesOnThePicture) {
    // Pixels of the overlay's area that are not black, with the overlay off and then on.
    auto inked = [&](bool on) {
        park->debugOverlayFlags[8] = on;
        game->Run(2);
        const testsupport::RecordingRasterizer& r = *game->Rasterizer();
        int n = 0;
        // The area is 60 rows by up to 440 columns, x 200 to 639, cut short if the picture is
        // narrower than 640.
        for (int y = 50; y < 110; ++y)
            for (int x = 200; x < std::min(640, r.width); ++x) n += r.Pixel(x, y) != 0;
        return n;
    };
    // The two initialisers run from left to right, so the overlay is still off for the first
    // count.
    const int off = inked(false), on = inked(true);
    // The level itself may leave pixels here that are not black, so only the gain counts: with 300
    // before, at least 801 are needed. Text over pixels that were already lit adds nothing.
    EXPECT_GT(on, off + 500) << off;
}

TEST_F(BuildViewLevel, ACutOffPieceBlinksAStopSignOverItself) {
    CObjectDefinition* d = FindDefinition([](const CObjectDefinition& c) { return c.kind == ObjectKind::HalfPipe; });
    ASSERT_NE(d, nullptr);
    // The grid's second row lies outside the house, where no path from the entrance leads.
    CGridSquare* square = park->grid->GetSquare(park->grid->width / 2, 1);
    CSkatableSection* s = Place(d, square);
    park->GetActiveCamera()->view->TurnToward(square->position, true);
    // Placing a piece can set off the connectivity computation, and no sign is drawn while that
    // runs. Both assertions below must hold before the blinking means anything.
    game->Run(20);
    ASSERT_FALSE(park->grid->IsComputingGroups());
    ASSERT_FALSE(s->connected);
    CTexture* bright = Texture("stop.tga");
    CTexture* dim = Texture("stop_dim.tga");
    ASSERT_TRUE(bright && dim);
    // Signs drawn in each of n frames: 'B' bright, 'D' dim, '-' none, '2' more than one.
    auto frames = [&](int n) {
        std::string seen;
        for (int i = 0; i < n; ++i) {
            game->ForgetRecords();
            // A game that stops early gives a shorter string, which the comparisons below then
            // show.
            if (!game->Run(1)) break;
            int b = 0, m = 0;
            for (const auto& p : game->Rasterizer()->primitives) b += p.texture == bright, m += p.texture == dim;
            seen += b + m > 1 ? '2' : b ? 'B' : m ? 'D' : '-';
        }
        return seen;
    };
    const std::string blinking = frames(40);
    // One '-' or '2' among the frames fails this, so exactly one sign must be seen in each.
    EXPECT_EQ(blinking.find_first_not_of("BD"), std::string::npos) << blinking;
    EXPECT_NE(blinking.find("BD"), std::string::npos) << blinking;
    // Both changes are needed: a sign that switched once and stuck, as in BBBDDD, has BD but no
    // DB.
    EXPECT_NE(blinking.find("DB"), std::string::npos) << blinking;
    // Once the entrance reaches it, no sign.
    s->connected = 1;
    EXPECT_EQ(frames(3), "---");
}

// Runs a table of cases through DrawDisconnectedSign directly. Two cameras are in play: the
// level's own, whose orthographic flag is varied per case, and the separate scene's view, which
// only has to have the sign in sight.
TEST_F(BuildViewLevel, TheStopSignShowsOnlyWhereTheBuildViewNeedsIt) {
    CObjectDefinition* ramp = FindDefinition([](const CObjectDefinition& c) { return c.kind == ObjectKind::HalfPipe; });
    CObjectDefinition* deck = FindDefinition([](const CObjectDefinition& c) { return c.kind == ObjectKind::Decking; });
    CObjectDefinition* stairs = FindDefinition([](const CObjectDefinition& c) {
        // Stairs are picked out by their mesh file name. The lambda cannot capture the fixture's
        // park, so it goes through the game world for the resources.
        const char* file = GetGameWorld()->resources->GetFileName(c.meshResource);
        return c.kind != ObjectKind::Decking && file && std::strstr(file, "stairs") != nullptr;
    });
    ASSERT_TRUE(ramp && deck && stairs);
    CTexture* bright = Texture("stop.tga");
    CTexture* dim = Texture("stop_dim.tga");
    // A renderer of its own that looks at the sign's place, so that only the sign is queued.
    testsupport::RecordingScene scene;
    CRenderer& renderer = scene.renderer;
    CCameraView& view = scene.view;
    CGameLogic& logic = *park->gameLogic;
    CCameraView& camera = *park->GetActiveCamera()->view;
    screentest::TestChallenge challenge;

    struct Case {
        const char* what;
        CObjectDefinition* definition;
        uint8_t phase;
        bool perspective, computing;
        int32_t challengeKind;  // -1 none running
        int expected;           // 1 bright, 0 dim, -1 nothing
    } cases[] = {
        {"bright phase", ramp, 1, false, false, -1, 1},
        {"dim phase", ramp, 0, false, false, -1, 0},
        {"perspective camera", ramp, 1, true, false, -1, -1},
        {"decking", deck, 1, false, false, -1, -1},
        {"stairs", stairs, 1, false, false, -1, -1},
        {"connectivity being computed", ramp, 1, false, true, -1, -1},
        {"a rating challenge", ramp, 1, false, false, ChallengeKind::Rating700, 1},
        {"a cash challenge", ramp, 0, false, false, ChallengeKind::Cash, 0},
        {"a flag challenge", ramp, 1, false, false, ChallengeKind::Flag, -1},
        {"an obstacle course", ramp, 1, false, false, ChallengeKind::ObstacleCourse, -1},
    };
    int column = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSkatableSection* s = Place(c.definition, park->grid->GetSquare(column, park->grid->height / 2));
        // Moves three squares on for the next piece and wraps before the grid's edge. On a grid 20
        // wide the columns run 1, 4, 7, 10, 13, 16, 2, 5, 8, 11, with no repeat in ten cases. The
        // max keeps the divisor above zero on a tiny grid.
        column = (column + 3) % std::max(1, park->grid->width - 3);
        game->Run(20);
        ASSERT_FALSE(park->grid->IsComputingGroups());
        // Set only after the computation has finished, which could otherwise overwrite it. The
        // phase is likewise set after the last frame, so that no update changes it before the
        // draw.
        s->connected = 0;
        s->blinkPhase = c.phase;
        camera.orthographic = !c.perspective;
        // Started right before the draw with no frame run between, so the computation is still
        // under way when the sign is asked for.
        if (c.computing) park->grid->ComputeStrongConnectivity();
        challenge.kind = c.challengeKind;
        logic.currentChallenge = c.challengeKind == -1 ? nullptr : &challenge;
        const CBoundingBox& box = static_cast<CCollisionObject*>(s)->box;
        // The eye sits 10 short of the box's centre in x and 2 above its top. For a box with x
        // from 4 to 8 and its top at 3, that is x = -4 and z = 5.
        view.translation = CVector3((box.minimum.x + box.maximum.x) * 0.5f - 10.0f,
                                    (box.minimum.y + box.maximum.y) * 0.5f, box.maximum.z + 2.0f);
        renderer.BeginScene(nullptr, nullptr, true);
        s->DrawDisconnectedSign(&renderer);
        // Challenge and camera are put back before any further frame runs, so the game never
        // updates with this test's settings. An unfinished computation is then run out before the
        // next piece is placed.
        logic.currentChallenge = nullptr;
        camera.orthographic = true;
        if (c.computing) game->Run(20);
        if (c.expected == -1) {
            EXPECT_TRUE(renderer.sortedEntries.empty());
            continue;
        }
        ASSERT_EQ(renderer.sortedEntries.size(), 1u);
        EXPECT_EQ(renderer.sortedEntries[0].texture, c.expected ? bright : dim);
        // Opaque white in both phases: the blink comes from swapping textures, not from the vertex
        // colour.
        EXPECT_EQ(renderer.persistent[renderer.sortedEntries[0].first].diffuse, 0xFFFFFFFFu);
    }
}

}  // namespace

// The level shows the game's own arrow; the system pointer, hidden by start-up, stays hidden in the
// build view and on the way into and out of the perspective view.
TEST_F(BuildViewLevel, TheGamesArrowShowsAndTheSystemPointerStaysHidden) {
    // Reads the pointer's state by raising the show count and lowering it again, so the probe
    // leaves no trace. Where a count of 0 or more means visible, a hidden pointer at -1 comes back
    // as 0 and a shown one at 0 as 1, hence the test for more than 0.
    auto systemPointerShown = [] {
        const bool shown = platform::ShowCursor(true) > 0;
        platform::ShowCursor(false);
        return shown;
    };
    EXPECT_TRUE(IsMouseCursorShown());
    EXPECT_FALSE(systemPointerShown());
    // Nine numbers for the three axis rows, then the eye's position.
    const float view[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1050, 1050, 1020};
    park->gameLogic->SetPerspectiveMode(true, view);
    ASSERT_FALSE(park->GetActiveCamera()->view->orthographic);
    EXPECT_FALSE(IsMouseCursorShown());
    EXPECT_FALSE(systemPointerShown());
    park->gameLogic->SetPerspectiveMode(false, nullptr);
    EXPECT_TRUE(IsMouseCursorShown());
    EXPECT_FALSE(systemPointerShown());
}
