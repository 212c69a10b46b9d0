/*
 * Exercises CConnection's record framing, send queue and state changes, mostly over real loopback
 * sockets. Send takes a message and two flags: the first picks the stream (true) or the datagram
 * socket (false), the second marks the message critical, which decides whether it may wait when
 * the stream blocks or the connection is on hold. Receive gives out at most one whole record a
 * call and only marks a broken connection kFailed; Service then closes it, and also flushes queued
 * records. Datagrams come in through the free function ReceiveDatagram on an endpoint, not through
 * a connection. Exact partial sends are produced by a fake socket layer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/net/Connection.h"
#include "platform/DebugOutput.h"
#include "tests/support/LoopbackSockets.h"

using platform::Sockets;
using testsupport::Drain;
using testsupport::MakeRecord;
using testsupport::OwnedSocket;

namespace {

// The non-const reference refuses a temporary vector, so the pointer handed to the message belongs
// to a buffer the caller still holds.
WorldMessage View(std::vector<uint8_t>& bytes) { return WorldMessage(bytes.data(), bytes.size()); }

std::vector<uint8_t> Bytes(const WorldMessage& m) { return std::vector<uint8_t>(m.Data(), m.Data() + m.Length()); }

// A connection on the near end of a loopback pair, with its own datagram socket.
class ConnectionTest : public ::testing::Test {
protected:
    // Order matters: the endpoint's socket and the peer's port must both exist before Init, which
    // takes them. Release gives the near handle to the connection, so closing it is then the
    // connection's job and not the pair's.
    void SetUp() override {
        pair = testsupport::MakeStreamPair();
        endpoint.localAddress = platform::kLoopbackAddress;
        EnsureDatagramSocket(0, endpoint);
        ASSERT_NE(endpoint.socket, platform::kNoSocket);
        peerDatagram = testsupport::BoundDatagram(platform::kLoopbackAddress, peerPort);
        connection.Init(platform::kLoopbackAddress, pair.near.Release(), peerPort, endpoint);
    }
    void TearDown() override {
        connection.Close();
        CloseDatagramSocket(endpoint);
    }
    // The far end writes bytes raw.
    void Write(const std::vector<uint8_t>& bytes) {
        // A short write fails here, so a test never goes on with half its input sent. ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(Sockets().Send(pair.far.Get(), bytes.data(), bytes.size()), long(bytes.size()));
    }
    std::vector<uint8_t> PeerDatagram() {
        uint8_t buffer[4096];
        uint32_t address = 0;
        uint16_t port = 0;
        // A negative result becomes an empty vector, so tests check that nothing was sent with
        // empty().
        long n = Sockets().ReceiveFrom(peerDatagram.Get(), buffer, sizeof buffer, address, port, false);
        return n < 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(buffer, buffer + n);
    }

    testsupport::StreamPair pair;
    DatagramEndpoint endpoint;
    OwnedSocket peerDatagram;
    uint16_t peerPort = 0;
    CConnection connection;
    // Declared last, so it is constructed after the connection and destroyed before it.
    platform::DebugCapture log;
};

TEST_F(ConnectionTest, RecordsGoOutByteForByteOnBothPaths) {
    std::vector<uint8_t> reliable = MakeRecord(37, 9, 1), unreliable = MakeRecord(12, 5, 2);
    connection.Send(View(reliable), true, false);
    connection.Send(View(unreliable), false, false);
    EXPECT_EQ(Drain(pair.far.Get()), reliable);
    EXPECT_EQ(PeerDatagram(), unreliable);
    // The two paths are counted apart: the 37 bytes of the stream record do not show in the
    // datagram count, nor the 12 in the stream count.
    EXPECT_EQ(connection.tcpBytesSent, 37u);
    EXPECT_EQ(connection.udpBytesSent, 12u);
    EXPECT_EQ(connection.state, net::kOpen);
}

TEST_F(ConnectionTest, ARecordArrivingByteByByteIsGivenOutOnceOnItsLastByte) {
    std::vector<uint8_t> record = MakeRecord(300, 4);
    // 300 is 0x012C, so after the first byte only the low half of the length is there and no size
    // can be read yet. The next 298 calls know the size but lack bytes, and the 300th completes
    // the record. What has arrived must survive from one Receive to the next.
    for (size_t i = 0; i < record.size(); ++i) {
        Write({record[i]});
        WorldMessage m = connection.Receive();
        if (i + 1 < record.size()) {
            ASSERT_FALSE(m) << "given out after byte " << i;
        } else {
            ASSERT_TRUE(m);
            EXPECT_EQ(Bytes(m), record);
        }
    }
    EXPECT_FALSE(connection.Receive());
    EXPECT_EQ(connection.tcpBytesReceived, 300u);
}

TEST_F(ConnectionTest, TwoRecordsInOneSegmentComeOutOfTwoReceives) {
    // A 4-byte record is framed but carries no message: it is passed over.
    std::vector<uint8_t> empty = MakeRecord(4, 0), first = MakeRecord(7, 0, 3), second = MakeRecord(net::kMaxRecord, 7, 4);
    // The segment holds 4 + 7 + 2048 bytes. Seven is the smallest size that reaches the type byte
    // at offset 6, and kMaxRecord is the largest allowed, so both ends of the range are covered.
    std::vector<uint8_t> segment = empty;
    segment.insert(segment.end(), first.begin(), first.end());
    segment.insert(segment.end(), second.begin(), second.end());
    Write(segment);
    // This one call has to step over the 4-byte record and still return the 7-byte one; an empty
    // result here would look to the caller like an idle socket.
    WorldMessage a = connection.Receive();
    ASSERT_TRUE(a);
    EXPECT_EQ(Bytes(a), first);
    WorldMessage b = connection.Receive();
    ASSERT_TRUE(b);
    EXPECT_EQ(Bytes(b), second);
    EXPECT_FALSE(connection.Receive());
    EXPECT_EQ(connection.state, net::kOpen);
}

TEST(ConnectionFraming, LengthsOutsideTheFramingCloseThePeer) {
    // 0, 1 and 3 are below the 4-byte minimum, 2049 is one above the maximum, and 0xFFFF is the
    // largest value the two length bytes can hold.
    for (uint16_t length : {0, 1, 3, 2049, 0xFFFF}) {
        SCOPED_TRACE(length);
        testsupport::StreamPair pair = testsupport::MakeStreamPair();
        CConnection connection;
        connection.Init(platform::kLoopbackAddress, pair.near.Release(), 0);
        platform::DebugCapture log;
        // The length goes low byte first: 2049 is 0x0801 and is written as 1, 8. The other two
        // bytes are filler, so that a full 4 bytes are present.
        uint8_t header[4] = {uint8_t(length), uint8_t(length >> 8), 1, 2};
        Sockets().Send(pair.far.Get(), header, sizeof header);
        EXPECT_FALSE(connection.Receive());
        // Receive only marks the failure. The socket is given up in Service, so code between the
        // two calls can still see kFailed.
        EXPECT_EQ(connection.state, net::kFailed);
        EXPECT_NE(log.Text().find("out of range, closing connection"), std::string::npos);
        connection.Service();
        EXPECT_EQ(connection.state, net::kClosed);
        EXPECT_EQ(connection.socket, platform::kNoSocket);
    }
}

TEST_F(ConnectionTest, APeerThatClosesFailsTheConnectionAndServiceClosesIt) {
    pair.far.Reset();
    EXPECT_FALSE(connection.Receive());
    EXPECT_EQ(connection.state, net::kFailed);
    EXPECT_NE(log.Text().find("Connection closed normally\n"), std::string::npos);
    connection.Service();
    EXPECT_EQ(connection.state, net::kClosed);
    EXPECT_EQ(connection.socket, platform::kNoSocket);
    // Nothing more goes out, and nothing is logged as a send error.
    std::vector<uint8_t> record = MakeRecord(8, 1);
    // Reliable and critical is the combination that passes even a hold, so if this is silent on a
    // closed connection the weaker ones have no better claim.
    connection.Send(View(record), true, true);
    EXPECT_EQ(log.Text().find("Error calling"), std::string::npos);
}

TEST_F(ConnectionTest, OnHoldOnlyReliableCriticalMessagesPass) {
    connection.hold = 1;
    std::vector<uint8_t> unreliableCritical = MakeRecord(10, 1), reliableOnly = MakeRecord(11, 2),
                         vital = MakeRecord(12, 3);
    connection.Send(View(unreliableCritical), false, true);
    connection.Send(View(reliableOnly), true, false);
    connection.Send(View(vital), true, true);
    // Drain returns exactly the 12-byte record, which shows that the 11-byte reliable one was not
    // written ahead of it.
    EXPECT_EQ(Drain(pair.far.Get()), vital);
    EXPECT_TRUE(PeerDatagram().empty());
    connection.hold = 0;
    connection.Send(View(unreliableCritical), false, true);
    EXPECT_EQ(PeerDatagram(), unreliableCritical);
}

TEST_F(ConnectionTest, RecordsTheFramingCannotCarryAreNotSent) {
    // One byte over the maximum on the stream, and one byte under the 4-byte minimum as a
    // datagram.
    std::vector<uint8_t> big = MakeRecord(net::kMaxRecord + 1, 1), tiny = MakeRecord(3, 0);
    connection.Send(View(big), true, true);
    connection.Send(View(tiny), false, true);
    // A size field larger than the buffer it sits in.
    std::vector<uint8_t> lying = MakeRecord(40, 1);
    // The length field still says 40 while only 20 bytes remain, so trusting it would read past
    // the end of the buffer.
    lying.resize(20);
    connection.Send(View(lying), true, true);
    EXPECT_TRUE(Drain(pair.far.Get()).empty());
    EXPECT_TRUE(PeerDatagram().empty());
    // A bad outgoing record costs only itself, unlike a bad incoming length, which fails the
    // connection because the next record's start is then lost.
    EXPECT_EQ(connection.state, net::kOpen);
}

// The peer reads nothing until the near end blocks; a non-critical message then goes, the
// critical ones wait and leave first, in order, with the stream's framing intact.
TEST(ConnectionQueue, BlockedCriticalMessagesWaitAndGoOutFirst) {
    testsupport::StreamPair pair = testsupport::MakeStreamPair(4096);
    CConnection connection;
    connection.Init(platform::kLoopbackAddress, pair.near.Release(), 0);
    platform::DebugCapture log;
    uint16_t sequence = 0;
    // Stops at the first record that has to queue. The increment runs before the condition is
    // tested, so sequence ends as the number of records handed over, the queued one included. The
    // limit of 5000 ends the loop if the socket never blocks.
    for (; sequence < 5000 && connection.QueuedRecords() == 0; ++sequence) {
        std::vector<uint8_t> record = MakeRecord(net::kMaxRecord, 30);
        // Bytes 7 and 8, just behind the type byte, carry the record's number low byte first; one
        // byte would wrap at 256.
        record[7] = uint8_t(sequence);
        record[8] = uint8_t(sequence >> 8);
        connection.Send(WorldMessage(record.data(), record.size()), true, true);
    }
    ASSERT_GT(connection.QueuedRecords(), 0u) << "the socket never blocked";
    EXPECT_NE(log.Text().find("CConnection: Adding Blocking Critical Message to queue. MsgSize=2048"),
              std::string::npos);
    std::vector<uint8_t> dropped = MakeRecord(100, 31);
    connection.Send(WorldMessage(dropped.data(), dropped.size()), true, false);
    EXPECT_NE(log.Text().find("CConnection: Non-Critical Message Dropped!\n"), std::string::npos);

    std::vector<uint8_t> stream;
    // Draining the far end makes room and Service then fills it from the queue, so the two must
    // alternate until the queue is empty.
    for (int round = 0; round < 10000 && connection.QueuedRecords() > 0; ++round) {
        std::vector<uint8_t> part = Drain(pair.far.Get());
        stream.insert(stream.end(), part.begin(), part.end());
        connection.Service();
    }
    ASSERT_EQ(connection.QueuedRecords(), 0u);
    EXPECT_NE(log.Text().find("CConnection: Blocked Critical Message Sent!"), std::string::npos);
    // The last Service wrote after the last Drain, so its bytes are still waiting in the far
    // socket.
    std::vector<uint8_t> rest = Drain(pair.far.Get());
    stream.insert(stream.end(), rest.begin(), rest.end());

    // An exact multiple of the record size: the dropped 100-byte record, or any part of it, would
    // break this sum.
    ASSERT_EQ(stream.size(), size_t(sequence) * net::kMaxRecord);
    for (uint16_t i = 0; i < sequence; ++i) {
        const uint8_t* r = stream.data() + size_t(i) * net::kMaxRecord;
        ASSERT_EQ(r[0] | (r[1] << 8), int(net::kMaxRecord)) << "record " << i;
        ASSERT_EQ(r[6], 30);
        ASSERT_EQ(r[7] | (r[8] << 8), int(i));
    }
    EXPECT_EQ(connection.tcpBytesSent, uint32_t(stream.size()));
}

// A socket that takes only part of a record keeps the framing: the rest goes out before
// anything else, and non-critical records wait for nothing.
TEST(ConnectionQueue, APartialSendKeepsItsRestAndSendsItFirst) {
    platform::FakeSocketLayer fake;
    platform::SetSocketLayer(&fake);
    platform::SocketHandle s = fake.Open(platform::SocketKind::Stream);
    {
        // The inner block destroys the connection before the socket layer is switched back, so its
        // destructor runs against the layer that its handle came from.
        CConnection connection;
        DatagramEndpoint endpoint;
        connection.Init(platform::Ipv4(10, 0, 0, 2), s, 47625, endpoint);
        std::vector<uint8_t> first = MakeRecord(10, 1), second = MakeRecord(8, 2), third = MakeRecord(7, 3);
        // Five of the first record's 10 bytes go out. The other five are kept although the record
        // is not critical, because the receiver is already in the middle of it.
        fake.SetSendBudget(s, 5);
        platform::DebugCapture log;
        connection.Send(WorldMessage(first.data(), first.size()), true, false);
        connection.Send(WorldMessage(second.data(), second.size()), true, false);
        connection.Send(WorldMessage(third.data(), third.size()), true, true);
        EXPECT_NE(log.Text().find("CConnection: Non-Critical Message Dropped!\n"), std::string::npos);
        // The two entries are the rest of the first record and the whole critical third; the
        // second was dropped because something was already waiting.
        EXPECT_EQ(connection.QueuedRecords(), 2u);
        // Three of the five remaining bytes go, leaving two, so the entry stays and the count does
        // not change.
        fake.SetSendBudget(s, 3);
        connection.Service();
        EXPECT_EQ(connection.QueuedRecords(), 2u);
        // Enough for the last 2 bytes and the 7-byte third record, which brings the total to 10 +
        // 7 = 17.
        fake.SetSendBudget(s, 100);
        connection.Service();
        EXPECT_EQ(connection.QueuedRecords(), 0u);
        std::vector<uint8_t> expected = first;
        expected.insert(expected.end(), third.begin(), third.end());
        EXPECT_EQ(fake.Written(s), expected);
        EXPECT_EQ(connection.tcpBytesSent, 17u);
    }
    platform::SetSocketLayer(nullptr);
}

TEST_F(ConnectionTest, DatagramsAreTakenOnlyWhenTheirLengthMatchesTheirSize) {
    uint16_t senderPort = 0;
    OwnedSocket sender = testsupport::BoundDatagram(platform::kLoopbackAddress, senderPort);
    const uint16_t port = testsupport::LocalPort(endpoint.socket);
    std::vector<uint8_t> good = MakeRecord(20, 6);
    std::vector<uint8_t> longer = MakeRecord(20, 6);
    longer.push_back(0);  // one byte more than its length says
    std::vector<uint8_t> shorter = MakeRecord(20, 6);
    shorter.resize(19);
    // Here length and size agree at 3, but that is below the 4-byte minimum.
    std::vector<uint8_t> tiny = {3, 0, 1};
    // The good datagram goes last, so the single ReceiveDatagram call below has to pass over the
    // three bad ones to reach it.
    for (const auto* d : {&longer, &shorter, &tiny, &good})
        Sockets().SendTo(sender.Get(), d->data(), d->size(), platform::kLoopbackAddress, port);
    uint32_t id = 0;
    WorldMessage m = ReceiveDatagram(id, endpoint);
    ASSERT_TRUE(m);
    EXPECT_EQ(Bytes(m), good);
    EXPECT_EQ(id, platform::kLoopbackAddress);
    // Only the accepted datagram is counted; the 21, 19 and 3 bytes of the rejected ones are not.
    EXPECT_EQ(endpoint.bytesReceived, 20u);
    EXPECT_FALSE(ReceiveDatagram(id, endpoint));
}

TEST(SocketErrorText, KnownCodesHaveTextsAndOthersAreUnknown) {
    EXPECT_STREQ(GetSocketErrorText(platform::SocketError::ConnectionRefused), "Connection refused.");
    EXPECT_STREQ(GetSocketErrorText(platform::SocketError::WouldBlock), "Resource temporarily unavailable.");
    EXPECT_STREQ(GetSocketErrorText(10039), "Unknown Error");
    EXPECT_EQ(WaitSocket(3, 0), 0);
}

}  // namespace
