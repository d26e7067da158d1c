// The library's end of the card server's socket: the hello on connect and one
// request frame answered by one reply frame. Nothing here allocates.
#pragma once

#include <cstdint>

#include "platform/posix_device_path.h"

namespace kyn::posix {

// Longest a connect's hello or a request may take; past it the request fails
// with ETIMEDOUT, so a stopped server cannot hang the caller.
inline constexpr int kRequestTimeoutMs = 3000;

// Connects to the server's socket, checks that the server runs as this user,
// and exchanges the hello. Returns the socket, or -1 with errno: the connect's
// own error (ENOENT, ECONNREFUSED, EACCES, ...), EACCES for a server of another
// user, EBUSY when another program holds the card, EPROTONOSUPPORT for a
// server of another version, EPROTO for a malformed answer, ETIMEDOUT.
int Connect(const DeviceAddress& address) noexcept;

// One request and its reply on a connected socket. Writes at most
// output_length bytes into output, and only from a reply of this request.
// Returns the card's success value; on failure errno says why: the card's own
// error (EIO, or EPERM for a request an observer may not make), EMSGSIZE for
// sizes beyond the frame limits, or the failure of the exchange itself
// (EINTR for a signal, ETIMEDOUT, EPIPE/ECONNRESET for a vanished server,
// EPROTO for a malformed reply). A failed exchange shuts the socket down, so
// every later request on it fails at once instead of reading stale bytes.
// bytes_written is how many output bytes the reply carried.
bool Exchange(int socket, uint32_t code, const void* input, uint32_t input_length, void* output,
              uint32_t output_length, uint32_t& bytes_written) noexcept;

}  // namespace kyn::posix
