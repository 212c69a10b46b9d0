// Sockets without a network: a table of handles, recorded sends and scripted datagrams.
#include <algorithm>
#include <cstring>

#include "platform/Socket.h"

namespace platform {

// On a miss this records NotSocket itself, so callers only have to return their failure value.
// That write is why the const methods search the table on their own.
FakeSocketLayer::Socket* FakeSocketLayer::Find(SocketHandle s) {
    auto it = m_sockets.find(s);
    if (it != m_sockets.end()) return &it->second;
    m_lastError = SocketError::NotSocket;
    return nullptr;
}

int FakeSocketLayer::Startup(std::string& description, std::string& status) {
    description = "Fake sockets";
    status = "Running";
    return 0;
}

SocketHandle FakeSocketLayer::Open(SocketKind kind) {
    // The counter only moves forward, so a closed handle is not handed out again by the next Open,
    // and late use of it fails as NotSocket.
    SocketHandle s = m_next++;
    m_sockets[s].kind = kind;
    return s;
}

int FakeSocketLayer::Close(SocketHandle s) {
    if (!m_sockets.erase(s)) {
        m_lastError = SocketError::NotSocket;
        return -1;
    }
    return 0;
}

int FakeSocketLayer::SetOption(SocketHandle s, SocketOption option, int value) {
    Socket* socket = Find(s);
    if (!socket) return -1;
    // Broadcast is the one option with an effect here, checked later by SendTo; the others are
    // accepted and dropped.
    if (option == SocketOption::Broadcast) socket->broadcast = value != 0;
    return 0;
}

int FakeSocketLayer::Bind(SocketHandle s, uint32_t address, uint16_t port) {
    Socket* socket = Find(s);
    if (!socket) return -1;
    socket->address = address;
    // Port 0 asks for a free port, as with real sockets, and takes the next one from a running
    // counter. LocalAddress then reports the port chosen.
    socket->port = port ? port : m_nextPort++;
    return 0;
}

SocketHandle FakeSocketLayer::Accept(SocketHandle s, uint32_t&, uint16_t&) {
    if (!Find(s)) return kNoSocket;
    // No connection ever arrives, so a valid handle looks like a non-blocking listener with an
    // empty queue.
    m_lastError = SocketError::WouldBlock;
    return kNoSocket;
}

int FakeSocketLayer::Connect(SocketHandle s, uint32_t, uint16_t) {
    if (!Find(s)) return -1;
    // Looks like a non-blocking connect that has begun but not finished; the socket itself is not
    // changed.
    m_lastError = SocketError::WouldBlock;
    return -1;
}

int FakeSocketLayer::LocalAddress(SocketHandle s, uint32_t& address, uint16_t& port) {
    Socket* socket = Find(s);
    if (!socket) return -1;
    address = socket->address;
    port = socket->port;
    return 0;
}

long FakeSocketLayer::Send(SocketHandle s, const void* data, size_t size) {
    Socket* socket = Find(s);
    if (!socket) return -1;
    // The budget plays the part of free space in a send buffer. With 10 left, a send of 16 records
    // 10 bytes and returns 10, and the next one fails with WouldBlock. An empty send returns 0
    // even when the budget is spent.
    size_t n = std::min(size, socket->sendBudget);
    if (size && !n) {
        m_lastError = SocketError::WouldBlock;
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    socket->written.insert(socket->written.end(), bytes, bytes + n);
    socket->sendBudget -= n;
    return long(n);
}

void FakeSocketLayer::SetSendBudget(SocketHandle s, size_t budget) {
    if (Socket* socket = Find(s)) socket->sendBudget = budget;
}

std::vector<uint8_t> FakeSocketLayer::Written(SocketHandle s) const {
    auto it = m_sockets.find(s);
    // An unknown handle gives an empty result and leaves the last error alone.
    return it == m_sockets.end() ? std::vector<uint8_t>() : it->second.written;
}

long FakeSocketLayer::Receive(SocketHandle s, void* buffer, size_t size) {
    Socket* socket = Find(s);
    if (!socket) return -1;
    // Queued bytes go out before the peer's close is reported, so data queued ahead of CloseStream
    // is still read in full; only then does 0 mark the end.
    if (socket->incoming.empty()) {
        if (socket->peerClosed) return 0;
        m_lastError = SocketError::WouldBlock;
        return -1;
    }
    size_t n = std::min(size, socket->incoming.size());
    // A chunk size splits the stream into short reads: 10 bytes queued with chunk 4 arrive as 4, 4
    // and 2 in a large enough buffer. Zero sets no limit.
    if (socket->chunk) n = std::min(n, socket->chunk);
    auto* out = static_cast<uint8_t*>(buffer);
    std::copy(socket->incoming.begin(), socket->incoming.begin() + long(n), out);
    socket->incoming.erase(socket->incoming.begin(), socket->incoming.begin() + long(n));
    return long(n);
}

void FakeSocketLayer::QueueStream(SocketHandle s, const uint8_t* data, size_t size, size_t chunk) {
    if (Socket* socket = Find(s)) {
        socket->incoming.insert(socket->incoming.end(), data, data + size);
        // The chunk size belongs to the socket, so it also applies to bytes queued earlier and
        // still unread.
        socket->chunk = chunk;
    }
}

void FakeSocketLayer::CloseStream(SocketHandle s) {
    if (Socket* socket = Find(s)) socket->peerClosed = true;
}

long FakeSocketLayer::SendTo(SocketHandle s, const void* data, size_t size, uint32_t address, uint16_t port) {
    Socket* socket = Find(s);
    if (!socket) return -1;
    // A scripted error is not cleared by use: it fails each send on a valid handle while it stays
    // set, ahead of the broadcast check.
    if (m_sendToError) {
        m_lastError = m_sendToError;
        return -1;
    }
    if (address == kBroadcastAddress && !socket->broadcast) {
        m_lastError = SocketError::AccessDenied;
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Datagrams are recorded whole and do not draw on the send budget, which concerns Send alone.
    m_sent.push_back({s, address, port, std::vector<uint8_t>(bytes, bytes + size)});
    return long(size);
}

long FakeSocketLayer::ReceiveFrom(SocketHandle s, void* buffer, size_t size, uint32_t& address, uint16_t& port,
                                  bool peek) {
    Socket* socket = Find(s);
    if (!socket) return -1;
    // The oldest datagram for the socket's port wins. Port 0 means not bound yet, and such a
    // socket receives nothing.
    auto it = std::find_if(m_inbox.begin(), m_inbox.end(),
                           [&](const auto& entry) { return socket->port && entry.first == socket->port; });
    if (it == m_inbox.end()) {
        m_lastError = SocketError::WouldBlock;
        return -1;
    }
    const Datagram& d = it->second;
    // An empty datagram or a zero-sized look copies nothing (and may come with no buffer).
    if (const size_t n = std::min(size, d.bytes.size())) std::memcpy(buffer, d.bytes.data(), n);
    address = d.address;
    port = d.port;
    // The full length is returned even when the buffer was shorter, so a peek of size 0 learns how
    // much room is needed. Without peek the part that did not fit is lost with the entry. It is
    // taken before the erase, which ends the life of d.
    long length = long(d.bytes.size());
    if (!peek) m_inbox.erase(it);
    return length;
}

int FakeSocketLayer::Wait(SocketHandle s, SocketWait) {
    // Returns at once whatever is queued, so a test does not block here.
    if (!Find(s)) return -1;
    return 0;
}

void FakeSocketLayer::QueueDatagram(uint16_t port, uint32_t fromAddress, uint16_t fromPort,
                                    std::vector<uint8_t> bytes) {
    m_inbox.push_back({port, Datagram{kNoSocket, fromAddress, fromPort, std::move(bytes)}});
}

bool FakeSocketLayer::BroadcastAllowed(SocketHandle s) const {
    auto it = m_sockets.find(s);
    return it != m_sockets.end() && it->second.broadcast;
}

}  // namespace platform
