// Server announcements of any bytes, as any machine on the network could send them: the input is
// a run of datagrams (u16 length, u8 sender, then the bytes) heard by a searching client. Only
// valid announcements may stay in its server list, and their names never run past their field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/net/NetClient.h"
#include "platform/DebugOutput.h"
#include "platform/Socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (platform::SetDebugOutputSink([](const char*) {}), true);
    (void)quiet;
    platform::FakeSocketLayer fake;
    platform::SetSocketLayer(&fake);
    {
        DatagramEndpoint endpoint;
        CNetClient client;
        client.datagram = &endpoint;
        client.searching = 1;
        client.Update(0);
        for (size_t at = 0; at + 3 <= size;) {
            size_t length = size_t(data[at] | (data[at + 1] << 8));
            const uint8_t sender = data[at + 2];
            at += 3;
            if (length > size - at) length = size - at;
            fake.QueueDatagram(uint16_t(client.broadcastPort), platform::Ipv4(10, 0, 0, sender), 47626,
                               std::vector<uint8_t>(data + at, data + at + length));
            at += length;
            client.Update(0);
        }
        for (const auto& [id, bytes] : client.servers) {
            if (!IsValidAnnouncement(bytes.data(), bytes.size(), net::kAnnouncementMagic, net::kAnnouncementVersion))
                std::abort();
            ServerAnnouncement header;
            if (!ServerAnnouncement::Read(bytes.data(), bytes.size(), header) || header.name.size() >= 64) std::abort();
        }
        ServerAnnouncement any;
        ServerAnnouncement::Read(data, size, any);
        client.Close();
    }
    platform::SetSocketLayer(nullptr);
    return 0;
}
