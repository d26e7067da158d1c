// The server's sockets and connections: one listening socket per hosted card
// in the runtime directory, a thread per card polling its socket and its
// connections, and a clean stop on SIGTERM or SIGINT.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace kyncard {

// How long a client may take, settable for tests (--frame-timeout).
struct ServerLimits {
    // A connection that has not sent its hello this long after it connected,
    // or stops this long in the middle of a frame (counted from the frame's
    // first byte), is closed; an owner's card is then free.
    std::chrono::milliseconds frame_time{5000};
};

class Server {
public:
    explicit Server(ServerLimits limits = {}) : limits_(limits) {}
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Most connections served at once, across all cards; a client beyond them
    // is closed at once (its open fails with ECONNRESET).
    static constexpr size_t kMaxConnections = 256;
    // New connections taken per listening socket in one turn of the loop, after
    // every connection that is ready has been served: a flood of connects
    // cannot starve the clients already served.
    static constexpr int kAcceptsPerTurn = 4;

    // Checks the runtime directory, opens a virtual card for each device and
    // listens on its socket. False with a message, leaving nothing behind.
    // Each card is a device name and its description file (or "").
    bool Start(const std::vector<std::pair<std::string, std::string>>& cards, std::string& error);
    // Makes the only card answer from a trace file; false with a message.
    bool LoadReplay(const std::string& path, std::string& error);
    // The clock rate the welcome announces (--clock); before Start.
    void SetClockRate(uint32_t rate) noexcept { clock_rate_ = rate; }
    // Serves until SIGTERM or SIGINT, or a replay's first difference; returns
    // the exit status: 0, or 3 for a replay that stopped or did not finish.
    int Run();

private:
    using Clock = std::chrono::steady_clock;
    struct Listener;
    struct Connection {
        int socket = -1;
        uint64_t id = 0;
        Listener* listener = nullptr;
        std::unique_ptr<Session> session;
        // When the hello or the frame begun must be whole; max while idle.
        Clock::time_point deadline = Clock::time_point::max();
        uint64_t frames_at_deadline = 0;  // the session's FramesTaken() when it was set
    };
    // A card, its listening socket and its connections, served by one thread.
    struct Listener {
        HostedCard card;
        int socket = -1;
        std::string path;
        std::map<int, Connection> connections;
    };
    // Where the listening socket is in a card's poll list: after the stop's
    // pipe, before the connections.
    static constexpr size_t kListenerPolled = 1;

    static bool Listen(Listener& listener, std::string& error);
    void Serve(Listener& listener);
    bool Ending() const noexcept;
    void WakeAll();
    void ListPolled(const Listener& listener, std::vector<pollfd>& polled) const;
    bool ServeTurn(Listener& listener, std::vector<pollfd>& polled);
    void ServeReady(Listener& listener, const std::vector<pollfd>& polled);
    void Accept(Listener& listener);
    bool AdmitOrRefuse(Listener& listener, int socket);
    void LogRefusalAtLimit(const std::string& prefix, const ucred& peer);
    void Receive(Connection& connection);
    // Sends what the socket takes now, then takes the frames left waiting for
    // room; false when the connection was dropped.
    bool Flush(Connection& connection);
    void AfterFrames(Connection& connection) const;
    static void Log(const Connection& connection, const std::string& text);
    void Drop(Connection& connection, const std::string& text);
    void DropHungUp(Listener& listener);
    void DropLate(Listener& listener);
    static int PollTimeoutMs(const Listener& listener);
    void StopAll();
    static bool ReplayEnded(Listener& listener);
    int StopOnSignal();

    ServerLimits limits_;
    std::string directory_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    uint32_t clock_rate_ = 1000;  // KYN_CLOCK_REAL
    sigset_t while_polling_{};    // the signal mask inside ppoll: the stops let through
    int wake_[2] = {-1, -1};      // the stop's pipe, polled by every card's thread
    // Shared by the cards' threads.
    std::atomic<size_t> open_connections_{0};
    std::atomic<uint64_t> next_id_{1};
    std::atomic<bool> poll_failed_{false};
    std::atomic<bool> replay_stopped_{false};
    // Refusals at the connection limit are logged at most once a second.
    std::mutex limit_log_mutex_;
    Clock::time_point last_limit_log_{};
    uint64_t unlogged_refusals_ = 0;
};

}  // namespace kyncard
