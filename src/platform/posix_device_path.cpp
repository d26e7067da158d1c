/*
 * Turns a device path into the Unix socket address and role that a connect needs, without touching
 * the file system. The prefix is checked first, then the observer suffix is cut off, and only the
 * remaining name is validated and joined to the runtime directory. On failure errno is set and the
 * address may be partly written.
 */
#include "platform/posix_device_path.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kyntransport.h"

namespace kyn::posix {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
// Leaves out the terminating zero, so the comparison covers the four prefix characters alone.
constexpr size_t kPrefixLength = sizeof kDevicePrefix - 1;
constexpr size_t kSuffixLength = sizeof KYN_OBSERVER_SUFFIX - 1;

// A name becomes one file name in the runtime directory: no separators, no
// leading dot (so never "." or ".."), nothing a shell would mangle.
bool IsSafeName(const char* name, size_t length) noexcept {
    if (length == 0 || name[0] == '.') return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

bool EndsWithObserverSuffix(const char* name, size_t length) noexcept {
    // Strictly longer: a bare suffix stays a whole name, which IsSafeName then refuses for its
    // colon.
    return length > kSuffixLength &&
           std::memcmp(name + length - kSuffixLength, KYN_OBSERVER_SUFFIX, kSuffixLength) == 0;
}

// Writes "<directory>/<name>" into the socket address; false when it does not fit.
bool ComposeSocketPath(const char* name, size_t length, sockaddr_un& socket) noexcept {
    char* out = socket.sun_path;
    const size_t room = sizeof socket.sun_path;
    int used = 0;
    // A variable set to an empty string counts as unset and falls through to the next choice.
    if (const char* dir = std::getenv(KYN_RUNTIME_DIR_VARIABLE); dir != nullptr && *dir != '\0') {
        used = std::snprintf(out, room, "%s/%.*s", dir, static_cast<int>(length), name);
    } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        used = std::snprintf(out, room, "%s/kynvarlex/%.*s", xdg, static_cast<int>(length), name);
    } else {
        used = std::snprintf(out, room, "/tmp/kynvarlex-%lu/%.*s",
                             static_cast<unsigned long>(geteuid()), static_cast<int>(length), name);
    }
    // snprintf returns the untruncated length without the terminator: with 108 bytes of room, 107
    // fits and 108 does not.
    return used > 0 && static_cast<size_t>(used) < room;
}

}  // namespace

bool MapDevicePath(const char* path, DeviceAddress& address) noexcept {
    if (std::strncmp(path, kDevicePrefix, kPrefixLength) != 0) {
        errno = EINVAL;
        return false;
    }
    const char* name = path + kPrefixLength;
    size_t length = std::strlen(name);
    address.role = KYN_ROLE_OWNER;
    if (EndsWithObserverSuffix(name, length)) {
        // The text itself is not cut, so later steps must go by length: "a:observe" goes from 9 to
        // 1.
        length -= kSuffixLength;
        address.role = KYN_ROLE_OBSERVER;
    }
    if (!IsSafeName(name, length)) {
        errno = EINVAL;
        return false;
    }
    address.socket = {};
    address.socket.sun_family = AF_UNIX;
    if (!ComposeSocketPath(name, length, address.socket)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

}  // namespace kyn::posix
