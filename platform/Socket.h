// IPv4 stream and datagram sockets for the network transport, always used non-blocking. Calls
// answer like the Windows Sockets functions the transport was written against: -1 (or no
// socket) on failure, with the reason in LastError() as a Windows Sockets error code, so the
// would-block rule and the error texts stay the same on every backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// An IPv4 address as a u32 whose bytes in memory are the address's four parts in order
// (127.0.0.1 is 0x0100007F); ports are plain numbers.
constexpr uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}
constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;
constexpr uint32_t kLoopbackAddress = Ipv4(127, 0, 0, 1);

// The Windows Sockets error codes the transport tells apart.
namespace SocketError {
constexpr int Interrupted = 10004;
constexpr int AccessDenied = 10013;
constexpr int Fault = 10014;
constexpr int Invalid = 10022;
constexpr int TooManyOpen = 10024;
constexpr int WouldBlock = 10035;
constexpr int InProgress = 10036;
constexpr int Already = 10037;
constexpr int NotSocket = 10038;
constexpr int MessageSize = 10040;
constexpr int ProtocolType = 10041;
constexpr int NoProtocolOption = 10042;
constexpr int ProtocolNotSupported = 10043;
constexpr int SocketTypeNotSupported = 10044;
constexpr int OperationNotSupported = 10045;
constexpr int FamilyNotSupported = 10047;
constexpr int AddressInUse = 10048;
constexpr int AddressNotAvailable = 10049;
constexpr int NetworkDown = 10050;
constexpr int NetworkUnreachable = 10051;
constexpr int NetworkReset = 10052;
constexpr int ConnectionAborted = 10053;
constexpr int ConnectionReset = 10054;
constexpr int NoBuffers = 10055;
constexpr int IsConnected = 10056;
constexpr int NotConnected = 10057;
constexpr int Shutdown = 10058;
constexpr int TimedOut = 10060;
constexpr int ConnectionRefused = 10061;
constexpr int NotInitialised = 10093;
}  // namespace SocketError

enum class SocketKind { Stream, Datagram };
enum class SocketOption { SendBuffer, ReceiveBuffer, NoDelay, Broadcast, ReuseAddress };
// What Wait waits for.
enum class SocketWait { Readable = 0, Writable = 1, Error = 2 };

class ISocketLayer {
public:
    virtual ~ISocketLayer() = default;
    // 0 or an error code; description and status name the implementation.
    virtual int Startup(std::string& description, std::string& status) = 0;
    virtual void Cleanup() = 0;

    virtual SocketHandle Open(SocketKind kind) = 0;
    virtual int Close(SocketHandle s) = 0;
    // Both directions.
    virtual int ShutdownBoth(SocketHandle s) = 0;
    virtual int SetNonBlocking(SocketHandle s) = 0;
    virtual int SetOption(SocketHandle s, SocketOption option, int value) = 0;
    virtual int Bind(SocketHandle s, uint32_t address, uint16_t port) = 0;
    virtual int Listen(SocketHandle s, int backlog) = 0;
    virtual SocketHandle Accept(SocketHandle s, uint32_t& address, uint16_t& port) = 0;
    // A connection still being made fails with WouldBlock, as on Windows.
    virtual int Connect(SocketHandle s, uint32_t address, uint16_t port) = 0;
    // The address and port a socket is bound to.
    virtual int LocalAddress(SocketHandle s, uint32_t& address, uint16_t& port) = 0;
    // The error a non-blocking connect ended with (0 none).
    virtual int PendingError(SocketHandle s) = 0;

    // Bytes accepted or read, or -1.
    virtual long Send(SocketHandle s, const void* data, size_t size) = 0;
    virtual long Receive(SocketHandle s, void* buffer, size_t size) = 0;
    virtual long SendTo(SocketHandle s, const void* data, size_t size, uint32_t address, uint16_t port) = 0;
    // The whole datagram's length, even when only size bytes of it fit the buffer; with peek the
    // datagram stays queued.
    virtual long ReceiveFrom(SocketHandle s, void* buffer, size_t size, uint32_t& address, uint16_t& port,
                             bool peek) = 0;
    // Waits at most 100 microseconds: 1 when the socket is ready, 0 when not, -1 on failure.
    virtual int Wait(SocketHandle s, SocketWait what) = 0;

    // The code of the last failure.
    virtual int LastError() = 0;
};

// BSD sockets.
std::unique_ptr<ISocketLayer> CreatePosixSocketLayer();

// The layer every socket call goes through (the BSD one unless a test installed another).
ISocketLayer& Sockets();
// Installs a layer (null restores the BSD one); the caller keeps ownership.
void SetSocketLayer(ISocketLayer* layer);

// Sockets without a network for tests: every call succeeds, nothing is ever pending unless a
// test queued it, and every datagram sent is recorded.
class FakeSocketLayer : public ISocketLayer {
public:
    struct Datagram {
        SocketHandle from = kNoSocket;
        uint32_t address = 0;  // the destination for sent datagrams, the sender for queued ones
        uint16_t port = 0;
        std::vector<uint8_t> bytes;
    };

    int Startup(std::string& description, std::string& status) override;
    void Cleanup() override {}
    SocketHandle Open(SocketKind kind) override;
    int Close(SocketHandle s) override;
    int ShutdownBoth(SocketHandle) override { return 0; }
    int SetNonBlocking(SocketHandle) override { return 0; }
    int SetOption(SocketHandle s, SocketOption option, int value) override;
    int Bind(SocketHandle s, uint32_t address, uint16_t port) override;
    int Listen(SocketHandle, int) override { return 0; }
    SocketHandle Accept(SocketHandle s, uint32_t& address, uint16_t& port) override;
    int Connect(SocketHandle s, uint32_t address, uint16_t port) override;
    int LocalAddress(SocketHandle s, uint32_t& address, uint16_t& port) override;
    int PendingError(SocketHandle) override { return 0; }
    long Send(SocketHandle s, const void* data, size_t size) override;
    long Receive(SocketHandle s, void* buffer, size_t size) override;
    long SendTo(SocketHandle s, const void* data, size_t size, uint32_t address, uint16_t port) override;
    long ReceiveFrom(SocketHandle s, void* buffer, size_t size, uint32_t& address, uint16_t& port,
                     bool peek) override;
    int Wait(SocketHandle s, SocketWait what) override;
    int LastError() override { return m_lastError; }

    // A datagram that arrives at whatever socket is bound to port.
    void QueueDatagram(uint16_t port, uint32_t fromAddress, uint16_t fromPort, std::vector<uint8_t> bytes);
    // A stream socket takes at most budget more bytes before it would block (none at first) and
    // keeps what it took.
    void SetSendBudget(SocketHandle s, size_t budget);
    std::vector<uint8_t> Written(SocketHandle s) const;
    // Bytes a stream socket's peer sent: Receive hands out at most chunk bytes a call (0: any
    // number) and, once they are gone, 0 when the peer closed, else would-block.
    void QueueStream(SocketHandle s, const uint8_t* data, size_t size, size_t chunk = 0);
    void CloseStream(SocketHandle s);
    // Makes every later SendTo fail with code (0: succeed again).
    void FailSendTo(int code) { m_sendToError = code; }
    const std::vector<Datagram>& Sent() const { return m_sent; }
    // Whether the socket allows broadcasting; false for an unknown socket.
    bool BroadcastAllowed(SocketHandle s) const;
    size_t OpenSockets() const { return m_sockets.size(); }

private:
    struct Socket {
        SocketKind kind = SocketKind::Stream;
        uint32_t address = 0;
        uint16_t port = 0;
        bool broadcast = false;
        size_t sendBudget = 0;
        std::vector<uint8_t> written;
        std::deque<uint8_t> incoming;
        size_t chunk = 0;
        bool peerClosed = false;
    };
    Socket* Find(SocketHandle s);
    std::map<SocketHandle, Socket> m_sockets;
    std::deque<std::pair<uint16_t, Datagram>> m_inbox;
    std::vector<Datagram> m_sent;
    SocketHandle m_next = 100;
    uint16_t m_nextPort = 50000;
    int m_lastError = 0;
    int m_sendToError = 0;
};

}  // namespace platform
