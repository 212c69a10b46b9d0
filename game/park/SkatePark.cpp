#include "game/park/SkatePark.h"

#include "engine/runtime/GenericCam.h"
#include "game/park/ParkServices.h"

CSkatePark::CSkatePark(void* w, void* inst) : CGameWorld(w, inst) {
    ResetParkGameState(gameState);
}

CSkatePark::~CSkatePark() {
    NukeEnvironment();
    delete balanceRecord;
    balanceRecord = nullptr;
}

void CSkatePark::ReceiveMessage(uint32_t senderId, const WorldMessage& message) {
    CGameWorld::ReceiveMessage(senderId, message);
}

void CSkatePark::DrawOverlay(CRenderer* renderer, CSurfaceDesc*& lock) {
    // The hover-help label is drawn here (not while the active camera is of kind 3) once the
    // park owns its label.
    CGameWorld::DrawOverlay(renderer, lock);
}

void CSkatePark::NukeEnvironment() { CGameWorld::NukeEnvironment(); }

void CSkatePark::SetTooltipText(const char* text) { tooltipText = text ? text : ""; }

void CSkatePark::SetBalanceRecord(double* record) {
    if (record == balanceRecord) return;
    delete balanceRecord;
    balanceRecord = record;
}
