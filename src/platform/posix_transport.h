// The library's end of the card server's socket: the hello on connect and one
// request frame answered by one reply frame. Nothing here allocates.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/posix_device_path.h"

namespace kyn::posix {

// Longest an open (connect and hello) or a request may take, unless
// KYNVARLEX_TIMEOUT_MS says otherwise; past it the call fails with
// ETIMEDOUT, so a stopped or flooded server cannot hang the caller.
inline constexpr int kDefaultTimeoutMs = 3000;
inline constexpr int kLongestTimeoutMs = 3600000;
inline constexpr char kTimeoutVariable[] = "KYNVARLEX_TIMEOUT_MS";

// A connected socket and the time limit of its requests.
struct Link {
    int socket = -1;
    int timeout_ms = kDefaultTimeoutMs;
    // What the socket's receive and send time-outs are set to now: lowered
    // only while an exchange that was slowed (a signal, a partial frame)
    // spends the rest of its time, and set back by the next one.
    int socket_timeout_ms = 0;
    // What the server told on connecting: its process, and how fast its card's time runs
    // (the welcome's clock rate, kyntransport.h), for the pauses (posix_served_pause.h).
    pid_t server = 0;
    uint32_t clock_rate = 1000;
};

// The time limit KYNVARLEX_TIMEOUT_MS asks for (1 to 3600000 ms), or the
// default when it is unset or empty; false with EINVAL for anything else.
bool TimeoutFromEnvironment(int& timeout_ms) noexcept;

// Connects to the server's socket, checks that the server runs as this user,
// and exchanges the hello, all within link.timeout_ms (a connect that finds
// the server's backlog full waits for room only that long). True with
// link.socket connected, or false with errno: the connect's own error
// (ENOENT, ECONNREFUSED, EACCES, ...), EACCES for a server of another user,
// EBUSY when another program holds the card, EPROTONOSUPPORT for a server of
// another version, EPROTO for a malformed answer, ECONNRESET for a server that
// closed without a welcome (at its connection limit), ETIMEDOUT. A signal
// does not end it: it resumes within its time.
bool Connect(const DeviceAddress& address, Link& link) noexcept;

// One request and its reply on a connected link, within link.timeout_ms.
// Writes at most output_length bytes into output, and only from a reply of
// this request. Returns the card's success value; on failure errno says why:
// the card's own error (EIO, or EPERM for a request an observer may not make),
// EMSGSIZE for sizes beyond the frame limits, or the failure of the exchange
// itself (ETIMEDOUT, EPIPE/ECONNRESET for a vanished server, EPROTO for a
// malformed reply). A signal does not fail it: the exchange resumes where it
// was, within the same deadline. A failed exchange shuts the socket down, so
// every later request on it fails at once instead of reading stale bytes.
// bytes_written is how many output bytes the reply carried.
bool Exchange(Link& link, uint32_t code, const void* input, uint32_t input_length, void* output,
              uint32_t output_length, uint32_t& bytes_written) noexcept;

// A pause of ms milliseconds on a server whose card runs on the virtual clock
// (posix_served_pause.h): the pause frame and its answer, once the card's time has moved
// on. Fails as Exchange does, shutting the socket on a broken exchange.
bool ExchangePause(Link& link, uint32_t ms) noexcept;

}  // namespace kyn::posix
