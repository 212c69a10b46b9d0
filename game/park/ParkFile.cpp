#include "game/park/ParkFile.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <set>

#include "engine/core/DebugPrintf.h"
#include "engine/core/Stopwatch.h"
#include "engine/core/VectorBytes.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/MeshInstance.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SectionFootprint.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

constexpr uint32_t kKnownParts = 0x1F;
constexpr uint32_t kFirstLinkId = 10;
constexpr size_t kSectionNameBytes = 100;

ParkFileSkatersPart& SkatersPart() {
    static ParkFileSkatersPart part;
    return part;
}

ParkFileChallengePart& ChallengePart() {
    static ParkFileChallengePart part;
    return part;
}

// The running challenge's kind; false when none runs (or nothing keeps the challenge part).
bool RunningChallengeKind(uint32_t& kind) { return ChallengePart().running && ChallengePart().running(kind); }

bool Refuse(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// What the checks learn of one section record's path ids.
struct SectionIds {
    std::vector<int32_t> nodes;
    std::vector<int32_t> ringLinks;
};

// Steps over one section record (after its type byte) exactly as the section reads it, collecting
// its node ids; false when it is cut short, of an unknown version or, when the catalogue is asked,
// names no object of it.
bool CheckSectionRecord(platform::ByteReader& in, bool facility, bool askCatalogue, SectionIds& ids,
                        std::string& why) {
    const uint32_t version = in.U32();
    if (!in.Ok()) return (why = "section record cut short"), false;
    if (version > 2) return (why = "section record of unknown version " + std::to_string(version)), false;
    if (version == 2) in.U8();
    if (version >= 1) in.I32();
    in.U32();
    const uint8_t base = in.U8();
    const bool placed = IsFinite(ReadXForm(in));
    const int16_t slot = in.I16();
    in.Skip(4 + kSectionNameBytes + 8);
    const uint32_t nodesMarker = in.U32();
    const uint32_t nodeCount = in.U32();
    if (!in.Ok()) return (why = "section record cut short"), false;
    if (nodesMarker != SectionRecord::NodesMarker) return (why = "section record without its node marker"), false;
    if (!placed) return (why = "a section's placement is not a number"), false;
    if (!in.Has(size_t(nodeCount) * SectionRecord::NodeBytes)) return (why = "section nodes cut short"), false;
    std::vector<int32_t> own;
    for (uint32_t k = 0; k < nodeCount; ++k) {
        if (in.U32() != 0) return (why = "path node record of unknown version"), false;
        in.Skip(2);
        const int32_t id = in.I32();
        in.I32();
        const int32_t ring = in.I32();
        in.Skip(4);
        const CVector3 position = ReadVector(in);
        in.Skip(1 + 4);
        if (!IsFinite(position) || !IsFinite(ReadXForm(in))) return (why = "a path node's position is not a number"), false;
        own.push_back(id);
        ids.nodes.push_back(id);
        if (ring != id) ids.ringLinks.push_back(ring);
    }
    const uint32_t edgesMarker = in.U32();
    const uint32_t edgeCount = in.U32();
    if (!in.Ok() || edgesMarker != SectionRecord::EdgesMarker) return (why = "section record without its link marker"), false;
    if (!in.Has(size_t(edgeCount) * SectionRecord::EdgeBytes)) return (why = "section links cut short"), false;
    const std::set<int32_t> ownSet(own.begin(), own.end());
    for (uint32_t k = 0; k < edgeCount; ++k) {
        const int32_t from = in.I32(), to = in.I32();
        const float difficulty = in.F32();
        in.Skip(8);
        if (!ownSet.count(from) || !ownSet.count(to)) return (why = "a path link joins nodes of another section"), false;
        if (!std::isfinite(difficulty)) return (why = "a path link's difficulty is not a number"), false;
    }
    if (facility) {
        const uint32_t extra = in.U32();
        if (extra > CSkatableFacility::kRecordVersion) return (why = "facility record of unknown version"), false;
        in.Skip((extra == 1 ? 1 : 0) + 4 + 4 + 8);
    }
    if (!in.Ok()) return (why = "section record cut short"), false;
    if (askCatalogue && !base && !GetObjectDefinitionBySlot(slot))
        return (why = "a section names no object of the catalogue (slot " + std::to_string(slot) + ")"), false;
    return true;
}

// The sections part and the grid state. With the running park's grid the file must fit it and
// its sections must name objects of the catalogue; without one (before the file's own level is
// built) the square count is the one the file gives and the catalogue is not asked. The reader is
// left after the grid state, or inside it when only the grid can tell where it ends.
bool CheckSectionsPart(platform::ByteReader& in, const CGrid* grid, std::string& why) {
    const uint32_t n = in.U32();
    if (!in.Ok() || !in.Has(size_t(n) * 5)) return (why = "section count beyond the file"), false;
    SectionIds ids;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t type = in.U8();
        if (!CheckSectionRecord(in, type != SectionRecord::TypeSection, grid != nullptr, ids, why)) return false;
        in.U32();  // the trailing word, never checked
    }

    const uint32_t version = in.U32();
    if (!in.Ok()) return (why = "grid state cut short"), false;
    if (version > kGridStateVersion) return (why = "grid state of unknown version " + std::to_string(version)), false;
    // A version 0 record gives no count: it holds as many squares as the grid it was saved from,
    // so only that grid can tell where it ends.
    if (version == 0 && !grid) return true;
    const uint32_t count = version == 1 ? in.U32() : uint32_t(grid->squareCount);
    if (!in.Ok()) return (why = "grid state cut short"), false;
    if (grid && count != uint32_t(grid->squareCount))
        return (why = "grid state for " + std::to_string(count) + " squares, the park has " +
                      std::to_string(grid->squareCount)),
               false;
    const int64_t squares = count;
    std::set<int32_t> known;
    for (int32_t id : ids.nodes) {
        // A section's node must not take a square's id, nor another node's.
        if (id < squares || !known.insert(id).second)
            return (why = "path node id " + std::to_string(id) + " is used twice"), false;
    }
    auto names = [&](int32_t id) { return (id >= 0 && id < squares) || known.count(id) > 0; };
    for (int32_t ring : ids.ringLinks)
        if (!names(ring)) return (why = "a path node links to node " + std::to_string(ring) + ", which is not in the file"), false;
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t ring = in.I32();
        in.Skip(1 + 4);
        const uint32_t sections = in.U32();
        if (!in.Ok() || !in.Skip(size_t(sections) * 4)) return (why = "grid state cut short"), false;
        if (!names(ring)) return (why = "a grid square links to node " + std::to_string(ring) + ", which is not in the file"), false;
    }
    return true;
}

void ReadGridStateChecked(platform::ByteReader& in) {
    if (CGrid* grid = GetParkGrid()) grid->ReadGridState(in);
}

// Before a saved park is read: every section and skater goes, and the squares forget them.
void ResetSkatables() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    if (park->grid)
        for (CGridSquare& s : park->grid->squares) s.ClearSectionIds();
    const auto& isSkater = SkatersPart().isSkater;
    for (ObjectIdTable::Node* n = park->objectsById.First(); n; n = park->objectsById.Next(n))
        if (dynamic_cast<CSkatableSection*>(n->object) || (isSkater && isSkater(n->object))) n->object->MarkForDestroy();
    park->Tick(0.0f);
}

// Builds everything of the sections part (already checked) into the park.
void ApplySectionsPart(platform::ByteReader& in) {
    ResetSkatables();
    ReadSectionRecords(in, false);
    CGrid* grid = GetParkGrid();
    ReadGridStateChecked(in);
    const std::vector<CSkatableSection*> sections = CollectWorldSections();
    for (CSkatableSection* s : sections) {
        s->ResolveNodeLinks();
        s->ResolveEdgeNodes();
    }
    if (!grid) return;
    grid->ResolveSquareLinks();
    for (CSkatableSection* s : sections)
        for (CObjectSkatePathNode& node : s->nodes) node.ownerSectionId = int32_t(s->CGameObject::id);
    CSkatableSection* base = nullptr;
    for (CSkatableSection* s : sections)
        if (s->isBase) base = s;
    if (base)
        for (CGridSquare& square : grid->squares) square.AddSectionId(int32_t(base->CGameObject::id));
    for (CSkatableSection* s : GetSectionList()) {
        if (s == base) continue;
        std::vector<GridCell> cells;
        CollectObjectFootprint(cells, s->CGameObject::id);
        for (const GridCell& c : cells)
            if (CGridSquare* square = grid->GetSquare(c.first, c.second)) square->AddSectionId(int32_t(s->CGameObject::id));
    }
    grid->ComputeStrongConnectivity();
}

bool ApplySkatersPart(platform::ByteReader& in, std::string& why) {
    if (!SkatersPart().read) return (why = "no skaters to read the skaters part into"), false;
    return SkatersPart().read(in, why);
}

void Relight() {
    const std::vector<CSkatableSection*> sections = CollectWorldSections();
    DebugPrintf("Updating Lights On %d Sections...\n", int(sections.size()));
    CStopwatch watch;
    watch.Start();
    for (CSkatableSection* s : sections)
        if (!s->isBase)
            if (CMeshInstance* instance = s->GetMeshInstance()) instance->ResetLighting(true);
    DebugPrintf("Done Updating Lights On Sections -- %f seconds!\n", watch.Stop());
}

// Everything after the checks; false (why set) when a later part turns out unreadable.
// The stream names the signs by the ids they had when saved; read back they have new ones.
void PointSponsorSlotsAtTheirSigns(CSkatePark& park) {
    for (SponsorSlot& slot : park.gameState.sponsors) slot.sponsorId = -1;
    for (CSkatableSection* s : GetSectionList())
        if (s->sponsorSlot >= 0 && s->sponsorSlot < int32_t(std::size(park.gameState.sponsors)))
            park.gameState.sponsors[s->sponsorSlot].sponsorId = int32_t(s->CGameObject::id);
}

bool ApplyParts(const std::vector<uint8_t>& bytes, std::string& why) {
    platform::ByteReader in(bytes);
    in.Skip(4);
    const uint32_t flags = in.U32();
    in.Skip(8);
    CSkatePark* park = GetSkatePark();
    if (flags & ParkFilePart::Sections) ApplySectionsPart(in);
    if ((flags & ParkFilePart::Skaters) && !ApplySkatersPart(in, why)) return false;
    if (flags & ParkFilePart::ParkState) {
        if (!park) return (why = "no park to read the park state into"), false;
        if (!park->ReadState(in, &why)) return false;
        PointSponsorSlotsAtTheirSigns(*park);
    }
    if (flags & ParkFilePart::Challenge) {
        const uint32_t kind = in.U32();
        if (!in.Ok()) return (why = "challenge part cut short"), false;
        if (!ChallengePart().read)
            return (why = "challenge part names kind " + std::to_string(kind) + ", which cannot be made"), false;
        if (!ChallengePart().read(kind, in, why)) return false;
    }
    if (flags & ParkFilePart::LightMaps) {
        const size_t start = in.Position();
        in.U32();
        const uint32_t length = in.U32();
        if (!in.Ok() || length < 8 || !in.Seek(start + length)) return (why = "light-map part cut short"), false;
    }
    return true;
}

}  // namespace

void SetParkFileSkatersPart(ParkFileSkatersPart part) { SkatersPart() = std::move(part); }

void SetParkFileChallengePart(ParkFileChallengePart part) { ChallengePart() = std::move(part); }

// --- the grid's state ---

void CGrid::WriteGridState(std::vector<uint8_t>& out) {
    platform::AppendU32(out, kGridStateVersion);
    platform::AppendU32(out, uint32_t(squareCount));
    for (CGridSquare& s : squares) {
        platform::AppendU32(out, uint32_t(s.ringNext ? s.ringNext->nodeId : s.nodeId));
        out.push_back(s.covered);
        platform::AppendU32(out, uint32_t(s.reservingSkaterId));
        platform::AppendU32(out, uint32_t(s.GetSectionIds().size()));
        for (int32_t id : s.GetSectionIds()) platform::AppendU32(out, uint32_t(id));
    }
}

bool CGrid::ReadGridState(platform::ByteReader& in) {
    const uint32_t version = in.U32();
    if (!in.Ok() || version > kGridStateVersion) return false;
    const uint32_t count = version == 1 ? in.U32() : uint32_t(squareCount);
    if (!in.Ok() || count != uint32_t(squareCount)) return false;
    for (uint32_t k = 0; k < count; ++k) {
        CGridSquare& s = squares[k];
        s.savedLinkId = in.I32();
        s.covered = in.U8();
        in.U32();
        const uint32_t n = in.U32();
        in.Skip(size_t(n) * 4);
        s.ClearSectionIds();
    }
    return in.Ok();
}

void CGrid::ResolveSquareLinks() {
    for (CGridSquare& s : squares) {
        if (s.savedLinkId < 0 || s.savedLinkId == s.nodeId) continue;
        if (CSkatePathNode* next = FindSkatePathNodeById(s.savedLinkId)) s.SpliceRing(next);
    }
}

// --- writing ---

void RenumberSectionPaths() {
    CGrid* grid = GetParkGrid();
    int32_t nodeId = grid ? grid->squareCount : 0;
    uint32_t linkId = kFirstLinkId;
    for (CSkatableSection* s : CollectWorldSections()) {
        for (CObjectSkatePathNode& n : s->nodes) n.nodeId = nodeId++;
        for (PathEdgeRecord& e : s->edges) e.link.id = linkId++;
    }
}

void WriteSectionRecords(std::vector<uint8_t>& out) {
    std::vector<CSkatableSection*> sections = CollectWorldSections();
    // A piece sold while the park stands paused is still in the world until its next tick; it is
    // paid for and must not come back with the park.
    std::erase_if(sections, [](CSkatableSection* s) { return s->IsDestroyPending(); });
    platform::AppendU32(out, uint32_t(sections.size()));
    uint32_t i = 0;
    for (CSkatableSection* s : sections) {
        s->Write(out);
        platform::AppendU32(out, kSectionTrailingWord - i++);
    }
}

bool ReadSectionRecords(platform::ByteReader& in, bool adjust) {
    const uint32_t n = in.U32();
    uint32_t shifted = 0;
    bool differ = false;
    CVector3 last(0, 0, 0);
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
        const uint8_t type = in.U8();
        CSkatableSection* s = type != SectionRecord::TypeSection ? new CSkatableFacility : new CSkatableSection;
        CVector3 shift(0, 0, 0);
        if (s->Read(in, shift, adjust) < 0) {
            delete s;
            break;
        }
        in.U32();
        if (shift.z != 0.0f) {
            DebugPrintf("Piece shifted vertically by %f m.\n", shift.z);
            if (shifted > 0 && std::fabs(shift.z - last.z) > 0.01f) differ = true;
            last = shift;
            ++shifted;
        }
    }
    if (differ)
        DebugPrintf("%d of %d pieces shifted by different amounts!!! This could be bad.\n", int(shifted), int(n));
    else
        DebugPrintf("%d of %d pieces shifted by same amount, (%f,%f,%f)\n", int(shifted), int(n), last.x, last.y, last.z);
    return shifted > 0;
}

std::vector<uint8_t> BuildParkFile(uint32_t flags) {
    CSkatePark* park = GetSkatePark();
    uint32_t challengeKind = kNoChallengeKind;
    const bool challenge = RunningChallengeKind(challengeKind);
    if (!challenge) flags &= ~ParkFilePart::Challenge;
    // A part nothing keeps cannot be written.
    if (!SkatersPart().write) flags &= ~ParkFilePart::Skaters;
    // No dynamic light-map space exists here, so that part is never written.
    flags &= ~ParkFilePart::LightMaps;
    if (flags & ParkFilePart::Sections) RenumberSectionPaths();
    std::vector<uint8_t> out;
    platform::AppendU32(out, 0);
    platform::AppendU32(out, flags);
    platform::AppendU32(out, park ? park->terrainIndex : 0);
    platform::AppendU32(out, challenge ? challengeKind : kNoChallengeKind);
    if (flags & ParkFilePart::Sections) {
        WriteSectionRecords(out);
        if (CGrid* grid = GetParkGrid()) {
            grid->WriteGridState(out);
        } else {
            platform::AppendU32(out, kGridStateVersion);
            platform::AppendU32(out, 0);
        }
    }
    if (flags & ParkFilePart::Skaters) SkatersPart().write(out);
    if ((flags & ParkFilePart::ParkState) && park) park->WriteState(out);
    if (flags & ParkFilePart::Challenge) {
        platform::AppendU32(out, challengeKind);
        ChallengePart().write(out);
    }
    return out;
}

bool SaveParkFile(const char* name, uint32_t flags) {
    if (!name || !*name) return false;
    const std::vector<uint8_t> bytes = BuildParkFile(flags);
    if (bytes.empty()) return false;
    if (!platform::WriteWholeFile(name, bytes)) {
        DebugPrintf("Error Creating File: '%s' - Check Path and File Attributes!\n", name);
        return false;
    }
    return true;
}

// --- reading ---

namespace {

// Against the running park, or the checks that need no level.
bool CheckFile(const std::vector<uint8_t>& bytes, bool againstPark, std::string* error) {
    const CGrid* grid = againstPark ? GetParkGrid() : nullptr;
    platform::ByteReader in(bytes);
    in.U32();
    const uint32_t flags = in.U32();
    in.Skip(8);
    if (!in.Ok()) return Refuse(error, "shorter than its header");
    if (flags & ~kKnownParts) return Refuse(error, "names parts this game does not know");
    std::string why;
    if (flags & ParkFilePart::Sections) {
        if (againstPark && !grid) return Refuse(error, "no park grid to load sections into");
        if (!CheckSectionsPart(in, grid, why)) return Refuse(error, why);
    }
    // What follows the skaters cannot be found without reading them; those parts are checked
    // as they are read, and a failure there puts the park back as it was.
    if (againstPark && (flags & ParkFilePart::ParkState) && !(flags & ParkFilePart::Skaters) && !GetSkatePark())
        return Refuse(error, "no park to read the park state into");
    return true;
}

}  // namespace

bool CheckParkFile(const std::vector<uint8_t>& bytes, std::string* error) {
    return CheckFile(bytes, true, error);
}

bool CheckParkFileStructure(const std::vector<uint8_t>& bytes, std::string* error) {
    return CheckFile(bytes, false, error);
}

bool ApplyParkFile(const std::vector<uint8_t>& bytes, std::string* error) {
    if (!CheckParkFile(bytes, error)) return false;
    // The park as it is now, to be put back when a later part turns out unreadable.
    const std::vector<uint8_t> before =
        BuildParkFile(ParkFilePart::Sections | ParkFilePart::Skaters | ParkFilePart::ParkState);
    const std::function<void()> putChallengeBack = ChallengePart().keep ? ChallengePart().keep() : nullptr;
    std::string why;
    if (ApplyParts(bytes, why)) {
        Relight();
        return true;
    }
    if (putChallengeBack) putChallengeBack();
    std::string ignored;
    ApplyParts(before, ignored);
    Relight();
    return Refuse(error, why);
}

bool LoadParkFile(const char* name, bool) {
    if (!name || !*name || !platform::FileExists(name)) return false;
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(name, bytes)) {
        DebugPrintf("Error Loading File: '%s' - Check Path and File Exists!\n", name);
        DebugPrintf("Current Working Directory: %s\n", platform::GetCurrentDirectory().c_str());
        return false;
    }
    std::string why;
    if (!ApplyParkFile(bytes, &why)) {
        DebugPrintf("Park file '%s' refused: %s; the park is as it was.\n", name, why.c_str());
        return false;
    }
    return true;
}
