/*
 * Runs CNetServer and CNetClient against each other in one thread, then puts a CGameWorld behind
 * the server. NetTest starts the server first, because clients need the ports the system gave it;
 * Pump then calls Update on both sides until a condition holds, and a Recorder on each side keeps
 * what was delivered. Peers are told apart by address, so each simulated machine gets its own
 * 127.0.0.x, and clients see the server's messages under sender 0. FakeNetTest swaps in a fake
 * socket layer where broadcasts, exact timing or queued floods are needed. NetWorldTest replaces
 * the server under test with one the world owns and drives it through PumpNetwork and a manual
 * clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/NetClient.h"
#include "engine/net/NetServer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "platform/DebugOutput.h"
#include "platform/Time.h"
#include "tests/support/LoopbackSockets.h"

using platform::Ipv4;
using platform::Sockets;
using testsupport::MakeRecord;

namespace {

constexpr uint32_t kServerAddress = platform::kLoopbackAddress;

// Stores what a server or client delivers, in order of arrival, so that tests can compare it after
// the Update that delivered it has returned.
class Recorder : public CMessageReceiver {
public:
    struct Entry {
        uint32_t sender;
        std::vector<uint8_t> bytes;
    };
    // The bytes are copied into the entry, which therefore does not depend on the message's own
    // storage after the call.
    void ReceiveMessage(uint32_t sender, const WorldMessage& m) override {
        messages.push_back({sender, std::vector<uint8_t>(m.Data(), m.Data() + m.Length())});
    }
    void HandleNetworkEvent(const NetworkEvent& e) override { events.push_back(e); }
    // Sender and whole content must both match, so a record delivered under the wrong address
    // counts as missing.
    bool Has(uint32_t sender, const std::vector<uint8_t>& bytes) const {
        for (const Entry& e : messages)
            if (e.sender == sender && e.bytes == bytes) return true;
        return false;
    }
    std::vector<Entry> messages;
    std::vector<NetworkEvent> events;
};

// One client machine on its own loopback address.
struct Machine {
    // Only settings are made here; AddMachine calls Connect afterwards. The client keeps pointers
    // to endpoint and inbox, so a Machine must stay where it was built.
    Machine(uint32_t address, uint32_t udpPort, uint32_t tcpPort) : address(address) {
        endpoint.localAddress = address;
        client.localAddress = address;
        client.datagram = &endpoint;
        client.udpPort = udpPort;
        client.tcpPort = tcpPort;
        client.SetHandler(&inbox);
    }
    // Closing in the destructor's body matters: members are destroyed in reverse order, so inbox,
    // which the client points to as its handler, would be gone before the client's own destructor
    // ran.
    ~Machine() { client.Close(); }
    void Send(std::vector<uint8_t>& bytes, bool reliable) {
        client.Send(WorldMessage(bytes.data(), bytes.size()), reliable, true);
    }
    uint32_t address;
    DatagramEndpoint endpoint;
    CNetClient client;
    Recorder inbox;
};

// Holds one server on loopback and as many client machines as a test adds, all driven from the
// test's thread.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.localAddress = kServerAddress;
        serverEndpoint.localAddress = kServerAddress;
        server.datagram = &serverEndpoint;
        // Port 0 lets the system choose, so tests do not collide with ports in use; the real
        // numbers are read back after Start.
        server.tcpPort = 0;
        server.udpPort = 0;
        server.SetHandler(&serverInbox);
        server.Start("Park", nullptr, 0);
        ASSERT_NE(server.listenSocket, platform::kNoSocket);
        ASSERT_NE(serverEndpoint.socket, platform::kNoSocket);
        // Every machine's datagram socket takes the port the system gave the server's.
        udpPort = testsupport::LocalPort(serverEndpoint.socket);
        // One port number can serve every machine because sockets on different loopback addresses
        // may share it. The server's setting is still 0 from above and has to be replaced with the
        // real number.
        server.udpPort = udpPort;
        tcpPort = server.ListeningPort();
    }
    void TearDown() override { server.Shutdown(); }

    // The reference stays valid when more machines are added, since the vector moves only the
    // unique_ptrs. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    // Connect has only started the connection; call Pump to finish it.
    Machine& AddMachine(uint32_t address) {
        machines.push_back(std::make_unique<Machine>(address, udpPort, tcpPort));
        EXPECT_NE(machines.back()->client.Connect(kServerAddress), platform::kNoSocket);
        return *machines.back();
    }
    // Updates everyone until done says so; false when it never did.
    bool Pump(const std::function<bool()>& done, int rounds = 2000) {
        // The condition is tested after both sides have run, once a round. The limit makes a lost
        // message fail the test rather than hang it.
        for (int i = 0; i < rounds; ++i) {
            server.Update(1);
            for (auto& m : machines) m->client.Update(1);
            if (done()) return true;
        }
        return false;
    }
    // Both sides are checked because TCP can complete a client's connect before the server has
    // accepted it.
    bool AllConnected(uint32_t count) {
        if (server.GetConnectionCount() != count) return false;
        for (auto& m : machines)
            if (!m->client.connected) return false;
        return true;
    }

    DatagramEndpoint serverEndpoint;
    CNetServer server;
    Recorder serverInbox;
    std::vector<std::unique_ptr<Machine>> machines;
    uint32_t udpPort = 0;
    uint32_t tcpPort = 0;
    platform::DebugCapture log;
};

TEST_F(NetTest, AServerAndTwoClientsExchangeWorldMessages) {
    const uint32_t a = Ipv4(127, 0, 0, 2), b = Ipv4(127, 0, 0, 3);
    Machine& ma = AddMachine(a);
    Machine& mb = AddMachine(b);
    ASSERT_TRUE(Pump([&] { return AllConnected(2); }));
    EXPECT_NE(log.Text().find("Connected to by 127.0.0.2\n"), std::string::npos);

    std::vector<uint8_t> fromA = MakeRecord(40, 12, 1), fromB = MakeRecord(30, 5, 2);
    // One message for each path: a sends on the stream, b by datagram.
    ma.Send(fromA, true);
    mb.Send(fromB, false);
    ASSERT_TRUE(Pump([&] { return serverInbox.Has(a, fromA) && serverInbox.Has(b, fromB); }));

    std::vector<uint8_t> toAll = MakeRecord(300, 19, 3), toB = MakeRecord(20, 18, 4);
    // Destination 0 goes to every connection, which is why the stream total below is 600, two
    // copies of 300 bytes. The second message names b alone.
    server.Send(0, WorldMessage(toAll.data(), toAll.size()), true, true);
    server.Send(b, WorldMessage(toB.data(), toB.size()), false, true);
    ASSERT_TRUE(Pump([&] { return ma.inbox.Has(0, toAll) && mb.inbox.Has(0, toAll) && mb.inbox.Has(0, toB); }));
    EXPECT_FALSE(ma.inbox.Has(0, toB));

    // Only a's 40 bytes are in this count, as b's 30 came by datagram.
    EXPECT_EQ(server.GetTcpBytesReceived(), 40u);
    EXPECT_EQ(server.GetTcpBytesSent(), 600u);
    EXPECT_EQ(server.GetUdpBytesSent(), 20u);
    EXPECT_EQ(ma.client.GetTcpBytesSent(), 40u);
    EXPECT_EQ(mb.client.GetUdpBytesSent(), 30u);
    EXPECT_TRUE(serverInbox.events.empty());
}

TEST_F(NetTest, DatagramsFromStrangersAreDroppedOnBothSides) {
    const uint32_t a = Ipv4(127, 0, 0, 2);
    Machine& ma = AddMachine(a);
    // Waits for the client's datagram socket too, since a datagram sent to a port not yet bound
    // would simply be lost.
    ASSERT_TRUE(Pump([&] { return AllConnected(1) && ma.endpoint.socket != platform::kNoSocket; }));
    // The stranger uses the same port number as the real peers, so its address is the only thing
    // that gives it away.
    uint16_t strangerPort = uint16_t(udpPort);
    testsupport::OwnedSocket stranger = testsupport::BoundDatagram(Ipv4(127, 0, 0, 9), strangerPort);
    std::vector<uint8_t> junk = MakeRecord(16, 12, 9);
    Sockets().SendTo(stranger.Get(), junk.data(), junk.size(), kServerAddress, uint16_t(udpPort));
    Sockets().SendTo(stranger.Get(), junk.data(), junk.size(), a, uint16_t(udpPort));
    // What the real peers send after the strangers' still arrives.
    std::vector<uint8_t> fromA = MakeRecord(16, 5, 1), toA = MakeRecord(17, 5, 2);
    ma.Send(fromA, false);
    server.Send(a, WorldMessage(toA.data(), toA.size()), false, true);
    ASSERT_TRUE(Pump([&] { return serverInbox.Has(a, fromA) && ma.inbox.Has(0, toA); }));
    // Exactly one message on each side: the junk was well formed and sent first, so it would have
    // been recorded had its sender not been checked.
    EXPECT_EQ(serverInbox.messages.size(), 1u);
    EXPECT_EQ(ma.inbox.messages.size(), 1u);
}

TEST_F(NetTest, AtTheConnectionLimitNoFurtherConnectionIsAccepted) {
    server.maximumConnections = 1;
    const uint32_t a = Ipv4(127, 0, 0, 2), b = Ipv4(127, 0, 0, 3);
    Machine& ma = AddMachine(a);
    ASSERT_TRUE(Pump([&] { return AllConnected(1); }));
    // Connect succeeds even at the limit, because the system completes the handshake for a
    // listening socket before the server accepts.
    AddMachine(b);
    // The condition is never true, so this just runs 50 rounds and its false result is ignored.
    Pump([] { return false; }, 50);
    ASSERT_EQ(server.GetConnectionCount(), 1u);
    EXPECT_NE(server.GetConnection(a), nullptr);

    ma.client.Close();
    // Once a's slot is free, the connection that was left waiting is accepted without b connecting
    // again.
    ASSERT_TRUE(Pump([&] { return server.GetConnection(b) != nullptr; }));
    ASSERT_EQ(serverInbox.events.size(), 1u);
    EXPECT_EQ(serverInbox.events[0].code, 0u);
    EXPECT_EQ(serverInbox.events[0].playerId, a);
    EXPECT_EQ(server.GetConnectionCount(), 1u);
}

TEST_F(NetTest, ASecondConnectionFromOneAddressClosesBoth) {
    const uint32_t a = Ipv4(127, 0, 0, 2);
    Machine& first = AddMachine(a);
    ASSERT_TRUE(Pump([&] { return AllConnected(1); }));
    Machine& second = AddMachine(a);
    // Each of the three parties learns of the closing in its own Update, so all three event lists
    // are awaited before the final state is checked.
    ASSERT_TRUE(Pump([&] {
        return !serverInbox.events.empty() && !first.inbox.events.empty() && !second.inbox.events.empty();
    }));
    EXPECT_EQ(server.GetConnectionCount(), 0u);
    // Two connections are lost but one event is reported, as both belong to the same address.
    ASSERT_EQ(serverInbox.events.size(), 1u);
    EXPECT_EQ(serverInbox.events[0].playerId, a);
    EXPECT_FALSE(first.client.connected);
    EXPECT_FALSE(second.client.connected);
    EXPECT_EQ(first.client.GetConnectionState(), net::kClosed);
}

// A peer that writes faster than frames read: each frame takes a bounded share of its records, in
// order, and the rest waits in the socket for the next frames.
TEST_F(NetTest, AFloodingPeerGivesEachFrameABoundedShareOfItsRecords) {
    const uint32_t a = Ipv4(127, 0, 0, 2);
    Machine& ma = AddMachine(a);
    ASSERT_TRUE(Pump([&] { return AllConnected(1); }));
    constexpr uint32_t kFlood = 3000;
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < kFlood; ++i) {
        // The last argument wraps at 256, so record 300 carries 44. A neighbour swapped or skipped
        // still shows up in the comparison below.
        const std::vector<uint8_t> r = MakeRecord(8, 12, uint8_t(i));
        stream.insert(stream.end(), r.begin(), r.end());
    }
    // One write each way, so the whole flood waits in the receiving socket at once.
    ASSERT_EQ(Sockets().Send(ma.client.connection.socket, stream.data(), stream.size()), long(stream.size()));
    ASSERT_EQ(Sockets().Send(server.GetConnection(a)->socket, stream.data(), stream.size()), long(stream.size()));
    size_t mostAtServer = 0, mostAtClient = 0;
    for (int round = 0; round < 2000; ++round) {
        // The counts before the updates give each frame's share as a difference.
        const size_t server0 = serverInbox.messages.size(), client0 = ma.inbox.messages.size();
        server.Update(1);
        ma.client.Update(1);
        mostAtServer = std::max(mostAtServer, serverInbox.messages.size() - server0);
        mostAtClient = std::max(mostAtClient, ma.inbox.messages.size() - client0);
        if (serverInbox.messages.size() == kFlood && ma.inbox.messages.size() == kFlood) break;
    }
    // Equality checks both directions: no frame exceeds the bound, and at least one frame reaches
    // it while records are waiting.
    EXPECT_EQ(mostAtServer, net::kRecordsPerPoll);
    EXPECT_EQ(mostAtClient, net::kRecordsPerPoll);
    ASSERT_EQ(serverInbox.messages.size(), kFlood);
    ASSERT_EQ(ma.inbox.messages.size(), kFlood);
    for (uint32_t i = 0; i < kFlood; ++i) {
        EXPECT_EQ(serverInbox.messages[i].bytes, MakeRecord(8, 12, uint8_t(i))) << i;
        EXPECT_EQ(ma.inbox.messages[i].bytes, MakeRecord(8, 12, uint8_t(i))) << i;
    }
}

TEST(NetClientConnect, ARefusedConnectionIsReportedAsLost) {
    // A port that nobody listens on: a socket bound and closed again.
    testsupport::OwnedSocket probe(Sockets().Open(platform::SocketKind::Stream));
    // Binding to port 0 gets a free port from the system; the number must be read before Reset
    // closes the socket.
    ASSERT_EQ(Sockets().Bind(probe.Get(), platform::kLoopbackAddress, 0), 0);
    const uint16_t closedPort = testsupport::LocalPort(probe.Get());
    probe.Reset();

    DatagramEndpoint endpoint;
    CNetClient client;
    Recorder inbox;
    client.datagram = &endpoint;
    client.tcpPort = closedPort;
    client.SetHandler(&inbox);
    platform::DebugCapture log;
    // The refusal may come at once, in which case there is nothing to update, or only later, when
    // Update finds out. The checks below hold for both.
    if (client.Connect(kServerAddress) != platform::kNoSocket)
        for (int i = 0; i < 2000 && inbox.events.empty(); ++i) client.Update(1);
    EXPECT_FALSE(client.connecting);
    EXPECT_FALSE(client.connected);
    EXPECT_NE(log.Text().find("Error calling connect, Connection refused."), std::string::npos);
}

// ---- Announcements -------------------------------------------------------------------------

class FakeNetTest : public ::testing::Test {
protected:
    // Installed before the test body and removed after it, so the servers and clients that a test
    // declares as locals live entirely on the fake layer.
    FakeNetTest() { platform::SetSocketLayer(&fake); }
    ~FakeNetTest() override {
        // The shared datagram socket must not keep a fake handle into the real layer.
        SharedDatagramEndpoint().socket = platform::kNoSocket;
        platform::SetSocketLayer(nullptr);
    }
    platform::FakeSocketLayer fake;
    platform::DebugCapture log;
};

TEST_F(FakeNetTest, TheBroadcastFiresPastOneSecondAndFirstOnlyMakesItsSocket) {
    CNetServer server;
    const uint8_t payload[3] = {7, 8, 9};
    server.Start("Rampside", payload, sizeof payload);
    EXPECT_EQ(server.ListeningPort(), net::kTcpPort);
    EXPECT_EQ(testsupport::LocalPort(SharedDatagramEndpoint().socket), net::kUdpPort);
    server.announcing = 1;
    // A thousand steps of 1 ms reach exactly one second, which is not yet past it; the 1001st step
    // fires. That first firing only opens the socket, so the first datagram leaves after another
    // 1001 steps, at 2002 ms.
    for (int ms = 0; ms < 1000; ++ms) server.Update(1);
    EXPECT_EQ(server.broadcastSocket, platform::kNoSocket);
    server.Update(1);
    ASSERT_NE(server.broadcastSocket, platform::kNoSocket);
    EXPECT_TRUE(fake.BroadcastAllowed(server.broadcastSocket));
    EXPECT_TRUE(fake.Sent().empty());
    for (int ms = 0; ms < 1000; ++ms) server.Update(1);
    EXPECT_TRUE(fake.Sent().empty());
    server.Update(1);
    ASSERT_EQ(fake.Sent().size(), 1u);
    const auto& sent = fake.Sent()[0];
    EXPECT_EQ(sent.address, platform::kBroadcastAddress);
    EXPECT_EQ(sent.port, net::kBroadcastPort);
    // A 72-byte header and 3 bytes of payload. Everything not set below, such as the padding
    // behind the name, must be zero.
    std::vector<uint8_t> expected(75, 0);
    // The length counts the whole datagram and goes low byte first, so its high byte stays 0. The
    // magic follows at bytes 2 to 5, the version at 6 and the name from 8.
    expected[0] = 75;
    const uint8_t magic[4] = {0xC7, 0xB0, 0xA1, 0x5E};
    std::copy(magic, magic + 4, expected.begin() + 2);
    expected[6] = 100;
    const std::string name = "Rampside";
    std::copy(name.begin(), name.end(), expected.begin() + 8);
    std::copy(payload, payload + 3, expected.begin() + 72);
    EXPECT_EQ(sent.bytes, expected);
    server.Shutdown();
}

TEST_F(FakeNetTest, AnnouncementNamesAreCutToTheirField) {
    CNetServer server;
    server.SetAnnouncement(std::string(80, 'n').c_str(), nullptr, 0);
    ASSERT_EQ(server.announcement.size(), net::kAnnouncementHeader);
    ServerAnnouncement header;
    ASSERT_TRUE(ServerAnnouncement::Read(server.announcement.data(), server.announcement.size(), header));
    // The name field runs from byte 8 to 71, 64 bytes. It keeps 63 characters and a closing zero
    // at byte 71, so a reader always finds the end.
    EXPECT_EQ(header.name, std::string(63, 'n'));
    EXPECT_EQ(server.announcement[71], 0);
}

std::vector<uint8_t> Announcement(size_t size, uint32_t magic = net::kAnnouncementMagic,
                                  uint8_t version = net::kAnnouncementVersion) {
    // The size checks let a test ask for less than a full header. The name stays all zeros, which
    // receivers must accept.
    std::vector<uint8_t> a(size, 0);
    // Low byte first: a size of 1000, 0x03E8, is stored as 0xE8, 3.
    if (size >= 2) a[0] = uint8_t(size), a[1] = uint8_t(size >> 8);
    for (size_t i = 0; i < 4 && 2 + i < size; ++i) a[2 + i] = uint8_t(magic >> (8 * i));
    if (size > 6) a[6] = version;
    return a;
}

TEST_F(FakeNetTest, ClientsKeepValidAnnouncementsAndForgetServersThatSendInvalidOnes) {
    CNetClient client;
    client.searching = 1;
    // Searching opens the announcement socket during Update; no time needs to pass for it.
    client.Update(0);
    ASSERT_NE(client.announcementSocket, platform::kNoSocket);
    EXPECT_EQ(client.AnnouncementPort(), net::kBroadcastPort);
    const uint32_t x = Ipv4(10, 0, 0, 5), y = Ipv4(10, 0, 0, 6), z = Ipv4(10, 0, 0, 7);
    struct Step {
        uint32_t from;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> known;  // the server list afterwards
    };
    // Each step starts from the list the one before left. 71 is one byte short of a header and 72
    // just enough; a wrong magic then removes x and a wrong version removes y, though both were
    // known. 1001 is one over the largest size taken, 1000 exactly on it.
    const std::vector<Step> steps = {
        {x, Announcement(71), {}},
        {x, Announcement(72), {x}},
        {y, Announcement(90), {x, y}},
        {x, Announcement(72, 0x5EA1B0C8), {y}},
        {y, Announcement(72, net::kAnnouncementMagic, 101), {}},
        {z, Announcement(1001), {}},
        {z, Announcement(1000), {z}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        fake.QueueDatagram(net::kBroadcastPort, steps[i].from, 47626, steps[i].bytes);
        client.Update(0);
        std::vector<uint32_t> known;
        // The lists are compared in order, so x has to come out before y.
        for (const auto& entry : client.servers) known.push_back(entry.first);
        EXPECT_EQ(known, steps[i].known);
    }
    // The announcement is stored whole, header and payload, not just its header.
    EXPECT_EQ(client.servers[z].size(), 1000u);
}

// Datagrams, well-formed or not, and announcements are read a bounded number a frame.
TEST_F(FakeNetTest, DatagramFloodsAreReadABoundedNumberAFrame) {
    DatagramEndpoint endpoint;
    CNetServer server;
    server.datagram = &endpoint;
    server.Start("Flood", nullptr, 0);
    // The malformed datagrams are queued first, so the bound is seen to count them as well. Their
    // sender has no connection, and neither do the well-formed ones.
    for (int i = 0; i < 2000; ++i) fake.QueueDatagram(net::kUdpPort, Ipv4(10, 0, 0, 9), 1, {3, 0, 0});
    for (int i = 0; i < 2000; ++i) fake.QueueDatagram(net::kUdpPort, Ipv4(10, 0, 0, 9), 1, MakeRecord(8, 12));
    auto malformed = [&] {
        size_t n = 0;
        // Restarting one character past each hit counts every occurrence in the log so far, so the
        // figures below are running totals.
        for (size_t at = log.Text().find("Malformed datagram"); at != std::string::npos;
             at = log.Text().find("Malformed datagram", at + 1))
            ++n;
        return n;
    };
    // At 1024 a frame, the first frame reads only malformed datagrams. The second reads the last
    // 976 and 48 good ones, the third 1024 more, making 1072, and the fourth the last 928. Bytes
    // are 8 for each good datagram.
    const struct {
        size_t malformed;
        uint32_t bytes;
    } frames[] = {{1024, 0}, {2000, 48 * 8}, {2000, 1072 * 8}, {2000, 2000 * 8}};
    for (const auto& f : frames) {
        server.Update(1);
        EXPECT_EQ(malformed(), f.malformed);
        EXPECT_EQ(endpoint.bytesReceived, f.bytes);
    }
    server.Shutdown();

    CNetClient client;
    client.searching = 1;
    client.Update(0);
    // Every announcement comes from a different address, so the size of the server list equals the
    // number read.
    for (uint32_t i = 0; i < 1500; ++i)
        fake.QueueDatagram(net::kBroadcastPort, Ipv4(10, 1, 0, 0) + i, 47626, Announcement(72));
    client.Update(0);
    EXPECT_EQ(client.servers.size(), net::kDatagramsPerPoll);
    client.Update(0);
    EXPECT_EQ(client.servers.size(), 1500u);
}

TEST_F(NetTest, AnAnnouncementSentToLoopbackReachesASearchingClient) {
    DatagramEndpoint endpoint;
    CNetClient client;
    client.datagram = &endpoint;
    client.localAddress = kServerAddress;
    // Port 0 takes a free port, which AnnouncementPort reports after the Update below has opened
    // the socket.
    client.broadcastPort = 0;
    client.searching = 1;
    client.Update(0);
    ASSERT_NE(client.AnnouncementPort(), 0);
    // The announcement goes to loopback and the client's port instead of being broadcast, so the
    // real socket layer can be used without touching the network.
    server.broadcastAddress = kServerAddress;
    server.broadcastPort = client.AnnouncementPort();
    server.announcing = 1;
    // Two updates past the interval are needed: the first opens the broadcast socket, the second
    // sends.
    server.Update(1001);
    server.Update(1001);
    for (int i = 0; i < 2000 && client.servers.empty(); ++i) client.Update(1);
    ASSERT_EQ(client.servers.count(kServerAddress), 1u);
    ServerAnnouncement header;
    ASSERT_TRUE(ServerAnnouncement::Read(client.servers[kServerAddress].data(), client.servers[kServerAddress].size(),
                                         header));
    EXPECT_EQ(header.name, "Park");
    EXPECT_EQ(header.connections, 0);
    client.Close();
}

// ---- The world on the transport ------------------------------------------------------------

class NetWorldTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        world->mode = WorldMode::Server;
        // The world owns its server; the fixture's stays idle.
        auto* hosted = new CNetServer;
        hosted->localAddress = kServerAddress;
        hosted->datagram = &worldEndpoint;
        worldEndpoint.localAddress = kServerAddress;
        hosted->tcpPort = 0;
        hosted->udpPort = udpPort;
        hosted->SetHandler(world.get());
        hosted->Start("World", nullptr, 0);
        world->server = hosted;
        // Overwrites the fixture's port, so that AddMachine connects to the world's server rather
        // than to the idle one.
        tcpPort = hosted->ListeningPort();
        session = world->GetSessionManager();
        session->BeginSession(3, 4, true, true, false, nullptr, nullptr, false, false);
        platform::SetClock(&clock);
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the pointer to it is withdrawn before the
        // fixture goes away.
        platform::SetClock(nullptr);
        // The world, and with it the hosted server, goes while worldEndpoint, which that server
        // points to, still exists.
        world.reset();
        NetTest::TearDown();
    }
    // Like Pump, but the world drives its own server through PumpNetwork; the fixture's server
    // gets no updates here.
    bool PumpWorld(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            world->PumpNetwork(33);
            for (auto& m : machines) m->client.Update(33);
            if (done()) return true;
        }
        return false;
    }
    // The type is the byte at offset 6, so records of 6 bytes or less have none and are skipped.
    static bool HasType(const Recorder& r, uint8_t type) {
        for (const auto& e : r.messages)
            if (e.bytes.size() > 6 && e.bytes[6] == type) return true;
        return false;
    }

    DatagramEndpoint worldEndpoint;
    std::unique_ptr<CGameWorld> world;
    CSessionManager* session = nullptr;
    platform::ManualClock clock;
};

TEST_F(NetWorldTest, AJoiningMachineIsHeldUntilItsPlayerIsReady) {
    const uint32_t a = Ipv4(127, 0, 0, 2);
    Machine& ma = AddMachine(a);
    ASSERT_TRUE(PumpWorld([&] { return ma.client.connected && world->server->GetConnectionCount() == 1; }));

    // The record is zeroed and then filled in place through request. The number takes bytes 11 to
    // 14 and the name field starts right behind it at 15.
    std::vector<uint8_t> join(79, 0);
    WorldMessage request(join.data(), join.size());
    request.SetHeader(79, 1, SessionMsg::JoinRequest);
    request.PutU32(11, 56000);
    request.PutText(15, "Remote", 32);
    ma.Send(join, true);
    ASSERT_TRUE(PumpWorld([&] { return HasType(ma.inbox, SessionMsg::YourPlayerId) && HasType(ma.inbox, SessionMsg::Running); }));
    CConnection* connection = world->server->GetConnection(a);
    ASSERT_NE(connection, nullptr);
    // The machine has its player id, but stays on hold until that player reports ready.
    EXPECT_EQ(connection->hold, 1);
    ASSERT_EQ(session->playerIds.size(), 1u);
    auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(session->playerIds[0]));
    ASSERT_NE(player, nullptr);
    // The player is tied to the machine by its address; the ready report is checked against this.
    EXPECT_EQ(player->connection, a);

    // Held: a reliable message that is not critical does not reach the machine.
    WorldMessage text = world->NewMessage(20, 1, SessionMsg::Text);
    world->SendMessage(msg::kAllPlayers, text, true, false);
    std::vector<uint8_t> ready(7, 0);
    // Seven bytes are just a header, ending with the type, 18, at offset 6. The header also names
    // the player that is ready.
    WorldMessage(ready.data(), ready.size()).SetHeader(7, player->id, 18);
    // Another machine cannot report this player ready.
    world->ReceiveMessage(Ipv4(127, 0, 0, 7), WorldMessage(ready.data(), ready.size()));
    EXPECT_EQ(player->ready, 0);
    EXPECT_EQ(connection->hold, 1);
    ma.Send(ready, true);
    ASSERT_TRUE(PumpWorld([&] { return player->ready == 1; }));
    // The same report from the player's own address sets ready and lifts the hold.
    EXPECT_EQ(connection->hold, 0);
    EXPECT_FALSE(HasType(ma.inbox, SessionMsg::Text));
    // Sent with the same flags as before, so the hold is the only difference between this message
    // and the one that did not arrive.
    world->SendMessage(msg::kAllPlayers, world->NewMessage(20, 1, SessionMsg::Text), true, false);
    EXPECT_TRUE(PumpWorld([&] { return HasType(ma.inbox, SessionMsg::Text); }));
}

TEST_F(NetWorldTest, TheNetworkUseReportComesPastTenSeconds) {
    clock.Set(5000);
    // The first pump, at 5000, sets where the interval begins. Exactly 10000 ms later nothing is
    // logged; one more millisecond brings the report. The clock decides this, not the 33 passed
    // in.
    world->PumpNetwork(33);
    clock.Advance(10000);
    world->PumpNetwork(33);
    EXPECT_EQ(log.Text().find("Network Use Report"), std::string::npos);
    clock.Advance(1);
    world->PumpNetwork(33);
    // No client ever connected, so all the rates are zero.
    EXPECT_NE(log.Text().find("<********************** Network Use Report (Server) *********************>\n"
                              "TCP Send: 0, TCP Rec: 0, UDP Send: 0, UDP Rec: 0, Total: 0 In BytesPerSecond\n"),
              std::string::npos);
}

}  // namespace
