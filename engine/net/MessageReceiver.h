// What the network transport hands the records and events it receives to: the world's side of
// the transport.
#pragma once

#include <cstdint>

#include "engine/net/WorldMessage.h"

// The world's side of the network layer: it hands messages and events to the world.
class CMessageReceiver {
public:
    virtual ~CMessageReceiver() = default;
    virtual void ReceiveMessage(uint32_t senderId, const WorldMessage& message);
    // event: {u32 code, u32 player ID}
    struct NetworkEvent {
        uint32_t code = 0;
        uint32_t playerId = 0;
    };
    virtual void HandleNetworkEvent(const NetworkEvent& event);
};
