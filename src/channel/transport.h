// The two transport operations every family sends through, and the pause.
// The exports SendKynTextCommand and SendKynQueryCommand are these same
// functions, so a family's text or query behaves exactly as theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "channel/reply.h"
#include "channel/result.h"
#include "channel/text.h"
#include "kynvarlex.h"

namespace kyn {

inline constexpr uint32_t kQueryPauseMs = 5;

// Sends text and its terminator; Success when the driver's one-byte accepted
// count equals length, CommandFailed otherwise. The request's own success
// value is not examined: a refused request leaves the count at 0.
ResultCode SendText(KynHandle handle, const char* text, size_t length) noexcept;

inline ResultCode SendText(KynHandle handle, const CommandText& text) noexcept {
    return SendText(handle, text.CStr(), text.Size());
}

// A text the library keeps as a constant array; its terminator is in the array.
template <size_t N>
ResultCode SendText(KynHandle handle, const char (&text)[N]) noexcept {
    return SendText(handle, text, N - 1);
}

// Pauses 5 ms, clears reply[0], sends the query with its terminator into the
// caller's 128-byte reply area. NoReply when reply[0] is still 0.
ResultCode SendQuery(KynHandle handle, const char* query, size_t length, char* reply) noexcept;

inline ResultCode SendQuery(KynHandle handle, const CommandText& query, char* reply) noexcept {
    return SendQuery(handle, query.CStr(), query.Size(), reply);
}

template <size_t N>
ResultCode SendQuery(KynHandle handle, const char (&query)[N], char* reply) noexcept {
    return SendQuery(handle, query, N - 1, reply);
}

// Pauses the calling thread; every pause of every family goes through here.
void Pause(uint32_t ms) noexcept;

}  // namespace kyn
