// The joining side of the network transport: hears server announcements, keeps the list of
// servers, connects to one and hands the server's records to its message receiver.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/net/Connection.h"
#include "engine/net/MessageReceiver.h"
#include "engine/net/NetServer.h"

class CNetClient {
public:
    CNetClient();
    ~CNetClient();
    CNetClient(const CNetClient&) = delete;
    CNetClient& operator=(const CNetClient&) = delete;

    void SetHandler(CMessageReceiver* handler) { receiver = handler; }
    // The socket being connected, or -1.
    platform::SocketHandle Connect(uint32_t address);
    void Update(uint32_t elapsedMs);
    void Send(const WorldMessage& message, bool reliable, bool critical);
    void Close();
    uint32_t GetConnectionState() const { return connection.state; }
    uint32_t GetTcpBytesSent() const { return connection.tcpBytesSent; }
    uint32_t GetTcpBytesReceived() const { return connection.tcpBytesReceived; }
    uint32_t GetUdpBytesSent() const { return connection.udpBytesSent; }
    uint32_t GetUdpBytesReceived() const { return datagram->bytesReceived; }
    // The port the announcement socket is bound to, 0 without one.
    uint16_t AnnouncementPort() const;

    // Server ID (its IPv4 address) -> the last valid announcement it sent.
    std::map<uint32_t, std::vector<uint8_t>> servers;
    CConnection connection;
    CMessageReceiver* receiver = nullptr;
    uint8_t searching = 0;
    uint8_t connected = 0;
    uint8_t connecting = 0;
    uint32_t serverAddress = 0;
    uint32_t tcpPort = net::kTcpPort;
    uint32_t udpPort = net::kUdpPort;
    uint32_t broadcastPort = net::kBroadcastPort;
    platform::SocketHandle tcpSocket = platform::kNoSocket;
    platform::SocketHandle announcementSocket = platform::kNoSocket;
    uint32_t connectedTime = 0;
    // The local address the sockets bind (any by default; a test plays several machines on
    // loopback addresses).
    uint32_t localAddress = platform::kAnyAddress;
    DatagramEndpoint* datagram = &SharedDatagramEndpoint();

private:
    void ListenForServers();
    void Lost();
};
