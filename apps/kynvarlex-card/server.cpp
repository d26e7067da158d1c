#include "server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "card_host.h"
#include "log.h"
#include "runtime_dir.h"

namespace kyncard {

namespace {

volatile sig_atomic_t stop_signal = 0;

void NoteStop(int signal_number) { stop_signal = signal_number; }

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
    if (listener.socket < 0 ||
        bind(listener.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.socket, 128) != 0) {
        error = "cannot listen at " + listener.path + ": " + std::strerror(errno);
        if (listener.socket >= 0) close(listener.socket);
        listener.socket = -1;
        return false;
    }
    return true;
}

int Server::Run() {
    sigset_t while_polling;
    if (!CatchStopSignals(while_polling)) {
        LogLine(std::string("cannot catch SIGTERM and SIGINT: ") + std::strerror(errno));
        return 1;
    }
    LogLine("ready");
    std::vector<pollfd> polled;
    std::vector<Listener*> polled_listeners;
    while (stop_signal == 0) {
        polled.clear();
        for (const auto& listener : listeners_) polled.push_back({listener->socket, POLLIN, 0});
        for (const auto& [socket, connection] : connections_) {
            polled.push_back(
                {socket, static_cast<short>(connection.unsent.empty() ? POLLIN : POLLOUT), 0});
        }
        const int timeout = PollTimeoutMs();
        timespec wait{timeout / 1000, (timeout % 1000) * 1000000L};
        const int ready =
            ppoll(polled.data(), polled.size(), timeout < 0 ? nullptr : &wait, &while_polling);
        if (ready < 0 && errno != EINTR) {
            LogLine(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        for (size_t i = 0; ready > 0 && i < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            if (i < listeners_.size()) {
                Accept(*listeners_[i]);
                continue;
            }
            const auto found = connections_.find(polled[i].fd);
            if (found == connections_.end()) continue;
            if (polled[i].events == POLLOUT) {
                if (!Flush(found->second)) Drop(found->first, SendError());
            } else {
                Receive(found->second);
            }
        }
        DropLateHellos();
        int status = 0;
        if (ReplayEnded(status)) return status;
    }
    LogLine(std::string("stopping on ") + (stop_signal == SIGINT ? "SIGINT" : "SIGTERM"));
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
bool Server::ReplayEnded(int& status) {
    for (const auto& listener : listeners_) {
        std::string message;
        if (ReplayStopped(listener->card, message)) {
            LogLine(listener->card.device + ": replay " + message);
            StopAll();
            LogLine("stopped");
            status = 3;
            return true;
        }
    }
    return false;
}

void Server::Accept(Listener& listener) {
    for (;;) {
        const int socket = accept4(listener.socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) return;  // EAGAIN: none left; anything else: the client gave up
        ucred peer{};
        socklen_t size = sizeof peer;
        const std::string prefix = listener.card.device + ": ";
        if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            close(socket);
            LogLine(prefix + "refused a connection whose credentials cannot be read");
            continue;
        }
        if (peer.uid != geteuid()) {
            close(socket);
            LogLine(prefix + "refused a connection from another user (" + PeerText(peer) +
                    "); only uid " + std::to_string(geteuid()) + " is served");
            continue;
        }
        if (connections_.size() >= kMaxConnections) {
            close(socket);
            LogLine(prefix + "refused a connection (" + PeerText(peer) +
                    "): " + std::to_string(kMaxConnections) + " connections are open");
            continue;
        }
        Connection& connection = connections_[socket];
        connection.socket = socket;
        connection.id = next_id_++;
        connection.listener = &listener;
        connection.session = std::make_unique<Session>(listener.card, AnswerRequest);
        connection.hello_deadline = std::chrono::steady_clock::now() + kHelloTime;
        Log(connection, "connected (" + PeerText(peer) + ")");
    }
}

void Server::Receive(Connection& connection) {
    uint8_t buffer[65536];
    const ssize_t got = recv(connection.socket, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
        const bool owned = connection.session->Owns();
        Drop(connection.socket,
             got == 0 ? std::string("closed by the client") + (owned ? "; the card is free" : "")
                      : std::string("closed: ") + std::strerror(errno));
        return;
    }
    Session& session = *connection.session;
    const Verdict verdict = session.Feed(buffer, static_cast<size_t>(got));
    for (const std::string& event : session.Events()) Log(connection, event);
    session.Events().clear();
    connection.unsent.insert(connection.unsent.end(), session.Output().begin(),
                             session.Output().end());
    session.Output().clear();
    if (verdict == Verdict::Close) {
        // The refusal's welcome goes out if the socket takes it at once.
        Flush(connection);
        Drop(connection.socket, session.Reason());
        return;
    }
    if (!Flush(connection)) Drop(connection.socket, SendError());
}

bool Server::Flush(Connection& connection) {
    while (connection.sent < connection.unsent.size()) {
        const ssize_t n =
            send(connection.socket, connection.unsent.data() + connection.sent,
                 connection.unsent.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        connection.sent += static_cast<size_t>(n);
    }
    connection.unsent.clear();
    connection.sent = 0;
    return true;
}

void Server::Log(const Connection& connection, const std::string& text) const {
    LogLine(connection.listener->card.device + ": #" + std::to_string(connection.id) + " " + text);
}

void Server::Drop(int socket, const std::string& text) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Log(found->second, text);
    close(socket);
    connections_.erase(found);
}

void Server::DropLateHellos() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<int> late;
    for (const auto& [socket, connection] : connections_) {
        if (!connection.session->Greeted() && now >= connection.hello_deadline)
            late.push_back(socket);
    }
    for (int socket : late) Drop(socket, "closed: no hello within 5 s");
}

int Server::PollTimeoutMs() const {
    auto earliest = std::chrono::steady_clock::time_point::max();
    for (const auto& [socket, connection] : connections_) {
        if (!connection.session->Greeted())
            earliest = std::min(earliest, connection.hello_deadline);
    }
    if (earliest == std::chrono::steady_clock::time_point::max()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        earliest - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count() + 1, 0));
}

void Server::StopAll() {
    for (auto& [socket, connection] : connections_) close(socket);
    connections_.clear();
    for (auto& listener : listeners_) {
        if (listener->socket >= 0) {
            close(listener->socket);
            unlink(listener->path.c_str());
            listener->socket = -1;
        }
        CloseHostedCard(listener->card);
    }
    listeners_.clear();
}

}  // namespace kyncard
