// The rows of the export table, three for each export: the call itself
// ("Export/<row>"), its floor ("Floor/<row>": the same requests and pauses
// made straight to the card with KynSimRequestDirect and KynWait), and where
// the export formats a number or parses a reply, the straightforward C code
// for the same text or reply ("Reference/<row>": snprintf or sscanf alone).
//
// Before a row is timed, its call runs once with the trace on: the result and
// every request and pause must be those of the table, else the row is an
// error, not a figure. In the timed loop every result is checked again.
// Every row runs on a bare card, its controller off.
// Replies are queued a batch at a time with the clock stopped, so neither row
// times the queueing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_card.h"
#include "bench_rows.h"
#include "export_table.h"

namespace kynbench {
namespace {

constexpr char kCard[] = "simbench";
constexpr int kReplyBatch = 256;

// Keeps the card's reply queue ahead of the calls: every kReplyBatch calls,
// with the clock stopped, it queues the replies of the next batch.
class ReplySupply {
public:
    explicit ReplySupply(const char* reply) : reply_(reply) {}
    ~ReplySupply() { KynSimClearReplies(kCard); }
    ReplySupply(const ReplySupply&) = delete;
    ReplySupply& operator=(const ReplySupply&) = delete;

    void BeforeCall(benchmark::State& state) {
        if (reply_ == nullptr) return;
        if (left_ == 0) {
            state.PauseTiming();
            for (int i = 0; i < kReplyBatch; ++i) KynSimQueueReplyText(kCard, reply_);
            state.ResumeTiming();
            left_ = kReplyBatch;
        }
        --left_;
    }

private:
    const char* reply_;
    int left_ = 0;
};

bool SameStep(const Step& want, const KynSimEvent& seen) {
    if (want.is_pause) return seen.kind == KYN_SIM_EVENT_PAUSE && seen.pause_ms == want.pause_ms;
    return seen.kind == KYN_SIM_EVENT_REQUEST && seen.code == want.code &&
           seen.output_length == want.output_length && seen.input_length == want.input.size() &&
           seen.input_held == seen.input_length &&
           std::vector<uint8_t>(seen.input, seen.input + seen.input_held) == want.input;
}

// Runs the call once with the trace on; empty when it did what the table says.
std::string CheckCall(const ExportRow& row, KynHandle handle, Scratch& scratch) {
    KynSimTraceClear();
    KynSimTraceEnable(1);
    if (row.reply != nullptr) KynSimQueueReplyText(kCard, row.reply);
    const int32_t result = row.call(handle, scratch);
    KynSimTraceEnable(0);
    std::string fault;
    if (result != row.expected)
        fault = "result " + std::to_string(result) + ", not " + std::to_string(row.expected);
    const size_t seen = KynSimTraceLength();
    for (size_t i = 0; fault.empty() && i < row.steps.size(); ++i) {
        uint8_t input[kBulkBlockSize] = {};
        KynSimEvent event{};
        event.input = input;
        event.input_capacity = sizeof input;
        if (i >= seen || KynSimTraceEvent(i, &event) == 0 || !SameStep(row.steps[i], event))
            fault = "step " + std::to_string(i) + " differs from the table";
    }
    if (fault.empty() && seen != row.steps.size()) fault = "more steps than the table lists";
    KynSimTraceClear();
    KynSimClearReplies(kCard);
    return fault;
}

// The floor: the row's steps made straight to the card. True when every
// request succeeded, as each of the table's requests does on this card.
bool Replay(KynHandle handle, const std::vector<Step>& steps, uint8_t* output) {
    bool all_succeeded = true;
    for (const Step& step : steps) {
        if (step.is_pause) {
            all_succeeded &= KynWait(step.pause_ms) == KynSuccess;
            continue;
        }
        const void* input = step.input.empty() ? nullptr : step.input.data();
        all_succeeded &=
            KynSimRequestDirect(handle, step.code, input, static_cast<uint32_t>(step.input.size()),
                                output, step.output_length) != 0;
    }
    return all_succeeded;
}

// A bare card, its controller off: the floor is the driver's request alone,
// so what the library adds to it shows. Hooks stand in for the controller
// where a call waits for the card (done flags, the stop's confirmation).
void PrepareCard(const ExportRow& row) {
    KynSimSetInterpreter(kCard, 0);
    if (row.prepare != nullptr) row.prepare(kCard);
}

void TimeExport(benchmark::State& state, const ExportRow& row) {
    BenchCard card(kCard);
    PrepareCard(row);
    Scratch scratch;
    if (const std::string fault = CheckCall(row, card.Handle(), scratch); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    ReplySupply replies(row.reply);
    for (auto _ : state) {
        replies.BeforeCall(state);
        if (row.call(card.Handle(), scratch) != row.expected) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    benchmark::DoNotOptimize(scratch);
}

void TimeFloor(benchmark::State& state, const ExportRow& row) {
    BenchCard card(kCard);
    PrepareCard(row);
    uint8_t output[KYN_REPLY_SIZE * 2] = {};
    // The same check as in the timed loop, once before it.
    if (row.reply != nullptr) KynSimQueueReplyText(kCard, row.reply);
    const bool checked = Replay(card.Handle(), row.steps, output);
    KynSimClearReplies(kCard);
    if (!checked) {
        state.SkipWithError("a request of the floor failed");
        return;
    }
    ReplySupply replies(row.reply);
    for (auto _ : state) {
        replies.BeforeCall(state);
        if (!Replay(card.Handle(), row.steps, output)) {
            state.SkipWithError("a request of the floor failed");
            break;
        }
    }
    benchmark::DoNotOptimize(output);
}

}  // namespace

void RegisterExportRows(const RowOptions& options) {
    static const std::vector<ExportRow> kRows = ExportRows();
    for (const ExportRow& row : kRows) {
        Register(options, "Export/" + row.name, row.exports,
                 [&row](benchmark::State& state) { TimeExport(state, row); });
        // A call that only pauses has no floor but itself.
        const bool requests = std::any_of(row.steps.begin(), row.steps.end(),
                                          [](const Step& step) { return !step.is_pause; });
        if (requests) {
            Register(options, "Floor/" + row.name, {"KynSimRequestDirect", "KynWait"},
                     [&row](benchmark::State& state) { TimeFloor(state, row); });
        }
        if (row.reference != nullptr)
            RegisterMeasured(options, "Reference/" + row.name, row.reference);
    }
}

}  // namespace kynbench
