#include "server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "card_host.h"
#include "log.h"
#include "runtime_dir.h"

namespace kyncard {

namespace {

// Lock-free, so the handler may store it and every card's thread read it.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void NoteStop(int signal_number) { stop_signal.store(signal_number); }

// SIGTERM and SIGINT stay blocked except inside ppoll, so a stop is seen
// there and never lost between two checks. SIGPIPE is ignored: a client that
// vanishes shows as a failed send.
bool CatchStopSignals(sigset_t& while_polling) {
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    if (sigprocmask(SIG_BLOCK, &stops, &while_polling) != 0) return false;
    sigdelset(&while_polling, SIGTERM);
    sigdelset(&while_polling, SIGINT);
    return true;
}

std::string SendError() { return std::string("closed: ") + std::strerror(errno); }

// "5 s" or "250 ms", for the log.
std::string DurationText(std::chrono::milliseconds time) {
    const auto ms = time.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string PeerText(const ucred& peer) {
    return "pid " + std::to_string(peer.pid) + ", uid " + std::to_string(peer.uid);
}

}  // namespace

Server::~Server() { StopAll(); }

bool Server::Start(const std::vector<std::pair<std::string, std::string>>& cards,
                   std::string& error) {
    umask(077);
    directory_ = RuntimeDirectory();
    if (!PrepareRuntimeDirectory(directory_, error)) return false;
    for (const auto& [device, description] : cards) {
        auto listener = std::make_unique<Listener>();
        listener->card.device = device;
        listener->card.description = description;
        listener->card.clock_rate = clock_rate_;
        listener->path = directory_ + "/" + device;
        if (!OpenHostedCard(listener->card, error) || !Listen(*listener, error)) {
            CloseHostedCard(listener->card);
            StopAll();
            return false;
        }
        LogLine(device + ": serving at " + listener->path +
                (description.empty() ? "" : ", described by " + description));
        listeners_.push_back(std::move(listener));
    }
    return true;
}

bool Server::Listen(Listener& listener, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener.path.size() >= sizeof address.sun_path) {
        error = "the socket path " + listener.path + " is too long";
        return false;
    }
    if (!ClaimSocketPath(listener.path, error)) return false;
    std::memcpy(address.sun_path, listener.path.c_str(), listener.path.size() + 1);
    listener.socket = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The socket file takes its mode from the umask: 0600, read and write for
    // this user, nothing to execute.
    const mode_t previous_mask = umask(0177);
    const bool bound =
        listener.socket >= 0 &&
        bind(listener.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(previous_mask);
    if (!bound || listen(listener.socket, 128) != 0) {
        error = "cannot listen at " + listener.path + ": " + std::strerror(errno);
        if (listener.socket >= 0) close(listener.socket);
        listener.socket = -1;
        return false;
    }
    return true;
}

int Server::Run() {
    if (!CatchStopSignals(while_polling_)) {
        LogLine(std::string("cannot catch SIGTERM and SIGINT: ") + std::strerror(errno));
        return 1;
    }
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        LogLine(std::string("cannot make the stop's pipe: ") + std::strerror(errno));
        return 1;
    }
    LogLine("ready");
    // Each card on a thread of its own, so that the clients of different
    // cards are served side by side; the signals stay blocked in this one.
    std::vector<std::thread> loops;
    loops.reserve(listeners_.size());
    for (const auto& listener : listeners_)
        loops.emplace_back([this, card = listener.get()] { Serve(*card); });
    for (std::thread& loop : loops) loop.join();
    if (poll_failed_) return 1;
    if (replay_stopped_) {
        StopAll();
        LogLine("stopped");
        return 3;
    }
    return StopOnSignal();
}

// One card's loop, until a stop signal, a replay's difference or a failed
// poll; whichever loop ends first wakes the others to end too.
void Server::Serve(Listener& listener) {
    std::vector<pollfd> polled;
    while (stop_signal.load() == 0 && !Ending()) {
        if (!ServeTurn(listener, polled)) {
            poll_failed_ = true;
            break;
        }
        if (ReplayEnded(listener)) {
            replay_stopped_ = true;
            break;
        }
    }
    WakeAll();
}

bool Server::Ending() const noexcept { return poll_failed_ || replay_stopped_; }

// Makes the stop's pipe readable for good: every card's poll returns from
// then on.
void Server::WakeAll() {
    const char byte = 0;
    const ssize_t written = write(wake_[1], &byte, 1);
    (void)written;  // a pipe already written to is readable already
}

// The stop's pipe, the card's listening socket for a connect, and every
// connection for its next read, or for room to send while it has replies
// waiting.
void Server::ListPolled(const Listener& listener, std::vector<pollfd>& polled) const {
    polled.clear();
    polled.push_back({wake_[0], POLLIN, 0});
    polled.push_back({listener.socket, POLLIN, 0});
    for (const auto& [socket, connection] : listener.connections) {
        const bool unsent = !connection.session->Unsent().empty();
        polled.push_back({socket, static_cast<short>(unsent ? POLLOUT : POLLIN), 0});
    }
}

// One poll of a card's sockets, until one is ready, a frame's time runs out
// or a stop comes, and what it found; false when the poll itself failed.
bool Server::ServeTurn(Listener& listener, std::vector<pollfd>& polled) {
    ListPolled(listener, polled);
    const int timeout = PollTimeoutMs(listener);
    timespec wait{timeout / 1000, (timeout % 1000) * 1000000L};
    const int ready =
        ppoll(polled.data(), polled.size(), timeout < 0 ? nullptr : &wait, &while_polling_);
    if (ready < 0 && errno != EINTR) {
        LogLine(std::string("poll failed: ") + std::strerror(errno));
        return false;
    }
    if (ready > 0) {
        // The connections first, then the new ones, a few at a time.
        ServeReady(listener, polled);
        if (polled[kListenerPolled].revents != 0) Accept(listener);
    }
    DropLate(listener);
    return true;
}

// The stop a signal asked for: 3 when a replay had not run to its end.
int Server::StopOnSignal() {
    LogLine(std::string("stopping on ") + (stop_signal.load() == SIGINT ? "SIGINT" : "SIGTERM"));
    int status = 0;
    for (const auto& listener : listeners_) {
        std::string message;
        if (ReplayIncomplete(listener->card, message)) {
            LogLine(listener->card.device + ": replay incomplete: " + message);
            status = 3;
        }
    }
    StopAll();
    LogLine("stopped");
    return status;
}

// One read or one send for each connection the poll found ready.
void Server::ServeReady(Listener& listener, const std::vector<pollfd>& polled) {
    for (size_t i = kListenerPolled + 1; i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        const auto found = listener.connections.find(polled[i].fd);
        if (found == listener.connections.end()) continue;
        if (polled[i].events == POLLOUT) {
            Flush(found->second);
        } else {
            Receive(found->second);
        }
    }
}

bool Server::LoadReplay(const std::string& path, std::string& error) {
    if (listeners_.size() != 1) {
        error = "--replay needs exactly one --card";
        return false;
    }
    if (!kyncard::LoadReplay(listeners_.front()->card, path, error)) return false;
    LogLine(listeners_.front()->card.device + ": replaying " + path);
    return true;
}

// A replay that stopped at a difference ends the server: the test that runs
// it sees the status, and the log has the line of the trace.
bool Server::ReplayEnded(Listener& listener) {
    std::string message;
    if (!ReplayStopped(listener.card, message)) return false;
    LogLine(listener.card.device + ": replay " + message);
    return true;
}

void Server::Accept(Listener& listener) {
    for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
        const int socket = accept4(listener.socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) return;  // EAGAIN: none left; anything else: the client gave up
        if (!AdmitOrRefuse(listener, socket)) close(socket);
    }
}

// Checks a new connection's user and the limit; true when it is served.
bool Server::AdmitOrRefuse(Listener& listener, int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const std::string prefix = listener.card.device + ": ";
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        LogLine(prefix + "refused a connection whose credentials cannot be read");
        return false;
    }
    if (peer.uid != geteuid()) {
        LogLine(prefix + "refused a connection from another user (" + PeerText(peer) +
                "); only uid " + std::to_string(geteuid()) + " is served");
        return false;
    }
    // Clients that have gone count no more, even before their end is read.
    if (open_connections_.load() >= kMaxConnections) DropHungUp(listener);
    // A place is taken before the count is judged, so that two cards' threads
    // cannot both take the last one.
    if (open_connections_.fetch_add(1) >= kMaxConnections) {
        open_connections_.fetch_sub(1);
        LogRefusalAtLimit(prefix, peer);
        return false;
    }
    Connection& connection = listener.connections[socket];
    connection.socket = socket;
    connection.id = next_id_.fetch_add(1);
    connection.listener = &listener;
    connection.session = std::make_unique<Session>(listener.card, AnswerRequest, PauseCard);
    connection.deadline = Clock::now() + limits_.frame_time;
    Log(connection, "connected (" + PeerText(peer) + ")");
    return true;
}

// At most one line a second, counting the refusals it did not log.
void Server::LogRefusalAtLimit(const std::string& prefix, const ucred& peer) {
    const std::lock_guard<std::mutex> lock(limit_log_mutex_);
    const auto now = Clock::now();
    if (now - last_limit_log_ < std::chrono::seconds(1)) {
        ++unlogged_refusals_;
        return;
    }
    const std::string more = unlogged_refusals_ == 0
                                 ? ""
                                 : " (and " + std::to_string(unlogged_refusals_) +
                                       " more refused since the last such line)";
    LogLine(prefix + "refused a connection (" + PeerText(peer) +
            "): " + std::to_string(kMaxConnections) + " connections are open" + more);
    last_limit_log_ = now;
    unlogged_refusals_ = 0;
}

void Server::Receive(Connection& connection) {
    Session& session = *connection.session;
    const std::span<uint8_t> area = session.ReceiveArea();
    const ssize_t got = recv(connection.socket, area.data(), area.size(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
        const bool owned = session.Owns();
        Drop(connection,
             got == 0 ? std::string("closed by the client") + (owned ? "; the card is free" : "")
                      : std::string("closed: ") + std::strerror(errno));
        return;
    }
    const Verdict verdict = session.Received(static_cast<size_t>(got));
    for (const std::string& event : session.Events()) Log(connection, event);
    session.Events().clear();
    if (verdict == Verdict::Close) {
        // The refusal's welcome goes out if the socket takes it at once.
        const std::span<const uint8_t> unsent = session.Unsent();
        if (!unsent.empty()) {
            const ssize_t ignored =
                send(connection.socket, unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)ignored;
        }
        Drop(connection, session.Reason());
        return;
    }
    AfterFrames(connection);
    if (!session.Unsent().empty()) Flush(connection);
}

// Times the frame begun, if any, from the first byte of it that came.
void Server::AfterFrames(Connection& connection) const {
    const Session& session = *connection.session;
    if (!session.Greeted()) return;  // the hello is timed from the connect
    if (!session.MidFrame()) {
        connection.deadline = Clock::time_point::max();
    } else if (connection.deadline == Clock::time_point::max() ||
               connection.frames_at_deadline != session.FramesTaken()) {
        connection.deadline = Clock::now() + limits_.frame_time;
        connection.frames_at_deadline = session.FramesTaken();
    }
}

bool Server::Flush(Connection& connection) {
    Session& session = *connection.session;
    for (;;) {
        while (!session.Unsent().empty()) {
            const std::span<const uint8_t> unsent = session.Unsent();
            const ssize_t n =
                send(connection.socket, unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;  // POLLOUT resumes
            if (n < 0) {
                Drop(connection, SendError());
                return false;
            }
            session.Sent(static_cast<size_t>(n));
        }
        // Frames that waited for the replies to go out.
        if (!session.MidFrame() || session.Take() == Verdict::Continue) {
            for (const std::string& event : session.Events()) Log(connection, event);
            session.Events().clear();
            AfterFrames(connection);
            if (session.Unsent().empty()) return true;
            continue;
        }
        Drop(connection, session.Reason());
        return false;
    }
}

void Server::Log(const Connection& connection, const std::string& text) {
    LogLine(connection.listener->card.device + ": #" + std::to_string(connection.id) + " " + text);
}

// Closes the connection and forgets it: the reference is gone afterwards.
void Server::Drop(Connection& connection, const std::string& text) {
    Log(connection, text);
    const int socket = connection.socket;  // the key outlives the connection it names
    close(socket);
    connection.listener->connections.erase(socket);
    open_connections_.fetch_sub(1);
}

// A card's clients that have closed their end, seen by a poll that waits for
// nothing.
void Server::DropHungUp(Listener& listener) {
    std::vector<pollfd> polled;
    polled.reserve(listener.connections.size());
    for (const auto& [socket, connection] : listener.connections) polled.push_back({socket, 0, 0});
    if (poll(polled.data(), polled.size(), 0) <= 0) return;
    for (const pollfd& entry : polled) {
        if ((entry.revents & (POLLHUP | POLLERR)) == 0) continue;
        const auto found = listener.connections.find(entry.fd);
        if (found == listener.connections.end()) continue;
        const bool owned = found->second.session->Owns();
        Drop(found->second,
             std::string("closed by the client") + (owned ? "; the card is free" : ""));
    }
}

void Server::DropLate(Listener& listener) {
    const auto now = Clock::now();
    std::vector<int> late;
    for (const auto& [socket, connection] : listener.connections) {
        if (now >= connection.deadline) late.push_back(socket);
    }
    for (const int socket : late) {
        const std::string limit = DurationText(limits_.frame_time);
        Connection& connection = listener.connections.at(socket);
        const bool owned = connection.session->Owns();
        Drop(connection, connection.session->Greeted()
                             ? "closed: stopped for " + limit + " in the middle of a frame" +
                                   (owned ? "; the card is free" : "")
                             : "closed: no hello within " + limit);
    }
}

int Server::PollTimeoutMs(const Listener& listener) {
    auto earliest = Clock::time_point::max();
    for (const auto& [socket, connection] : listener.connections)
        earliest = std::min(earliest, connection.deadline);
    if (earliest == Clock::time_point::max()) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(earliest - Clock::now());
    return static_cast<int>(std::max<int64_t>(left.count() + 1, 0));
}

// Once no card's thread runs.
void Server::StopAll() {
    for (auto& listener : listeners_) {
        for (auto& [socket, connection] : listener->connections) close(socket);
        listener->connections.clear();
        if (listener->socket >= 0) {
            close(listener->socket);
            unlink(listener->path.c_str());
            listener->socket = -1;
        }
        CloseHostedCard(listener->card);
    }
    listeners_.clear();
    open_connections_.store(0);
    for (int& end : wake_) {
        if (end >= 0) close(end);
        end = -1;
    }
}

}  // namespace kyncard
