// The socket layer: dual-stack AF_INET6 sockets (IPV6_V6ONLY off), so one
// socket serves IPv4 peers through their mapped addresses and IPv6 peers.
// Error codes are reported with the Winsock numbers scripts and logs know.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Networking/Socket.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Process.h"

namespace {

// Opens, connects, reads, writes and closes the handle behind a qxSocket, and polls groups of them
// through qxSocketSet. Resolve turns a host into an IPv6-form address for Connect and SendTo, and
// AddressToText goes the other way for received datagrams. StartUp subscribes to network changes,
// RefreshInterfaces turns them into a new g_linkLocal, and Broadcast sends to those interfaces.
// Create comes before binding, listening or receiving, and a record without a handle is a normal
// state that the read and write calls answer with an error or zero.
std::atomic<int32_t> g_interfaceChanged{1};
// Shared by all sockets: the outcome of the latest Resolve or Connect, from which SendTo takes its
// host-not-found code.
int32_t g_lastResult = 0;
// Holds the sender of the latest RecvFrom that asked for it, on whichever socket, so callers must
// copy the text before the next one.
char g_senderText[256];
// Interface indexes, not addresses; empty until RefreshInterfaces has run once.
std::set<uint32_t> g_linkLocal;
int g_netlink = -2;  // -2 not opened yet, -1 failed
bool g_started = false;

// The first 12 bytes of an IPv4 address in IPv6 form; the four IPv4 bytes follow.
const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// Link-local is fe80::/10, so only the top two bits of the second byte count: FE BF matches
// because BF & C0 is 80, FE C0 does not.
bool IsLinkLocal(const in6_addr& a) { return a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80; }

int LastErrno() { return errno; }

void Rebuild() {
    // Cleared before the query, so a failed getifaddrs leaves an empty list and not an outdated
    // one.
    g_linkLocal.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, which must be tested
        // before its family is read.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET6) continue;
        const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
        // An interface with several link-local addresses appears once, since the set keeps only
        // its index.
        if (IsLinkLocal(a->sin6_addr)) g_linkLocal.insert(if_nametoindex(i->ifa_name));
    }
    freeifaddrs(list);
}

}  // namespace

// While this is set, RawSendTo hands broadcasts and multicasts to it and does not use the socket.
SocketSendToHook g_SocketBroadcastHook = nullptr;

// Kind 2 is in neither group. These groups are wider than what Create can open.
bool Socket_IsStreamKind(uint32_t k) { return k == 0 || k == 3 || k == 6 || k == 7; }
bool Socket_IsDatagramKind(uint32_t k) { return k == 1 || k == 4 || k == 5; }

// An errno without an entry gives 0, which LogError passes over in silence.
int32_t qxSocket::MapErrno(int32_t e) {
    switch (e) {
        case EINTR: return 10004;
        case EBADF: return 10009;
        case EACCES: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return 10022;
        case EMFILE: return 10024;
        case EWOULDBLOCK: return 10035;
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case EOPNOTSUPP: return 10045;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        default: return 0;
    }
}

void qxSocket::LogError(int32_t code) {
    const char* t = nullptr;
    switch (code) {
        case 10004: t = "Error (WSAEINTR): interrupted system call\n"; break;
        case 10009: t = "Error (WSAEBADF): bad file number\n"; break;
        case 10013: t = "Error (WSAEACCES): permission denied\n"; break;
        case 10014: t = "Error (WSAEFAULT): bad address\n"; break;
        case 10022: t = "Error (WSAEINVAL): invalid argument\n"; break;
        case 10024: t = "Error (WSAEMFILE): too many open files\n"; break;
        case 10035: t = "Error (WSAEWOULDBLOCK): operation would block\n"; break;
        case 10036: t = "Error (WSAEINPROGRESS): operation now in progress\n"; break;
        case 10037: t = "Error (WSAEALREADY): operation already in progress\n"; break;
        case 10038: t = "Error (WSAENOTSOCK): socket operation on non-socket\n"; break;
        case 10039: t = "Error (WSAEDESTADDRREQ): destination address required\n"; break;
        case 10040: t = "Error (WSAEDESTADDRREQ): message too long\n"; break;
        case 10041: t = "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"; break;
        case 10042: t = "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n"; break;
        case 10043: t = "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"; break;
        case 10045: t = "Error (WSAEOPNOTSUPP): operation not supported on socket\n"; break;
        case 10060: t = "Error (WSAETIMEDOUT): Connection timed out.\n"; break;
        case 10061: t = "Error (WSAECONNREFUSED): Connection refused.\n"; break;
        case 10108: t = "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"; break;
        default: return;
    }
    // Printed through "%s" so that the text is never taken as a format string.
    g_DebugConsole->Output("%s", t);
}

// Reads errno, so call it right after the failed call, before anything else can change it.
void qxSocket::LogLastError() { LogError(MapErrno(LastErrno())); }

// Runs once per process and always returns 0: without the netlink socket networking still works,
// only interface changes go unnoticed. g_started is set first, so a failure is not tried again.
int32_t qxSocket::StartUp() {
    if (g_started) return 0;
    g_started = true;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd >= 0) {
        sockaddr_nl a{};
        a.nl_family = AF_NETLINK;
        // Binding with these groups subscribes to changes of IPv6 addresses and of links; the
        // kernel then sends a message for each.
        a.nl_groups = RTMGRP_IPV6_IFADDR | RTMGRP_LINK;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) g_DebugConsole->Output("Unable to register for network interface change events (%u)\n", unsigned(errno));
    g_netlink = fd;
    return 0;
}

// True when the list was rebuilt, which is the moment to bring multicast memberships up to date.
// The messages are not examined: any of them means that something changed. The netlink socket does
// not block, so draining it ends as soon as it is empty.
bool qxSocket::RefreshInterfaces() {
    if (g_netlink >= 0) {
        char buf[4096];
        while (recv(g_netlink, buf, sizeof buf, 0) > 0) g_interfaceChanged.store(1);
    }
    // Reads and clears the flag in one step, so a change flagged afterwards is kept for the next
    // call. The flag starts at 1, which makes the first call build the list even without netlink.
    if (g_interfaceChanged.exchange(0) == 0) return false;
    Rebuild();
    return true;
}

qxSocket::qxSocket(uint32_t kind, int32_t maximumMessageSize) : m_kind(kind), m_maxMessage(maximumMessageSize) {}

// The record owns the handle from here on and closes it in Close or in the destructor.
qxSocket::qxSocket(int64_t handle, uint32_t kind, int32_t maximumMessageSize, bool withBuffer)
    : m_handle(handle), m_kind(kind), m_maxMessage(maximumMessageSize) {
    if (withBuffer) m_receive.resize(4096);
}

qxSocket::~qxSocket() {
    Close();
    delete[] m_subProtocol;
}

// Replaces the contents with zeros, so bytes still waiting in the buffer are lost.
void qxSocket::SetReceiveBuffer(int32_t size) { m_receive.assign(size_t(size), 0); }

namespace {
int32_t SetTimeout(int fd, int opt, uint32_t ms) {
    timeval tv{};
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. Zero
    // means no time limit to the system.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv);
}
int32_t SetNonBlocking(int fd, bool on) {
    // The current flags are read first so that only the blocking bit changes.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}
}  // namespace

// Opens the handle if there is none and sets its options. If an option fails the result is nonzero
// but the handle stays open, which is why callers look at m_handle to see whether there is a
// socket.
int32_t qxSocket::Create() {
    const bool dgram = m_kind == 1;
    if (!dgram && m_kind != 0 && m_kind != 6 && m_kind != 7) return -1;
    if (m_handle == kInvalidSocket) {
        int fd = dgram ? socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                       : socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            g_DebugConsole->Output("Error: Can't create socket\n");
            return -1;
        }
        m_handle = fd;
    }
    const int fd = int(m_handle);
    int r;
    if (!dgram) {
        // Small packets leave at once; by default TCP may hold them back to join them with later
        // data.
        int one = 1;
        if ((r = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one)) != 0) {
            g_DebugConsole->Output("Error (0x%8x): Could not set socket option\n", unsigned(MapErrno(errno)));
            return r;
        }
        // On a debugger link, lingering with a time of zero makes close reset the connection and
        // discard unsent data. Others get the normal close, which still sends what is pending.
        linger l{m_debuggerLink != 0 ? 1 : 0, 0};
        if ((r = setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l)) != 0) {
            g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", unsigned(MapErrno(errno)));
            return r;
        }
    }
    // Lets the IPv6 socket carry IPv4 traffic as mapped addresses. It has to happen before the
    // bind, after which the option can no longer be changed.
    int zero = 0;
    if ((r = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero)) != 0) {
        g_DebugConsole->Output("Error attempting to set IPV6_V6ONLY\n");
        return r;
    }
    if (SetNonBlocking(fd, true) != 0) g_DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    // The timeouts matter only while the handle blocks, as it does after a synchronous Connect.
    if ((r = SetTimeout(fd, SO_RCVTIMEO, m_receiveTimeout)) != 0) return r;
    return SetTimeout(fd, SO_SNDTIMEO, m_sendTimeout);
}

// Tries the plain bind first and sets SO_REUSEADDR only when that fails, for instance because old
// connections of an earlier run still occupy the port. Returns 0 or the second attempt's error.
int32_t qxSocket::Bind(const void* address, int32_t length) {
    const int fd = int(m_handle);
    int r = bind(fd, static_cast<const sockaddr*>(address), socklen_t(length));
    if (r == 0) return 0;
    g_DebugConsole->Output("Error (0x%8x): Can't bind port\n", unsigned(MapErrno(errno)));
    g_DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    r = bind(fd, static_cast<const sockaddr*>(address), socklen_t(length));
    if (r != 0) g_DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", unsigned(MapErrno(errno)));
    return r;
}

int32_t qxSocket::BindWildcard(uint16_t port) {
    // The zeroed address is ::, every local address, and with IPV6_V6ONLY off that includes the
    // IPv4 ones. Port 0 lets the system choose.
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    return Bind(&a, sizeof a);
}

int32_t qxSocket::Listen(int32_t backlog) {
    int r = listen(int(m_handle), backlog);
    if (r != 0) g_DebugConsole->Output("Error: Can't listen to socket\n");
    return r;
}

int64_t qxSocket::Accept() {
    socklen_t n = 128;
    // The new handle does not take over the listener's non-blocking mode on Linux, so it blocks
    // unless told otherwise; Recv gets round that with a flag of its own.
    int fd = accept4(int(m_handle), reinterpret_cast<sockaddr*>(m_acceptAddress), &n, SOCK_CLOEXEC);
    m_acceptLength = n;
    if (fd < 0) {
        LogLastError();
        return kInvalidSocket;
    }
    return fd;
}

// Returns a zero-filled 128-byte block that starts with a sockaddr_in6, which the caller frees
// with delete[], or null for a null or unknown host. The port is not filled in; the caller sets
// it. The lookup can block the calling thread.
uint8_t* qxSocket::Resolve(const char* host) {
    if (host == nullptr) return nullptr;
    auto* block = new uint8_t[128]();
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    addrinfo hints{};
    hints.ai_flags = AI_ALL | AI_ADDRCONFIG | AI_V4MAPPED;
    hints.ai_family = AF_UNSPEC;
    addrinfo* list = nullptr;
    g_lastResult = getaddrinfo(host, nullptr, &hints, &list);
    if (g_lastResult != 0) {
        // Host not found, as its Winsock code negated.
        g_lastResult = -11001;
        delete[] block;
        return nullptr;
    }
    sockaddr_in6 v4{}, v6{};
    bool have4 = false, have6 = false;
    // The list may hold several addresses of each family; the last of each is the one that stays.
    for (addrinfo* i = list; i != nullptr; i = i->ai_next) {
        if (i->ai_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ai_addr);
            if (std::memcmp(a->sin6_addr.s6_addr, kMappedPrefix, 12) == 0) {
                v4 = *a;
                have4 = true;
            } else {
                v6 = *a;
                have6 = true;
            }
        } else if (i->ai_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(i->ai_addr);
            v4 = sockaddr_in6{};
            v4.sin6_family = AF_INET6;
            v4.sin6_port = a->sin_port;
            std::memcpy(v4.sin6_addr.s6_addr, kMappedPrefix, 12);
            std::memcpy(v4.sin6_addr.s6_addr + 12, &a->sin_addr, 4);
            have4 = true;
        }
    }
    freeaddrinfo(list);
    if (!have4 && !have6) {
        delete[] block;
        return nullptr;
    }
    // IPv4 wins when the host has both.
    std::memcpy(block, have4 ? &v4 : &v6, sizeof(sockaddr_in6));
    return block;
}

// False leaves an empty string, or an untouched one when size is not positive. Mapped addresses
// are written as plain dotted IPv4, so scripts see the same text for an IPv4 peer whichever form
// its address came in.
bool qxSocket::AddressToText(const void* address, char* text, int32_t size) {
    if (size <= 0) return false;
    text[0] = '\0';
    const auto* sa = static_cast<const sockaddr*>(address);
    if (sa->sa_family == AF_INET) {
        return inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, socklen_t(size)) != nullptr;
    }
    if (sa->sa_family != AF_INET6) return false;
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (std::memcmp(a6->sin6_addr.s6_addr, kMappedPrefix, 12) == 0) {
        if (inet_ntop(AF_INET, a6->sin6_addr.s6_addr + 12, text, socklen_t(size)) == nullptr) {
            text[0] = '\0';
            return false;
        }
        return true;
    }
    if (inet_ntop(AF_INET6, &a6->sin6_addr, text, socklen_t(size)) == nullptr) {
        text[0] = '\0';
        return false;
    }
    // A link-local address means something only together with its interface, so the index is
    // appended, as in "%3"; without it the text could not be used to reply.
    if (IsLinkLocal(a6->sin6_addr)) {
        const size_t n = std::strlen(text);
        std::snprintf(text + n, size_t(size) - n, "%%%u", unsigned(a6->sin6_scope_id));
    }
    return true;
}

// The caller owns the returned 64-byte array and frees it with delete[]; null when the host is
// unknown or has no text form.
char* qxSocket::ResolveToText(const char* host) {
    uint8_t* block = Resolve(host);
    if (block == nullptr) return nullptr;
    auto* text = new char[64];
    const bool ok = AddressToText(block, text, 64);
    delete[] block;
    if (!ok) {
        delete[] text;
        return nullptr;
    }
    return text;
}

// Returns 0 when connected or, in async mode, when the attempt is under way; then PollConnect
// tells how it ends. When the attempt itself fails the handle is closed, so another Connect starts
// with a new one.
int32_t qxSocket::Connect(const char* host, int32_t port) {
    uint8_t* block = Resolve(host);
    if (block == nullptr) return -1;
    auto* a = reinterpret_cast<sockaddr_in6*>(block);
    a->sin6_port = htons(uint16_t(port));
    char addr[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &a->sin6_addr, addr, sizeof addr);
    std::snprintf(m_peer, sizeof m_peer, "[%s]:%d", addr, port);
    m_port = uint32_t(port);
    // An option that Create could not set is tolerated as long as there is a handle.
    if (m_handle == kInvalidSocket && Create() != 0 && m_handle == kInvalidSocket) {
        delete[] block;
        return -1;
    }
    const int fd = int(m_handle);
    int one = 1, zero = 0;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Closing a client sends what is pending and ends with a normal close:
    // no SO_LINGER {on, 0} here (network_set_config(4) asks for the reset).
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (SetNonBlocking(fd, true) != 0) g_DebugConsole->Output("ioctlsocket failed with error: %ld\n", long(errno));
    int r = connect(fd, reinterpret_cast<sockaddr*>(a), sizeof(sockaddr_in6));
    delete[] block;
    g_lastResult = r;
    if (r != 0) {
        // Saved at once, since the logging below could change errno.
        const int e = errno;
        // A non-blocking connect normally answers EINPROGRESS, which means started and not failed.
        if (e != EINPROGRESS && e != EWOULDBLOCK) {
            g_DebugConsole->Output("Socket(%d): Connection to %s failed (%u)\n", m_id, host, unsigned(MapErrno(e)));
            Close();
            return r;
        }
        r = 0;
    }
    if (g_network_async_connect) {
        // The handle stays non-blocking, and the start time lets an attempt that takes too long be
        // noticed.
        m_connecting = 1;
        m_connectStart = Timing_GetMicroseconds();
        return 0;
    }
    pollfd p{fd, POLLOUT, 0};
    const int n = poll(&p, 1, g_NetworkConnectTimeout);
    bool failed = true;
    if (n != 1) {
        g_DebugConsole->Output("Socket(%d): Connection to %s failed (timeout)\n", m_id, host);
    } else {
        int err = 0;
        socklen_t len = sizeof err;
        // Writable only says that the attempt is over; SO_ERROR says whether it succeeded.
        const bool got = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0;
        if (got && err == 0 && (p.revents & POLLOUT) != 0) {
            // Back to blocking mode, so that later sends wait for room in the system's buffer up
            // to the send timeout.
            SetNonBlocking(fd, false);
            return 0;
        }
        if (got) g_DebugConsole->Output("Socket(%d): Connection to %s failed (%u)\n", m_id, host, unsigned(MapErrno(err)));
        else g_DebugConsole->Output("Socket(%d): Connection to %s failed (unknown error)\n", m_id, host);
    }
    (void)failed;
    Close();
    g_lastResult = -1;
    return -1;
}

// 1 is connected, 0 still waiting, -1 failed. It never waits and changes nothing in the record:
// after -1 the handle is still open and the caller has to close it.
int32_t qxSocket::PollConnect() {
    if (m_handle == kInvalidSocket) return -1;
    pollfd p{int(m_handle), POLLOUT, 0};
    if (poll(&p, 1, 0) != 1) return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(int(m_handle), SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        g_DebugConsole->Output("Socket(%d): Connection failed (unknown error)\n", m_id);
        return -1;
    }
    // A hangup or error counts as failure even when SO_ERROR reports nothing.
    if (err == 0 && (p.revents & (POLLERR | POLLHUP)) == 0) return 1;
    g_DebugConsole->Output("Socket(%d): Connection failed (%u)\n", m_id, unsigned(MapErrno(err)));
    return -1;
}

// Returns how many bytes went out, or -1 if none did, so a result below length means the rest was
// not sent. If 4000 of 10000 bytes were taken when the wait ran out, the result is 4000. A
// WebSocket client takes the message whole or gives -1.
int32_t qxSocket::Send(const void* data, int32_t length) {
    if (m_wsClient != nullptr)
        return m_wsClient->Send(static_cast<const uint8_t*>(data), length, false) ? length : -1;
    if (m_handle == kInvalidSocket) return -1;
    // A blocking (synchronously connected) socket waits up to the send
    // timeout; a non-blocking one is pushed through with short waits so a
    // large packet is never cut.
    const auto* p = static_cast<const uint8_t*>(data);
    int32_t sent = 0;
    int64_t deadline = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error; by default it raises
        // SIGPIPE, which would end the process.
        const ssize_t n = send(int(m_handle), p + sent, size_t(length - sent), int(m_sendFlags) | MSG_NOSIGNAL);
        if (n > 0) {
            sent += int32_t(n);
            continue;
        }
        if (n < 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
            const int64_t now = Timing_GetMicroseconds();
            if (deadline == 0) deadline = now;
            pollfd pf{int(m_handle), POLLOUT, 0};
            // Waits for room, at least 1 ms even when the timeout is 0. The timeout applies to
            // each wait, not to the whole call, so a slow peer that keeps reading can hold it
            // longer.
            if (poll(&pf, 1, int(m_sendTimeout > 0 ? m_sendTimeout : 1)) <= 0) return sent > 0 ? sent : -1;
            continue;
        }
        return sent > 0 ? sent : -1;
    }
    return sent;
}

// MSG_DONTWAIT makes this return at once even on a blocking handle: -1 when nothing is there or on
// an error, 0 when a stream peer has closed its side.
int32_t qxSocket::Recv(void* buffer, int32_t length, int32_t flags) {
    if (m_handle == kInvalidSocket) return -1;
    return int32_t(recv(int(m_handle), buffer, size_t(length), flags | int(m_recvFlags) | MSG_DONTWAIT));
}

// On a stream this is all that is queued, on a datagram socket the size of the next datagram. No
// handle or a failed query gives 0.
int32_t qxSocket::BytesAvailable() {
    if (m_handle == kInvalidSocket) return 0;
    int n = 0;
    if (ioctl(int(m_handle), FIONREAD, &n) != 0) return 0;
    return n;
}

int32_t qxSocket::RecvFrom(void* buffer, int32_t length, int32_t flags, char** text, int32_t* port) {
    if (m_handle == kInvalidSocket) return -1;
    sockaddr_storage from{};
    socklen_t n = sizeof from;
    const ssize_t r = recvfrom(int(m_handle), buffer, size_t(length), flags | int(m_recvFlags) | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &n);
    // On failure *text and *port keep their old values, so set them before the call.
    if (r < 0) return int32_t(r);
    if (text != nullptr) {
        AddressToText(&from, g_senderText, sizeof g_senderText);
        *text = g_senderText;
    }
    if (port != nullptr) {
        if (from.ss_family == AF_INET6) *port = ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port);
        else if (from.ss_family == AF_INET) *port = ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
        else *port = 0;
    }
    return int32_t(r);
}

// Returns a status and not a byte count: 0 for success, -2 when the send failed or there is no
// handle, -3 when only part went out. The host is resolved on every call, which can block for a
// name but not for a numeric address.
int32_t qxSocket::SendTo(const char* host, int32_t port, const void* data, int32_t length) {
    uint8_t* block = Resolve(host);
    // A host that does not resolve gives the host-not-found code, negated.
    if (block == nullptr) return g_lastResult < 0 ? g_lastResult : -11001;
    auto* a = reinterpret_cast<sockaddr_in6*>(block);
    a->sin6_port = htons(uint16_t(port));
    const ssize_t r = m_handle == kInvalidSocket
                          ? -1
                          : sendto(int(m_handle), data, size_t(length), int(m_sendFlags) | MSG_NOSIGNAL,
                                   reinterpret_cast<sockaddr*>(a), sizeof(sockaddr_in6));
    delete[] block;
    if (r < 0) {
        LogLastError();
        return -2;
    }
    return r < length ? -3 : 0;
}

namespace {
int32_t RawSendTo(qxSocket* s, const sockaddr_in6& a, const char* text, int32_t port, const void* data, int32_t length,
                  int* err) {
    // The hook's result is used as the byte count, and *err is left as it was, so callers set it
    // to 0 first.
    if (g_SocketBroadcastHook != nullptr) return g_SocketBroadcastHook(text, port, data, length);
    const ssize_t r = sendto(int(s->m_handle), data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a),
                             sizeof a);
    *err = errno;
    return int32_t(r);
}
}  // namespace

// Sends to the IPv4 broadcast address and, when multicast is on, also to each link-local
// interface. The second part runs even if the first failed, and its -2 replaces an earlier result.
// 0 means that nothing failed.
int32_t qxSocket::Broadcast(int32_t port, const void* data, int32_t length) {
    int32_t result = 0;
    bool ok = true;
    // The system refuses broadcasts until this option is set; once per socket is enough.
    if (m_broadcastEnabled == 0) {
        int one = 1;
        if (m_handle == kInvalidSocket || setsockopt(int(m_handle), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
            g_DebugConsole->Output("Error setting SO_BROADCAST option (%u)\n", unsigned(MapErrno(errno)));
            result = -1;
            ok = false;
        } else {
            m_broadcastEnabled = 1;
        }
    }
    if (ok) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(uint16_t(port));
        std::memcpy(a.sin6_addr.s6_addr, kMappedPrefix, 12);
        std::memset(a.sin6_addr.s6_addr + 12, 0xFF, 4);
        int err = 0;
        const int32_t r = RawSendTo(this, a, "255.255.255.255", port, data, length, &err);
        if (r < 0) {
            g_DebugConsole->Output("Error sending broadcast message to 255.255.255.255:%d (%u)\n", port,
                                   unsigned(MapErrno(err)));
            result = -2;
        } else if (r < length) {
            result = -3;
        }
    }
    if (m_multicast != 0) {
        for (uint32_t index : g_linkLocal) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(uint16_t(port));
            inet_pton(AF_INET6, "ff02::1", &a.sin6_addr);
            // ff02::1 exists on every link, so the system needs the interface to know where to
            // send; hence one send per interface.
            a.sin6_scope_id = index;
            char text[32];
            std::snprintf(text, sizeof text, "FF02::1%%%u", index);
            int err = 0;
            if (RawSendTo(this, a, text, port, data, length, &err) < 0) {
                g_DebugConsole->Output("Failed to send multicast message to [FF02::1%%%u]:%d: (%u)\n", index, port,
                                       unsigned(MapErrno(err)));
                result = -2;
            }
        }
    }
    return result;
}

// Makes the joined groups match wanted by touching only the differences: with {2, 3} joined and
// {3, 4} wanted it leaves 2, keeps 3 and joins 4.
void qxSocket::SyncMulticast(const std::set<uint32_t>& wanted) {
    ipv6_mreq m{};
    inet_pton(AF_INET6, "ff02::1", &m.ipv6mr_multiaddr);
    for (auto it = m_joined.begin(); it != m_joined.end();) {
        if (wanted.count(*it) != 0) {
            ++it;
            continue;
        }
        m.ipv6mr_interface = *it;
        if (setsockopt(int(m_handle), IPPROTO_IPV6, IPV6_LEAVE_GROUP, &m, sizeof m) != 0)
            g_DebugConsole->Output("[Socket %d] Failed to leave multicast group FF02::1%%%u (error code %u)\n", m_id, *it,
                                   unsigned(MapErrno(errno)));
        // Removed even if leaving failed, since the interface may no longer exist. erase returns
        // the next element, which keeps the loop valid.
        it = m_joined.erase(it);
    }
    for (uint32_t index : wanted) {
        // Only successful joins are recorded below, so a failed one is tried again on the next
        // call.
        if (m_joined.count(index) != 0) continue;
        m.ipv6mr_interface = index;
        if (setsockopt(int(m_handle), IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m) != 0)
            g_DebugConsole->Output("[Socket %d] Failed to join multicast group FF02::1%%%u (error code %u)\n", m_id, index,
                                   unsigned(MapErrno(errno)));
        else m_joined.insert(index);
    }
}

// A reference to the live set: RefreshInterfaces changes what it shows, so copy it to compare old
// with new.
const std::set<uint32_t>& Socket_LinkLocalInterfaces() { return g_linkLocal; }

// Stored even without a handle; Create applies them later. If the receive timeout cannot be set,
// the send timeout is not passed to the system either.
int32_t qxSocket::SetTimeouts(uint32_t receiveMs, uint32_t sendMs) {
    m_receiveTimeout = receiveMs;
    m_sendTimeout = sendMs;
    if (m_handle == kInvalidSocket) return 0;
    int r = SetTimeout(int(m_handle), SO_RCVTIMEO, receiveMs);
    if (r != 0) return r;
    return SetTimeout(int(m_handle), SO_SNDTIMEO, sendMs);
}

int32_t qxSocket::SetAbortiveClose() {
    // Lingering for zero seconds makes close send a reset and drop unsent data in place of the
    // normal goodbye.
    linger l{1, 0};
    int r = m_handle == kInvalidSocket ? -1 : setsockopt(int(m_handle), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    if (r != 0) g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", unsigned(MapErrno(errno)));
    return r;
}

void qxSocket::Close() {
    DestroyWebSocketClient();
    if (m_handle != kInvalidSocket) close(int(m_handle));
    // Marks the handle as gone, so that a second Close, such as the destructor's, cannot close a
    // number the system has since given to another file.
    m_handle = kInvalidSocket;
}

// Messages still waiting in the inbox go with the client. Calling it without a client is harmless,
// since deleting null does nothing.
void qxSocket::DestroyWebSocketClient() {
    delete m_wsClient;
    m_wsClient = nullptr;
    m_wsInbox.clear();
}

int32_t qxSocket::GetNetworkStatus() { return OS_IsInternetConnected() ? 2 : 0; }

// qxSocketSet

bool qxSocketSet::Add(qxSocket* record, bool read, bool write, bool error) {
    // A full set refuses the record and leaves the counts alone. The set does not own its records,
    // so remove one before freeing it.
    if (m_list.size() >= size_t(kSocketSetLimit)) return false;
    if (read) ++m_readCount;
    if (write) ++m_writeCount;
    if (error) ++m_errorCount;
    m_list.push_back({record, read, write, error, 0});
    return true;
}

bool qxSocketSet::Remove(qxSocket* record) {
    for (size_t i = 0; i < m_list.size(); ++i) {
        if (m_list[i].record != record) continue;
        if (m_list[i].read) --m_readCount;
        if (m_list[i].write) --m_writeCount;
        if (m_list[i].error) --m_errorCount;
        // The last entry fills the gap, which is quick but changes the order: indexes and
        // readiness positions taken before a removal are no longer valid.
        m_list[i] = m_list.back();
        m_list.pop_back();
        return true;
    }
    return false;
}

// Polls every entry and stores the result in it for IsReadable. Returns the number of ready
// entries, 0 when the time ran out, or a negative value on error; a negative timeout waits without
// limit.
int32_t qxSocketSet::Select(int32_t timeoutMs) {
    std::vector<pollfd> fds(m_list.size());
    for (size_t i = 0; i < m_list.size(); ++i) {
        short ev = 0;
        if (m_list[i].read) ev |= POLLIN;
        if (m_list[i].write) ev |= POLLOUT;
        // poll ignores an entry with descriptor -1, so a closed record can stay in the set without
        // causing an error.
        fds[i] = {m_list[i].record->m_handle == kInvalidSocket ? -1 : int(m_list[i].record->m_handle), ev, 0};
    }
    const int r = poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    // Cleared when nothing was ready, so that IsReadable cannot report the result of an earlier
    // call.
    for (size_t i = 0; i < m_list.size(); ++i) m_list[i].revents = r > 0 ? fds[i].revents : 0;
    return r;
}

bool qxSocketSet::IsReadable(int32_t index) const {
    if (index < 0 || size_t(index) >= m_list.size() || !m_list[size_t(index)].read) return false;
    // Hangup and error count as readable, so that the owner tries a read and finds out that the
    // connection has ended.
    return (m_list[size_t(index)].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

qxSocket* qxSocketSet::At(int32_t index) const {
    return index < 0 || size_t(index) >= m_list.size() ? nullptr : m_list[size_t(index)].record;
}
