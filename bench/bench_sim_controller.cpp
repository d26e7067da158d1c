// The virtual card's controller: what interpreting a text or a query adds to
// a request (each row beside the same request to a card whose controller is
// off, the request floor), and how fast a long program runs on the virtual
// clock: simulated time per real time for ten axes making 1,000 moves with
// waits, with the trace off and on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_card.h"
#include "kynsim.h"
#include "kynvarlex.h"
#include "thousand_moves.h"

namespace {

constexpr char kCard[] = "simbenchctrl";

bool SendDirect(KynHandle handle, const char* text) {
    uint8_t accepted = 0;
    return KynSimRequestDirect(handle, KYN_IOCTL_SEND_COMMAND, text,
                               static_cast<uint32_t>(std::strlen(text) + 1), &accepted, 1) != 0;
}

bool QueryDirect(KynHandle handle, const char* text) {
    char reply[KYN_REPLY_SIZE];
    reply[0] = 0;
    KynSimRequestDirect(handle, KYN_IOCTL_SEND_QUERY, text,
                        static_cast<uint32_t>(std::strlen(text) + 1), reply, sizeof reply);
    return reply[0] != 0;
}

template <typename Request>
void Interpreted(benchmark::State& state, bool controller, Request request) {
    BenchCard card(kCard);
    KynSimSetInterpreter(kCard, controller ? 1 : 0);
    for (auto _ : state) benchmark::DoNotOptimize(request(card.Handle()));
}

void BM_SimControllerSetting(benchmark::State& state) {
    Interpreted(state, true, [](KynHandle h) { return SendDirect(h, "AYVL25000;"); });
}
void BM_SimControllerSetting_Floor(benchmark::State& state) {
    Interpreted(state, false, [](KynHandle h) { return SendDirect(h, "AYVL25000;"); });
}
BENCHMARK(BM_SimControllerSetting);
BENCHMARK(BM_SimControllerSetting_Floor);

// A move taken over by the next one: parse, plan, start.
void BM_SimControllerMove(benchmark::State& state) {
    Interpreted(state, true, [](KynHandle h) { return SendDirect(h, "AYMA1000;GDID"); });
}
void BM_SimControllerMove_Floor(benchmark::State& state) {
    Interpreted(state, false, [](KynHandle h) { return SendDirect(h, "AYMA1000;GDID"); });
}
BENCHMARK(BM_SimControllerMove);
BENCHMARK(BM_SimControllerMove_Floor);

// The floor's query gets no reply: the same request without the answer.
void BM_SimControllerTenValueQuery(benchmark::State& state) {
    Interpreted(state, true, [](KynHandle h) { return QueryDirect(h, "AMRV"); });
}
void BM_SimControllerTenValueQuery_Floor(benchmark::State& state) {
    Interpreted(state, false, [](KynHandle h) { return QueryDirect(h, "AMRV"); });
}
BENCHMARK(BM_SimControllerTenValueQuery);
BENCHMARK(BM_SimControllerTenValueQuery_Floor);

// The request floor itself: a position-block request to a card at rest, with
// the controller on beside the bare driver.
void BM_SimControllerIdleRequest(benchmark::State& state) {
    BenchCard card(kCard);
    int32_t block[20];
    for (auto _ : state)
        benchmark::DoNotOptimize(KynSimRequestDirect(card.Handle(), KYN_IOCTL_READ_POSITIONS,
                                                     nullptr, 0, block, sizeof block));
}
void BM_SimControllerIdleRequest_Floor(benchmark::State& state) {
    BenchCard card(kCard);
    KynSimSetInterpreter(kCard, 0);
    int32_t block[20];
    for (auto _ : state)
        benchmark::DoNotOptimize(KynSimRequestDirect(card.Handle(), KYN_IOCTL_READ_POSITIONS,
                                                     nullptr, 0, block, sizeof block));
}
BENCHMARK(BM_SimControllerIdleRequest);
BENCHMARK(BM_SimControllerIdleRequest_Floor);

// The position block of ten moving axes, evaluated at the request's time.
void BM_SimControllerPositionsInMotion(benchmark::State& state) {
    BenchCard card(kCard);
    for (int axis = 0; axis < KYN_AXIS_COUNT; ++axis)
        MoveKynAxisIndefinite(card.Handle(), 1 << axis, 1000 * (axis + 1));
    int32_t block[20];
    for (auto _ : state) {
        KynWait(1);
        benchmark::DoNotOptimize(KynSimRequestDirect(card.Handle(), KYN_IOCTL_READ_POSITIONS,
                                                     nullptr, 0, block, sizeof block));
    }
}
void BM_SimControllerPositionsInMotion_Floor(benchmark::State& state) {
    BenchCard card(kCard);
    KynSimSetInterpreter(kCard, 0);
    int32_t block[20];
    for (auto _ : state) {
        KynWait(1);
        benchmark::DoNotOptimize(KynSimRequestDirect(card.Handle(), KYN_IOCTL_READ_POSITIONS,
                                                     nullptr, 0, block, sizeof block));
    }
}
BENCHMARK(BM_SimControllerPositionsInMotion);
BENCHMARK(BM_SimControllerPositionsInMotion_Floor);

// The done-flag word polled while ten axes make long moves, the clock a
// millisecond further at each poll, as a waiting program polls it.
uint32_t DoneFlags(KynHandle handle) {
    uint32_t flags = 0;
    KynSimRequestDirect(handle, KYN_IOCTL_GET_DONE_FLAGS, nullptr, 0, &flags, sizeof flags);
    return flags;
}
void BM_SimControllerDonePoll(benchmark::State& state) {
    BenchCard card(kCard);
    int32_t far[KYN_AXIS_COUNT];
    for (int32_t& target : far) target = 2000000000;
    MoveKynIndependentAbs(card.Handle(), KYN_ALL_AXES, far);
    for (auto _ : state) {
        KynWait(1);
        if ((DoneFlags(card.Handle()) & KYN_ALL_AXES) == KYN_ALL_AXES) {
            state.PauseTiming();  // not reached in a run of sane length; there for safety
            for (int32_t& target : far) target = -target;
            MoveKynIndependentAbs(card.Handle(), KYN_ALL_AXES, far);
            state.ResumeTiming();
        }
    }
}
void BM_SimControllerDonePoll_Floor(benchmark::State& state) {
    BenchCard card(kCard);
    KynSimSetInterpreter(kCard, 0);
    for (auto _ : state) {
        KynWait(1);
        benchmark::DoNotOptimize(DoneFlags(card.Handle()));
    }
}
BENCHMARK(BM_SimControllerDonePoll);
BENCHMARK(BM_SimControllerDonePoll_Floor);

// Ten axes, 1,000 moves, each waited for: simulated seconds per real second.
void BM_SimControllerProgram(benchmark::State& state) {
    BenchCard card(kCard);
    KynSimTraceEnable(static_cast<int32_t>(state.range(0)));
    RunThousandMoves(state, card.Handle());
}
BENCHMARK(BM_SimControllerProgram)->Arg(0)->Arg(1)->ArgName("trace")->Unit(benchmark::kMillisecond);

// The same program, the trace off and on in turn within each iteration.
void BM_SimControllerProgramTraceCost(benchmark::State& state) {
    BenchCard card(kCard);
    RunThousandMovesTraceOffAndOn(state, card.Handle());
}
BENCHMARK(BM_SimControllerProgramTraceCost)->Unit(benchmark::kMillisecond);

}  // namespace
