/*
 * Adds money to a section: a fee per use that builds up revenue, a running cost charged on update,
 * and a sale value that falls with age and use. It also tracks whether the action nodes connect to
 * the entrance. Write and ReadExtra carry these figures through a park file and must agree on the
 * order of fields.
 */
#include "game/park/SkatableFacility.h"

#include <cmath>

#include "engine/scene/MeshInstance.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "platform/ByteStream.h"

CSkatableSection* CreateSectionForKind(uint32_t kind) {
    // Relies on the numeric order of the kinds: all from FirstFacility up are facilities except
    // SponsorSign.
    if (kind >= ObjectKind::FirstFacility && kind != ObjectKind::SponsorSign) return new CSkatableFacility;
    return new CSkatableSection;
}

CGameActionLayer* CSkatableFacility::CreatePopupMenu() {
    const SectionServices& services = GetSectionServices();
    if (!definition || definition->kind == ObjectKind::SponsorSign || !services.createPopup) return nullptr;
    return services.createPopup(CGameObject::id, true);
}

void CSkatableFacility::Update(float dt) {
    CStructureBody::Update(dt);
    const CMeshInstance* instance = GetMeshInstance();
    // A piece that is still largely see-through, below 0.9 opacity, costs nothing and does not
    // blink.
    if (isBase || !definition || !instance || instance->opacity < 0.9f) return;
    ChargeRunningCost(dt, ParkStatistic::FacilityOperationSpend, false);
    AdvanceBlink(dt);
}

void CSkatableFacility::SetDefinition(CObjectDefinition* d, bool isNew) {
    CSkatableSection::SetDefinition(d, isNew);
    // Otherwise the present fee stays, so attaching a definition does not overwrite it.
    if (isNew && d) fee = d->useFee;
}

float CSkatableFacility::ChargeUseFee() {
    ++useCount;
    revenue += fee;
    return fee;
}

float CSkatableFacility::GetSaleValue() {
    if (!definition) return 0.0f;
    // Each factor falls to about 0.37 after 7 days or 20 uses. A cost of 1000 with both is worth
    // about 135.
    return float(float(definition->cost) * std::exp(-double(GetAgeInDays()) / 7.0) * std::exp(-double(useCount) / 20.0));
}

bool CSkatableFacility::UpdateConnectedState() {
    CSkatePark* park = GetSkatePark();
    const CGrid* grid = park ? park->grid : nullptr;
    // Groups are unsettled while the grid computes them, so the last answer stands.
    if (grid && grid->IsComputingGroups()) return connected != 0;
    const int32_t entrance = grid && !grid->entrances.empty() ? grid->entrances.front()->group : -1;
    bool ok = true;
    for (const CObjectSkatePathNode& n : nodes)
        if (n.action && n.group != entrance) ok = false;
    connected = ok;
    return ok;
}

void CSkatableFacility::DrawDisconnectedSign(CRenderer* renderer) { DrawStopSign(renderer, 1.0f); }

void CSkatableFacility::Write(std::vector<uint8_t>& out) {
    out.push_back(SectionRecord::TypeFacility);
    WriteSectionPart(out);
    platform::ByteWriter w;
    w.U32(kRecordVersion);
    w.U8(connected);
    w.U32(useCount);
    w.F32(fee);
    w.F64(revenue);
    const std::vector<uint8_t> bytes = w.Take();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool CSkatableFacility::ReadExtra(platform::ByteReader& in) {
    const uint32_t version = in.U32();
    if (!in.Ok()) return false;
    // A later version is not read further; the section itself stands.
    if (version > kRecordVersion) return true;
    // Version 0 has no such byte, so the current state is kept.
    const uint8_t wasConnected = version == 1 ? in.U8() : connected;
    const uint32_t uses = in.U32();
    const float savedFee = in.F32();
    const double savedRevenue = in.F64();
    if (!in.Ok()) return false;
    // Assigned only after the whole record was read, so a short one changes nothing.
    connected = wasConnected;
    useCount = uses;
    fee = std::isfinite(savedFee) ? savedFee : 0.0f;
    revenue = std::isfinite(savedRevenue) ? savedRevenue : 0.0;
    return true;
}
