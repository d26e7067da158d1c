// The trace keeps a poll loop's repeated events as a count in one slot. What a
// reader sees must not change by one field for it: random scripts of poll
// loops, loose events, reads, clears and changes of capacity run on a trace
// that keeps repeats and on one that gives every event a slot of its own,
// and every read of the two must be the same, event for event and byte for
// byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/trace.h"

namespace {

using kynsim::EventRecord;
using kynsim::Trace;

struct Seen {
    KynSimEvent event{};
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
};

struct Read {
    size_t length = 0;
    uint64_t dropped = 0;
    std::string text;
    std::vector<Seen> events;
};

Read ReadAll(const Trace& trace) {
    Read read;
    read.length = trace.Length();
    read.dropped = trace.Dropped();
    read.text = trace.Describe();
    for (size_t i = 0; i < read.length; ++i) {
        Seen seen;
        seen.input.resize(512);
        seen.output.resize(512);
        seen.event.input = seen.input.data();
        seen.event.input_capacity = static_cast<uint32_t>(seen.input.size());
        seen.event.output = seen.output.data();
        seen.event.output_capacity = static_cast<uint32_t>(seen.output.size());
        EXPECT_TRUE(trace.Copy(i, seen.event));
        seen.input.resize(seen.event.input_held);
        seen.output.resize(seen.event.output_held);
        read.events.push_back(seen);
    }
    return read;
}

void ExpectSameRead(const Read& kept, const Read& reference, size_t step) {
    SCOPED_TRACE("read at step " + std::to_string(step));
    ASSERT_EQ(kept.length, reference.length);
    EXPECT_EQ(kept.dropped, reference.dropped);
    EXPECT_EQ(kept.text, reference.text);
    for (size_t i = 0; i < kept.length; ++i) {
        const KynSimEvent& a = kept.events[i].event;
        const KynSimEvent& b = reference.events[i].event;
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.time_us, b.time_us);
        EXPECT_STREQ(a.card, b.card);
        EXPECT_EQ(a.code, b.code);
        EXPECT_EQ(a.input_length, b.input_length);
        EXPECT_EQ(a.output_length, b.output_length);
        EXPECT_EQ(a.bytes_written, b.bytes_written);
        EXPECT_EQ(a.success, b.success);
        EXPECT_EQ(a.pause_ms, b.pause_ms);
        EXPECT_EQ(a.os_error, b.os_error);
        EXPECT_STREQ(a.refusal, b.refusal);
        EXPECT_EQ(kept.events[i].input, reference.events[i].input);
        EXPECT_EQ(kept.events[i].output, reference.events[i].output);
    }
}

// One step of a script: an event to record, or something done to the trace.
struct Step {
    enum class What { Record, Read, Clear, Resize } what = What::Record;
    EventRecord event;
    int card = -1;  // whose order stamp the event carries; -1 for a pause
    size_t events = 0;
    size_t bytes = 0;
};

// The bytes and names the steps point at, kept alive for both runs.
struct Script {
    std::vector<Step> steps;
    std::vector<std::vector<uint8_t>> buffers;
    size_t recorded = 0;
};

constexpr char kCards[2][KYN_DEVICE_NAME_MAX + 1] = {{"simpoll"}, {"simother"}};
constexpr const char* kRefusal = "null output buffer with a non-zero length";

class ScriptMaker {
public:
    explicit ScriptMaker(uint32_t seed) : random_(seed) {}

    Script Make(size_t length) {
        while (script_.steps.size() < length) {
            const uint32_t roll = Below(100);
            if (roll < 55) {
                PollLoop();
            } else if (roll < 80) {
                LooseEvent();
            } else if (roll < 90) {
                Add(Doing(Step::What::Read));
            } else if (roll < 95) {
                Add(Doing(Step::What::Clear));
            } else {
                Capacity();
            }
        }
        Add(Doing(Step::What::Read));
        return std::move(script_);
    }

private:
    uint32_t Below(uint32_t n) {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_);
    }

    void Add(Step step) {
        if (step.what == Step::What::Record) ++script_.recorded;
        script_.steps.push_back(step);
    }

    static Step Doing(Step::What what) {
        Step step;
        step.what = what;
        return step;
    }

    const uint8_t* Bytes(size_t length, uint8_t value) {
        script_.buffers.emplace_back(length, value);
        return script_.buffers.back().data();
    }

    // A request as the card records one: its name, and bytes of a few kinds.
    Step Request(int card, uint32_t code, uint8_t reply, size_t output_bytes, bool input) {
        Step step;
        step.card = card;
        step.event.kind = KYN_SIM_EVENT_REQUEST;
        step.event.time_us = now_us_;
        step.event.card = kCards[card];
        // Now and then no name number, so that the names' bytes decide.
        step.event.card_id = Below(8) == 0 ? 0 : static_cast<uint64_t>(card) + 1;
        step.event.code = code;
        if (input) {
            step.event.input = Bytes(4, static_cast<uint8_t>(code));
            step.event.input_length = 4;
        }
        step.event.output = Bytes(output_bytes, reply);
        step.event.output_length = static_cast<uint32_t>(output_bytes);
        step.event.bytes_written = static_cast<uint32_t>(output_bytes);
        step.event.success = true;
        return step;
    }

    Step Pause(uint32_t ms) const {
        Step step;
        step.event.kind = KYN_SIM_EVENT_PAUSE;
        step.event.time_us = now_us_;
        step.event.pause_ms = ms;
        return step;
    }

    // A poll of one card, its answer changing now and then, with a pause
    // between polls, or none, or two reads a round.
    void PollLoop() {
        const int card = static_cast<int>(Below(2));
        const uint32_t code = 1 + Below(2);
        const bool paused = Below(4) != 0;
        const bool two_reads = Below(5) == 0;
        const size_t output_bytes = Below(6) == 0 ? 300 : 4;  // past what a repeat keeps
        const bool input = Below(3) == 0;
        const uint32_t rounds = 1 + Below(40);
        uint8_t reply = static_cast<uint8_t>(Below(3));
        for (uint32_t round = 0; round < rounds; ++round) {
            if (Below(12) == 0) reply = static_cast<uint8_t>(Below(3));
            Add(Request(card, code, reply, output_bytes, input));
            if (two_reads) Add(Request(card, code + 2, reply, 4, input));
            if (paused) {
                Add(Pause(1));
                now_us_ += Below(20) == 0 ? 1500 : 1000;  // once in a while a late one
            }
        }
    }

    void LooseEvent() {
        const uint32_t roll = Below(4);
        if (roll == 0) {
            Add(Pause(1 + Below(3)));
            now_us_ += 1000;
            return;
        }
        Step step = Request(static_cast<int>(Below(2)), Below(5), static_cast<uint8_t>(Below(256)),
                            Below(3) == 0 ? 40 : 4, Below(3) == 0);
        if (roll == 1) {
            step.event.success = false;
            step.event.os_error = 14;
            step.event.refusal = kRefusal;
            step.event.output = nullptr;
            step.event.bytes_written = 0;
        }
        Add(step);
    }

    void Capacity() {
        static constexpr size_t kEvents[] = {1, 2, 3, 5, 8, 64, 4096};
        static constexpr size_t kBytes[] = {8, 30, 64, 400, 1 << 20};
        Step step = Doing(Step::What::Resize);
        step.events = kEvents[Below(std::size(kEvents))];
        step.bytes = kBytes[Below(std::size(kBytes))];
        Add(step);
    }

    std::mt19937 random_;
    Script script_;
    uint64_t now_us_ = 1000000;
};

// A second thread that has recorded one event and holds its shard while it
// lives: with two threads recording, stamps follow the clock, and a repeat
// keeps each of its events' stamps.
class RecorderBeside {
public:
    explicit RecorderBeside(Trace& trace) {
        thread_ = std::thread([this, &trace] {
            trace.RecordPause(0, 1);
            recorded_.store(true);
            while (!done_.load()) std::this_thread::yield();
        });
        while (!recorded_.load()) std::this_thread::yield();
    }
    ~RecorderBeside() {
        done_.store(true);
        thread_.join();
    }
    RecorderBeside(const RecorderBeside&) = delete;
    RecorderBeside& operator=(const RecorderBeside&) = delete;

private:
    std::atomic<bool> recorded_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Runs the script on a fresh trace and gives back every read it made.
std::vector<Read> RunScript(const Script& script, bool every_event, bool beside,
                            uint64_t* slots_written) {
    Trace trace;
    trace.KeepEveryEventForTests(every_event);
    std::optional<RecorderBeside> other;
    if (beside) other.emplace(trace);
    uint64_t card_orders[2] = {0, 0};
    std::vector<Read> reads;
    for (const Step& step : script.steps) {
        switch (step.what) {
            case Step::What::Record:
                if (step.event.kind == KYN_SIM_EVENT_PAUSE) {
                    trace.RecordPause(step.event.time_us, step.event.pause_ms);
                } else {
                    trace.Record(step.event, &card_orders[step.card]);
                }
                break;
            case Step::What::Read: reads.push_back(ReadAll(trace)); break;
            case Step::What::Clear: trace.Clear(); break;
            case Step::What::Resize: EXPECT_TRUE(trace.SetCapacity(step.events, step.bytes)); break;
        }
    }
    *slots_written = trace.SlotsWrittenForTests();
    return reads;
}

void ExpectEveryReadAsWithASlotPerEvent(bool beside) {
    uint64_t events = 0;
    uint64_t slots = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Script script = ScriptMaker(seed).Make(3000);
        uint64_t kept_slots = 0;
        uint64_t reference_slots = 0;
        const std::vector<Read> kept = RunScript(script, false, beside, &kept_slots);
        const std::vector<Read> reference = RunScript(script, true, beside, &reference_slots);
        ASSERT_EQ(kept.size(), reference.size());
        std::vector<size_t> read_steps;
        for (size_t s = 0; s < script.steps.size(); ++s)
            if (script.steps[s].what == Step::What::Read) read_steps.push_back(s);
        for (size_t r = 0; r < kept.size(); ++r)
            ExpectSameRead(kept[r], reference[r], read_steps[r]);
        EXPECT_EQ(reference_slots, script.recorded + (beside ? 1 : 0));
        events += script.recorded;
        slots += kept_slots;
        if (::testing::Test::HasFailure()) return;
    }
    // The poll loops took far fewer slots than a slot per event takes (loops
    // of three events a round, or of bytes past what a repeat keeps, and the
    // loose events take one each).
    EXPECT_LT(slots * 3, events * 2);
}

TEST(TraceRepeats, EveryReadIsTheSameAsWithASlotPerEvent) {
    ExpectEveryReadAsWithASlotPerEvent(false);
}

TEST(TraceRepeats, EveryReadIsTheSameWithAnotherThreadRecording) {
    ExpectEveryReadAsWithASlotPerEvent(true);
}

// A flag-word poll of the card "simpoll" answered with reply, as the card
// records one; its time is the caller's to set.
EventRecord FlagPoll(const uint32_t& reply) {
    EventRecord poll;
    poll.kind = KYN_SIM_EVENT_REQUEST;
    poll.card = kCards[0];
    poll.card_id = 1;
    poll.code = 7;
    poll.output = reinterpret_cast<const uint8_t*>(&reply);
    poll.output_length = sizeof reply;
    poll.bytes_written = sizeof reply;
    poll.success = true;
    return poll;
}

// A repeat that outgrows the trace's capacity shows its newest events, and
// the dropped count takes the rest, however long it ran.
TEST(TraceRepeats, ALongPollLoopShowsItsNewestEvents) {
    Trace trace;
    ASSERT_TRUE(trace.SetCapacity(5, 1024));
    uint64_t card_order = 0;
    const uint32_t reply = 0;
    EventRecord poll = FlagPoll(reply);
    constexpr uint64_t kRounds = 100000;
    for (uint64_t round = 0; round < kRounds; ++round) {
        poll.time_us = 1000 * round;
        trace.Record(poll, &card_order);
        trace.RecordPause(poll.time_us, 1);
    }
    ASSERT_EQ(trace.Length(), 5U);
    EXPECT_EQ(trace.Dropped(), 2 * kRounds - 5);
    EXPECT_LT(trace.SlotsWrittenForTests(), 10U);
    const uint64_t last = 1000 * (kRounds - 1);
    const uint64_t times[5] = {last - 2000, last - 1000, last - 1000, last, last};
    for (size_t i = 0; i < 5; ++i) {
        KynSimEvent event{};
        uint32_t seen = 99;
        event.output = reinterpret_cast<uint8_t*>(&seen);
        event.output_capacity = sizeof seen;
        ASSERT_TRUE(trace.Copy(i, event));
        EXPECT_EQ(event.time_us, times[i]) << i;
        EXPECT_EQ(event.kind, i % 2 == 0 ? KYN_SIM_EVENT_PAUSE : KYN_SIM_EVENT_REQUEST) << i;
        if (event.kind == KYN_SIM_EVENT_REQUEST) {
            EXPECT_STREQ(event.card, "simpoll");
            EXPECT_EQ(seen, 0U);
        }
    }
}

// A request keeps its card's name in as many words as the name fills: every
// length, at and around the ends of words, up to the longest name a card can
// have, reads back whole with the bytes after it, polled in a loop or not.
TEST(TraceRepeats, NamesOfEveryLengthReadBackWithTheirBytes) {
    for (const size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16},
                                size_t{55}, size_t{56}, size_t{KYN_DEVICE_NAME_MAX}}) {
        SCOPED_TRACE("a name of " + std::to_string(length) + " characters");
        char name[KYN_DEVICE_NAME_MAX + 1] = {};
        for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + i % 26);
        const uint8_t input[6] = {1, 2, 3, 4, 5, 6};
        const uint32_t reply = 0xA5C3E1F7;
        Trace trace;
        uint64_t card_order = 0;
        EventRecord poll = FlagPoll(reply);
        poll.card = name;
        poll.card_id = 0;  // known by its bytes alone
        poll.input = input;
        poll.input_length = sizeof input;
        constexpr uint64_t kRounds = 4;
        for (uint64_t round = 0; round < kRounds; ++round) {
            poll.time_us = 1000 * round;
            trace.Record(poll, &card_order);
            trace.RecordPause(poll.time_us, 1);
        }
        ASSERT_EQ(trace.Length(), 2 * kRounds);
        for (size_t i = 0; i < 2 * kRounds; i += 2) {
            KynSimEvent event{};
            uint8_t seen_input[sizeof input] = {};
            uint32_t seen = 0;
            event.input = seen_input;
            event.input_capacity = sizeof seen_input;
            event.output = reinterpret_cast<uint8_t*>(&seen);
            event.output_capacity = sizeof seen;
            ASSERT_TRUE(trace.Copy(i, event));
            EXPECT_STREQ(event.card, name) << i;
            EXPECT_EQ(std::memcmp(seen_input, input, sizeof input), 0) << i;
            EXPECT_EQ(seen, reply) << i;
        }
        EXPECT_NE(trace.Describe().find(name), std::string::npos);
    }
}

// A done-flag poll whose answer changes every few rounds, as a move's axes
// come to rest one by one: after the loop's first round, each new answer and
// the loop it goes on with take two slots, and every event reads back with
// its own time and answer.
TEST(TraceRepeats, APollLoopGoesOnInTwoSlotsWhenItsAnswerChanges) {
    Trace trace;
    uint64_t card_order = 0;
    constexpr uint64_t kRounds = 60;
    constexpr uint64_t kRoundsPerAnswer = 6;
    constexpr uint64_t kAnswers = kRounds / kRoundsPerAnswer;
    uint32_t replies[kAnswers];
    for (uint32_t answer = 0; answer < kAnswers; ++answer) replies[answer] = answer;
    for (uint64_t round = 0; round < kRounds; ++round) {
        EventRecord poll = FlagPoll(replies[round / kRoundsPerAnswer]);
        poll.time_us = 10000 * round;
        trace.Record(poll, &card_order);
        trace.RecordPause(poll.time_us, 10);
    }
    // The first answer's request, pause and repeat; two for each answer after.
    EXPECT_EQ(trace.SlotsWrittenForTests(), 3 + 2 * (kAnswers - 1));
    ASSERT_EQ(trace.Length(), 2 * kRounds);
    for (size_t i = 0; i < 2 * kRounds; ++i) {
        KynSimEvent event{};
        uint32_t seen = 99;
        event.output = reinterpret_cast<uint8_t*>(&seen);
        event.output_capacity = sizeof seen;
        ASSERT_TRUE(trace.Copy(i, event));
        const uint64_t round = i / 2;
        EXPECT_EQ(event.time_us, 10000 * round) << i;
        if (i % 2 == 0) {
            EXPECT_EQ(event.kind, KYN_SIM_EVENT_REQUEST) << i;
            EXPECT_STREQ(event.card, "simpoll") << i;
            EXPECT_EQ(seen, round / kRoundsPerAnswer) << i;
        } else {
            EXPECT_EQ(event.kind, KYN_SIM_EVENT_PAUSE) << i;
            EXPECT_EQ(event.pause_ms, 10U) << i;
            EXPECT_STREQ(event.card, "") << i;
        }
    }
}

// Faults in a read of the poll loop's text: a line out of turn, a time off
// the loop's steps, a name or a pause that is not the loop's. Leaves the
// newest event's time and kind in last_ms and last_pause.
int LoopFaults(const std::string& read, double& last_ms, bool& last_pause) {
    std::istringstream text(read);
    std::string line;
    int faults = 0;
    while (std::getline(text, line)) {
        if (line.rfind('(', 0) == 0) continue;  // the dropped count
        const bool pause = line.find("] pause 1 ms") != std::string::npos;
        if (!pause && line.find("simpoll") == std::string::npos) ++faults;
        const double ms = std::stod(line.substr(1));
        if (last_ms >= 0 && (pause == last_pause || ms != last_ms + (pause ? 0.0 : 1.0))) ++faults;
        last_ms = ms;
        last_pause = pause;
    }
    return faults;
}

// A reader beside a writer that keeps counting into a repeat sees whole
// events only: each read is a run of the loop, request and pause at one time,
// a millisecond on from the round before. Now and then the writer waits for a
// read, which must then end with the pause of the round just finished. With
// a second thread recording beside, the writer's stamps follow the clock and
// the repeat keeps each of them in its stamp ring, which the reads race too.
void ExpectWholeReadsBesideACountingWriter(bool beside) {
    Trace trace;
    // Its one event goes when the writer sets the capacity: the other shards
    // read as empty until their threads record again.
    std::optional<RecorderBeside> other;
    if (beside) other.emplace(trace);
    constexpr uint64_t kRounds = 200000;
    constexpr uint64_t kWaitEvery = 5000;
    std::atomic<uint64_t> waiting_after{0};  // rounds done when the writer waits
    std::atomic<uint64_t> read_after{0};
    // The writer is the one thread that records (a capacity is set by a
    // thread that records), so its stamps count on one by one, unless the
    // other thread is there.
    std::thread writer([&] {
        EXPECT_TRUE(trace.SetCapacity(64, 4096));
        uint64_t card_order = 0;
        const uint32_t reply = 5;
        EventRecord poll = FlagPoll(reply);
        for (uint64_t round = 0; round < kRounds; ++round) {
            poll.time_us = 1000 * round;
            trace.Record(poll, &card_order);
            trace.RecordPause(poll.time_us, 1);
            if ((round + 1) % kWaitEvery == 0) {
                waiting_after.store(round + 1, std::memory_order_release);
                while (read_after.load(std::memory_order_acquire) != round + 1)
                    std::this_thread::yield();
            }
        }
    });
    int wrong = 0;
    int waits_read = 0;
    for (int reads = 1; read_after.load() != kRounds; ++reads) {
        if (reads % 50 == 0) trace.Clear();
        const uint64_t waiting = waiting_after.load(std::memory_order_acquire);
        const bool quiet = waiting != read_after.load(std::memory_order_relaxed);
        // One read, whole: the text of every event the view shows.
        double last_ms = -1;
        bool last_pause = false;
        wrong += LoopFaults(trace.Describe(), last_ms, last_pause);
        if (quiet) {
            if (last_ms >= 0 && (!last_pause || last_ms != static_cast<double>(waiting - 1)))
                ++wrong;
            waits_read += last_ms >= 0 ? 1 : 0;
            read_after.store(waiting, std::memory_order_release);
        }
    }
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(waits_read, 0);
    EXPECT_LT(trace.SlotsWrittenForTests(), 100U);  // the loop was counted, not written
}

TEST(TraceRepeats, ReadsBesideACountingWriterAreWhole) {
    ExpectWholeReadsBesideACountingWriter(false);
}

TEST(TraceRepeats, ReadsBesideAWriterKeepingStampsAreWhole) {
    ExpectWholeReadsBesideACountingWriter(true);
}

}  // namespace
