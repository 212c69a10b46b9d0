/*
 * Finds servers by their broadcast announcements, connects to one without blocking and passes its
 * records on. Update drives this: it listens while searching is set, turns a pending connect into
 * a live CConnection once the socket is writable, then drains the stream and the shared datagram
 * socket. Connect and Lost both go through Close, which resets the flags and sockets; the servers
 * list outlives it. Records reach the receiver with sender 0, and a loss as an event carrying the
 * server's address.
 */
#include "engine/net/NetClient.h"

#include "engine/core/DebugPrintf.h"

using platform::Sockets;

CNetClient::CNetClient() { InitSockets(); }

CNetClient::~CNetClient() {
    if (connected || connecting || announcementSocket != platform::kNoSocket || tcpSocket != platform::kNoSocket)
        Close();
    // Comes last because Close still calls the socket layer; pairs with InitSockets in the
    // constructor.
    ShutdownSockets();
}

// Asks the socket itself, so with broadcastPort 0 it gives the port the system picked.
uint16_t CNetClient::AnnouncementPort() const {
    uint32_t address = 0;
    uint16_t port = 0;
    if (announcementSocket == platform::kNoSocket || Sockets().LocalAddress(announcementSocket, address, port) != 0)
        return 0;
    return port;
}

platform::SocketHandle CNetClient::Connect(uint32_t address) {
    serverAddress = address;
    // Drops an earlier connection and ends a search too: to listen again, searching has to be set
    // once more.
    Close();
    platform::SocketHandle s = Sockets().Open(platform::SocketKind::Stream);
    if (s == platform::kNoSocket) {
        DebugPrintf("Error calling socket, %s\n", LastSocketErrorText());
        return platform::kNoSocket;
    }
    tcpSocket = s;
    if (Sockets().SetNonBlocking(s) != 0) {
        DebugPrintf("Error calling ioctl, %s\n", LastSocketErrorText());
        Close();
        return platform::kNoSocket;
    }
    Sockets().SetOption(s, platform::SocketOption::NoDelay, 1);
    // Port 0 leaves the local port to the system; only the source address is fixed. A failed bind
    // is logged and the connect still tried.
    if (localAddress != platform::kAnyAddress && Sockets().Bind(s, localAddress, 0) != 0)
        DebugPrintf("Error calling bind, %s\n", LastSocketErrorText());
    if (Sockets().Connect(s, address, uint16_t(tcpPort)) != 0 && !IsWouldBlock(Sockets().LastError())) {
        // Fetched before Close, whose own socket calls could replace the last error.
        const char* text = LastSocketErrorText();
        Close();
        DebugPrintf("Error calling connect, %s\n", text);
        return platform::kNoSocket;
    }
    connecting = 1;
    return s;
}

void CNetClient::Update(uint32_t elapsedMs) {
    if (searching) ListenForServers();
    if (connecting && WaitSocket(1, tcpSocket) > 0) {
        // A refused or unreachable server also makes the socket writable, with its error pending.
        if (int error = Sockets().PendingError(tcpSocket)) {
            DebugPrintf("Error calling connect, %s\n", GetSocketErrorText(error));
            Lost();
            return;
        }
        connecting = 0;
        connected = 1;
        connection.Init(serverAddress, tcpSocket, udpPort, *datagram);
        EnsureDatagramSocket(udpPort, *datagram);
    }
    if (!connected) return;
    connectedTime += elapsedMs;
    uint32_t records = net::kRecordsPerPoll;
    // connected is tested again for each record because the receiver may call Close from
    // ReceiveMessage.
    while (connected) {
        WorldMessage record = connection.Receive(records);
        if (!record) break;
        if (receiver) receiver->ReceiveMessage(0, record);
    }
    uint32_t sender = 0, datagrams = net::kDatagramsPerPoll;
    while (connected) {
        WorldMessage record = ReceiveDatagram(sender, *datagram, datagrams);
        if (!record) break;
        // Datagrams from other senders are dropped here but have already used up budget.
        if (sender == serverAddress && receiver) receiver->ReceiveMessage(0, record);
    }
    if (!connected) return;
    connection.Service();
    if (connection.state == net::kFailed || connection.state == net::kClosed) Lost();
}

// Closes first, so the receiver sees a disconnected client and can call Connect from its handler.
void CNetClient::Lost() {
    Close();
    if (receiver) receiver->HandleNetworkEvent({0, serverAddress});
}

void CNetClient::Send(const WorldMessage& message, bool reliable, bool critical) {
    if (connected) connection.Send(message, reliable, critical);
}

void CNetClient::ListenForServers() {
    if (announcementSocket == platform::kNoSocket) {
        platform::SocketHandle s = Sockets().Open(platform::SocketKind::Datagram);
        if (s == platform::kNoSocket) {
            DebugPrintf("Error calling socket, %s\n", LastSocketErrorText());
            return;
        }
        announcementSocket = s;
        if (Sockets().Bind(s, localAddress, uint16_t(broadcastPort)) != 0)
            DebugPrintf("Error calling bind, %s\n", LastSocketErrorText());
        if (SetNonBlocking(s) != 0) DebugPrintf("Error calling ioctl, %s\n", LastSocketErrorText());
        if (EnableBroadcast(s) != 0) DebugPrintf("Error SetSocketForBroadcast, %s\n", LastSocketErrorText());
    }
    uint8_t look[net::kMaxAnnouncement];
    for (uint32_t n = 0; n < net::kDatagramsPerPoll; ++n) {
        uint32_t address = 0;
        uint16_t port = 0;
        long got = Sockets().ReceiveFrom(announcementSocket, look, sizeof look, address, port, false);
        if (got < 0) {
            if (!IsWouldBlock(Sockets().LastError())) DebugPrintf("Error calling recvfrom, %s\n", LastSocketErrorText());
            return;
        }
        // Too large to be read whole: taken off the queue unread, so later ones still arrive.
        if (size_t(got) > sizeof look || size_t(got) < net::kAnnouncementHeader) continue;
        // Sizes 72 to 1000 get here. A wrong magic or version removes the sender's earlier entry,
        // while a datagram of unfit size leaves it as it was.
        if (IsValidAnnouncement(look, size_t(got), net::kAnnouncementMagic, net::kAnnouncementVersion))
            servers[address].assign(look, look + got);
        else
            servers.erase(address);
    }
}

void CNetClient::Close() {
    connecting = 0;
    if (connected) {
        // The connection owns the socket once connected.
        connected = 0;
        connection.Close();
    } else if (tcpSocket != platform::kNoSocket && Sockets().Close(tcpSocket) != 0) {
        DebugPrintf("Error calling close, %s\n", LastSocketErrorText());
    }
    // Stale on both paths: while connected, it was a copy of the handle given to connection.
    tcpSocket = platform::kNoSocket;
    if (announcementSocket != platform::kNoSocket && Sockets().Close(announcementSocket) != 0)
        DebugPrintf("Error calling close, %s\n", LastSocketErrorText());
    announcementSocket = platform::kNoSocket;
    searching = 0;
    CloseDatagramSocket(*datagram);
    DebugPrintf("Closing connection()\n");
}
