// The nodes of the park's path graph: grid squares and the skate-path nodes of placed sections,
// tied together where they coincide by rings, and the link data their links carry.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "game/park/DirectedGraph.h"

namespace PathLinkKind {
constexpr uint32_t Air = 0;
constexpr uint32_t FreeAir = 1;
constexpr uint32_t Walk = 2;
constexpr uint32_t Ollie = 3;
constexpr uint32_t Skate = 4;
constexpr uint32_t SkateToTop = 5;
constexpr uint32_t GrindLeft = 4097;
constexpr uint32_t GrindRight = 4098;
}  // namespace PathLinkKind

struct PathLinkData {
    float difficulty = 0.0f;
    uint32_t kind = PathLinkKind::Air;
    uint32_t id = 0;
};

class CSkatePathNode;

// What the path graph needs of the skater a route is planned for.
class CPathUser {
public:
    // The move categories whose skills price the links.
    enum Category : uint32_t { Coasting = 1, Flip = 2, AirTrick = 3, Grind = 4 };

    virtual ~CPathUser() = default;
    virtual int32_t GetPathUserId() const = 0;
    virtual float GetMoveSkill(uint32_t category) const = 0;
    // The node the skater reserved is going away.
    virtual void ReleaseReservedNode(CSkatePathNode* node) = 0;
};

// A link inside a section: its two nodes and its data, and while a park is being read the ids
// its ends were saved under.
struct PathEdgeRecord {
    CSkatePathNode* from = nullptr;
    CSkatePathNode* to = nullptr;
    PathLinkData link;
    uint32_t savedFromId = 0;
    uint32_t savedToId = 0;
};

// A placed object whose nodes the path graph walks: its links, in order.
class CSkatePathOwner {
public:
    virtual ~CSkatePathOwner() = default;
    virtual const std::vector<PathEdgeRecord>& GetPathEdges() const = 0;
};

class CSkatePathNode : public CGraphNode {
public:
    CSkatePathNode() = default;
    // Leaves its ring and lets the skater that reserved it know.
    ~CSkatePathNode() override;
    CSkatePathNode(const CSkatePathNode&) = delete;
    CSkatePathNode& operator=(const CSkatePathNode&) = delete;

    bool IsGridSquare() const { return ownerSectionId == -1; }
    // The flags a section's nodes carry; grid squares have neither.
    virtual bool IsExternal() const { return false; }
    virtual bool IsOnLine() const { return false; }

    uint32_t GetRingSize() const;
    bool IsInRing(const CSkatePathNode* other) const;
    // A section node before a grid square, a node without the external flag before one with it,
    // then the lowest owner id; among equals the earliest found.
    CSkatePathNode* GetRingRepresentative();
    bool RingHasUnownedNode() const;
    // Puts other (alone until now) into this node's ring, after this node.
    void JoinRing(CSkatePathNode* other);
    // Makes one ring of this node's and other's by exchanging their ring next pointers; nothing
    // when they already share a ring.
    void SpliceRing(CSkatePathNode* other);
    void LeaveRing();

    CVector3 position;
    int32_t ownerSectionId = -1;
    CSkatePathNode* ringNext = this;
    int32_t nodeId = -1;
    int32_t reservingSkaterId = -1;
    int32_t savedLinkId = -1;
};

// What a skater does at a section's node.
namespace SkateNodeKind {
constexpr uint32_t None = 0;
constexpr uint32_t AnyTrick = 1;  // asks for kinds 2 to 5
constexpr uint32_t Grind = 3;
constexpr uint32_t Ollie = 4;
constexpr uint32_t Air = 5;
constexpr uint32_t Pee = 6;
constexpr uint32_t FirstAid = 7;
constexpr uint32_t CashMachine = 8;
constexpr uint32_t BuyFood = 9;
constexpr uint32_t BuyDrink = 10;
constexpr uint32_t BuyTShirt = 11;
constexpr uint32_t BuySkateboard = 12;
}  // namespace SkateNodeKind

// A node of a placed section's skate path. Sections keep their nodes where they never move, since
// rings of other sections and of the grid point at them.
class CObjectSkatePathNode : public CSkatePathNode {
public:
    bool IsExternal() const override { return external != 0; }
    bool IsOnLine() const override { return onLine != 0; }

    CXForm localTransform;  // the mesh placement's own, in the section mesh's frame
    uint32_t kind = SkateNodeKind::None;
    uint8_t external = 0;
    uint8_t onLine = 0;
    uint8_t action = 0;
};
