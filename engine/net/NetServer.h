// The hosting side of the network transport: listens for TCP connections, keeps one CConnection
// per client machine (named by the machine's IPv4 address), announces itself by a broadcast
// datagram every second and hands every record it receives to its message receiver.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/Connection.h"
#include "engine/net/MessageReceiver.h"

namespace net {
constexpr uint32_t kTcpPort = 47624;
constexpr uint32_t kUdpPort = 47625;
constexpr uint32_t kBroadcastPort = 47626;
constexpr uint32_t kMaxConnections = 1000;
constexpr uint32_t kBroadcastIntervalMs = 1000;

constexpr uint32_t kAnnouncementMagic = 0x5EA1B0C7;
constexpr uint8_t kAnnouncementVersion = 100;
constexpr size_t kAnnouncementHeader = 72;
constexpr size_t kServerNameField = 64;
// The largest announcement a client reads.
constexpr size_t kMaxAnnouncement = 1000;
}  // namespace net

// The header of a server announcement: u16 total length, u32 magic, u8 version, u8 number of
// connections, 64 bytes of NUL-padded name; the owner's payload follows.
struct ServerAnnouncement {
    uint16_t length = 0;
    uint32_t magic = 0;
    uint8_t version = 0;
    uint8_t connections = 0;
    std::string name;

    // False for fewer than 72 bytes.
    static bool Read(const uint8_t* data, size_t size, ServerAnnouncement& out);
};

// The magic and version of a header of size bytes; false when it is shorter than a header.
bool IsValidAnnouncement(const uint8_t* header, size_t size, uint32_t magic, uint32_t version);

class CNetServer {
public:
    CNetServer();
    ~CNetServer();
    CNetServer(const CNetServer&) = delete;
    CNetServer& operator=(const CNetServer&) = delete;

    void SetHandler(CMessageReceiver* handler) { receiver = handler; }
    void Start(const char* name, const uint8_t* payload, uint32_t payloadLength);
    void SetAnnouncement(const char* name, const uint8_t* payload, uint32_t payloadLength);
    void Update(uint32_t elapsedMs);
    void Send(uint32_t id, const WorldMessage& message, bool reliable, bool critical);
    void Hold(uint32_t id);
    void Release(uint32_t id);
    uint32_t GetConnectionCount() const { return uint32_t(connections.size()); }
    CConnection* GetConnection(uint32_t id);
    uint32_t GetTcpBytesSent() const;
    uint32_t GetTcpBytesReceived() const;
    uint32_t GetUdpBytesSent() const;
    uint32_t GetUdpBytesReceived() const { return datagram->bytesReceived; }
    void Shutdown();
    // The port the listening socket is bound to (the TCP port, or the one the system chose for 0).
    uint16_t ListeningPort() const;

    std::map<uint32_t, std::unique_ptr<CConnection>> connections;
    uint32_t udpPort = net::kUdpPort;
    uint32_t tcpPort = net::kTcpPort;
    uint32_t broadcastPort = net::kBroadcastPort;
    uint32_t broadcastTimer = 0;
    platform::SocketHandle listenSocket = platform::kNoSocket;
    platform::SocketHandle broadcastSocket = platform::kNoSocket;
    uint8_t announcing = 0;
    uint32_t maximumConnections = net::kMaxConnections;
    std::vector<uint8_t> announcement;
    CMessageReceiver* receiver = nullptr;
    // Where announcements go and which local address the sockets bind; a test keeps both on
    // loopback.
    uint32_t broadcastAddress = platform::kBroadcastAddress;
    uint32_t localAddress = platform::kAnyAddress;
    DatagramEndpoint* datagram = &SharedDatagramEndpoint();

private:
    void Accept();
    void Broadcast();
    void Poll();

    std::vector<uint32_t> pollIds;  // kept between polls, so a poll allocates nothing
};
