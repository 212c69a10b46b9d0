// A team of a session: member players, the objects they own, start positions for avatars, an
// optional headquarters whose loss defeats the team, and a resource pool shared among holders
// and members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/runtime/GameObject.h"

// Where an avatar may appear: orientation by rows and position, one word.
struct StartRecord {
    CXForm xform;
    uint32_t word = 0;
};

// An amount of resources with its capacity.
struct CResourceContainer {
    float capacity = 100.0f;
    float amount = 25.0f;
};

namespace TeamState {
constexpr uint32_t Playing = 2;
constexpr uint32_t Won = 3;
constexpr uint32_t Defeated = 4;
}  // namespace TeamState

class CTeam : public CGameObject {
public:
    CTeam();
    ~CTeam() override = default;

    void Init(bool authoritative) override;
    bool HandleMessage(uint32_t senderId, const WorldMessage& message) override;
    WorldMessage BuildCreateMessage(bool reliable) override;
    void Update(float dt) override;
    const char* GetName() override { return "<Team>"; }
    virtual void Clear();

    void AddStartPosition(const CXForm& xform, uint32_t word);
    // A free start position, the default one when the team has none, or null when all are taken.
    const StartRecord* TakeStartPosition();
    void AddMember(uint32_t playerId);
    void RemoveMember(uint32_t playerId);
    void AddOwnedObject(uint32_t objectId);
    void RemoveOwnedObject(uint32_t objectId);
    class CPlayer* GetMember(uint32_t index);
    void SendDefeat();
    void DistributeResources();

    struct Tracked {
        uint32_t id;
        CVector3 centre;
    };

    uint32_t memberLimit = 0xFFFFFFFFu;
    std::vector<uint32_t> members;
    std::vector<uint32_t> ownedObjects;
    uint32_t headquartersId = kNoObjectId;
    CVector3 headquartersCentre;
    uint32_t keyObjectIds[2] = {kNoObjectId, kNoObjectId};
    CVector3 keyObjectCentres[2];
    std::vector<Tracked> tracked[2];
    std::vector<StartRecord> startPositions;
    std::vector<uint32_t> resourceHolders;
    float resourcePool = 0.0f;
    float distributionTimer = 1.9f;
    std::string name;
    uint32_t state = TeamState::Playing;
    uint32_t teamIndex = 0;

    static const StartRecord kDefaultStart;
};
