// The transport's cost. One request through the production library's seam to
// a card server, beside a raw Unix-socket round trip of the same sizes (a
// 16-byte request frame, a 24-byte reply) to an echo process of the
// benchmark's own; and the seam with its trace switched off beside the
// operating system's calls without the trace code. The ratio rows time both
// sides interleaved in one loop and report median and p99 ratios.
//
// The program starts kynvarlex-card and the echo process itself, in a private
// runtime directory, and stops them at the end. --kyn_trips=N sets the trips
// of each ratio row (default 20000).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "card_server.h"
#include "kyntransport.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kGetDoneFlags = 0x830022C4u;
constexpr uint32_t kReadPositions = 0x83002198u;
constexpr size_t kRequestFrame = KYN_FRAME_HEADER_SIZE + KYN_REQUEST_FIXED_SIZE;  // 16
constexpr size_t kReplyFrame = KYN_FRAME_HEADER_SIZE + KYN_REPLY_FIXED_SIZE + 4;  // 24

struct Setup {
    std::string dir;
    pid_t server = -1;
    pid_t echo = -1;
    kyn::DeviceHandle card = nullptr;
    int raw = -1;
    size_t trips = 20000;
    std::string program;  // this program, for the child that measures the trace
};

Setup setup;

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// The echo process: answers every 16 bytes with 24, as a server would.
pid_t StartEcho(const std::string& path) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(path);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        const int peer = accept(listener, nullptr, nullptr);
        uint8_t request[kRequestFrame];
        uint8_t reply[kReplyFrame] = {};
        while (recv(peer, request, sizeof request, MSG_WAITALL) == sizeof request) {
            if (send(peer, reply, sizeof reply, MSG_NOSIGNAL) != sizeof reply) break;
        }
        _exit(0);
    }
    close(listener);
    return child;
}

bool Start() {
    char pattern[] = "/tmp/kyn-bench-XXXXXX";
    if (!kynbench::UsePrivateRuntime(pattern, setup.dir)) return false;
    setup.server = kynbench::StartCardServer({"--card", "Bench"});
    for (int i = 0; i < 2000 && setup.card == nullptr; ++i) {
        setup.card = kyn::os::OpenDevice("\\\\.\\Bench");
        if (setup.card == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    setup.echo = StartEcho(setup.dir + "/echo");
    setup.raw = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(setup.dir + "/echo");
    return setup.card != nullptr && setup.echo > 0 &&
           connect(setup.raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void Stop() {
    if (setup.card != nullptr) kyn::os::CloseDevice(setup.card);
    if (setup.raw >= 0) close(setup.raw);
    for (pid_t child : {setup.server, setup.echo}) kynbench::StopChild(child);
    kynbench::RemovePrivateRuntime(setup.dir);
}

// ---- the three ways of making one request --------------------------------

bool TransportRequest() {
    uint32_t flags = 0;
    return kyn::os::DeviceControl(setup.card, kGetDoneFlags, nullptr, 0, &flags, sizeof flags);
}

bool SeamRequest() {
    uint32_t flags = 0;
    return kyn::platform::DeviceControl(setup.card, kGetDoneFlags, nullptr, 0, &flags,
                                        sizeof flags);
}

bool RawRoundTrip() {
    uint8_t request[kRequestFrame] = {};
    uint8_t reply[kReplyFrame];
    return send(setup.raw, request, sizeof request, MSG_NOSIGNAL) == sizeof request &&
           recv(setup.raw, reply, sizeof reply, MSG_WAITALL) == sizeof reply;
}

template <bool (*Call)()>
void BM_Request(benchmark::State& state) {
    for (auto _ : state) {
        if (!Call()) state.SkipWithError("the request failed");
    }
}
BENCHMARK(BM_Request<TransportRequest>)->Name("Transport/Request");
BENCHMARK(BM_Request<RawRoundTrip>)->Name("Transport/RawSocketRoundTrip");
BENCHMARK(BM_Request<SeamRequest>)->Name("Transport/SeamTraceOff");

// ---- ratios, both sides interleaved ----------------------------------------

double Percentile(std::vector<double>& ns, double fraction) {
    std::sort(ns.begin(), ns.end());
    return ns[std::min(ns.size() - 1,
                       static_cast<size_t>(fraction * static_cast<double>(ns.size())))];
}

template <bool (*Measured)(), bool (*Reference)()>
void BM_Ratio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        std::vector<double> measured;
        std::vector<double> reference;
        measured.reserve(setup.trips);
        reference.reserve(setup.trips);
        for (size_t i = 0; i < setup.trips; ++i) {
            const auto a = Clock::now();
            const bool ok_measured = Measured();
            const auto b = Clock::now();
            const bool ok_reference = Reference();
            const auto c = Clock::now();
            if (!ok_measured || !ok_reference) {
                state.SkipWithError("a request failed");
                return;
            }
            measured.push_back(std::chrono::duration<double, std::nano>(b - a).count());
            reference.push_back(std::chrono::duration<double, std::nano>(c - b).count());
        }
        const double measured_median = Percentile(measured, 0.5);
        const double reference_median = Percentile(reference, 0.5);
        state.counters["median_ns"] = measured_median;
        state.counters["reference_median_ns"] = reference_median;
        state.counters["median_ratio"] = measured_median / reference_median;
        state.counters["p99_ratio"] = Percentile(measured, 0.99) / Percentile(reference, 0.99);
    }
}
// The transport beside the raw round trip of the same sizes.
BENCHMARK(BM_Ratio<TransportRequest, RawRoundTrip>)
    ->Name("TransportRatio/RequestVsRawSocket")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The seam with the trace off beside the same request without the trace code.
BENCHMARK(BM_Ratio<SeamRequest, TransportRequest>)
    ->Name("TransportRatio/TraceOffVsNoTraceCode")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- the trace's cost, and the owner's service under a connect flood ------

// What a child process measured, sent back through a pipe.
struct Figures {
    double median_ratio = 0;
    double p99_ratio = 0;
    double median_ns = 0;
    double reference_median_ns = 0;
};

void Report(benchmark::State& state, const Figures& figures) {
    state.counters["median_ns"] = figures.median_ns;
    state.counters["reference_median_ns"] = figures.reference_median_ns;
    state.counters["median_ratio"] = figures.median_ratio;
    state.counters["p99_ratio"] = figures.p99_ratio;
}

Figures Compare(std::vector<double>& measured, std::vector<double>& reference) {
    Figures figures;
    figures.median_ns = Percentile(measured, 0.5);
    figures.reference_median_ns = Percentile(reference, 0.5);
    figures.median_ratio = figures.median_ns / figures.reference_median_ns;
    figures.p99_ratio = Percentile(measured, 0.99) / Percentile(reference, 0.99);
    return figures;
}

// Runs measure in a child process and hands its figures back; false when the
// child failed.
template <typename Measure>
bool InChild(Measure measure, Figures& figures) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        Figures measured;
        const bool ok = measure(measured);
        if (ok) (void)!write(pipe_ends[1], &measured, sizeof measured);
        _exit(ok ? 0 : 1);
    }
    close(pipe_ends[1]);
    const bool got = read(pipe_ends[0], &figures, sizeof figures) == sizeof figures;
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The traced request beside the untraced one, in a fresh process of this
// program (the trace reads its variables once per process): the same
// observer's handle, one request through the seam with the trace on, one
// straight to the system, interleaved.
bool MeasureTraced(Figures& figures) {
    kyn::DeviceHandle observer = kyn::platform::OpenDevice("\\\\.\\Bench:observe");
    if (observer == nullptr) return false;
    std::vector<double> traced;
    std::vector<double> untraced;
    using Clock = std::chrono::steady_clock;
    for (size_t i = 0; i < setup.trips; ++i) {
        int32_t positions[20];
        const auto a = Clock::now();
        const bool ok_traced = kyn::platform::DeviceControl(observer, kReadPositions, nullptr, 0,
                                                            positions, sizeof positions);
        const auto b = Clock::now();
        const bool ok_untraced = kyn::os::DeviceControl(observer, kReadPositions, nullptr, 0,
                                                        positions, sizeof positions);
        const auto c = Clock::now();
        if (!ok_traced || !ok_untraced) return false;
        traced.push_back(std::chrono::duration<double, std::nano>(b - a).count());
        untraced.push_back(std::chrono::duration<double, std::nano>(c - b).count());
    }
    kyn::platform::CloseDevice(observer);
    figures = Compare(traced, untraced);
    return true;
}

void BM_TracedVsUntraced(benchmark::State& state) {
    for (auto _ : state) {
        const std::string trace = setup.dir + "/trace.txt";
        setenv("KYNVARLEX_TRACE", trace.c_str(), 1);
        const std::string command =
            "'" + setup.program + "' --kyn_traced_child --kyn_trips=" + std::to_string(setup.trips);
        std::FILE* child = popen(command.c_str(), "r");
        unsetenv("KYNVARLEX_TRACE");
        Figures figures;
        const bool got =
            child != nullptr &&
            std::fscanf(child, "%lf %lf %lf %lf", &figures.median_ratio, &figures.p99_ratio,
                        &figures.median_ns, &figures.reference_median_ns) == 4;
        if (child != nullptr) pclose(child);
        if (!got) {
            state.SkipWithError("the traced child failed");
            return;
        }
        Report(state, figures);
    }
}
BENCHMARK(BM_TracedVsUntraced)
    ->Name("TransportRatio/TracedVsUntraced")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The owner's requests with four processes connecting and closing as fast as
// they can, beside the same requests before the flood began.
std::vector<pid_t> StartFlood(size_t processes) {
    std::vector<pid_t> flooders;
    const sockaddr_un address = AddressOf(setup.dir + "/run/Bench");
    for (size_t i = 0; i < processes; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            for (;;) {
                const int client = socket(AF_UNIX, SOCK_STREAM, 0);
                // Refused or not, the connect is the load.
                const int connected =
                    connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                (void)connected;
                close(client);
            }
        }
        flooders.push_back(child);
    }
    return flooders;
}

std::vector<double> TimeRequests(size_t trips, bool& ok) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ns;
    ns.reserve(trips);
    for (size_t i = 0; i < trips; ++i) {
        const auto a = Clock::now();
        ok = ok && TransportRequest();
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - a).count());
    }
    return ns;
}

void BM_OwnerUnderFlood(benchmark::State& state) {
    for (auto _ : state) {
        bool ok = true;
        std::vector<double> unloaded = TimeRequests(setup.trips, ok);
        const std::vector<pid_t> flooders = StartFlood(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the flood under way
        std::vector<double> flooded = TimeRequests(setup.trips, ok);
        for (pid_t child : flooders) kill(child, SIGKILL);
        for (pid_t child : flooders) waitpid(child, nullptr, 0);
        if (!ok) {
            state.SkipWithError("a request failed under the flood");
            return;
        }
        Report(state, Compare(flooded, unloaded));
    }
}
BENCHMARK(BM_OwnerUnderFlood)
    ->Name("TransportRatio/OwnerUnderFloodVsUnloaded")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// In process, where a flag test would show most: a pause of 0 ms through the
// seam (trace off) beside the system's own.
void BM_PauseSeam(benchmark::State& state) {
    for (auto _ : state) kyn::platform::PauseMs(0);
}
void BM_PauseSystem(benchmark::State& state) {
    for (auto _ : state) kyn::os::PauseMs(0);
}
BENCHMARK(BM_PauseSeam)->Name("Seam/PauseZeroTraceOff");
BENCHMARK(BM_PauseSystem)->Name("Seam/PauseZeroNoTraceCode");

}  // namespace

// The child of TransportRatio/TracedVsUntraced: measures with the trace on
// and prints its figures.
int TracedChild() {
    Figures figures;
    if (!MeasureTraced(figures)) return 1;
    std::printf("%.6f %.6f %.1f %.1f\n", figures.median_ratio, figures.p99_ratio, figures.median_ns,
                figures.reference_median_ns);
    return 0;
}

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    bool traced_child = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--kyn_trips=", 12) == 0) {
            setup.trips = std::max<size_t>(1, std::strtoul(argv[i] + 12, nullptr, 10));
        } else if (std::strcmp(argv[i], "--kyn_traced_child") == 0) {
            traced_child = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    if (traced_child) return TracedChild();
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    setup.program = length > 0 ? std::string(self, static_cast<size_t>(length)) : argv[0];
    unsetenv("KYNVARLEX_TRACE");  // the rows measure the trace switched off
    return kynbench::RunBeside(static_cast<int>(arguments.size()), arguments.data(), Start, Stop,
                               "kyn_bench_transport: the card server or the echo did not start");
}
