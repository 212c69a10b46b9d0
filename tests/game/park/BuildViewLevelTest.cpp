// A generated level seen from the build camera: a piece bought into the hand is drawn at half
// opacity after its footprint, which lies over the floor without a depth test and would otherwise
// cover it; the park text overlay writes its three lines on the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "game/park/GameLogic.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kNewHouse = 1;

bool Footprint(const testsupport::RecordingRasterizer::Primitives& p) {
    if (p.texture || p.vertices.empty()) return false;
    const uint32_t colour = p.vertices[0].diffuse;
    return colour == 0x3F00FF00u || colour == 0x3FFF0000u;
}

bool HalfOpaque(const testsupport::RecordingRasterizer::Primitives& p) {
    return p.texture && !p.vertices.empty() && (p.vertices[0].diffuse >> 24) == 127;
}

class BuildViewLevel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(testsupport::GeneratedDataFolder()) / "terrain/new_house/terrain.mesh"))
            GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {"new_house"});
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        park = testsupport::StartGeneratedLevel(*game, kNewHouse);
        ASSERT_NE(park, nullptr);
        park->SetActiveCamera(2);
        ASSERT_TRUE(park->GetActiveCamera()->view->orthographic);
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
};

TEST_F(BuildViewLevel, ThePieceInTheHandIsDrawnAtHalfOpacityOverItsFootprint) {
    CGameLogic& logic = *park->gameLogic;
    CGrid& grid = *park->grid;
    CObjectDefinition* d = nullptr;
    for (int32_t slot = 0; slot < kDefinitionSlots && !d; ++slot)
        if (CObjectDefinition* c = GetObjectDefinitionBySlot(slot); c && c->kind == ObjectKind::HalfPipe) d = c;
    ASSERT_NE(d, nullptr);
    CGridSquare* square = grid.GetSquare(grid.width / 2, grid.height / 2);
    CSkatableSection* s = CreateSectionForKind(d->kind);
    s->CreateBody(CXForm(square->position), d->meshResource, false);
    park->AddObject(s, kNoObjectId);
    s->SetDefinition(d, true);
    s->GetMeshInstance()->SetOpacity(0.5f, true);
    logic.heldObjectId = int32_t(s->CGameObject::id);
    logic.hoveredSquare = square;
    // The camera over the piece, so that it is in the picture.
    park->GetActiveCamera()->view->TurnToward(square->position, true);

    game->Run(3);
    game->ForgetRecords();
    ASSERT_TRUE(game->Run(1));
    const auto& drawn = game->Rasterizer()->primitives;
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
        for (int y = 50; y < 110; ++y)
            for (int x = 200; x < std::min(640, r.width); ++x) n += r.Pixel(x, y) != 0;
        return n;
    };
    const int off = inked(false), on = inked(true);
    EXPECT_GT(on, off + 500) << off;
}

}  // namespace
