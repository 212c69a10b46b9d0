// The trick list: F1 in a park shows every air and grind trick with the keys that perform it, and
// F1 again closes it.
#include <cstdio>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/play/GameLogic.h"
#include "game/skaters/MoveTable.h"
#include "platform/Window.h"

namespace {

// The tricks whose list entry keeps one key to be found out.
bool HidesAKey(uint32_t move) {
    for (uint32_t m : {32u, 38u, 39u, 41u, 48u, 50u, 52u})
        if (m == move) return true;
    return false;
}

void AppendRange(CUITextField& field, uint32_t category) {
    const MoveRange range = GetMoveRange(category);
    std::string keys;
    char line[256];
    for (uint32_t n = range.first; n < range.first + range.count; ++n) {
        const CSkaterMove* move = GetSkaterMove(n);
        if (!move) break;
        FormatTrickKeys(n, keys, HidesAKey(n));
        std::snprintf(line, sizeof line, "%s - %s", move->displayName, keys.c_str());
        field.AppendLine(line);
    }
}

}  // namespace

void CGameLogic::UpdateTrickList() {
    if (!platform::WasKeyPressed(platform::VK_F1)) return;
    if (trickList) {
        trickList->MarkForDestroy();
        trickList = nullptr;
        return;
    }
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    CFont* font = world->fonts ? world->fonts->GetTrueTypeFont("arial", 10, 0xFFFF7F00u, true, false, true, 1, 1,
                                                                0xFF000000u)
                               : nullptr;
    auto* layer = new CUIActionLayer();
    auto* field = new CUITextField(0, font, nullptr, 10, 60, 10 + 630, 60 + 470, false);
    field->ResetLines(200);
    field->AppendLine("*** AIR TRICKS ***");
    AppendRange(*field, MOVE_AIR_TRICK);
    field->AppendLine("\n*** GRIND & SLIDE TRICKS ***");
    AppendRange(*field, MOVE_GRIND);
    layer->uiManager->AddElement(field);
    world->PushLayer(layer);
    trickList = layer;
}
