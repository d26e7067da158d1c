// Many threads at once: sixteen share one handle and sixteen more have a card
// each, all at the same time, mixing moves, waits, position and flag reads,
// queries and configuration calls. Each thread checks every result it gets
// and every value it reads; afterwards the trace must hold exactly the
// requests the threads made, per card and per request, and each thread's own
// texts exactly as often as it sent them, in the order it sent them. Built with ThreadSanitizer,
// the same run checks that nothing races.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/sim_fixture.h"

namespace {

constexpr int kThreadsPerGroup = 16;
// Kept small enough that every request of the run fits in the trace at once.
constexpr int kRounds = 60;
constexpr const char* kSharedCard = "simstress_shared";
constexpr char kAxisLetters[] = "XYZTUVRSWK";

// What the cards hold, so that each thread knows what its reads must give.
int32_t MotorPositionOf(int index) { return 10000 * (index + 1); }
int32_t VelocityReplyOf(int index) { return 700 + index; }

// Every card answers a velocity query with its axis' number and shows every
// axis done at every read of the done flags, so the waits end at once.
void KYN_CALL AnswerLikeACard(void* /*context*/, const KynSimRequest* request) {
    if (request->code == KYN_IOCTL_GET_DONE_FLAGS) {
        KynSimSetFlagWord(request->card, KYN_SIM_DONE_FLAGS, KYN_ALL_AXES);
    } else if (request->code == KYN_IOCTL_SEND_QUERY && request->input_length >= 4) {
        const char* letter = std::strchr(kAxisLetters, static_cast<char>(request->input[1]));
        const int index = letter != nullptr ? static_cast<int>(letter - kAxisLetters) : 0;
        KynSimQueueReplyText(request->card, std::to_string(VelocityReplyOf(index)).c_str());
    }
}

void PrepareCard(const std::string& name) {
    ASSERT_NE(KynSimCreateCard(name.c_str()), 0);
    ASSERT_NE(KynSimSetInterpreter(name.c_str(), 0), 0);  // the hook plays the card
    int32_t block[2 * KYN_AXIS_COUNT] = {};
    for (int i = 0; i < KYN_AXIS_COUNT; ++i) block[i] = MotorPositionOf(i);
    ASSERT_NE(KynSimSetPositionBlock(name.c_str(), block), 0);
    ASSERT_NE(KynSimSetHook(name.c_str(), AnswerLikeACard, nullptr), 0);
}

// One thread's work and what it found wrong.
struct Worker {
    KynHandle handle = nullptr;
    std::string card;
    int number = 0;  // 0 to 31, distinct, written into every text it sends
    int failures = 0;
    std::string first_failure;

    int AxisIndex() const { return number % KYN_AXIS_COUNT; }
    int32_t Axis() const { return int32_t{1} << AxisIndex(); }
    std::string Letter() const { return std::string(1, kAxisLetters[AxisIndex()]); }
    int32_t Target() const { return 1000 + number; }

    void Expect(bool good, const char* what) {
        if (good) return;
        if (failures++ == 0) first_failure = what;
    }

    void Round() {
        int32_t value = 0;
        uint32_t word = 0;
        const int32_t values[KYN_AXIS_COUNT] = {Target(), 0, Target()};
        Expect(MoveKynAxisAbs(handle, Axis(), Target()) == KynSuccess, "move");
        Expect(GetKynAxisMotorPosition(handle, Axis(), &value) == KynSuccess, "position read");
        Expect(value == MotorPositionOf(AxisIndex()), "position value");
        Expect(SetKynAxisVelocity(handle, Axis(), 100 + number) == KynSuccess, "velocity set");
        value = -1;
        Expect(GetKynAxisVelocity(handle, Axis(), &value) == KynSuccess, "velocity query");
        Expect(value == VelocityReplyOf(AxisIndex()), "velocity reply");
        Expect(GetAllKynDoneFlags(handle, &word) == KynSuccess, "done read");
        Expect(MoveKynAxisRelWait(handle, Axis(), number, 1000) == KynSuccess, "wait");
        Expect(SetKynEncoderRatio(handle, Axis(), 2, number + 1) == KynSuccess, "ratio");
        Expect(MoveKynLinearAbs(handle, 5, values) == KynSuccess, "linear move");
        // Refused calls send nothing, on any thread.
        Expect(MoveKynAxisAbs(handle, 3, 0) == KynInvalidAxis, "bad axis");
        Expect(GetKynAxisMotorPosition(handle, Axis(), nullptr) == KynInvalidParameter, "null");
    }

    // The texts of one round, each sent once.
    std::vector<std::string> Texts() const {
        const std::string n = std::to_string(number);
        const std::string t = std::to_string(Target());
        return {"A" + Letter() + "MA" + t + ";GDID",
                "A" + Letter() + "VL" + std::to_string(100 + number) + ";",
                "A" + Letter() + "MR" + n + ";GDID",
                "A" + Letter() + "ER2," + std::to_string(number + 1) + ";",
                "AAMT" + t + ",," + t + ";GDID"};
    }
};

// The requests of one round, by code.
const std::map<uint32_t, size_t> kRequestsPerRound = {
    {KYN_IOCTL_CLEAR_DONE_FLAGS, 3},  // the three moves
    {KYN_IOCTL_SEND_COMMAND, 5},      // three moves, velocity, ratio
    {KYN_IOCTL_READ_POSITIONS, 1},   {KYN_IOCTL_SEND_QUERY, 1},
    {KYN_IOCTL_GET_DONE_FLAGS, 2},  // the read and the wait's one poll
};

struct Counts {
    std::map<std::pair<std::string, uint32_t>, size_t> requests;  // by card and code
    std::map<std::pair<std::string, std::string>, size_t> texts;  // by card and text
};

Counts CountTrace() {
    Counts counts;
    for (const kyntest::Event& event : kyntest::Trace()) {
        if (event.IsPause()) continue;
        ++counts.requests[{event.card, event.code}];
        if (event.code == KYN_IOCTL_SEND_COMMAND) ++counts.texts[{event.card, event.Text()}];
    }
    return counts;
}

// Every card saw the requests of its threads' rounds, per code, and no others.
void ExpectRequestCounts(const Counts& counts, const std::vector<std::string>& cards) {
    for (const std::string& card : cards) {
        const size_t threads_on_card = card == kSharedCard ? kThreadsPerGroup : 1;
        for (const auto& [code, per_round] : kRequestsPerRound) {
            const auto found = counts.requests.find({card, code});
            EXPECT_EQ(found == counts.requests.end() ? 0 : found->second,
                      per_round * kRounds * threads_on_card)
                << card << " " << KynSimRequestName(code);
        }
        size_t all_requests = 0;
        for (const auto& [key, count] : counts.requests)
            if (key.first == card) all_requests += count;
        EXPECT_EQ(all_requests, size_t{12} * kRounds * threads_on_card)
            << card << ": no other requests";
    }
}

// Every thread's own texts reached its card exactly once a round.
void ExpectTextCounts(const Counts& counts, const std::vector<Worker>& workers) {
    for (const Worker& worker : workers) {
        for (const std::string& text : worker.Texts()) {
            const auto found = counts.texts.find({worker.card, text});
            EXPECT_EQ(found == counts.texts.end() ? 0 : found->second, size_t{kRounds})
                << "thread " << worker.number << " sent \"" << text << "\"";
        }
    }
}

// The trace keeps each thread's texts in the order the thread sent them, on a
// card it shares as on its own: the merged view of the trace's shards holds
// each card's and each thread's order.
void ExpectEachThreadsOrder(const std::vector<Worker>& workers) {
    std::map<std::pair<std::string, std::string>, int> owner;  // by card and text
    for (const Worker& worker : workers)
        for (const std::string& text : worker.Texts()) owner[{worker.card, text}] = worker.number;
    std::vector<size_t> next(workers.size(),
                             0);  // the place in its rounds of each thread's next text
    for (const kyntest::Event& event : kyntest::Trace()) {
        if (event.IsPause() || event.code != KYN_IOCTL_SEND_COMMAND) continue;
        const auto found = owner.find({event.card, event.Text()});
        if (found == owner.end()) continue;
        const Worker& worker = workers[static_cast<size_t>(found->second)];
        const std::vector<std::string> texts = worker.Texts();
        size_t& place = next[static_cast<size_t>(worker.number)];
        ASSERT_EQ(event.Text(), texts[place % texts.size()])
            << "thread " << worker.number << ", text " << place << " of its run";
        ++place;
    }
}

class ThreadsStress : public ::testing::Test {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
    }
    void TearDown() override { KynSimReset(); }
};

TEST_F(ThreadsStress, SixteenOnOneHandleAndSixteenOnTheirOwnAllAtOnce) {
    std::vector<std::string> cards = {kSharedCard};
    // Appended to a named string: gcc 12 at -O3 warns about a literal added to a temporary.
    for (int i = 0; i < kThreadsPerGroup; ++i) {
        std::string name = "simstress";
        name += std::to_string(i);
        cards.push_back(name);
    }
    for (const std::string& card : cards) PrepareCard(card);
    std::map<std::string, KynHandle> handles;
    for (const std::string& card : cards) {
        handles[card] = GetKynHandle(card.c_str());
        ASSERT_NE(handles[card], nullptr) << card;
    }

    std::vector<Worker> workers(size_t{2} * kThreadsPerGroup);
    for (int i = 0; i < 2 * kThreadsPerGroup; ++i) {
        workers[i].number = i;
        workers[i].card = i < kThreadsPerGroup ? cards[0] : cards[1 + i - kThreadsPerGroup];
        workers[i].handle = handles[workers[i].card];
    }
    KynSimTraceClear();

    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(workers.size());
    for (Worker& worker : workers) {
        threads.emplace_back([&worker, &ready] {
            // Start together, so the threads overlap from the first request.
            ready.fetch_add(1);
            while (ready.load() < 2 * kThreadsPerGroup) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) worker.Round();
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (const Worker& worker : workers)
        EXPECT_EQ(worker.failures, 0) << "thread " << worker.number << " on " << worker.card
                                      << " first failed at " << worker.first_failure;

    const Counts counts = CountTrace();
    ExpectRequestCounts(counts, cards);
    ExpectTextCounts(counts, workers);
    ExpectEachThreadsOrder(workers);

    for (const auto& [card, handle] : handles) EXPECT_NE(CloseKynHandle(handle), 0) << card;
}

}  // namespace
