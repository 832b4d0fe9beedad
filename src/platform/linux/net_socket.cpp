// The UDP socket a logger keys through. It is opened only when asked for, on the loopback
// address unless another is named, and read only from the program's own waits and polls, a
// bounded number of datagrams at a time, so that no other thread can key and a flood costs
// the keying no more than a few reads between two characters.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/linux/linux.h"

namespace {

// Read past the protocol's 256 bytes, so that a longer datagram is known as one.
constexpr size_t kReadBytes = 512;
// What is left after this many reads stays in the kernel's queue for the next call.
constexpr int kDatagramsPerPump = 32;

// listenConfigure fills it, listenStart adds the descriptor, and listenPump and networkSend use
// it. While fd is -1 both of those do nothing.
struct Listener {
    bool wanted = false;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    std::string shown;  // the address as the operator wrote it, for the notices
    bool loopback = true;
    int fd = -1;
    uint32_t overflow = 0;  // the kernel's count of datagrams it dropped, last seen
} listener;

bool parsePort(const std::string& text, uint16_t& port) {
    // At most five digits keep v at 99999 or less, so the sum cannot overflow before the range is
    // checked. "00080" passes as 80; a sign or a space is refused.
    if (text.empty() || text.size() > 5) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

} // namespace

// Takes PORT, HOST:PORT or [HOST]:PORT. The listener is replaced only when everything has parsed;
// on failure error says why and the old settings stand. Call it before listenStart, because the
// new settings carry no open descriptor.
bool listenConfigure(const std::string& where, std::string& error) {
    std::string host = "127.0.0.1", portText = where;
    bool six = false;
    if (!where.empty() && where[0] == '[') {
        size_t close = where.find("]:");
        if (close == std::string::npos) {
            error = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        // For "[::1]:6789" close is 4, so the host is the 3 characters from 1, "::1", and the port
        // starts at 6.
        host = where.substr(1, close - 1);
        portText = where.substr(close + 2);
        six = true;
    } else if (size_t colon = where.rfind(':'); colon != std::string::npos) {
        // The last colon divides, so an IPv6 address without brackets ends up here as well and is
        // refused below as not being IPv4. So is ":6789", whose host is empty.
        host = where.substr(0, colon);
        portText = where.substr(colon + 1);
    }
    uint16_t port = 0;
    if (!parsePort(portText, port)) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    Listener l;
    l.wanted = true;
    if (six) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        if (inet_pton(AF_INET6, host.c_str(), &a.sin6_addr) != 1) {
            error = "\"" + host + "\" is not an IPv6 address";
            return false;
        }
        l.loopback = IN6_IS_ADDR_LOOPBACK(&a.sin6_addr);
        std::memcpy(&l.address, &a, sizeof a);
        l.addressLength = sizeof a;
        l.shown = "[" + host + "]:" + std::to_string(port);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
            error = "\"" + host + "\" is not an IPv4 address (names are not looked up)";
            return false;
        }
        l.loopback = (ntohl(a.sin_addr.s_addr) >> 24) == 127;
        std::memcpy(&l.address, &a, sizeof a);
        l.addressLength = sizeof a;
        l.shown = host + ":" + std::to_string(port);
    }
    listener = l;
    return true;
}

// Not being asked to listen is success. On failure no descriptor is kept and error holds the
// reason.
bool listenStart(std::string& error) {
    if (!listener.wanted) return true;
    int fd = socket(listener.address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int one = 1;
    // Asks the kernel to attach its drop count to received datagrams. A refusal is ignored:
    // listening still works, but losses then go unreported.
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&listener.address), listener.addressLength) != 0) {
        // The text is made before close, which may change errno.
        error = std::string("cannot listen on ") + listener.shown + " (" + std::strerror(errno) + ")";
        close(fd);
        return false;
    }
    listener.fd = fd;
    if (listener.loopback)
        queueHardwareNotice("Listening for a logger on " + listener.shown +
                            " (UDP, this computer only).");
    else
        queueHardwareNotice("Listening for a logger on " + listener.shown +
                            " (UDP). Every host that can reach this address can key your "
                            "transmitter.");
    return true;
}

int listenFd() { return listener.fd; }

// Appends what has arrived and never waits. One datagram can add two entries, the loss notice
// first.
void listenPump(std::vector<backend::Arrival>& into) {
    if (listener.fd < 0) return;
    for (int n = 0; n < kDatagramsPerPump; ++n) {
        char buf[kReadBytes];
        sockaddr_storage from{};
        iovec iov{buf, sizeof buf};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
        // Rebuilt for each read, because recvmsg overwrites the name and control lengths with what
        // it used.
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_TRUNC makes the result the datagram's real length: one of 600 bytes gives 512 in buf
        // and 600 here.
        ssize_t got = recvmsg(listener.fd, &msg, MSG_TRUNC | MSG_DONTWAIT);
        // An empty queue ends the pump here, as does any other error. An empty datagram gives 0
        // and is passed on.
        if (got < 0) return;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL) continue;
            uint32_t total = 0;
            std::memcpy(&total, CMSG_DATA(c), sizeof total);
            // The count is a running total, so only its growth is news: 8 after 5 means 3 more
            // lost. Unsigned subtraction stays right when the total wraps.
            if (total != listener.overflow)
                into.push_back({backend::Arrival::Kind::Lost, "", 0, "", total - listener.overflow});
            listener.overflow = total;
        }
        size_t size = static_cast<size_t>(got);
        std::string bytes(buf, size < sizeof buf ? size : sizeof buf);
        // The raw socket address, kept as bytes so that networkSend can copy it back and answer
        // the same sender.
        std::string peer(reinterpret_cast<const char*>(&from), msg.msg_namelen);
        into.push_back({backend::Arrival::Kind::Datagram, std::move(bytes), size, std::move(peer), 0});
    }
}

namespace backend {

void networkSend(const std::string& peer, const std::string& datagram) {
    // The size check keeps the copy below within the address structure.
    if (listener.fd < 0 || peer.empty() || peer.size() > sizeof(sockaddr_storage)) return;
    sockaddr_storage to{};
    std::memcpy(&to, peer.data(), peer.size());
    // The result is ignored: a reply that cannot go at once is dropped, so that it does not hold
    // up the keying.
    sendto(listener.fd, datagram.data(), datagram.size(), MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(&to), static_cast<socklen_t>(peer.size()));
}

} // namespace backend
