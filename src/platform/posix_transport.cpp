#include "platform/posix_transport.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "kyntransport.h"

namespace kyn::posix {

namespace {

constexpr uint32_t kWelcomeFrameSize = KYN_FRAME_HEADER_SIZE + KYN_WELCOME_BODY_SIZE;
constexpr uint32_t kReplyHeadSize = KYN_FRAME_HEADER_SIZE + KYN_REPLY_FIXED_SIZE;
// Replies up to this size are read whole into the stack and copied out only
// once they are complete, so a failed exchange leaves the caller's area as it
// was. Every request the library makes fits; larger ones are read in place.
constexpr uint32_t kStagedOutput = 512;

// Requests on one socket take turns: two threads sharing a handle must not
// interleave their frames. A socket's lock is one of a fixed set, chosen by its
// number, so nothing is allocated and unrelated sockets rarely wait.
std::mutex& LockOf(int socket) noexcept {
    static std::mutex locks[64];
    return locks[static_cast<unsigned>(socket) % 64];
}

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

// The socket's timeouts bound each call; the deadline bounds a whole exchange
// that a slow peer spreads over many calls.
bool PastDeadline(uint64_t deadline_ms) noexcept {
    if (NowMs() < deadline_ms) return false;
    errno = ETIMEDOUT;
    return true;
}

// A timed-out socket call reports EAGAIN; say what happened instead.
void NameTimeout() noexcept {
    if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;
}

// Sends the whole of iov, resuming after short writes. A signal fails it.
bool SendAll(int socket, iovec* iov, int count, uint64_t deadline_ms) noexcept {
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<size_t>(count);
    for (;;) {
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            NameTimeout();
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
        if (PastDeadline(deadline_ms)) return false;
    }
}

// Receives at least need bytes and at most room; returns the count or -1.
// A closed peer before need bytes is ECONNRESET.
ssize_t ReceiveAtLeast(int socket, uint8_t* buffer, size_t need, size_t room,
                       uint64_t deadline_ms) noexcept {
    size_t got = 0;
    while (got < need) {
        const ssize_t n = recv(socket, buffer + got, room - got, 0);
        if (n < 0) {
            NameTimeout();
            return -1;
        }
        if (n == 0) {
            errno = ECONNRESET;
            return -1;
        }
        got += static_cast<size_t>(n);
        if (got < need && PastDeadline(deadline_ms)) return -1;
    }
    return static_cast<ssize_t>(got);
}

// Ends a failed exchange: the socket is shut down so no later request can
// read what is left of this one, and the exchange's errno is kept.
bool Abandon(int socket) noexcept {
    const int error = errno;
    shutdown(socket, SHUT_RDWR);
    errno = error;
    return false;
}

bool Malformed(int socket) noexcept {
    errno = EPROTO;
    return Abandon(socket);
}

bool SetTimeouts(int socket) noexcept {
    const timeval limit{kRequestTimeoutMs / 1000, suseconds_t{kRequestTimeoutMs % 1000} * 1000};
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

bool ServerIsThisUser(int socket) noexcept {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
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

bool Greet(int socket, uint32_t role) noexcept {
    const uint64_t deadline = NowMs() + kRequestTimeoutMs;
    uint32_t hello[5] = {KYN_FRAME_HELLO, KYN_HELLO_BODY_SIZE, KYN_WIRE_MAGIC, KYN_WIRE_VERSION,
                         role};
    iovec iov{hello, sizeof hello};
    if (!SendAll(socket, &iov, 1, deadline)) return false;
    uint8_t welcome[kWelcomeFrameSize];
    const ssize_t got = ReceiveAtLeast(socket, welcome, sizeof welcome, sizeof welcome, deadline);
    if (got < 0) return false;
    if (WordAt(welcome, 0) != KYN_FRAME_WELCOME || WordAt(welcome, 1) != KYN_WELCOME_BODY_SIZE ||
        WordAt(welcome, 2) != KYN_WIRE_MAGIC) {
        errno = EPROTO;
        return false;
    }
    if (WordAt(welcome, 4) == KYN_WELCOME_ACCEPTED && WordAt(welcome, 3) != KYN_WIRE_VERSION) {
        errno = EPROTONOSUPPORT;
        return false;
    }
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

bool ExchangeLocked(int socket, uint32_t code, const void* input, uint32_t input_length,
                    void* output, uint32_t output_length, uint32_t& bytes_written) noexcept {
    const uint64_t deadline = NowMs() + kRequestTimeoutMs;
    uint32_t head[4] = {KYN_FRAME_REQUEST, KYN_REQUEST_FIXED_SIZE + input_length, code,
                        output_length};
    iovec iov[2] = {{head, sizeof head}, {const_cast<void*>(input), input_length}};
    if (!SendAll(socket, iov, input_length > 0 ? 2 : 1, deadline)) return Abandon(socket);

    uint8_t staged[kReplyHeadSize + kStagedOutput];
    const bool staging = output_length <= kStagedOutput;
    const size_t room = staging ? kReplyHeadSize + output_length : kReplyHeadSize;
    const ssize_t got = ReceiveAtLeast(socket, staged, kReplyHeadSize, room, deadline);
    if (got < 0) return Abandon(socket);
    uint32_t output_bytes = 0;
    if (!ReadReplyHead(staged, code, output_length, output_bytes)) return Malformed(socket);
    const size_t have = static_cast<size_t>(got) - kReplyHeadSize;
    if (have > output_bytes) return Malformed(socket);
    if (staging) {
        if (have < output_bytes &&
            ReceiveAtLeast(socket, staged + kReplyHeadSize + have, output_bytes - have,
                           output_bytes - have, deadline) < 0) {
            return Abandon(socket);
        }
        if (output_bytes > 0) std::memcpy(output, staged + kReplyHeadSize, output_bytes);
    } else if (output_bytes > 0 && ReceiveAtLeast(socket, static_cast<uint8_t*>(output),
                                                  output_bytes, output_bytes, deadline) < 0) {
        return Abandon(socket);
    }
    bytes_written = output_bytes;
    return Verdict(staged);
}

}  // namespace

int Connect(const DeviceAddress& address) noexcept {
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0) return -1;
    if (connect(socket_fd, reinterpret_cast<const sockaddr*>(&address.socket),
                sizeof address.socket) == 0 &&
        ServerIsThisUser(socket_fd) && SetTimeouts(socket_fd) && Greet(socket_fd, address.role)) {
        return socket_fd;
    }
    const int error = errno;
    close(socket_fd);
    errno = error;
    return -1;
}

bool Exchange(int socket, uint32_t code, const void* input, uint32_t input_length, void* output,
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
    std::lock_guard turn(LockOf(socket));
    return ExchangeLocked(socket, code, input, input_length, output, output_length, bytes_written);
}

}  // namespace kyn::posix
