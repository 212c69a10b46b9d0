/*
 * Makes connected TCP pairs, bound datagram sockets, patterned records and a read-until-dry helper
 * on top of the platform's socket layer. Every handle sits in an OwnedSocket as soon as it is
 * opened, so a throw during setup closes what exists so far. Sockets turn non-blocking as the last
 * step of setup, and Drain relies on that to stop instead of waiting.
 */
#include "tests/support/LoopbackSockets.h"

#include <stdexcept>

using platform::Sockets;

namespace testsupport {

void OwnedSocket::Reset() {
    if (m_s != platform::kNoSocket) Sockets().Close(m_s);
    // Clearing the handle makes a second Reset, or the destructor after one, do nothing.
    m_s = platform::kNoSocket;
}

StreamPair MakeStreamPair(int farReceiveBuffer) {
    // Blocking while they are made: on loopback the handshake is over when connect returns.
    OwnedSocket listener(Sockets().Open(platform::SocketKind::Stream));
    // Port 0 lets the system pick a free port, which LocalPort reads back for Connect below.
    if (listener.Get() == platform::kNoSocket || Sockets().Bind(listener.Get(), platform::kLoopbackAddress, 0) != 0 ||
        Sockets().Listen(listener.Get(), 1) != 0)
        throw std::runtime_error("no loopback listener");
    StreamPair pair;
    pair.far = OwnedSocket(Sockets().Open(platform::SocketKind::Stream));
    // Set before Connect, because TCP settles window scaling during the handshake.
    if (farReceiveBuffer > 0)
        Sockets().SetOption(pair.far.Get(), platform::SocketOption::ReceiveBuffer, farReceiveBuffer);
    if (Sockets().Connect(pair.far.Get(), platform::kLoopbackAddress, LocalPort(listener.Get())) != 0)
        throw std::runtime_error("no loopback connection");
    uint32_t address = 0;
    uint16_t port = 0;
    pair.near = OwnedSocket(Sockets().Accept(listener.Get(), address, port));
    if (pair.near.Get() == platform::kNoSocket) throw std::runtime_error("no accepted connection");
    Sockets().SetNonBlocking(pair.near.Get());
    Sockets().SetNonBlocking(pair.far.Get());
    return pair;
}

OwnedSocket BoundDatagram(uint32_t address, uint16_t& port) {
    OwnedSocket s(Sockets().Open(platform::SocketKind::Datagram));
    if (s.Get() == platform::kNoSocket || Sockets().Bind(s.Get(), address, port) != 0)
        throw std::runtime_error("no datagram socket");
    Sockets().SetNonBlocking(s.Get());
    // port is request and answer in one: 0 comes back as the port chosen.
    port = LocalPort(s.Get());
    return s;
}

uint16_t LocalPort(platform::SocketHandle s) {
    uint32_t address = 0;
    uint16_t port = 0;
    Sockets().LocalAddress(s, address, port);
    return port;
}

std::vector<uint8_t> MakeRecord(uint16_t size, uint8_t type, uint8_t seed) {
    std::vector<uint8_t> r(size);
    for (uint16_t i = 0; i < size; ++i) r[i] = uint8_t(seed + i * 7);
    // The length goes low byte first over the filler, so size must be at least 2: 300 is stored as
    // 44, 1.
    r[0] = uint8_t(size);
    r[1] = uint8_t(size >> 8);
    if (size > 6) r[6] = type;
    return r;
}

std::vector<uint8_t> Drain(platform::SocketHandle s) {
    std::vector<uint8_t> out;
    uint8_t chunk[4096];
    for (;;) {
        long n = Sockets().Receive(s, chunk, sizeof chunk);
        // 0 means the peer has closed, a negative value that nothing is waiting or the read
        // failed.
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

}  // namespace testsupport
