// A placed park piece: a structure that knows its catalogue definition, charges its running cost,
// loses resale value with age and use, carries the skate-path graph of its mesh joined to the
// grid and its neighbours, and writes and reads itself as a park file's section record. The base
// section carries the level's terrain so that paths authored into the terrain join the graph.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "game/park/SkatePathNode.h"
#include "game/park/StructureBody.h"

class CGameActionLayer;
class CGrid;
class CRenderer;
struct CObjectDefinition;
struct SectionServices;
namespace platform {
class ByteReader;
}

namespace SectionRecord {
constexpr uint8_t TypeSection = 0;
constexpr uint8_t TypeFacility = 1;
constexpr uint32_t Version = 2;
constexpr uint32_t NodesMarker = 0x36273829;
constexpr uint32_t EdgesMarker = 0xABA28271;
constexpr size_t HeaderBytes = 193;
constexpr size_t NodeBytes = 87;
constexpr size_t EdgeBytes = 20;
}  // namespace SectionRecord

class CSkatableSection : public CStructureBody, public CSkatePathOwner {
public:
    CSkatableSection();
    // Leaves the placed list and every square's list; its nodes leave their rings.
    ~CSkatableSection() override;

    void Update(float dt) override;
    void HandleInput(const InputEvent&) override {}
    const char* GetName() override { return "<Skatable Section>"; }
    virtual CGameActionLayer* CreatePopupMenu();
    virtual void Write(std::vector<uint8_t>& out);
    // The object id written in the record, or -1 when the record is rejected.
    virtual int32_t Read(platform::ByteReader& in, CVector3& offset, bool adjustToGrid);
    // After a park is read: saved ids become rings and edge ends. An id that names no node leaves
    // the node alone, and an edge whose ends are not this section's nodes is dropped (false).
    virtual bool ResolveNodeLinks();
    virtual bool ResolveEdgeNodes();
    virtual void CreateBody(const CXForm& transform, int32_t resourceIndex, bool isBase);
    // As CreateBody with the mesh at hand instead of a registered one.
    void CreateBodyFromMesh(const CXForm& transform, ShadedMesh* mesh, bool isBase);
    virtual void SetDefinition(CObjectDefinition* definition, bool isNew);
    virtual float GetSaleValue();
    virtual bool UpdateConnectedState();
    virtual void DrawDisconnectedSign(CRenderer* renderer);

    bool Intersect(GenericIntersection& query) override;
    void Draw(CRenderer* renderer) override;

    const std::vector<PathEdgeRecord>& GetPathEdges() const override { return edges; }

    void OnPickedUp();
    void OnPlaced();
    void SetTransform(const CXForm& transform);
    void RotateAboutVertical(float degrees);
    void StartBlink() { blinkTimer = 0.6f; }
    void AddUseTime(float amount) {
        if (!isBase) useTime += amount;
    }
    float GetFootprintArea() const;
    void ClearSkateNodes();

    // The skate-path graph of the mesh's id-50000 strings at the current position.
    void ParseSkateNodes();
    // Joins every node to coincident nodes of the sections around and to the grid.
    void LinkToNeighbours();

    // Park days since the section was bought.
    uint32_t GetAgeInDays() const;
    // Whether the disconnected sign would show now (the conditions without the drawing).
    bool WantsDisconnectedSign() const;

    float blinkTimer = 0.0f;
    int32_t sponsorSlot = -1;
    std::string name;  // at most 99 characters
    CObjectDefinition* definition = nullptr;
    uint8_t isBase = 0;
    // Set while the scene is drawn without this section, which the in-game layer draws afterwards.
    uint8_t drawnByLayer = 0;
    float useTime = 0.0f;
    uint32_t placementDay = 0, placementWeek = 0;
    uint8_t connected = 1;
    // Held where they never move: rings of other sections and the grid point at them.
    std::deque<CObjectSkatePathNode> nodes;
    std::vector<PathEdgeRecord> edges;
    float blinkAccumulator = 0.0f;
    uint8_t blinkPhase = 1;

protected:
    // What a subclass's record adds after the edges, read before anything is built; false rejects
    // the record.
    virtual bool ReadExtra(platform::ByteReader&) { return true; }
    // The record after its type byte, up to the end of the edges.
    void WriteSectionPart(std::vector<uint8_t>& out);
    // Charges the running cost to money and, by the section's kind, to a statistic.
    void ChargeRunningCost(float dt, int statistic, bool subtractFromStatistic);
    void AdvanceBlink(float dt);
    void FinishBody(bool isBase);
    void DrawDebugOverlays(CRenderer* renderer);
    // The sign, when the other conditions hold; the size differs for facilities.
    void DrawStopSign(CRenderer* renderer, float size);
};

// The current park's placed sections, in order of placing; empty without a park.
const std::vector<CSkatableSection*>& GetSectionList();
// Every section of the world's table, placed or not.
std::vector<CSkatableSection*> CollectWorldSections();

// The current park's section services; none without a park.
const SectionServices& GetSectionServices();
// Looks the stop textures up for the park; the sign is drawn only while they exist.
void LoadStopTextures();

// Path lookups across the grid and every section.
CSkatePathNode* FindSkatePathNodeById(int32_t id);
const PathLinkData* FindSkatePathEdgeById(int32_t id);
CSkatePathNode* FindNearestStartNode(const CVector3& position);
void CollectReachableNodesOfKind(CSkatePathNode* start, std::vector<CSkatePathNode*>& out, uint32_t kind);
void CollectSectionEdgesNear(std::vector<const PathEdgeRecord*>& out, const CVector3& point, float radius,
                             uint32_t kindMask);
float GetEdgeDifficulty(const PathEdgeRecord& edge);

// The skate-path string of one mesh placement: a node's local id, kind and flags and its links.
struct SkateNodeLink {
    int32_t dest = -1;
    uint32_t kind = PathLinkKind::Skate;
    float diff = 0.5f;
};
struct SkateNodeString {
    int32_t localId = 0;
    uint32_t kind = 0;
    uint8_t external = 0, onLine = 0, action = 0;
    std::vector<SkateNodeLink> links;
};
// False when the string does not describe a node ("skatenode" missing).
bool ParseSkateNodeString(const char* text, SkateNodeString& out);
uint32_t SkateNodeKindFromWord(const char* word, bool& known);
