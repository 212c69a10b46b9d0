/*
 * Carries length-prefixed records between peers over a TCP stream per connection and a datagram
 * socket that connections share. Send picks the path by its reliable flag; stream records that
 * cannot go out yet wait in blocked, which later Sends and Service flush in order. Receive puts
 * stream records together across calls, while ReceiveDatagram takes one record per datagram.
 * Errors on the stream or in sending only set the state to kFailed, and the next Service closes
 * the socket. Init must come before Send, Receive or DumpStats, since it sets the socket and the
 * datagram endpoint they use.
 */
#include "engine/net/Connection.h"

#include <cstring>

#include "engine/core/DebugPrintf.h"

using platform::Sockets;

namespace {

// Low byte first: the bytes 0x2C 0x01 give 300.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The first part of the printed address is the lowest byte of the number; format must take four
// unsigned values.
void PrintAddress(const char* format, uint32_t address) {
    DebugPrintf(format, address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF, address >> 24);
}

}  // namespace

DatagramEndpoint& SharedDatagramEndpoint() {
    static DatagramEndpoint endpoint;
    return endpoint;
}

// ---- Socket helpers ------------------------------------------------------------------------

bool InitSockets() {
    std::string description, status;
    int error = Sockets().Startup(description, status);
    if (error) {
        // Only the transport is lost; the rest of the program goes on.
        DebugPrintf("Error initializing WSA %d\n", error);
        return false;
    }
    DebugPrintf("Initialized %s, %s\n", description.c_str(), status.c_str());
    return true;
}

void ShutdownSockets() { Sockets().Cleanup(); }

// Returns 0 or the socket error code itself, not the call's own failure result; EnableBroadcast
// does the same.
int SetNonBlocking(platform::SocketHandle s) {
    return Sockets().SetNonBlocking(s) == 0 ? 0 : Sockets().LastError();
}

int EnableBroadcast(platform::SocketHandle s) {
    return Sockets().SetOption(s, platform::SocketOption::Broadcast, 1) == 0 ? 0 : Sockets().LastError();
}

int WaitSocket(int mode, platform::SocketHandle s) {
    // A mode outside 0 to 2 is no SocketWait value, so it returns 0 without waiting.
    if (mode < 0 || mode > 2) return 0;
    return Sockets().Wait(s, platform::SocketWait(mode));
}

bool IsWouldBlock(int code) { return code == platform::SocketError::WouldBlock; }

const char* GetSocketErrorText(int code) {
    namespace E = platform::SocketError;
    switch (code) {
    case E::Interrupted: return "Interrupted function call.";
    case E::AccessDenied: return "Permission denied.";
    case E::Fault: return "Bad address.";
    case E::Invalid: return "Invalid argument.";
    case E::TooManyOpen: return "Too many open files.";
    case E::WouldBlock: return "Resource temporarily unavailable.";
    case E::InProgress: return "Operation now in progress.";
    case E::Already: return "Operation already in progress.";
    case E::NotSocket: return "Socket operation on nonsocket.";
    case E::MessageSize: return "Message too long.";
    case E::ProtocolType: return "Protocol wrong type for socket.";
    case E::NoProtocolOption: return "Bad protocol option.";
    case E::ProtocolNotSupported: return "Protocol not supported.";
    case E::SocketTypeNotSupported: return "Socket type not supported.";
    case E::OperationNotSupported: return "Operation not supported.";
    case E::FamilyNotSupported: return "Address family not supported by protocol family.";
    case E::AddressInUse: return "Address already in use.";
    case E::AddressNotAvailable: return "Cannot assign requested address.";
    case E::NetworkDown: return "Network is down.";
    case E::NetworkUnreachable: return "Network is unreachable.";
    case E::NetworkReset: return "Network dropped connection on reset.";
    case E::ConnectionAborted: return "Software caused connection abort.";
    case E::ConnectionReset: return "Connection reset by peer.";
    case E::NoBuffers: return "No buffer space available.";
    case E::IsConnected: return "Socket is already connected.";
    case E::NotConnected: return "Socket is not connected.";
    case E::Shutdown: return "Cannot send after socket shutdown.";
    case E::TimedOut: return "Connection timed out.";
    case E::ConnectionRefused: return "Connection refused.";
    case E::NotInitialised: return "Successful WSAStartup not yet performed.";
    default: return "Unknown Error";
    }
}

const char* LastSocketErrorText() { return GetSocketErrorText(Sockets().LastError()); }

// ---- The shared datagram socket ------------------------------------------------------------

void EnsureDatagramSocket(uint32_t port, DatagramEndpoint& endpoint) {
    // An endpoint that already has a socket keeps it, whatever port is asked for now.
    if (endpoint.socket != platform::kNoSocket) return;
    platform::SocketHandle s = Sockets().Open(platform::SocketKind::Datagram);
    if (s == platform::kNoSocket) {
        DebugPrintf("Error creating dgram, %s\n", LastSocketErrorText());
        return;
    }
    // Stored before bind, so a failure in the two calls below is only printed and the endpoint
    // keeps its socket.
    endpoint.socket = s;
    if (Sockets().Bind(s, endpoint.localAddress, uint16_t(port)) != 0)
        DebugPrintf("Error calling bind, %s\n", LastSocketErrorText());
    if (Sockets().SetNonBlocking(s) != 0) DebugPrintf("Error doing non-blocking, %s\n", LastSocketErrorText());
}

void CloseDatagramSocket(DatagramEndpoint& endpoint) {
    if (endpoint.socket != platform::kNoSocket) Sockets().Close(endpoint.socket);
    // Resetting the handle makes a second close do nothing and lets EnsureDatagramSocket open a
    // new one.
    endpoint.socket = platform::kNoSocket;
}

WorldMessage ReceiveDatagram(uint32_t& senderId, DatagramEndpoint& endpoint) {
    uint32_t unbounded = UINT32_MAX;
    return ReceiveDatagram(senderId, endpoint, unbounded);
}

// Returns the next well-formed datagram, or an empty message when none is waiting, the budget is
// spent or the receive fails. senderId is written only along with a message.
WorldMessage ReceiveDatagram(uint32_t& senderId, DatagramEndpoint& endpoint, uint32_t& budget) {
    if (endpoint.socket == platform::kNoSocket) return WorldMessage();
    while (budget > 0) {
        uint32_t address = 0;
        uint16_t port = 0;
        long n = Sockets().ReceiveFrom(endpoint.socket, endpoint.buffer, sizeof endpoint.buffer, address, port,
                                       false);
        if (n < 0) {
            // Would-block is the normal end of the waiting datagrams, so it is not printed.
            if (!IsWouldBlock(Sockets().LastError())) DebugPrintf("Error calling recv, %s\n", LastSocketErrorText());
            return WorldMessage();
        }
        // Charged before the check, so malformed datagrams cost budget too and cannot keep the
        // loop running: with a budget of 3, two bad ones and a good one return the message and
        // leave 0.
        --budget;
        // A datagram holds exactly one record; anything else is not taken apart.
        if (n < long(msg::kHeaderSize) || n > long(net::kMaxRecord) || ReadU16(endpoint.buffer) != n) {
            DebugPrintf("CConnection: Malformed datagram of %d bytes dropped\n", int(n));
            continue;
        }
        endpoint.senderAddress = address;
        endpoint.senderPort = port;
        endpoint.bytesReceived += uint32_t(n);
        senderId = address;
        return WorldMessage::ReadOnly(endpoint.buffer, size_t(n));
    }
    return WorldMessage();
}

// ---- CConnection ---------------------------------------------------------------------------

void CConnection::Init(uint32_t connectionId, platform::SocketHandle tcp, uint32_t udpPort, DatagramEndpoint& endpoint) {
    socket = tcp;
    Sockets().SetOption(tcp, platform::SocketOption::SendBuffer, 8192);
    Sockets().SetOption(tcp, platform::SocketOption::ReceiveBuffer, 32000);
    Sockets().SetOption(tcp, platform::SocketOption::NoDelay, 1);
    state = net::kOpen;
    receivedCount = 0;
    tcpBytesSent = udpBytesSent = tcpBytesReceived = 0;
    hold = 0;
    // Records still waiting from an earlier stream would break the new one's framing.
    blocked.clear();
    // The connection id doubles as the peer's address, to which Send directs datagrams.
    peerAddress = connectionId;
    peerPort = uint16_t(udpPort);
    datagram = &endpoint;
    // This counter belongs to the shared endpoint, so starting one connection restarts the count
    // for every connection using it.
    endpoint.bytesReceived = 0;
}

long CConnection::SendStream(const uint8_t* data, size_t size, int& error) {
    long n = Sockets().Send(socket, data, size);
    // Fetched right after the failed call, before another socket call can replace the last error.
    error = n < 0 ? Sockets().LastError() : 0;
    return n;
}

void CConnection::FailSend(const char* what, int error, uint32_t size) {
    DebugPrintf("Error calling %s send, %s\n", what, GetSocketErrorText(error));
    DebugPrintf("Msg size %d \n", int(size));
    DumpStats();
    // The socket stays open here; Service shuts it down and closes it.
    state = net::kFailed;
}

void CConnection::Queue(const uint8_t* data, size_t size, size_t alreadySent, bool log) {
    // Keeps a copy of the whole record plus the offset already sent, so a 100-byte record with 60
    // sent has 40 left to go. The caller's buffer is not needed afterwards.
    blocked.push_back({std::vector<uint8_t>(data, data + size), alreadySent});
    if (log)
        DebugPrintf("CConnection: Adding Blocking Critical Message to queue. MsgSize=%d, QueueSize=%d\n", int(size),
                    int(blocked.size()));
}

void CConnection::Send(const WorldMessage& message, bool reliable, bool critical) {
    if (!message || state != net::kOpen || socket == platform::kNoSocket) return;
    // Only records both reliable and critical pass a hold or a queue that will not drain. Critical
    // without reliable gives no such privilege.
    const bool vital = reliable && critical;
    if (hold && !vital) return;
    const uint32_t size = message.Size();
    // The peer closes a stream whose record lengths leave the framing, so none is sent.
    if (size < net::kMinRecord || size > net::kMaxRecord || size > message.Capacity()) {
        DebugPrintf("CConnection: Record of %d bytes cannot be framed, not sent\n", int(size));
        return;
    }
    const uint8_t* data = message.Data();
    // The queue is tried first even for a datagram, and if it does not empty, anything not vital
    // is dropped. A vital record carries on and joins the queue further down.
    if (!FlushQueue() && !vital) {
        DebugPrintf("CConnection: Non-Critical Message Dropped!\n");
        return;
    }
    // The flush itself may have failed the connection, and nothing may be sent or queued after
    // that.
    if (state != net::kOpen) return;
    if (!reliable) {
        // Datagrams are never queued: one that would block is lost without a message, and other
        // errors fail the connection.
        long n = Sockets().SendTo(datagram->socket, data, size, peerAddress, peerPort);
        if (n >= 0)
            udpBytesSent += uint32_t(n);
        else if (!IsWouldBlock(Sockets().LastError()))
            FailSend("UDP", Sockets().LastError(), size);
        return;
    }
    // Behind records still waiting, so the stream keeps its order and its framing.
    if (!blocked.empty()) {
        Queue(data, size, 0, true);
        return;
    }
    int error = 0;
    long n = SendStream(data, size, error);
    // A partly sent record is queued even when it is not critical. If 60 of 100 bytes went out and
    // the rest were dropped, the peer would take the next record's first 40 bytes as the end of
    // this one.
    if (n >= 0) {
        tcpBytesSent += uint32_t(n);
        // The socket took part of the record: the rest goes out before anything else.
        if (size_t(n) < size) Queue(data, size, size_t(n), false);
        return;
    }
    // Nothing was sent on this path, so dropping the whole record leaves the stream's framing
    // intact.
    if (!IsWouldBlock(error))
        FailSend("TCP", error, size);
    else if (critical)
        Queue(data, size, 0, true);
    else
        DebugPrintf("CConnection: Non-Critical Reliable Message Dropped!\n");
}

// True only when the queue is empty. False covers both a full socket and a failed connection;
// callers tell them apart by state.
bool CConnection::FlushQueue() {
    while (!blocked.empty()) {
        Blocked& record = blocked.front();
        int error = 0;
        long n = SendStream(record.bytes.data() + record.sent, record.bytes.size() - record.sent, error);
        if (n < 0) {
            if (!IsWouldBlock(error)) FailSend("TCP", error, uint32_t(record.bytes.size()));
            return false;
        }
        tcpBytesSent += uint32_t(n);
        record.sent += size_t(n);
        // The socket took only part, so the offset is kept and the next flush resumes there: 40 of
        // 100 sent plus 35 now makes 75.
        if (record.sent < record.bytes.size()) return false;
        blocked.pop_front();
        DebugPrintf("CConnection: Blocked Critical Message Sent! MsgSize: %d, QueueSize: %d\n", int(n),
                    int(blocked.size()));
    }
    return true;
}

// True means the connection is still usable, not that bytes arrived, so callers must look at
// receivedCount again. n must be above 0, since a zero-byte receive would look like the peer
// closing.
bool CConnection::ReadInto(uint32_t n) {
    long r = Sockets().Receive(socket, receiveBuffer + receivedCount, n);
    if (r > 0) {
        receivedCount += uint32_t(r);
        return true;
    }
    if (r == 0) {
        DebugPrintf("Connection closed normally\n");
        state = net::kFailed;
        return false;
    }
    if (IsWouldBlock(Sockets().LastError())) return true;
    DebugPrintf("Error calling recv, %s\n", LastSocketErrorText());
    state = net::kFailed;
    return false;
}

WorldMessage CConnection::Receive() {
    uint32_t unbounded = UINT32_MAX;
    return Receive(unbounded);
}

// Reads at most up to the end of the current record, so receiveBuffer never holds parts of two. A
// partial record stays there between calls: if 30 of 50 bytes have come, this returns an empty
// message and a later call asks for the missing 20.
WorldMessage CConnection::Receive(uint32_t& budget) {
    while (budget > 0 && state == net::kOpen && socket != platform::kNoSocket) {
        if (receivedCount < net::kMinRecord && !ReadInto(net::kMinRecord - receivedCount)) break;
        // The two length bytes are not both here yet; what came is kept for the next call.
        if (receivedCount < 2) break;
        const uint32_t length = ReadU16(receiveBuffer);
        if (length < net::kMinRecord || length > net::kMaxRecord) {
            // Past this point the stream cannot be taken apart again: the peer is not trusted.
            DebugPrintf("CConnection: Record length %d out of range, closing connection\n", int(length));
            state = net::kFailed;
            break;
        }
        if (receivedCount < length && !ReadInto(length - receivedCount)) break;
        if (receivedCount != length) break;
        // Reset before the message is handed out, so the next Receive writes over the same buffer.
        receivedCount = 0;
        tcpBytesReceived += length;
        // Records too short to be messages are charged as well, which bounds the work of one call.
        --budget;
        // Framed, but too short to be a message: passed over.
        if (length < msg::kHeaderSize) continue;
        return WorldMessage::ReadOnly(receiveBuffer, length);
    }
    return WorldMessage();
}

void CConnection::Service() {
    if (state == net::kFailed) {
        // The shutdown ends both directions before the handle is released.
        if (socket != platform::kNoSocket) Sockets().ShutdownBoth(socket);
        Close();
    } else if (state == net::kOpen) {
        // Lets waiting records go out even when nothing new is being sent.
        FlushQueue();
    }
}

void CConnection::Close() {
    if (socket != platform::kNoSocket) {
        // Printed before the handle and state are reset, so the output shows the connection as it
        // was. A repeated Close skips this block.
        DumpStats();
        Sockets().Close(socket);
    }
    socket = platform::kNoSocket;
    state = net::kClosed;
}

// Reads the shared endpoint through datagram, so its received count covers the whole endpoint and
// not this peer alone.
void CConnection::DumpStats() {
    DebugPrintf("Connection %d TCP %d DATAGRAM %d \n", int(state), int(socket), int(datagram->socket));
    PrintAddress("\tAddress %u.%u.%u.%u, \n", peerAddress);
    DebugPrintf("\tOut %d,%d In %d,%d, \n", int(tcpBytesSent), int(udpBytesSent), int(tcpBytesReceived),
                int(datagram->bytesReceived));
}
