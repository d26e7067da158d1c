// Requests per second through a card server with many clients, and the same
// clients against a plain echo server that speaks just enough of the frames.
// A plain program on the public headers, so that the same source builds
// against any version of the production library: bench/card_server_rate.sh
// builds it beside two servers and runs them all in one run.
//
//   card_server_rate clients DIR THREADS SECONDS
//       THREADS threads, each opening its own card "Rate<i>" by name in the
//       runtime directory DIR, as a user's program does, and asking it for
//       its done flags in a loop; prints the requests per second of them all
//       and the number of requests made.
//   card_server_rate echo DIR SOCKETS
//       serves the sockets Rate0 .. Rate<SOCKETS-1> in DIR until SIGTERM: a
//       welcome of the hello's own version, and to each request the reply of
//       a card that succeeds with the declared output's length of zeros. A
//       thread per socket, each with one poll over its connections, one read
//       and one send per ready connection, as the card server does: what is
//       left of the card server's rate beside it is the card server's own work.
//   card_server_rate echo-one-thread DIR SOCKETS
//       the same from one thread and one poll over every socket, as the card
//       server was built before it had a thread per card.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kyntransport.h"
#include "kynvarlex.h"

namespace {

std::string DeviceName(int index) { return "Rate" + std::to_string(index); }

// ---- the clients -------------------------------------------------------------

int RunClients(const char* dir, int threads, double seconds) {
    setenv(KYN_RUNTIME_DIR_VARIABLE, dir, 1);
    std::vector<KynHandle> cards;
    for (int i = 0; i < threads; ++i) {
        KynHandle card = GetKynHandle(DeviceName(i).c_str());
        if (card == nullptr) {
            std::fprintf(stderr, "cannot open %s in %s: %s\n", DeviceName(i).c_str(), dir,
                         std::strerror(errno));
            return 1;
        }
        cards.push_back(card);
    }
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> failed{0};
    std::vector<std::thread> workers;
    workers.reserve(cards.size());
    for (KynHandle card : cards) {
        workers.emplace_back([&, card] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            uint64_t made = 0;
            uint64_t bad = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                uint32_t flags = 0;
                if (GetAllKynDoneFlags(card, &flags) != KynSuccess) ++bad;
                ++made;
            }
            total += made;
            failed += bad;
        });
    }
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& worker : workers) worker.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (KynHandle card : cards) CloseKynHandle(card);
    if (failed != 0) {
        std::fprintf(stderr, "%llu requests failed\n", static_cast<unsigned long long>(failed));
        return 1;
    }
    std::printf("%.0f %llu\n", static_cast<double>(total) / elapsed,
                static_cast<unsigned long long>(total));
    return 0;
}

// ---- the echo server -----------------------------------------------------------

uint32_t WordAt(const uint8_t* bytes, size_t index) {
    uint32_t word = 0;
    std::memcpy(&word, bytes + index * 4, 4);
    return word;
}

struct EchoConnection {
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
};

void AppendFrame(std::vector<uint8_t>& out, uint32_t type, std::initializer_list<uint32_t> words,
                 size_t zeros) {
    const uint32_t header[] = {type, static_cast<uint32_t>(words.size() * 4 + zeros)};
    const auto* head = reinterpret_cast<const uint8_t*>(header);
    out.insert(out.end(), head, head + sizeof header);
    for (uint32_t word : words) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
        out.insert(out.end(), bytes, bytes + 4);
    }
    out.resize(out.size() + zeros);
}

// Answers the whole frames in the connection's input; false on a frame that
// is neither hello nor request.
bool Answer(EchoConnection& connection) {
    size_t at = 0;
    std::vector<uint8_t>& in = connection.input;
    while (in.size() - at >= KYN_FRAME_HEADER_SIZE) {
        const uint32_t type = WordAt(in.data() + at, 0);
        const uint32_t body = WordAt(in.data() + at, 1);
        if (in.size() - at < KYN_FRAME_HEADER_SIZE + size_t{body}) break;
        const uint8_t* fields = in.data() + at + KYN_FRAME_HEADER_SIZE;
        if (type == KYN_FRAME_HELLO && body >= 12) {
            // The welcome's length follows the hello's version: 12 bytes in version 1.
            const uint32_t version = WordAt(fields, 1);
            if (version == 1) {
                AppendFrame(connection.output, KYN_FRAME_WELCOME, {KYN_WIRE_MAGIC, version, 0}, 0);
            } else {
                AppendFrame(connection.output, KYN_FRAME_WELCOME,
                            {KYN_WIRE_MAGIC, version, 0, KYN_CLOCK_REAL}, 0);
            }
        } else if (type == KYN_FRAME_REQUEST && body >= KYN_REQUEST_FIXED_SIZE) {
            AppendFrame(connection.output, KYN_FRAME_REPLY, {WordAt(fields, 0), 1, 0},
                        WordAt(fields, 1));
        } else {
            return false;
        }
        at += KYN_FRAME_HEADER_SIZE + body;
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

int Listen(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        std::perror(path.c_str());
        return -1;
    }
    return listener;
}

// One turn for a connection the poll found ready; false when it is to be closed.
bool Serve(int socket, EchoConnection& connection) {
    uint8_t bytes[4096];
    const ssize_t got = recv(socket, bytes, sizeof bytes, 0);
    if (got < 0 && errno == EAGAIN) return true;
    if (got <= 0) return false;
    connection.input.insert(connection.input.end(), bytes, bytes + got);
    if (!Answer(connection)) return false;
    size_t sent = 0;
    while (sent < connection.output.size()) {
        const ssize_t n = send(socket, connection.output.data() + sent,
                               connection.output.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    connection.output.clear();
    return true;
}

// One poll over the listening sockets given and the connections they bring.
void EchoLoop(std::vector<pollfd> polled) {
    const size_t listeners = polled.size();
    std::vector<EchoConnection> connections(polled.size());
    for (;;) {
        if (poll(polled.data(), polled.size(), -1) < 0) continue;
        const size_t served = polled.size();
        for (size_t i = 0; i < served; ++i) {
            if (polled[i].revents == 0) continue;
            if (i < listeners) {
                const int socket = accept4(polled[i].fd, nullptr, nullptr, SOCK_NONBLOCK);
                if (socket < 0) continue;
                polled.push_back({socket, POLLIN, 0});
                connections.emplace_back();
            } else if (!Serve(polled[i].fd, connections[i])) {
                close(polled[i].fd);
                polled[i].fd = -1;  // poll skips it from now on
                polled[i].revents = 0;
            }
        }
    }
}

// Serves until SIGTERM or SIGINT, then takes the sockets away.
int RunEcho(const char* dir, int count, bool thread_per_socket) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::vector<pollfd> listeners;
    for (int i = 0; i < count; ++i) {
        const int listener = Listen(std::string(dir) + "/" + DeviceName(i));
        if (listener < 0) return 1;
        listeners.push_back({listener, POLLIN, 0});
    }
    std::vector<std::thread> loops;
    if (thread_per_socket) {
        for (const pollfd& listener : listeners)
            loops.emplace_back(EchoLoop, std::vector{listener});
    } else {
        loops.emplace_back(EchoLoop, listeners);
    }
    for (std::thread& loop : loops) loop.detach();
    int signal_number = 0;
    sigwait(&stops, &signal_number);
    for (int i = 0; i < count; ++i) unlink((std::string(dir) + "/" + DeviceName(i)).c_str());
    std::_Exit(0);  // the loops never end of themselves
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "clients" && argc == 5)
        return RunClients(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    if ((mode == "echo" || mode == "echo-one-thread") && argc == 4)
        return RunEcho(argv[2], std::atoi(argv[3]), mode == "echo");
    std::fprintf(stderr,
                 "usage: %s clients DIR THREADS SECONDS\n"
                 "       %s echo DIR SOCKETS\n"
                 "       %s echo-one-thread DIR SOCKETS\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
