// What the transport suites share: a private runtime directory, the card
// server as a child process with its log, and raw frames written by hand.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kyntransport.h"

namespace kyntest {

// A fresh directory under the build tree's temporary area, removed at the end.
class TempDir {
public:
    TempDir() {
        const char* const tmpdir = std::getenv("TMPDIR");
        std::string pattern = tmpdir != nullptr ? tmpdir : "/tmp";
        pattern += "/kyn-transport-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
        chmod(path_.c_str(), 0755);  // others may enter, as /tmp would let them
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Points the library at a runtime directory for as long as it lives.
class RuntimeDirScope {
public:
    explicit RuntimeDirScope(const std::string& dir) {
        setenv(KYN_RUNTIME_DIR_VARIABLE, dir.c_str(), 1);
    }
    ~RuntimeDirScope() { unsetenv(KYN_RUNTIME_DIR_VARIABLE); }
};

// Sets an environment variable for as long as it lives, then unsets it.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~EnvScope() { unsetenv(name_); }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* name_;
};

// Milliseconds since a point, for tests that bound how long a call took.
inline int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// kynvarlex-card as a child process, its standard error in a log file.
class CardServer {
public:
    // Starts the server on runtime directory dir with the given arguments;
    // prefix (e.g. setpriv ...) runs it under another user.
    CardServer(const std::string& dir, std::vector<std::string> arguments,
               std::vector<std::string> prefix = {})
        : log_(dir + ".log-" + std::to_string(servers_started++)) {
        std::vector<std::string> command = std::move(prefix);
        command.push_back(KYN_CARD_SERVER);
        for (auto& argument : arguments) command.push_back(std::move(argument));
        pid_ = fork();
        if (pid_ == 0) {
            setenv(KYN_RUNTIME_DIR_VARIABLE, dir.c_str(), 1);
            const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 2);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            std::vector<char*> argv;
            argv.reserve(command.size() + 1);
            for (auto& part : command) argv.push_back(part.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~CardServer() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(log_.c_str());
    }
    CardServer(const CardServer&) = delete;
    CardServer& operator=(const CardServer&) = delete;

    // Waits until the log shows text, or the server has exited; true if seen.
    bool WaitForLog(const std::string& text, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (Log().find(text) != std::string::npos) return true;
            if (Exited()) return Log().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool WaitReady() { return WaitForLog("kynvarlex-card: ready"); }

    std::string Log() const { return ReadFile(log_); }
    // Sends a signal and waits for the exit; the exit status, or -1 when it
    // died of a signal.
    int StopWith(int signal_number) {
        if (!exited_) kill(pid_, signal_number);
        return Wait();
    }
    int Wait() {
        if (!exited_) {
            waitpid(pid_, &status_, 0);
            exited_ = true;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    bool Exited() {
        if (exited_) return true;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }

private:
    static inline int servers_started = 0;  // numbers the log files
    std::string log_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

// ---- raw frames ---------------------------------------------------------

// Frames are built in one go, words then an optional tail, sized once and
// copied in: gcc 12's overflow warnings misread vector inserts at -O3.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words,
                                  const std::vector<uint8_t>& tail = {}) {
    const size_t head = words.size() * sizeof(uint32_t);
    std::vector<uint8_t> bytes(head + tail.size());
    std::memcpy(bytes.data(), std::data(words), head);
    if (!tail.empty()) std::memcpy(bytes.data() + head, tail.data(), tail.size());
    return bytes;
}

inline std::vector<uint8_t> Hello(uint32_t role = KYN_ROLE_OWNER,
                                  uint32_t version = KYN_WIRE_VERSION) {
    return Words({KYN_FRAME_HELLO, KYN_HELLO_BODY_SIZE, KYN_WIRE_MAGIC, version, role});
}

inline std::vector<uint8_t> RequestFrame(uint32_t code, uint32_t output_length,
                                         const std::vector<uint8_t>& input = {}) {
    return Words({KYN_FRAME_REQUEST, static_cast<uint32_t>(KYN_REQUEST_FIXED_SIZE + input.size()),
                  code, output_length},
                 input);
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t word = 0;
    if (bytes.size() >= (index + 1) * 4) std::memcpy(&word, bytes.data() + index * 4, 4);
    return word;
}

// A socket connected by hand, bypassing the library.
class RawClient {
public:
    explicit RawClient(const std::string& socket_path) {
        socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        connected_ =
            connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        const timeval limit{10, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RawClient() {
        if (socket_ >= 0) close(socket_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::vector<uint8_t>& bytes) const {
        return send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Reads one whole frame: its type and body; false at the end of the stream.
    bool ReadFrame(uint32_t& type, std::vector<uint8_t>& body) {
        std::vector<uint8_t> header(KYN_FRAME_HEADER_SIZE);
        if (!ReadExactly(header)) return false;
        type = WordAt(header, 0);
        body.assign(WordAt(header, 1), 0);
        return ReadExactly(body);
    }
    // True when the server has closed the connection (after any frames).
    bool ClosedByServer() const {
        uint8_t byte = 0;
        for (;;) {
            const ssize_t n = recv(socket_, &byte, 1, 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }

private:
    bool ReadExactly(std::vector<uint8_t>& bytes) const {
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = recv(socket_, bytes.data() + got, bytes.size() - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    int socket_ = -1;
    bool connected_ = false;
};

}  // namespace kyntest
