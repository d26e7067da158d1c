// The trace while threads come and go, read it, clear it and change its size:
// every event it shows is whole and in its thread's order, threads that begin
// after others ended are shown after them, and a poll that reads what the one
// before read still shows its own card and bytes. Run under TSan by the tsan
// preset, which is the witness that writers and readers do not race.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Event;

class TraceThreads : public ::testing::Test {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
    }
    void TearDown() override { KynSimReset(); }
};

// Appended to named strings: gcc 12 at -O3 warns about a literal added to a temporary.
std::string CardName(size_t number) {
    std::string name = "simtt";
    name += std::to_string(number);
    return name;
}

// The text a thread sends as its step-th request: its number, then the step.
std::string TextOf(size_t thread, int step) {
    std::string text = "T";
    text += std::to_string(thread);
    text += 'S';
    text += std::to_string(step);
    return text;
}

bool Send(KynHandle handle, const std::string& text) {
    return KynSimRequestDirect(handle, KYN_IOCTL_SEND_COMMAND, text.c_str(),
                               static_cast<uint32_t>(text.size() + 1), nullptr, 0) != 0;
}

// Reads a text back as TextOf wrote it; false for anything else.
bool ParseText(const std::string& text, size_t& thread, int& step) {
    unsigned long t = 0;
    int s = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "T%luS%d%n", &t, &s, &used) != 2 ||
        used != static_cast<int>(text.size()))
        return false;
    thread = t;
    step = s;
    return true;
}

// Cards whose controller is off, so that a text is taken as it is.
std::vector<KynHandle> OpenCards(size_t count) {
    std::vector<KynHandle> handles;
    for (size_t c = 0; c < count; ++c) {
        const std::string name = CardName(c);
        EXPECT_NE(KynSimCreateCard(name.c_str()), 0);
        EXPECT_NE(KynSimSetInterpreter(name.c_str(), 0), 0);
        handles.push_back(GetKynHandle(name.c_str()));
        EXPECT_NE(handles.back(), nullptr) << name;
    }
    return handles;
}

// Waves of threads, more in each than the trace has shards of its own, each
// thread on its own card: each wave starts when the one before has ended, so
// every event of a wave must come after every event of the wave before, and
// each thread's texts in the order it sent them.
TEST_F(TraceThreads, WavesOfThreadsAreShownInTheOrderTheyRan) {
    constexpr size_t kWaves = 4;
    constexpr size_t kThreads = 20;
    constexpr int kSteps = 50;
    const std::vector<KynHandle> handles = OpenCards(kThreads);
    KynSimTraceClear();
    std::atomic<int> failed{0};
    for (size_t wave = 0; wave < kWaves; ++wave) {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < kThreads; ++t) {
            pool.emplace_back([&, wave, t] {
                const size_t number = wave * kThreads + t;
                for (int step = 0; step < kSteps; ++step)
                    if (!Send(handles[t], TextOf(number, step))) failed.fetch_add(1);
            });
        }
        for (std::thread& thread : pool) thread.join();
    }
    ASSERT_EQ(failed.load(), 0);

    const std::vector<Event> events = kyntest::Trace();
    ASSERT_EQ(events.size(), kWaves * kThreads * kSteps);
    EXPECT_EQ(KynSimTraceDropped(), 0u);
    std::map<size_t, int> next;  // each thread's next step
    size_t wave_seen = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        size_t number = 0;
        int step = 0;
        ASSERT_TRUE(ParseText(events[i].Text(), number, step)) << "event " << i;
        const size_t wave = number / kThreads;
        ASSERT_GE(wave, wave_seen)
            << "event " << i << " of wave " << wave << " after wave " << wave_seen;
        wave_seen = wave;
        ASSERT_EQ(step, next[number]++) << "thread " << number;
        ASSERT_STREQ(events[i].card, CardName(number % kThreads).c_str());
    }
}

// One pass of a reader while the trace changes under it: the oldest events
// and the whole text. Returns how many events it found whole; counts in
// wrong every event that is not, and a text that is not whole lines. Each
// event is read in one call, with room for all its bytes: two calls may find
// two different events at the same index, since the trace changes between them.
int ReadWhileRecorded(size_t writers, std::atomic<int>& wrong) {
    int whole = 0;
    const size_t length = KynSimTraceLength();
    for (size_t i = 0; i < std::min<size_t>(length, 8); ++i) {
        uint8_t input[64] = {};
        KynSimEvent e{};
        e.input = input;
        e.input_capacity = sizeof input;
        if (KynSimTraceEvent(i, &e) == 0) continue;  // emptied meanwhile
        const std::string text(reinterpret_cast<const char*>(input),
                               strnlen(reinterpret_cast<const char*>(input),
                                       std::min<size_t>(e.input_held, sizeof input)));
        size_t thread = 0;
        int step = 0;
        const bool ok = ParseText(text, thread, step) && thread < writers &&
                        CardName(thread) == e.card && e.input_length == text.size() + 1 &&
                        e.input_held == e.input_length;
        if (ok) {
            ++whole;
        } else {
            wrong.fetch_add(1);
        }
    }
    // One call, into room enough for the whole text of the largest size used.
    std::vector<char> text(size_t{1} << 20);
    const size_t text_length = KynSimTraceDescribe(text.data(), text.size());
    if (text_length >= text.size() || (text_length > 0 && text[text_length - 1] != '\n'))
        wrong.fetch_add(1);
    return whole;
}

// Clears the trace and gives it one size and another, by turns, until running is 0.
void ClearAndResizeWhile(const std::atomic<size_t>& running, std::atomic<int>& wrong) {
    for (int round = 0; running.load() != 0; ++round) {
        const bool small = round % 2 == 0;
        if (round % 3 == 0) {
            KynSimTraceClear();
        } else if (KynSimTraceSetCapacity(small ? 64 : 4096, small ? 512 : 65536) == 0) {
            wrong.fetch_add(1);
        }
        std::this_thread::yield();
    }
}

// Writers on their own cards, more than the trace has shards, while one
// thread reads events and the text, and another clears the trace and changes
// its size: every event read is whole (its card is the one its text names),
// and once all is quiet the trace counts and shows what comes next exactly.
TEST_F(TraceThreads, ReadsClearsAndNewSizesWhileThreadsRecordAreWhole) {
    constexpr size_t kWriters = 18;
    constexpr int kSteps = 1500;
    const std::vector<KynHandle> handles = OpenCards(kWriters);
    ASSERT_EQ(KynSimTraceSetCapacity(4096, 65536), 1);  // so that its text fits the reader's room
    std::atomic<size_t> running{kWriters};
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (size_t t = 0; t < kWriters; ++t) {
        pool.emplace_back([&, t] {
            for (int step = 0; step < kSteps; ++step)
                if (!Send(handles[t], TextOf(t, step))) wrong.fetch_add(1);
            running.fetch_sub(1);
        });
    }
    std::thread resizer([&] { ClearAndResizeWhile(running, wrong); });
    int whole = 0;
    while (running.load() != 0) {
        whole += ReadWhileRecorded(kWriters, wrong);
        std::this_thread::yield();
    }
    for (std::thread& thread : pool) thread.join();
    resizer.join();
    EXPECT_EQ(wrong.load(), 0);
    RecordProperty("whole_reads", whole);

    ASSERT_EQ(KynSimTraceSetCapacity(16, 4096), 1);
    EXPECT_EQ(KynSimTraceLength(), 0u);
    EXPECT_EQ(KynSimTraceDropped(), 0u);
    for (int step = 0; step < 20; ++step) ASSERT_TRUE(Send(handles[0], TextOf(0, step)));
    const std::vector<Event> events = kyntest::Trace();
    ASSERT_EQ(events.size(), 16u);
    EXPECT_EQ(KynSimTraceDropped(), 4u);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].Text(), TextOf(0, static_cast<int>(i) + 4));
}

// A poll that reads what the poll before read: each event still shows its
// own card and bytes, also when two cards' names share their first word, when
// a card is destroyed and another made in its place, and as the trace's ring
// of bytes wraps (checked after every poll, against the newest polls made).
TEST_F(TraceThreads, RepeatedPollsKeepTheirOwnCardAndBytes) {
    ASSERT_EQ(KynSimTraceSetCapacity(8, 800), 1);
    const std::vector<std::string> names = {"simpollcard_a", "simpollcard_b", "simpoll"};
    std::vector<std::string> expected_cards;
    std::vector<int32_t> expected_first;
    const auto check = [&] {
        std::vector<Event> reads;
        for (const Event& e : kyntest::Trace())
            if (!e.IsPause() && e.code == KYN_IOCTL_READ_POSITIONS) reads.push_back(e);
        ASSERT_FALSE(reads.empty());
        ASSERT_LE(reads.size(), expected_cards.size());
        const size_t skip = expected_cards.size() - reads.size();
        for (size_t i = 0; i < reads.size(); ++i) {
            ASSERT_STREQ(reads[i].card, expected_cards[skip + i].c_str()) << "poll " << skip + i;
            ASSERT_EQ(reads[i].output.size(), 80u) << "poll " << skip + i;
            int32_t first = 0;
            std::memcpy(&first, reads[i].output.data(), sizeof first);
            ASSERT_EQ(first, expected_first[skip + i]) << "poll " << skip + i;
        }
    };
    const auto poll = [&](const std::string& name, int32_t first) {
        int32_t block[2 * KYN_AXIS_COUNT] = {first, first + 1};
        ASSERT_NE(KynSimSetPositionBlock(name.c_str(), block), 0);
        KynHandle handle = GetKynHandle(name.c_str());
        ASSERT_NE(handle, nullptr);
        int32_t read[2 * KYN_AXIS_COUNT] = {};
        ASSERT_NE(
            KynSimRequestDirect(handle, KYN_IOCTL_READ_POSITIONS, nullptr, 0, read, sizeof read),
            0);
        ASSERT_NE(CloseKynHandle(handle), 0);
        expected_cards.push_back(name);
        expected_first.push_back(first);
        check();
    };
    for (const std::string& name : names) ASSERT_NE(KynSimCreateCard(name.c_str()), 0);
    for (int round = 0; round < 12; ++round) {
        poll(names[0], 7);
        poll(names[0], 7);
        poll(names[1], 7);
        poll(names[1], round);
        poll(names[2], round);
    }
    // Its place taken by a card of another name, whose reads match the last one's.
    ASSERT_NE(KynSimDestroyCard(names[2].c_str()), 0);
    ASSERT_NE(KynSimCreateCard("simpollnew"), 0);
    poll("simpollnew", 11);
    poll("simpollnew", 11);

    // The longest name, on a request with no bytes at all.
    std::string longest = "sim";
    longest.append(KYN_DEVICE_NAME_MAX - 3, 'n');
    KynHandle handle = GetKynHandle(longest.c_str());
    ASSERT_NE(handle, nullptr);
    KynSimRequestDirect(handle, KYN_IOCTL_READ_POSITIONS, nullptr, 0, nullptr, 0);
    EXPECT_NE(CloseKynHandle(handle), 0);
    Event last;
    ASSERT_TRUE(kyntest::ReadEvent(KynSimTraceLength() - 1, last));
    EXPECT_STREQ(last.card, longest.c_str());
    EXPECT_EQ(last.output_held, 0u);
}

}  // namespace
