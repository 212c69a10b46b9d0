// Real sockets on loopback addresses for the network tests: connected stream pairs, datagram
// sockets and records, all through the platform's socket layer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Socket.h"

namespace testsupport {

// Closes the socket when it goes.
class OwnedSocket {
public:
    OwnedSocket() = default;
    explicit OwnedSocket(platform::SocketHandle s) : m_s(s) {}
    ~OwnedSocket() { Reset(); }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    OwnedSocket(OwnedSocket&& o) noexcept : m_s(o.Release()) {}
    OwnedSocket& operator=(OwnedSocket&& o) noexcept {
        if (this != &o) {
            Reset();
            m_s = o.Release();
        }
        return *this;
    }
    platform::SocketHandle Get() const { return m_s; }
    platform::SocketHandle Release() {
        platform::SocketHandle s = m_s;
        m_s = platform::kNoSocket;
        return s;
    }
    void Reset();

private:
    platform::SocketHandle m_s = platform::kNoSocket;
};

// Two ends of one TCP connection on 127.0.0.1, both non-blocking.
struct StreamPair {
    OwnedSocket near;  // the end a connection under test takes over
    OwnedSocket far;   // the peer's end, read and written raw
};
// The peer's receive buffer may be shrunk so that the near end blocks early.
StreamPair MakeStreamPair(int farReceiveBuffer = 0);

// A non-blocking datagram socket bound to address with a port the system chooses.
OwnedSocket BoundDatagram(uint32_t address, uint16_t& port);
uint16_t LocalPort(platform::SocketHandle s);

// A record of size bytes: its length, target, type, then filler bytes from seed.
std::vector<uint8_t> MakeRecord(uint16_t size, uint8_t type, uint8_t seed = 0);

// Everything the far end has received so far (reads until it would block).
std::vector<uint8_t> Drain(platform::SocketHandle s);

}  // namespace testsupport
