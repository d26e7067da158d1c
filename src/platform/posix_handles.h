// The handles of the POSIX transport: checked tokens, not descriptors. A
// handle names a slot of a fixed table and the generation that slot had when
// the handle was issued, so a handle that was closed (once or twice), whose
// slot has since been reused, or that was never issued at all names no open
// slot and fails with EBADF: it never reaches a socket it does not own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix_transport.h"

namespace kyn::posix {

// Most handles one process holds open at once; an open beyond them fails
// with EMFILE.
inline constexpr uint32_t kMaxHandles = 1024;

// Gives the connected link a handle; null with EMFILE when every slot is in
// use (the caller still owns the socket then).
DeviceHandle IssueHandle(const Link& link) noexcept;

// Closes the handle's socket and retires the handle: 1, or 0 with EBADF for a
// handle that is not open. A request in flight on the handle in another
// thread is cut short (its socket is shut down) and ends before the socket
// is closed, so its descriptor is never one that a later open reuses.
int32_t RetireHandle(DeviceHandle device) noexcept;

// The turn of one request on a handle: while it lives, the handle's link is
// this thread's alone, and the handle cannot be closed under it.
class HandleTurn {
public:
    // Takes the turn, or fails with EBADF (Get() is then null).
    explicit HandleTurn(DeviceHandle device) noexcept;
    ~HandleTurn();
    HandleTurn(const HandleTurn&) = delete;
    HandleTurn& operator=(const HandleTurn&) = delete;

    // The handle's link, or null when the handle is not open.
    Link* Get() const noexcept { return link_; }

private:
    std::mutex* turn_ = nullptr;
    Link* link_ = nullptr;
};

}  // namespace kyn::posix
