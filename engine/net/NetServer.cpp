/*
 * Hosts a session: accepts clients, keeps one CConnection per IPv4 address, announces the server
 * and passes on what clients send. Start opens the listening and datagram sockets and builds the
 * announcement. After that Update has to run regularly, as it accepts at most one client per call,
 * broadcasts when announcing is set and the interval has passed, then polls the connections. The
 * address is the key throughout: it names the connection, picks the target of Send and matches
 * datagrams to clients. Shutdown closes everything without reporting losses.
 */
#include "engine/net/NetServer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/DebugPrintf.h"

using platform::Sockets;

namespace {

// Built from single bytes, so p needs no alignment, which matters as the magic sits at offset 2:
// C7 B0 A1 5E gives 0x5EA1B0C7.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Copies the fields as sent and leaves magic and version to IsValidAnnouncement. When it returns
// false, out is untouched.
bool ServerAnnouncement::Read(const uint8_t* data, size_t size, ServerAnnouncement& out) {
    if (!data || size < net::kAnnouncementHeader) return false;
    out.length = uint16_t(data[0] | (data[1] << 8));
    out.magic = ReadU32(data + 2);
    out.version = data[6];
    out.connections = data[7];
    // The name ends at its first 0 and never runs past its field.
    const char* name = reinterpret_cast<const char*>(data + 8);
    out.name.assign(name, strnlen(name, net::kServerNameField - 1));
    return true;
}

// Wants the full 72 bytes, though it looks only at offsets 2 to 6.
bool IsValidAnnouncement(const uint8_t* header, size_t size, uint32_t magic, uint32_t version) {
    if (!header || size < net::kAnnouncementHeader) return false;
    return ReadU32(header + 2) == magic && header[6] == version;
}

CNetServer::CNetServer() { InitSockets(); }

CNetServer::~CNetServer() {
    // Sockets still open are closed rather than leaked.
    if (listenSocket != platform::kNoSocket || broadcastSocket != platform::kNoSocket || !connections.empty())
        Shutdown();
    ShutdownSockets();
}

// The largest payload kept is 65463 bytes (65535 - 72). CNetClient passes over announcements above
// 1000 bytes, so one meant for it has room for 928 bytes of payload.
void CNetServer::SetAnnouncement(const char* name, const uint8_t* payload, uint32_t payloadLength) {
    // The total length is a u16: a payload that cannot be described is left out.
    if (!payload || payloadLength > 0xFFFF - net::kAnnouncementHeader) payloadLength = 0;
    // The zero fill pads and ends the name, since at most 63 of its 64 bytes are written below. A
    // 300-byte payload gives a total of 372 (0x174), stored as 74 01.
    announcement.assign(net::kAnnouncementHeader + payloadLength, 0);
    const uint32_t total = uint32_t(announcement.size());
    announcement[0] = uint8_t(total);
    announcement[1] = uint8_t(total >> 8);
    for (int i = 0; i < 4; ++i) announcement[2 + i] = uint8_t(net::kAnnouncementMagic >> (8 * i));
    announcement[6] = net::kAnnouncementVersion;
    // Broadcast fills in the connection count before each send.
    announcement[7] = 0;
    if (name) std::memcpy(&announcement[8], name, strnlen(name, net::kServerNameField - 1));
    if (payloadLength) std::memcpy(&announcement[net::kAnnouncementHeader], payload, payloadLength);
}

// Socket errors are logged and the remaining steps still run. announcing is left alone: until the
// owner sets it, Update sends no announcements.
void CNetServer::Start(const char* name, const uint8_t* payload, uint32_t payloadLength) {
    if (listenSocket == platform::kNoSocket) {
        listenSocket = Sockets().Open(platform::SocketKind::Stream);
        if (listenSocket == platform::kNoSocket) DebugPrintf("Error calling socket, %s\n", LastSocketErrorText());
    }
    if (listenSocket != platform::kNoSocket) {
        if (Sockets().SetNonBlocking(listenSocket) != 0) DebugPrintf("Error calling ioctl, %s\n", LastSocketErrorText());
        // A session hosted again soon after the last one finds its port free.
        Sockets().SetOption(listenSocket, platform::SocketOption::ReuseAddress, 1);
        // The reuse option above counts for this bind only because it is set before it.
        if (Sockets().Bind(listenSocket, localAddress, uint16_t(tcpPort)) != 0)
            DebugPrintf("Error calling bind, %s\n", LastSocketErrorText());
        Sockets().SetOption(listenSocket, platform::SocketOption::NoDelay, 1);
    }
    EnsureDatagramSocket(udpPort, *datagram);
    if (listenSocket != platform::kNoSocket && Sockets().Listen(listenSocket, 10) != 0)
        DebugPrintf("Error calling listen, %s\n", LastSocketErrorText());
    SetAnnouncement(name, payload, payloadLength);
}

uint16_t CNetServer::ListeningPort() const {
    uint32_t address = 0;
    uint16_t port = 0;
    if (listenSocket == platform::kNoSocket || Sockets().LocalAddress(listenSocket, address, port) != 0) return 0;
    return port;
}

void CNetServer::Update(uint32_t elapsedMs) {
    // At the limit, new clients wait in the system's listen queue until a connection goes.
    if (connections.size() < maximumConnections) Accept();
    if (announcing) {
        broadcastTimer += elapsedMs;
        // Strictly greater, and reset to 0 rather than reduced: with 16 ms frames it fires on
        // every 63rd, at 1008 ms.
        if (broadcastTimer > net::kBroadcastIntervalMs) {
            Broadcast();
            broadcastTimer = 0;
        }
    }
    Poll();
}

void CNetServer::Accept() {
    if (listenSocket == platform::kNoSocket) return;
    uint32_t address = 0;
    uint16_t port = 0;
    platform::SocketHandle s = Sockets().Accept(listenSocket, address, port);
    if (s == platform::kNoSocket) {
        if (!IsWouldBlock(Sockets().LastError())) DebugPrintf("Error calling accept, %s\n", LastSocketErrorText());
        return;
    }
    if (Sockets().SetNonBlocking(s) != 0) DebugPrintf("ioctl failed, %s\n", LastSocketErrorText());
    Sockets().SetOption(s, platform::SocketOption::NoDelay, 1);
    auto connection = std::make_unique<CConnection>();
    connection->Init(address, s, udpPort, *datagram);
    auto existing = connections.find(address);
    if (existing != connections.end()) {
        // A second connection from one address: both go, and the next poll reports the loss.
        existing->second->Close();
        connection->Close();
        // The closed newcomer takes the old one's place, so the entry stays until Poll erases it
        // and raises the event.
        existing->second = std::move(connection);
    } else {
        connections.emplace(address, std::move(connection));
    }
    // The lowest byte is the first part of the dotted address.
    DebugPrintf("Connected to by %u.%u.%u.%u\n", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                address >> 24);
}

void CNetServer::Broadcast() {
    if (broadcastSocket == platform::kNoSocket) {
        broadcastSocket = Sockets().Open(platform::SocketKind::Datagram);
        if (broadcastSocket == platform::kNoSocket) {
            DebugPrintf("Error calling socket, %s\n", LastSocketErrorText());
            return;
        }
        if (EnableBroadcast(broadcastSocket) != 0)
            DebugPrintf("Error SetSocketForBroadcast, %s\n", LastSocketErrorText());
        if (SetNonBlocking(broadcastSocket) != 0) DebugPrintf("Error calling ioctl, %s\n", LastSocketErrorText());
        // The call that opens the socket sends nothing; the first announcement goes out one
        // interval later.
        return;
    }
    // Protects the write to byte 7 when announcing was set before an announcement was built.
    if (announcement.size() < net::kAnnouncementHeader) return;
    // The field is one byte, so 300 connections show as 255.
    announcement[7] = uint8_t(std::min<size_t>(connections.size(), 0xFF));
    long n = Sockets().SendTo(broadcastSocket, announcement.data(), announcement.size(), broadcastAddress,
                              uint16_t(broadcastPort));
    if (n < 0 && !IsWouldBlock(Sockets().LastError())) DebugPrintf("Error calling sendto, %s\n", LastSocketErrorText());
}

void CNetServer::Poll() {
    // By ID, so a receiver that sends, holds or releases meanwhile cannot upset the walk.
    pollIds.clear();
    for (const auto& entry : connections) pollIds.push_back(entry.first);
    for (size_t i = 0; i < pollIds.size(); ++i) {
        const uint32_t id = pollIds[i];
        auto it = connections.find(id);
        if (it == connections.end()) continue;
        it->second->Service();
        if (it->second->state == net::kClosed) {
            // Erased before the event, so the receiver no longer finds the ID. The return leaves
            // the remaining connections and the datagrams to the next Update: one poll reports at
            // most one loss.
            connections.erase(it);
            if (receiver) receiver->HandleNetworkEvent({0, id});
            return;
        }
        // A fresh budget per connection, so a busy client does not use up another's share.
        uint32_t budget = net::kRecordsPerPoll;
        for (;;) {
            // Looked up again for each record, because the receiver may have removed the
            // connection meanwhile.
            it = connections.find(id);
            if (it == connections.end()) break;
            WorldMessage record = it->second->Receive(budget);
            if (!record) break;
            if (receiver) receiver->ReceiveMessage(id, record);
        }
    }
    // One budget for all senders together; datagrams from addresses without a connection use it
    // too, then are dropped.
    uint32_t sender = 0, budget = net::kDatagramsPerPoll;
    while (WorldMessage record = ReceiveDatagram(sender, *datagram, budget))
        if (receiver && connections.count(sender)) receiver->ReceiveMessage(sender, record);
}

void CNetServer::Send(uint32_t id, const WorldMessage& message, bool reliable, bool critical) {
    // 0 is msg::kAllPlayers. A message for an unknown ID is dropped silently.
    if (id == 0) {
        for (auto& entry : connections) entry.second->Send(message, reliable, critical);
        return;
    }
    if (CConnection* connection = GetConnection(id)) connection->Send(message, reliable, critical);
}

CConnection* CNetServer::GetConnection(uint32_t id) {
    auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second.get();
}

void CNetServer::Hold(uint32_t id) {
    if (CConnection* connection = GetConnection(id)) connection->hold = 1;
}

void CNetServer::Release(uint32_t id) {
    if (CConnection* connection = GetConnection(id)) connection->hold = 0;
}

// Sums only the connections still in the map, so the total falls when a client leaves.
uint32_t CNetServer::GetTcpBytesSent() const {
    uint32_t sum = 0;
    for (const auto& entry : connections) sum += entry.second->tcpBytesSent;
    return sum;
}

uint32_t CNetServer::GetTcpBytesReceived() const {
    uint32_t sum = 0;
    for (const auto& entry : connections) sum += entry.second->tcpBytesReceived;
    return sum;
}

uint32_t CNetServer::GetUdpBytesSent() const {
    uint32_t sum = 0;
    for (const auto& entry : connections) sum += entry.second->udpBytesSent;
    return sum;
}

// Connections go without a HandleNetworkEvent. The handles are reset so that the destructor and a
// later Start see no open sockets.
void CNetServer::Shutdown() {
    if (listenSocket != platform::kNoSocket && Sockets().Close(listenSocket) != 0)
        DebugPrintf("Error calling close, %s\n", LastSocketErrorText());
    if (broadcastSocket != platform::kNoSocket && Sockets().Close(broadcastSocket) != 0)
        DebugPrintf("Error calling close broadcast, %s\n", LastSocketErrorText());
    for (auto& entry : connections) entry.second->Close();
    connections.clear();
    CloseDatagramSocket(*datagram);
    listenSocket = platform::kNoSocket;
    broadcastSocket = platform::kNoSocket;
    announcing = 0;
}
