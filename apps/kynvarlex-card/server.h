// The server's sockets and connections: one listening socket per hosted card
// in the runtime directory, a poll loop over them all in one thread, and a
// clean stop on SIGTERM or SIGINT.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace kyncard {

class Server {
public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Most connections served at once, across all cards.
    static constexpr size_t kMaxConnections = 256;
    // A connection that sends no hello in this time is closed.
    static constexpr std::chrono::seconds kHelloTime{5};

    // Checks the runtime directory, opens a virtual card for each device and
    // listens on its socket. False with a message, leaving nothing behind.
    // Each card is a device name and its description file (or "").
    bool Start(const std::vector<std::pair<std::string, std::string>>& cards, std::string& error);
    // Makes the only card answer from a trace file; false with a message.
    bool LoadReplay(const std::string& path, std::string& error);
    // Serves until SIGTERM or SIGINT, or a replay's first difference; returns
    // the exit status: 0, or 3 for a replay that stopped or did not finish.
    int Run();

private:
    struct Listener {
        HostedCard card;
        int socket = -1;
        std::string path;
    };
    struct Connection {
        int socket = -1;
        uint64_t id = 0;
        Listener* listener = nullptr;
        std::unique_ptr<Session> session;
        std::vector<uint8_t> unsent;
        size_t sent = 0;
        std::chrono::steady_clock::time_point hello_deadline;
        bool closing = false;
    };

    bool Listen(Listener& listener, std::string& error);
    void Accept(Listener& listener);
    void Receive(Connection& connection);
    // Sends what the socket takes now; false on a send error.
    bool Flush(Connection& connection);
    void Log(const Connection& connection, const std::string& text) const;
    void Drop(int socket, const std::string& text);
    void DropLateHellos();
    int PollTimeoutMs() const;
    void StopAll();
    bool ReplayEnded(int& status);

    std::string directory_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::map<int, Connection> connections_;
    uint64_t next_id_ = 1;
};

}  // namespace kyncard
