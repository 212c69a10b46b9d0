// A piece bought into the hand on a generated level, seen from the build camera: it is drawn at
// half opacity after its footprint, which lies over the floor without a depth test and would
// otherwise cover it.
#include <gtest/gtest.h>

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

// Only the first vertex is looked at, so the emptiness test has to come before it. Both colours
// have the top byte 0x3F, an alpha of 63 out of 255: one is pure green, the other pure red.
bool Footprint(const testsupport::RecordingRasterizer::Primitives& p) {
    if (p.texture || p.vertices.empty()) return false;
    const uint32_t colour = p.vertices[0].diffuse;
    return colour == 0x3F00FF00u || colour == 0x3FFF0000u;
}

// Half opacity shows up as a top byte of 127, since 0.5 * 255 = 127.5 loses its fraction. Any
// textured primitive with that alpha counts, not just the held piece.
bool HalfOpaque(const testsupport::RecordingRasterizer::Primitives& p) {
    return p.texture && !p.vertices.empty() && (p.vertices[0].diffuse >> 24) == 127;
}

TEST(HeldPieceLevel, ThePieceInTheHandIsDrawnAtHalfOpacityOverItsFootprint) {
    if (!fs::exists(fs::path(testsupport::GeneratedDataFolder()) / "terrain/new_house/terrain.mesh"))
        GTEST_SKIP() << "the data is not built";
    testsupport::TempFolder data;
    testsupport::CopyGeneratedData(data.Path(), {"new_house"});
    testsupport::HeadlessGame game("", data.Path());
    CSkatePark* park = testsupport::StartGeneratedLevel(game, kNewHouse);
    ASSERT_NE(park, nullptr);
    CGameLogic& logic = *park->gameLogic;
    CGrid& grid = *park->grid;
    park->SetActiveCamera(2);
    ASSERT_TRUE(park->GetActiveCamera()->view->orthographic);

    // Takes the first half-pipe in slot order; slots that give null are passed over.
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
    // Read after AddObject, which was given kNoObjectId instead of a chosen id.
    logic.heldObjectId = int32_t(s->CGameObject::id);
    logic.hoveredSquare = square;
    // The camera over the piece, so that it is in the picture.
    park->GetActiveCamera()->view->TurnToward(square->position, true);

    // The first three frames are dropped from the record, so the indices compared below all belong
    // to the single frame run afterwards.
    game.Run(3);
    game.ForgetRecords();
    ASSERT_TRUE(game.Run(1));
    const auto& drawn = game.Rasterizer()->primitives;
    // Last footprint against first piece is the strictest pairing: with footprints at 4 and 5 and
    // the piece at 6 and 7, 6 > 5 holds, but one more footprint at 8 would fail.
    int lastFootprint = -1, firstPiece = -1;
    for (int i = 0; i < int(drawn.size()); ++i) {
        if (Footprint(drawn[size_t(i)])) lastFootprint = i;
        if (HalfOpaque(drawn[size_t(i)]) && firstPiece < 0) firstPiece = i;
    }
    // Without this check a frame with no footprint would leave -1 here, and any piece index would
    // pass the final comparison.
    ASSERT_GE(lastFootprint, 0) << "no footprint drawn";
    ASSERT_GE(firstPiece, 0) << "the piece was not drawn at half opacity";
    EXPECT_GT(firstPiece, lastFootprint);
}

}  // namespace
