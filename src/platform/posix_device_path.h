// How a device name maps to the card server's socket on POSIX systems.
#pragma once

#include <sys/un.h>

#include <cstdint>

namespace kyn::posix {

// Where a device path leads: the socket's address and the role to ask for.
struct DeviceAddress {
    sockaddr_un socket{};
    uint32_t role = 0;  // KYN_ROLE_OWNER or KYN_ROLE_OBSERVER
};

// Maps the device path "\\.\NAME" to the socket NAME in the runtime directory
// ($KYNVARLEX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/kynvarlex, else
// /tmp/kynvarlex-<uid>). NAME ending in ":observe" asks for an observer.
// False with errno EINVAL for a path without the prefix or a name outside
// [A-Za-z0-9._-] (or beginning with '.'), ENAMETOOLONG when the socket path
// does not fit the address.
bool MapDevicePath(const char* path, DeviceAddress& address) noexcept;

}  // namespace kyn::posix
