// The lower layer of the network transport: one CConnection per peer carries world messages over
// a TCP stream (reliable) or over the datagram socket that every connection of the process shares
// (may be lost). Records are framed by their own u16 length, 4 to 2048 bytes. Everything is
// non-blocking and polled once per frame.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/net/WorldMessage.h"
#include "platform/Socket.h"

namespace net {
constexpr uint32_t kMinRecord = 4;
constexpr uint32_t kMaxRecord = 2048;
// What one frame takes from one peer's stream and from the datagram socket, records passed over
// included; the rest waits in the socket for the next frame, so a flooding peer cannot hold one.
constexpr uint32_t kRecordsPerPoll = 1024;
constexpr uint32_t kDatagramsPerPoll = 1024;

// The connection states.
constexpr uint32_t kOpen = 0;
constexpr uint32_t kFailed = 1;
constexpr uint32_t kClosed = 2;
}  // namespace net

// The datagram socket of the process with its receive buffer and byte counter. There is one
// program-wide; a test that plays several machines in one process gives each its own.
struct DatagramEndpoint {
    platform::SocketHandle socket = platform::kNoSocket;
    uint8_t buffer[net::kMaxRecord] = {};
    uint32_t senderAddress = 0;
    uint16_t senderPort = 0;
    uint32_t bytesReceived = 0;
    // The local address the socket binds (any by default).
    uint32_t localAddress = platform::kAnyAddress;
};

DatagramEndpoint& SharedDatagramEndpoint();

// Starts the socket layer; false (logged) when it cannot start.
bool InitSockets();
void ShutdownSockets();
int SetNonBlocking(platform::SocketHandle s);
int EnableBroadcast(platform::SocketHandle s);
// mode 0 readable, 1 writable, 2 error; waits at most 100 microseconds; other modes give 0.
int WaitSocket(int mode, platform::SocketHandle s);
const char* GetSocketErrorText(int code);
// The text of the socket layer's last error.
const char* LastSocketErrorText();
bool IsWouldBlock(int code);

void EnsureDatagramSocket(uint32_t port, DatagramEndpoint& endpoint = SharedDatagramEndpoint());
void CloseDatagramSocket(DatagramEndpoint& endpoint = SharedDatagramEndpoint());
// The next well-formed datagram record, or none; malformed ones are skipped. The record stays
// valid until the next datagram is read. Every datagram read, malformed or not, takes one from
// budget; none is read once it is 0.
WorldMessage ReceiveDatagram(uint32_t& senderId, DatagramEndpoint& endpoint, uint32_t& budget);
WorldMessage ReceiveDatagram(uint32_t& senderId, DatagramEndpoint& endpoint = SharedDatagramEndpoint());

class CConnection {
public:
    CConnection() = default;
    ~CConnection() = default;
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    void Init(uint32_t connectionId, platform::SocketHandle tcp, uint32_t udpPort,
              DatagramEndpoint& endpoint = SharedDatagramEndpoint());
    void Send(const WorldMessage& message, bool reliable, bool critical);
    // The next complete TCP record, valid until the next Receive; none while one is incomplete.
    // Every record framed, passed over or not, takes one from budget; none is read once it is 0.
    WorldMessage Receive(uint32_t& budget);
    WorldMessage Receive();
    void Service();
    void Close();
    bool FlushQueue();
    void DumpStats();

    uint32_t Id() const { return peerAddress; }
    size_t QueuedRecords() const { return blocked.size(); }

    platform::SocketHandle socket = platform::kNoSocket;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
    uint32_t state = net::kClosed;  // open once Init sets it up
    uint8_t hold = 0;
    uint8_t receiveBuffer[net::kMaxRecord] = {};
    uint32_t receivedCount = 0;
    uint32_t tcpBytesSent = 0;
    uint32_t udpBytesSent = 0;
    uint32_t tcpBytesReceived = 0;
    DatagramEndpoint* datagram = &SharedDatagramEndpoint();

private:
    struct Blocked {
        std::vector<uint8_t> bytes;
        size_t sent = 0;  // bytes of it the socket already took
    };
    // Hands bytes to the socket: bytes accepted, or -1 with the error in error.
    long SendStream(const uint8_t* data, size_t size, int& error);
    void Queue(const uint8_t* data, size_t size, size_t alreadySent, bool log);
    void FailSend(const char* what, int error, uint32_t size);
    // Reads at most n bytes into the record; false when the connection failed.
    bool ReadInto(uint32_t n);

    std::deque<Blocked> blocked;
};
