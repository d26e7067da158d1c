/*
 * Asks the operating system for the full path of the executable or of this library, cuts it to its
 * folder, and joins file names onto that. Failure travels as an empty string, which JoinPath turns
 * into a bare relative name.
 */
#include "module_path.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <vector>

namespace kynsim {

namespace {

#ifdef _WIN32
constexpr char kSeparators[] = "\\/";
constexpr char kSeparator = '\\';

std::string ModuleFile(HMODULE module) {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A cut path reports the full buffer size, so only a strictly smaller length is complete.
        if (length < path.size()) return std::string(path.data(), length);
        path.resize(path.size() * 2);  // cut: the path is longer than the area
    }
}
#else
constexpr char kSeparators[] = "/";
constexpr char kSeparator = '/';
#endif

std::string FolderOf(const std::string& file) {
    const size_t slash = file.find_last_of(kSeparators);
    if (slash == std::string::npos) return {};
    // Keeps the root's slash: "/a.so" gives "/", not the empty string that means unknown, while
    // "/opt/a.so" gives "/opt".
    return file.substr(0, slash == 0 ? 1 : slash);
}

// Any function of this library: its address tells the loader which file it is in.
void Anchor() {}

}  // namespace

std::string ProgramFolder() {
#ifdef _WIN32
    return FolderOf(ModuleFile(nullptr));
#else
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts silently and adds no terminator, so a completely filled buffer counts as
    // failure.
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
    return FolderOf(std::string(path.data(), static_cast<size_t>(length)));
#endif
}

std::string LibraryFolder() {
#ifdef _WIN32
    HMODULE module = nullptr;
    // The reference count stays unchanged, so no FreeLibrary is owed.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&Anchor), &module)) {
        return {};
    }
    return FolderOf(ModuleFile(module));
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return FolderOf(info.dli_fname);
#endif
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // Avoids a doubled separator: "/" and "map" give "/map".
    if (folder.back() == kSeparator || folder.back() == '/') return folder + name;
    return folder + kSeparator + name;
}

}  // namespace kynsim
