#include "runtime_dir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kyntransport.h"

namespace kyncard {

namespace {

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

// How long the check waits for room in a full backlog before it takes the
// socket's server for one that is alive but busy.
constexpr timeval kProbeTime{1, 0};

// True when something accepts connections at path, or is alive with its
// backlog full. The probe's send time-out bounds the connect's wait for room,
// so a server that is stopped cannot hang the start; a signal does not end it.
bool SomeoneListens(const std::string& path) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Without its time-out the probe could wait for ever: take the socket as live.
    if (setsockopt(probe, SOL_SOCKET, SO_SNDTIMEO, &kProbeTime, sizeof kProbeTime) != 0) {
        close(probe);
        return true;
    }
    int result = -1;
    do {
        result = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    const bool live = result == 0 || errno == EAGAIN;
    close(probe);
    return live;
}

}  // namespace

std::string RuntimeDirectory() {
    if (const char* dir = std::getenv(KYN_RUNTIME_DIR_VARIABLE); dir != nullptr && *dir != '\0')
        return dir;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0')
        return std::string(xdg) + "/kynvarlex";
    return "/tmp/kynvarlex-" + std::to_string(geteuid());
}

bool PrepareRuntimeDirectory(const std::string& directory, std::string& error) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the runtime directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0) {
        error = "cannot examine the runtime directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        error = "the runtime directory " + directory + " is a symbolic link; refusing to follow it";
    } else if (!S_ISDIR(info.st_mode)) {
        error = "the runtime directory " + directory + " is not a directory";
    } else if (info.st_uid != geteuid()) {
        error = "the runtime directory " + directory + " belongs to uid " +
                std::to_string(info.st_uid) + ", not to this user (uid " +
                std::to_string(geteuid()) + ")";
    } else if ((info.st_mode & 077) != 0) {
        error = "the runtime directory " + directory + " has mode " + Octal(info.st_mode) +
                "; it must be open to this user only (0700)";
    } else {
        return true;
    }
    return false;
}

bool ClaimSocketPath(const std::string& path, std::string& error) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = "cannot examine " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        error = path + " is a symbolic link; refusing to follow or replace it";
    } else if (!S_ISSOCK(info.st_mode)) {
        error = path + " exists and is not a socket";
    } else if (SomeoneListens(path)) {
        error = path + " is served by another running server";
    } else if (unlink(path.c_str()) != 0) {
        error = "cannot remove the stale socket " + path + ": " + std::strerror(errno);
    } else {
        return true;
    }
    return false;
}

}  // namespace kyncard
