// BSD sockets behind the socket layer. Failures keep errno's reason as the matching Windows
// Sockets code; sends never raise SIGPIPE.
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Turns an errno value into the SocketError code callers of the layer compare against. Several
// causes share one code, such as EPIPE and ECONNRESET, so a send on a connection the peer has
// dropped reads as ConnectionReset either way.
int ToSocketError(int e) {
    switch (e) {
    case EINTR: return SocketError::Interrupted;
    case EACCES: case EPERM: return SocketError::AccessDenied;
    case EFAULT: return SocketError::Fault;
    case EINVAL: return SocketError::Invalid;
    case EMFILE: case ENFILE: return SocketError::TooManyOpen;
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ; where they are equal, as on Linux, a second label
    // with the same value would not build.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return SocketError::WouldBlock;
    case EINPROGRESS: return SocketError::InProgress;
    case EALREADY: return SocketError::Already;
    case ENOTSOCK: case EBADF: return SocketError::NotSocket;
    case EMSGSIZE: return SocketError::MessageSize;
    case EPROTOTYPE: return SocketError::ProtocolType;
    case ENOPROTOOPT: return SocketError::NoProtocolOption;
    case EPROTONOSUPPORT: return SocketError::ProtocolNotSupported;
    case ESOCKTNOSUPPORT: return SocketError::SocketTypeNotSupported;
    case EOPNOTSUPP: return SocketError::OperationNotSupported;
    case EAFNOSUPPORT: return SocketError::FamilyNotSupported;
    case EADDRINUSE: return SocketError::AddressInUse;
    case EADDRNOTAVAIL: return SocketError::AddressNotAvailable;
    case ENETDOWN: return SocketError::NetworkDown;
    case ENETUNREACH: case EHOSTUNREACH: return SocketError::NetworkUnreachable;
    case ENETRESET: return SocketError::NetworkReset;
    case ECONNABORTED: return SocketError::ConnectionAborted;
    case ECONNRESET: case EPIPE: return SocketError::ConnectionReset;
    case ENOBUFS: case ENOMEM: return SocketError::NoBuffers;
    case EISCONN: return SocketError::IsConnected;
    case ENOTCONN: return SocketError::NotConnected;
    case ESHUTDOWN: return SocketError::Shutdown;
    case ETIMEDOUT: return SocketError::TimedOut;
    case ECONNREFUSED: return SocketError::ConnectionRefused;
    // The offset keeps the original number readable and apart from success: errno 2 comes out as
    // 20002.
    default: return 20000 + e;  // no Windows Sockets counterpart
    }
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr.s_addr, &address, 4);  // already in memory order
    return a;
}

void ReadAddress(const sockaddr_in& a, uint32_t& address, uint16_t& port) {
    std::memcpy(&address, &a.sin_addr.s_addr, 4);
    port = ntohs(a.sin_port);
}

// Calls that fail return -1 and leave the reason in m_lastError, which success does not clear, so
// LastError means something only right after a failure. PendingError is the exception: it returns
// the code itself and leaves m_lastError alone.
class PosixSocketLayer : public ISocketLayer {
public:
    int Startup(std::string& description, std::string& status) override {
        description = "BSD sockets";
        status = "Running";
        return 0;
    }
    void Cleanup() override {}

    SocketHandle Open(SocketKind kind) override {
        // Close-on-exec keeps the socket from leaking into programs this process starts.
        int s = ::socket(AF_INET, (kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
        return s < 0 ? Fail() : s;
    }
    int Close(SocketHandle s) override { return ::close(s) == 0 ? 0 : Fail(); }
    int ShutdownBoth(SocketHandle s) override { return ::shutdown(s, SHUT_RDWR) == 0 ? 0 : Fail(); }
    int SetNonBlocking(SocketHandle s) override {
        // The present flags are read first because F_SETFL replaces the whole set.
        int flags = ::fcntl(s, F_GETFL, 0);
        if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) return Fail();
        return 0;
    }
    int SetOption(SocketHandle s, SocketOption option, int value) override {
        int level = SOL_SOCKET, name = 0;
        switch (option) {
        case SocketOption::SendBuffer: name = SO_SNDBUF; break;
        case SocketOption::ReceiveBuffer: name = SO_RCVBUF; break;
        case SocketOption::Broadcast: name = SO_BROADCAST; break;
        case SocketOption::ReuseAddress: name = SO_REUSEADDR; break;
        case SocketOption::NoDelay: level = IPPROTO_TCP, name = TCP_NODELAY; break;
        }
        return ::setsockopt(s, level, name, &value, sizeof value) == 0 ? 0 : Fail();
    }
    int Bind(SocketHandle s, uint32_t address, uint16_t port) override {
        sockaddr_in a = MakeAddress(address, port);
        return ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
    }
    int Listen(SocketHandle s, int backlog) override { return ::listen(s, backlog) == 0 ? 0 : Fail(); }
    SocketHandle Accept(SocketHandle s, uint32_t& address, uint16_t& port) override {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        // The listener's close-on-exec flag does not carry over, so it is asked for again. No
        // SOCK_NONBLOCK is passed, so the new socket starts out blocking even when the listener
        // does not.
        int c = ::accept4(s, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
        if (c < 0) return Fail();
        ReadAddress(a, address, port);
        return c;
    }
    int Connect(SocketHandle s, uint32_t address, uint16_t port) override {
        sockaddr_in a = MakeAddress(address, port);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
        // A non-blocking connect that is under way is reported as WouldBlock, the code Windows
        // Sockets gives here; Fail would turn it into InProgress. The outcome can be had later
        // with Wait for Writable and then PendingError.
        if (errno == EINPROGRESS) {
            m_lastError = SocketError::WouldBlock;
            return -1;
        }
        return Fail();
    }
    int LocalAddress(SocketHandle s, uint32_t& address, uint16_t& port) override {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return Fail();
        ReadAddress(a, address, port);
        return 0;
    }
    // Reading SO_ERROR also clears it in the kernel, so a given error is returned once and the
    // next call gives 0. When the query itself fails, the code for that failure is returned
    // instead.
    int PendingError(SocketHandle s) override {
        int e = 0;
        socklen_t len = sizeof e;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return ToSocketError(errno);
        return e ? ToSocketError(e) : 0;
    }

    // The count can be smaller than size on a stream socket, and the caller then has to send the
    // rest.
    long Send(SocketHandle s, const void* data, size_t size) override {
        ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
        return n < 0 ? Fail() : long(n);
    }
    // On a stream, 0 for a non-empty buffer means the peer has finished sending; it is not an
    // error.
    long Receive(SocketHandle s, void* buffer, size_t size) override {
        ssize_t n = ::recv(s, buffer, size, 0);
        return n < 0 ? Fail() : long(n);
    }
    long SendTo(SocketHandle s, const void* data, size_t size, uint32_t address, uint16_t port) override {
        sockaddr_in a = MakeAddress(address, port);
        ssize_t n = ::sendto(s, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return n < 0 ? Fail() : long(n);
    }
    long ReceiveFrom(SocketHandle s, void* buffer, size_t size, uint32_t& address, uint16_t& port,
                     bool peek) override {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        // With MSG_TRUNC the result is the datagram's real length, even beyond the buffer: 1500
        // bytes received into 512 return 1500 with 512 stored. Callers must compare the result
        // with size before using it as a byte count. Peeking leaves the datagram queued for the
        // next call.
        ssize_t n = ::recvfrom(s, buffer, size, MSG_TRUNC | (peek ? MSG_PEEK : 0), reinterpret_cast<sockaddr*>(&a),
                               &len);
        if (n < 0) return Fail();
        ReadAddress(a, address, port);
        return long(n);
    }
    int Wait(SocketHandle s, SocketWait what) override {
        pollfd p{};
        p.fd = s;
        // Nothing is requested for an error wait, since poll reports POLLERR unasked.
        p.events = what == SocketWait::Readable ? POLLIN : what == SocketWait::Writable ? POLLOUT : 0;
        // 100000 ns, a tenth of a millisecond, so this is close to a poll and callers repeat it to
        // wait longer.
        timespec wait{0, 100000};
        int n = ::ppoll(&p, 1, &wait, nullptr);
        if (n < 0) return Fail();
        // A descriptor that is not open does not make ppoll fail; it only shows up in revents, so
        // it is turned into an error here.
        if (p.revents & POLLNVAL) {
            m_lastError = SocketError::NotSocket;
            return -1;
        }
        short ready = what == SocketWait::Error ? short(POLLERR) : p.events;
        return (p.revents & ready) ? 1 : 0;
    }
    int LastError() override { return m_lastError; }

private:
    // Must run straight after the failing call, before anything else can change errno. The -1
    // serves as handle, status and byte count alike.
    int Fail() {
        m_lastError = ToSocketError(errno);
        return -1;
    }
    int m_lastError = 0;
};

ISocketLayer* g_installed = nullptr;

}  // namespace

std::unique_ptr<ISocketLayer> CreatePosixSocketLayer() { return std::make_unique<PosixSocketLayer>(); }

// An installed layer wins on each call, so a change takes effect at the next use. The system layer
// is built on first need and shared by all callers, its m_lastError included.
ISocketLayer& Sockets() {
    if (g_installed) return *g_installed;
    static PosixSocketLayer system;
    return system;
}

// The layer is not owned: it must outlive its use here, and null brings the system sockets back.
void SetSocketLayer(ISocketLayer* layer) { g_installed = layer; }

}  // namespace platform
