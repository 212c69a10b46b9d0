/*
 * Empty default handlers, so a receiver overrides only what it needs.
 */
#include "engine/net/MessageReceiver.h"

void CMessageReceiver::ReceiveMessage(uint32_t, const WorldMessage&) {}
void CMessageReceiver::HandleNetworkEvent(const NetworkEvent&) {}
