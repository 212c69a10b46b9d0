// A TCP stream and datagrams of any bytes from a peer: the first byte sets how many bytes each
// read hands over, the rest is the stream. Every record given out must be a whole message within
// the framing, and a stream that leaves the framing must close the connection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/net/Connection.h"
#include "platform/DebugOutput.h"
#include "platform/Socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (platform::SetDebugOutputSink([](const char*) {}), true);
    (void)quiet;
    if (size < 1) return 0;
    platform::FakeSocketLayer fake;
    platform::SetSocketLayer(&fake);
    {
        const size_t chunk = size_t(data[0] % 64) + 1;
        platform::SocketHandle s = fake.Open(platform::SocketKind::Stream);
        DatagramEndpoint endpoint;
        EnsureDatagramSocket(0, endpoint);
        CConnection connection;
        connection.Init(platform::kLoopbackAddress, s, 47625, endpoint);
        fake.QueueStream(s, data + 1, size - 1, chunk);
        fake.CloseStream(s);
        size_t taken = 0;
        // Each call reads at least one byte or fails the connection, so this ends.
        for (size_t calls = 0; calls <= size && connection.state == net::kOpen; ++calls) {
            WorldMessage record = connection.Receive();
            if (!record) continue;
            const size_t length = record.Length();
            if (length != record.Size() || length < msg::kHeaderSize || length > net::kMaxRecord) std::abort();
            taken += length;
        }
        if (connection.state == net::kOpen || taken > size - 1) std::abort();
        connection.Service();

        uint16_t port = 0;
        uint32_t address = 0;
        fake.LocalAddress(endpoint.socket, address, port);
        fake.QueueDatagram(port, platform::Ipv4(10, 0, 0, 3), 47625, std::vector<uint8_t>(data + 1, data + size));
        uint32_t sender = 0;
        if (WorldMessage datagram = ReceiveDatagram(sender, endpoint))
            if (datagram.Length() != size - 1 || datagram.Size() != size - 1) std::abort();
        CloseDatagramSocket(endpoint);
    }
    platform::SetSocketLayer(nullptr);
    return 0;
}
