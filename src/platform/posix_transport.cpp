#include "platform/posix_transport.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kyntransport.h"

namespace kyn::posix {

namespace {

constexpr uint32_t kWelcomeFrameSize = KYN_FRAME_HEADER_SIZE + KYN_WELCOME_BODY_SIZE;
constexpr uint32_t kReplyHeadSize = KYN_FRAME_HEADER_SIZE + KYN_REPLY_FIXED_SIZE;
// Replies up to this size are read whole into the stack and copied out only
// once they are complete, so a failed exchange leaves the caller's area as it
// was. Every request the library makes fits; larger ones are read in place.
constexpr uint32_t kStagedOutput = 512;

uint32_t WordAt(const uint8_t* bytes, size_t index) noexcept {
    uint32_t word = 0;
    std::memcpy(&word, bytes + index * 4, 4);
    return word;
}

uint64_t NowMs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Sets the socket's receive and send time-outs to ms (at least 1 ms: 0 would
// mean for ever). Kept in the link, so an unchanged time-out costs nothing.
bool SetSocketTimeouts(Link& link, uint64_t ms) noexcept {
    const auto limit_ms = static_cast<int>(ms < 1 ? 1 : ms);
    if (link.socket_timeout_ms == limit_ms) return true;
    const timeval limit{limit_ms / 1000, suseconds_t{limit_ms % 1000} * 1000};
    if (setsockopt(link.socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        setsockopt(link.socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        link.socket_timeout_ms = 0;
        return false;
    }
    link.socket_timeout_ms = limit_ms;
    return true;
}

// After a socket call that was interrupted or did only part of its work: true
// to call again, with the socket's time-outs ending no later than the
// deadline; false with ETIMEDOUT once the deadline has passed. Only a slowed
// exchange comes here, so the fast one makes no call beyond its send and
// receive.
bool TimeLeft(Link& link, uint64_t deadline_ms) noexcept {
    const uint64_t now = NowMs();
    if (now >= deadline_ms) {
        errno = ETIMEDOUT;
        return false;
    }
    const uint64_t left = deadline_ms - now;
    return left >= static_cast<uint64_t>(link.socket_timeout_ms) || SetSocketTimeouts(link, left);
}

// A socket call that failed: true to try again (a signal, with time left);
// else false with errno saying why, a timed-out call as ETIMEDOUT.
bool RetryAfter(Link& link, uint64_t deadline_ms) noexcept {
    if (errno == EINTR) return TimeLeft(link, deadline_ms);
    if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;
    return false;
}

// Sends the whole of iov, resuming after short writes and signals.
bool SendAll(Link& link, iovec* iov, int count, uint64_t deadline_ms) noexcept {
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<size_t>(count);
    for (;;) {
        const ssize_t sent = sendmsg(link.socket, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (RetryAfter(link, deadline_ms)) continue;
            return false;
        }
        size_t left = static_cast<size_t>(sent);
        while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
            left -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen == 0) return true;
        message.msg_iov->iov_base = static_cast<uint8_t*>(message.msg_iov->iov_base) + left;
        message.msg_iov->iov_len -= left;
        if (!TimeLeft(link, deadline_ms)) return false;
    }
}

// Receives at least need bytes and at most room, resuming after signals;
// returns the count or -1. A closed peer before need bytes is ECONNRESET.
ssize_t ReceiveAtLeast(Link& link, uint8_t* buffer, size_t need, size_t room,
                       uint64_t deadline_ms) noexcept {
    size_t got = 0;
    while (got < need) {
        const ssize_t n = recv(link.socket, buffer + got, room - got, 0);
        if (n < 0) {
            if (RetryAfter(link, deadline_ms)) continue;
            return -1;
        }
        if (n == 0) {
            errno = ECONNRESET;
            return -1;
        }
        got += static_cast<size_t>(n);
        if (got < need && !TimeLeft(link, deadline_ms)) return -1;
    }
    return static_cast<ssize_t>(got);
}

// Ends a failed exchange: the socket is shut down so no later request can
// read what is left of this one, and the exchange's errno is kept.
bool Abandon(const Link& link) noexcept {
    const int error = errno;
    shutdown(link.socket, SHUT_RDWR);
    errno = error;
    return false;
}

bool Malformed(const Link& link) noexcept {
    errno = EPROTO;
    return Abandon(link);
}

// A connect that waits for room in a full backlog only until the deadline
// (the socket's send time-out bounds that wait) and goes on after a signal.
bool ConnectWithin(Link& link, const DeviceAddress& address, uint64_t deadline_ms) noexcept {
    for (;;) {
        if (connect(link.socket, reinterpret_cast<const sockaddr*>(&address.socket),
                    sizeof address.socket) == 0) {
            return true;
        }
        if (errno == EISCONN) return true;  // an interrupted connect that went through
        if (RetryAfter(link, deadline_ms)) continue;
        return false;
    }
}

bool ServerIsThisUser(Link& link) noexcept {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(link.socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    link.server = peer.pid;
    if (peer.uid == geteuid()) return true;
    errno = EACCES;
    return false;
}

bool WelcomeError(uint32_t status) noexcept {
    switch (status) {
        case KYN_WELCOME_ACCEPTED: return true;
        case KYN_WELCOME_BUSY: errno = EBUSY; break;
        case KYN_WELCOME_BAD_VERSION: errno = EPROTONOSUPPORT; break;
        case KYN_WELCOME_BAD_ROLE: errno = EINVAL; break;
        default: errno = EPROTO; break;
    }
    return false;
}

bool Greet(Link& link, uint32_t role, uint64_t deadline_ms) noexcept {
    uint32_t hello[5] = {KYN_FRAME_HELLO, KYN_HELLO_BODY_SIZE, KYN_WIRE_MAGIC, KYN_WIRE_VERSION,
                         role};
    iovec iov{hello, sizeof hello};
    uint8_t welcome[kWelcomeFrameSize];
    if (!SendAll(link, &iov, 1, deadline_ms) ||
        ReceiveAtLeast(link, welcome, sizeof welcome, sizeof welcome, deadline_ms) < 0) {
        // A server that closes before its welcome (as it does at its
        // connection limit) shows as either, depending on who was faster.
        if (errno == EPIPE) errno = ECONNRESET;
        return false;
    }
    if (WordAt(welcome, 0) != KYN_FRAME_WELCOME || WordAt(welcome, 1) != KYN_WELCOME_BODY_SIZE ||
        WordAt(welcome, 2) != KYN_WIRE_MAGIC) {
        errno = EPROTO;
        return false;
    }
    if (WordAt(welcome, 4) == KYN_WELCOME_ACCEPTED && WordAt(welcome, 3) != KYN_WIRE_VERSION) {
        errno = EPROTONOSUPPORT;
        return false;
    }
    link.clock_rate = WordAt(welcome, 5);
    return WelcomeError(WordAt(welcome, 4));
}

// Checks a reply's head against the request; the body length it names is
// returned in output_bytes.
bool ReadReplyHead(const uint8_t* head, uint32_t code, uint32_t output_length,
                   uint32_t& output_bytes) noexcept {
    const uint32_t body = WordAt(head, 1);
    if (WordAt(head, 0) != KYN_FRAME_REPLY || body < KYN_REPLY_FIXED_SIZE ||
        body - KYN_REPLY_FIXED_SIZE > output_length || WordAt(head, 2) != code) {
        return false;
    }
    output_bytes = body - KYN_REPLY_FIXED_SIZE;
    return true;
}

// The card's verdict: success, or its error in errno.
bool Verdict(const uint8_t* head) noexcept {
    if (WordAt(head, 3) != 0) return true;
    const uint32_t error = WordAt(head, 4);
    errno = error != 0 ? static_cast<int>(error) : EIO;
    return false;
}

// Reads the reply's output into the caller's area: staged on the stack and
// copied once whole for small outputs, in place for large ones.
bool ReceiveOutput(Link& link, uint8_t* staged, size_t have, uint32_t output_bytes, bool staging,
                   void* output, uint64_t deadline_ms) noexcept {
    if (staging) {
        if (have < output_bytes &&
            ReceiveAtLeast(link, staged + kReplyHeadSize + have, output_bytes - have,
                           output_bytes - have, deadline_ms) < 0) {
            return false;
        }
        if (output_bytes > 0) std::memcpy(output, staged + kReplyHeadSize, output_bytes);
        return true;
    }
    return output_bytes == 0 || ReceiveAtLeast(link, static_cast<uint8_t*>(output), output_bytes,
                                               output_bytes, deadline_ms) >= 0;
}

}  // namespace

bool TimeoutFromEnvironment(int& timeout_ms) noexcept {
    timeout_ms = kDefaultTimeoutMs;
    const char* text = std::getenv(kTimeoutVariable);
    if (text == nullptr || *text == '\0') return true;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] < '0' || text[0] > '9' || value < 1 ||
        value > kLongestTimeoutMs) {
        errno = EINVAL;
        return false;
    }
    timeout_ms = static_cast<int>(value);
    return true;
}

bool Connect(const DeviceAddress& address, Link& link) noexcept {
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(link.timeout_ms);
    link.socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (link.socket < 0) return false;
    link.socket_timeout_ms = 0;
    // The time-outs come before the connect, which waits on a full backlog.
    if (SetSocketTimeouts(link, static_cast<uint64_t>(link.timeout_ms)) &&
        ConnectWithin(link, address, deadline) && ServerIsThisUser(link) &&
        Greet(link, address.role, deadline)) {
        return true;
    }
    const int error = errno;
    close(link.socket);
    link.socket = -1;
    errno = error;
    return false;
}

bool Exchange(Link& link, uint32_t code, const void* input, uint32_t input_length, void* output,
              uint32_t output_length, uint32_t& bytes_written) noexcept {
    bytes_written = 0;
    if (input_length > KYN_WIRE_MAX_INPUT || output_length > KYN_WIRE_MAX_OUTPUT) {
        errno = EMSGSIZE;
        return false;
    }
    if ((input == nullptr && input_length > 0) || (output == nullptr && output_length > 0)) {
        errno = EFAULT;
        return false;
    }
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(link.timeout_ms);
    // An earlier exchange that was slowed may have left the time-outs lowered.
    if (!SetSocketTimeouts(link, static_cast<uint64_t>(link.timeout_ms))) return Abandon(link);
    uint32_t head[4] = {KYN_FRAME_REQUEST, KYN_REQUEST_FIXED_SIZE + input_length, code,
                        output_length};
    iovec iov[2] = {{head, sizeof head}, {const_cast<void*>(input), input_length}};
    if (!SendAll(link, iov, input_length > 0 ? 2 : 1, deadline)) return Abandon(link);

    uint8_t staged[kReplyHeadSize + kStagedOutput];
    const bool staging = output_length <= kStagedOutput;
    const size_t room = staging ? kReplyHeadSize + output_length : kReplyHeadSize;
    const ssize_t got = ReceiveAtLeast(link, staged, kReplyHeadSize, room, deadline);
    if (got < 0) return Abandon(link);
    uint32_t output_bytes = 0;
    if (!ReadReplyHead(staged, code, output_length, output_bytes)) return Malformed(link);
    const size_t have = static_cast<size_t>(got) - kReplyHeadSize;
    if (have > output_bytes) return Malformed(link);
    if (!ReceiveOutput(link, staged, have, output_bytes, staging, output, deadline))
        return Abandon(link);
    bytes_written = output_bytes;
    return Verdict(staged);
}

bool ExchangePause(Link& link, uint32_t ms) noexcept {
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(link.timeout_ms);
    if (!SetSocketTimeouts(link, static_cast<uint64_t>(link.timeout_ms))) return Abandon(link);
    uint32_t pause[3] = {KYN_FRAME_PAUSE, KYN_PAUSE_BODY_SIZE, ms};
    iovec iov{pause, sizeof pause};
    if (!SendAll(link, &iov, 1, deadline)) return Abandon(link);
    uint8_t resumed[KYN_FRAME_HEADER_SIZE + KYN_PAUSE_BODY_SIZE];
    if (ReceiveAtLeast(link, resumed, sizeof resumed, sizeof resumed, deadline) < 0)
        return Abandon(link);
    if (WordAt(resumed, 0) != KYN_FRAME_RESUMED || WordAt(resumed, 1) != KYN_PAUSE_BODY_SIZE ||
        WordAt(resumed, 2) != ms) {
        return Malformed(link);
    }
    return true;
}

}  // namespace kyn::posix
