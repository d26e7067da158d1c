// The per-user directory that holds the server's sockets.
#pragma once

#include <string>

namespace kyncard {

// $KYNVARLEX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/kynvarlex, else
// /tmp/kynvarlex-<uid>: the same rule as the library's.
std::string RuntimeDirectory();

// Creates the directory 0700 if it is missing, then checks that it is a real
// directory (not a symbolic link), owned by this user and closed to everyone
// else. False with a message saying what is wrong.
bool PrepareRuntimeDirectory(const std::string& directory, std::string& error);

// Makes room for the socket at path: a stale socket from a run that crashed is
// removed; a live one, a symbolic link or any other file is refused.
bool ClaimSocketPath(const std::string& path, std::string& error);

}  // namespace kyncard
