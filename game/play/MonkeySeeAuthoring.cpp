// The monkey challenge's authoring mode: recording runs with Scroll Lock, editing their move
// records with Ctrl keys, saving and loading the level's script file, and drawing the current
// script in the 3D view.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "game/play/MonkeySeeMonkeyDo.h"
#include "game/play/PlayScreens.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "platform/Window.h"

namespace {

constexpr int32_t kBuildCamera = 2;
// Added to or taken from a move record's offset or speed by one key press.
constexpr float kEditStep = 0.05f;
constexpr float kPickRadius = 0.2f;
// Seconds of script time between the path markers in DrawAuthoring, not a distance.
constexpr float kMarkerSpacing = 2.0f / 3.0f;

// The moves a record of each kind may carry: the ranges of the move table's categories, fixed
// here so that recorded files mean the same whatever mesh built the table.
struct KindRange {
    uint32_t kind;
    int32_t first;
    int32_t count;
};
// Kinds 2 and 3 both start at 23: kind 3 allows 23 to 41, and kind 2 just the first three of
// these. A kind not listed has no moves to step through.
constexpr KindRange kKindRanges[] = {{2, 23, 3}, {3, 23, 19}, {4, 42, 11}, {5, 53, 2}, {7, 55, 3}};

const KindRange* RangeOf(uint32_t kind) {
    for (const KindRange& r : kKindRanges)
        if (r.kind == kind) return &r;
    return nullptr;
}

bool CtrlPressed(uint32_t vk) { return platform::IsKeyDown(platform::VK_CONTROL) && platform::WasKeyPressed(vk); }

// The folder is put before the name unchanged, so it must end in a separator; without a park the
// bare name is used.
std::string LevelFile(const char* name) {
    CSkatePark* park = GetSkatePark();
    return (park ? park->terrainFolder : std::string()) + name;
}

bool ActiveViewIsOrthographic() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    return camera && camera->view && camera->view->orthographic;
}

}  // namespace

// Steps a move through its kind's range and out to no move and back in: forward from -1 to the
// first, from the last to -1.
int32_t CycleScriptMove(uint32_t kind, int32_t move, bool forward) {
    const KindRange* r = RangeOf(kind);
    // A kind without a range keeps its move.
    if (!r) return move;
    const int32_t first = r->first, last = r->first + r->count - 1;
    // For kind 5, forward goes -1, 53, 54, -1. The >= also sends a move beyond the range to -1.
    if (forward) return move == -1 ? first : move >= last ? -1 : move + 1;
    return move == -1 ? last : move <= first ? -1 : move - 1;
}

void CMonkeySeeMonkeyDo::StartAuthoring() {
    authoring = 1;
    CGameWorld* world = GetCurrentWorld();
    if (world) world->SetActiveCamera(kBuildCamera);
    for (CUIActionLayer* panel : {dialogPanel, introPanel, hudPanel})
        if (panel) panel->Disable();
    // The selection is cleared so that no skater is followed; recording starts only once one is
    // selected again.
    if (CGameLogic* logic = GetGameLogic()) logic->selectedSkaterId = -1;
    OpenBuildToolBar();
}

void CMonkeySeeMonkeyDo::AuthoringTick() {
    CGameWorld* world = GetCurrentWorld();
    CGameLogic* logic = GetGameLogic();
    if (recordingField) recordingField->m_state = player && player->scriptRecording.IsRecording() ? kUINormal : kUIHidden;
    if (playingField) playingField->m_state = monkey && monkey->playing ? kUINormal : kUIHidden;
    char line[64];
    // With no scripts and currentScript at -1 this reads "Script: 0/0".
    std::snprintf(line, sizeof line, "Script: %d/%d", currentScript + 1, int(scripts.size()));
    if (editorField) editorField->SetLineText(line, 0);

    CSkater* followed = world && logic && logic->selectedSkaterId >= 0
                            ? dynamic_cast<CSkater*>(world->GetObjectById(uint32_t(logic->selectedSkaterId)))
                            : nullptr;
    if (followed) {
        // The lock's state is compared with the recorder's, so switching it on starts a recording
        // and switching it off ends it. A lock already on when a skater is selected starts one at
        // once.
        const bool scrollLock = platform::IsKeyToggled(platform::VK_SCROLL);
        if (followed->scriptRecording.IsRecording() && !scrollLock) {
            CMoveScript recorded;
            followed->scriptRecording.TakeRecordedScript(recorded.pathRecords, recorded.moveRecords);
            scripts.push_back(std::move(recorded));
            currentScript = int32_t(scripts.size()) - 1;
        } else if (!followed->scriptRecording.IsRecording() && scrollLock) {
            followed->scriptRecording.StartScriptRecording(kRecordInterval);
        }
    }
    const bool hasScript = currentScript >= 0 && size_t(currentScript) < scripts.size();
    if (CtrlPressed('P') && hasScript && monkey) monkey->PlayScript(scripts[size_t(currentScript)]);
    if (CtrlPressed('S')) {
        // The file holds the park's sections together with the challenge data.
        const bool saved = SaveParkFile(LevelFile(kMonkeySeeFile).c_str(), ParkFilePart::Sections | ParkFilePart::Challenge);
        DebugPrintf(saved ? "MonkeySee Challenge saved.\n" : "MonkeySee Challenge could not be saved.\n");
    }
    // A failed load leaves the selection as it was. After a good one the skaters are spawned and
    // the first script is chosen, or -1 when there is none.
    if (CtrlPressed('L') && LoadParkFile(LevelFile(kMonkeySeeFile).c_str(), true)) {
        SpawnSkaters();
        currentMove = -1;
        currentScript = scripts.empty() ? -1 : 0;
        UpdateMoveEditorLine();
    }
    if (CtrlPressed('O') && hasScript && player) scripts[size_t(currentScript)].startTransform = player->transform;
    if (CtrlPressed('D') && hasScript) {
        scripts.erase(scripts.begin() + currentScript);
        // Removing the last of three scripts moves the index from 2 to 1; removing the sole script
        // gives -1, which means none.
        if (currentScript >= int32_t(scripts.size())) --currentScript;
        currentMove = -1;
        UpdateMoveEditorLine();
    }
    // Counted after loading and deleting, so the wrapping below uses the current size.
    const int32_t count = int32_t(scripts.size());
    if (CtrlPressed(platform::VK_PRIOR) && currentScript >= 0 && count > 0) {
        currentScript = currentScript == 0 ? count - 1 : currentScript - 1;
        // A move index belongs to one script, so it is dropped when another is chosen.
        currentMove = -1;
        UpdateMoveEditorLine();
    }
    if (CtrlPressed(platform::VK_NEXT) && currentScript >= 0 && count > 0) {
        currentScript = currentScript >= count - 1 ? 0 : currentScript + 1;
        currentMove = -1;
        UpdateMoveEditorLine();
    }
    // The selection may have changed earlier in this call, so both indices are tested again before
    // a record is touched.
    if (currentScript >= 0 && size_t(currentScript) < scripts.size() && currentMove >= 0 &&
        size_t(currentMove) < scripts[size_t(currentScript)].moveRecords.size()) {
        ScriptMoveRecord& m = scripts[size_t(currentScript)].moveRecords[size_t(currentMove)];
        bool edited = true;
        // One edit is made per call, by the first key that matches. Going down, offset and speed
        // stop at 0.
        if (CtrlPressed(platform::VK_RIGHT)) m.move = CycleScriptMove(m.kind, m.move, true);
        else if (CtrlPressed(platform::VK_LEFT)) m.move = CycleScriptMove(m.kind, m.move, false);
        else if (CtrlPressed(platform::VK_UP)) m.offset += kEditStep;
        else if (CtrlPressed(platform::VK_DOWN)) m.offset = std::max(0.0f, m.offset - kEditStep);
        else if (CtrlPressed(platform::VK_END)) m.speed += kEditStep;
        else if (CtrlPressed(platform::VK_HOME)) m.speed = std::max(0.0f, m.speed - kEditStep);
        else edited = false;
        if (edited) UpdateMoveEditorLine();
    }
    // K needs no Ctrl. The view must be orthographic because UnprojectCursorToDepth scales the
    // cursor's offset by the orthographic width.
    if (platform::WasKeyPressed('K') && ActiveViewIsOrthographic() && currentScript >= 0 &&
        size_t(currentScript) < scripts.size() && world && world->octree.root) {
        // Cleared first, so a K that hits no record ends the selection.
        currentMove = -1;
        const CBoundingBox& box = world->octree.root->box;
        CVector3 top, bottom;
        UnprojectCursorToDepth(top, box.maximum.z);
        UnprojectCursorToDepth(bottom, box.minimum.z);
        const std::vector<ScriptMoveRecord>& moves = scripts[size_t(currentScript)].moveRecords;
        for (size_t i = 0; i < moves.size(); ++i) {
            RayInfo ray(top, bottom);
            // The sphere is raised by its radius so that it rests on the record's position. The
            // first hit in record order wins, not the nearest.
            if (ray.IntersectSphere(moves[i].transform.translation + CVector3(0, 0, kPickRadius), kPickRadius)) {
                currentMove = int32_t(i);
                break;
            }
        }
        UpdateMoveEditorLine();
    }
}

void CMonkeySeeMonkeyDo::UpdateMoveEditorLine() {
    if (!editorField) return;
    if (currentScript < 0 || size_t(currentScript) >= scripts.size() || currentMove < 0 ||
        size_t(currentMove) >= scripts[size_t(currentScript)].moveRecords.size()) {
        editorField->SetLineText("", 1);
        return;
    }
    const ScriptMoveRecord& m = scripts[size_t(currentScript)].moveRecords[size_t(currentMove)];
    std::string text = m.kind == 2 ? "OLLIE TRICK: " : m.kind == 3 ? "VERT TRICK: " : m.kind == 4 ? "GRIND TRICK: " : "";
    // Move -1 means none; a lookup without a result is shown the same way.
    const CSkaterMove* move = m.move == -1 ? nullptr : GetSkaterMove(m.move);
    text += move ? move->displayName : "None";
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, " OFFSET: %f s SPEED: %f", double(m.offset), double(m.speed));
    text += numbers;
    editorField->SetLineText(text.c_str(), 1);
}

void CMonkeySeeMonkeyDo::DrawAuthoring(CRenderer* renderer, CSurfaceDesc*& lock) {
    // The cast turns -1 into a huge value, so one comparison rejects negative and too large
    // indices alike.
    if (!renderer || size_t(currentScript) >= scripts.size()) return;
    // A locked back buffer is released before the scene begins. The pointer is a reference to the
    // caller's own, so setting it to null tells the caller that the lock is gone.
    if (lock && lock->bits && renderer->rasterizer) renderer->rasterizer->UnlockBackBuffer();
    lock = nullptr;
    if (!renderer->BeginScene(nullptr, nullptr, true)) return;
    const CMoveScript& s = scripts[size_t(currentScript)];
    float threshold = 0.0f;
    for (const ScriptPathRecord& p : s.pathRecords) {
        // Thins the path: with records 0.25 seconds apart, those at 0.25, 0.75 and 1.5 get a
        // marker, as the threshold climbs from 0 by two thirds.
        if (p.time <= threshold) continue;
        const CVector3 at = p.transform.translation + CVector3(0, 0, 0.1f);
        const CVector3 half(0.05f, 0.05f, 0.05f);
        DrawWireBox(renderer, CBoundingBox(at - half, at + half), 0xFFFFFF00u);
        threshold += kMarkerSpacing;
    }
    for (size_t i = 0; i < s.moveRecords.size(); ++i) {
        const ScriptMoveRecord& m = s.moveRecords[i];
        if (m.endMarker) continue;
        uint32_t colour = m.kind == 2 ? 0xFF0000FFu : m.kind == 3 ? 0xFFFF0000u : m.kind == 4 ? 0xFF00FF00u : 0xFFFFFFFFu;
        // The selected record's colour replaces that of its kind; kinds without a colour of their
        // own look the same.
        if (int32_t(i) == currentMove) colour = 0xFFFFFFFFu;
        DrawWireSphere(renderer, m.transform, kPickRadius, colour);
    }
    DrawWireSphere(renderer, s.startTransform, 0.3f, 0xFFFF00FFu);
    renderer->EndScene();
}
