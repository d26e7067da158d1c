// The controller computes only what a request asks for, and only when something changed:
// the next rest and world event are kept until a plan, a preset, the description or the
// wiring changes, and the input registers are written only for a request that reads them.
// None of that may change a single result. The same random programs (moves, jogs, stops,
// homing, settings, presets, description changes, register writes, bulk blocks, reads at
// random instants) run on the card's controller and on one that refreshes everything on
// every request, the eager reference kept for this test; every answer, every driver word
// and every recorded sample must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "controller/controller.h"
#include "kynsim.h"
#include "support/library_texts.h"
#include "world/description.h"
#include "world/record.h"

namespace {

using kynsim::ctrl::Controller;
using kynsim::ctrl::DriverStorage;

constexpr char kLetters[] = "XYZTUVRSWK";

// One card: its driver storage, its controller, its record and its description, which the
// controller reads where it lies, as it does in a virtual card.
struct Twin {
    DriverStorage driver;
    Controller card{driver.View()};
    kynsim::world::Recorder recorder;
    kynsim::world::CardDescription description = kynsim::world::DefaultCard();

    explicit Twin(bool eager) {
        card.UseEagerRefreshForTests(eager);
        card.RecordInto(&recorder);
    }
};

const char* const kQueries[] = {"QA", "EA", "RV", "RC"};
const char* const kCardQueries[] = {"BX", "RB", "WY", "AMRV", "AMRC"};

// The pieces appended into one text: gcc 12 at -O3 warns falsely (restrict) on a literal
// added to a temporary string.
template <typename... Pieces>
std::string Cat(const Pieces&... pieces) {
    std::string text;
    (text.append(pieces), ...);
    return text;
}

class Program {
public:
    explicit Program(uint32_t seed) : random_(seed) {}

    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool OneIn(int n) { return Int(1, n) == 1; }
    std::string Letter() { return std::string(1, kLetters[Int(0, 9)]); }

    std::string Number(int low, int high) { return std::to_string(Int(low, high)); }

    std::string Text() {
        const std::string axis = Cat("A", Letter());
        switch (Int(0, 14)) {
            case 0: return Cat(axis, "MA", Number(-60000, 60000), ";GDID");
            case 1: return Cat(axis, "MR", Number(-30000, 30000), ";GDID");
            case 2: return Cat(axis, "JG", Number(-80000, 80000), ";");
            case 3: return OneIn(2) ? Cat(axis, "ST") : (OneIn(2) ? "SA" : "ST");
            case 4:
                return Cat(axis, OneIn(2) ? "HE" : "HS", OneIn(2) ? "HM" : "HR", Number(-100, 100),
                           ";ID");
            case 5: return Cat(axis, "VL", Number(1000, 300000), ";");
            case 6: return Cat(axis, "AC", Number(20000, 9000000), ";");
            case 7: return Cat(axis, "ER", Number(1, 4), ",", Number(1, 4), ";");
            case 8: return Cat("AAMA", Number(-40000, 40000), ",,", Number(-40000, 40000), ";GDID");
            case 9: return Cat("AMML", Number(-20000, 20000), ",,", Number(-20000, 20000), ";GDID");
            case 10: return Cat(axis, "SE", Number(0, 200), ";");
            case 11: return Cat(axis, OneIn(2) ? "LN" : "LF");
            case 12: return Cat(axis, OneIn(2) ? "AN" : "AF");
            // Slip detection with a tolerance a slipping encoder passes within one move.
            case 13: return Cat(axis, "ES", Number(0, 400), ";", axis, "IS");
            default: {
                std::string text =
                    kyntest::kSettingTexts[Int(0, std::size(kyntest::kSettingTexts) - 1)];
                if (text.size() > 1 && text[0] == 'A') text[1] = Letter()[0];
                return text;
            }
        }
    }

    std::string Query() {
        if (OneIn(3)) return kCardQueries[Int(0, std::size(kCardQueries) - 1)];
        return Cat("A", Letter(), kQueries[Int(0, std::size(kQueries) - 1)]);
    }

    kynsim::world::CardDescription Description() {
        kynsim::world::CardDescription card = kynsim::world::DefaultCard();
        for (kynsim::world::AxisDescription& axis : card.axes) {
            if (OneIn(3)) continue;
            axis.has_limits = OneIn(2) ? 1 : 0;
            axis.reverse_limit = -Int(1000, 70000);
            axis.forward_limit = Int(1000, 70000);
            axis.has_home = OneIn(2) ? 1 : 0;
            axis.home = Int(-20000, 20000);
            axis.home_width = Int(1, 3000);
            axis.index_pitch = OneIn(2) ? Int(100, 8000) : 0;
            axis.index_offset = axis.index_pitch > 0 ? Int(0, axis.index_pitch - 1) : 0;
            axis.encoder_ratio[0] = Int(1, 4);
            axis.encoder_ratio[1] = Int(1, 4);
            axis.slip = OneIn(3) ? 0.05 * Int(1, 4) : 0.0;
            axis.absolute_offset = Int(-1000000, 1000000);
        }
        return card;
    }

    // The next instant: often the same, often a little later, sometimes much later.
    uint64_t Later(uint64_t now) {
        switch (Int(0, 3)) {
            case 0: return now;
            case 1: return now + static_cast<uint64_t>(Int(1, 2000));
            case 2: return now + static_cast<uint64_t>(Int(2000, 100000));
            default: return now + static_cast<uint64_t>(Int(100000, 900000));
        }
    }

private:
    std::mt19937 random_;
};

void ExpectSameDriver(const Twin& lazy, const Twin& eager, const std::string& step) {
    ASSERT_EQ(lazy.driver.flags, eager.driver.flags) << step;
    ASSERT_EQ(lazy.driver.values, eager.driver.values) << step;
    ASSERT_EQ(lazy.card.Log().size(), eager.card.Log().size()) << step;
}

// Every field of a sample as text, so that a difference shows where it lies.
std::string SampleText(const KynSimSample& s) {
    std::string text = Cat("t ", std::to_string(s.time_us), " done ", std::to_string(s.done),
                           " limit ", std::to_string(s.limit), " slip ", std::to_string(s.slip));
    for (int i = 0; i < KYN_AXIS_COUNT; ++i) {
        text += Cat(" | ", std::to_string(s.motor[i]), " ", std::to_string(s.encoder[i]), " ",
                    std::to_string(s.velocity[i]));
    }
    return text;
}

bool SameSample(const KynSimSample& a, const KynSimSample& b) {
    return a.time_us == b.time_us && a.done == b.done && a.limit == b.limit && a.slip == b.slip &&
           std::equal(a.motor, a.motor + KYN_AXIS_COUNT, b.motor) &&
           std::equal(a.encoder, a.encoder + KYN_AXIS_COUNT, b.encoder) &&
           std::equal(a.velocity, a.velocity + KYN_AXIS_COUNT, b.velocity);
}

void ExpectSameRecord(const Twin& lazy, const Twin& eager, uint32_t seed) {
    ASSERT_EQ(lazy.recorder.Length(), eager.recorder.Length());
    ASSERT_EQ(lazy.recorder.Dropped(), eager.recorder.Dropped());
    for (size_t i = 0; i < lazy.recorder.Length(); ++i) {
        KynSimSample a{};
        KynSimSample b{};
        ASSERT_TRUE(lazy.recorder.Sample(i, a));
        ASSERT_TRUE(eager.recorder.Sample(i, b));
        if (!SameSample(a, b))
            FAIL() << "seed " << seed << ", sample " << i << "\nlazy:  " << SampleText(a)
                   << "\neager: " << SampleText(b);
    }
}

// One random program of steps on both cards, compared after every step. Without a record
// running, a poll that finds nothing due takes the card's shortest way.
void RunProgram(uint32_t seed, int steps, bool record) {
    Program program(seed);
    Twin lazy(false);
    Twin eager(true);
    const auto interval = static_cast<uint64_t>(program.Int(1000, 20000));
    if (record) {
        lazy.recorder.Start(0, interval, 50000, KYN_ALL_AXES);
        eager.recorder.Start(0, interval, 50000, KYN_ALL_AXES);
    }
    uint64_t now = 0;
    for (int i = 0; i < steps; ++i) {
        now = program.Later(now);
        const int kind = program.Int(0, 19);
        std::string step = Cat("seed ", std::to_string(seed), " step ", std::to_string(i), " at ",
                               std::to_string(now), " us: ");
        if (kind < 7) {
            const std::string text = program.Text();
            step += text;
            ASSERT_EQ(lazy.card.Command(text, now), eager.card.Command(text, now)) << step;
        } else if (kind < 9) {
            const std::string text = program.Query();
            step += text;
            ASSERT_EQ(std::string(lazy.card.Query(text, now)),
                      std::string(eager.card.Query(text, now)))
                << step;
        } else if (kind < 12) {
            step += "positions";
            lazy.card.Refresh(now);
            eager.card.Refresh(now);
            ASSERT_EQ(lazy.driver.positions, eager.driver.positions) << step;
        } else if (kind < 14) {
            step += "registers";
            lazy.card.ReadRegisters(now);
            eager.card.ReadRegisters(now);
            ASSERT_EQ(lazy.driver.memory, eager.driver.memory) << step;
        } else if (kind < 16) {
            step += "poll";
            lazy.card.Poll(now);
            eager.card.Poll(now);
        } else if (kind == 16) {
            step += "description";
            lazy.description = eager.description = program.Description();
            lazy.card.Describe(lazy.description);
            eager.card.Describe(eager.description);
        } else if (kind == 17) {
            step += "preset";
            const auto slot = static_cast<size_t>(program.Int(0, 19));
            const int32_t value = program.Int(-50000, 50000);
            lazy.driver.positions[slot] = eager.driver.positions[slot] = value;
            lazy.card.Poll(now);
            eager.card.Poll(now);
        } else if (kind == 18) {
            step += "flags cleared";
            const auto word = static_cast<size_t>(program.Int(1, 3));
            lazy.driver.flags[word] = eager.driver.flags[word] = 0;
        } else {
            const bool stop = program.OneIn(2);
            step += stop ? "stop register" : "reset register";
            const uint32_t code = stop ? 2 : 4;
            for (Twin* twin : {&lazy, &eager}) {
                std::memcpy(twin->driver.memory.data() + KYN_REG_CONTROL, &code, 4);
                twin->card.RegisterWritten(KYN_REG_CONTROL, 4, now);
            }
        }
        ExpectSameDriver(lazy, eager, step);
    }
    lazy.card.ReadRegisters(now);
    eager.card.ReadRegisters(now);
    ASSERT_EQ(lazy.driver.memory, eager.driver.memory) << "at the end";
    ExpectSameRecord(lazy, eager, seed);
}

// A sanitizer makes each step some ten times slower and has nothing to find in more
// seeds: it runs the first few.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint32_t kSeeds = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr uint32_t kSeeds = 8;
#else
constexpr uint32_t kSeeds = 60;
#endif
#else
constexpr uint32_t kSeeds = 60;
#endif

TEST(LazyController, RandomProgramsGiveWhatTheEagerRefreshGives) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        RunProgram(seed, 400, true);
        if (HasFatalFailure()) return;
    }
}

TEST(LazyController, RandomProgramsWithoutARecordGiveWhatTheEagerRefreshGives) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        RunProgram(seed, 400, false);
        if (HasFatalFailure()) return;
    }
}

// The differential run would pass on two eager cards too; this makes sure that the
// card's own controller is the lazy one and that laziness is what the run compared.
TEST(LazyController, AnIdleRequestLeavesTheInputRegistersUnwritten) {
    Twin lazy(false);
    Twin eager(true);
    constexpr uint32_t kMarker = 0xA5A5A5A5u;
    for (Twin* twin : {&lazy, &eager}) {
        std::memcpy(twin->driver.memory.data() + KYN_REG_HOME_INPUTS, &kMarker, 4);
        twin->card.Poll(1000);
    }
    uint32_t lazy_word = 0;
    uint32_t eager_word = 0;
    std::memcpy(&lazy_word, lazy.driver.memory.data() + KYN_REG_HOME_INPUTS, 4);
    std::memcpy(&eager_word, eager.driver.memory.data() + KYN_REG_HOME_INPUTS, 4);
    EXPECT_EQ(lazy_word, kMarker) << "a poll wrote the registers";
    EXPECT_NE(eager_word, kMarker) << "the reference writes them on every request";
    lazy.card.ReadRegisters(1000);
    std::memcpy(&lazy_word, lazy.driver.memory.data() + KYN_REG_HOME_INPUTS, 4);
    EXPECT_EQ(lazy_word, eager_word) << "a read writes them first";
}

// A limit that stops a linear move brakes its other axes on the line, short of their own
// limits further on: the events those axes had ahead are found again, and never fire.
TEST(LazyController, AnAxisBrakedOnItsLineLosesTheLimitItHadAhead) {
    Twin lazy(false);
    Twin eager(true);
    kynsim::world::CardDescription description = kynsim::world::DefaultCard();
    for (const size_t axis : {size_t{0}, size_t{2}}) {
        description.axes[axis].has_limits = 1;
        description.axes[axis].reverse_limit = -1000000;
    }
    description.axes[0].forward_limit = 5000;   // X stops the path at 5,000
    description.axes[2].forward_limit = 30000;  // where Z would have been later
    for (Twin* twin : {&lazy, &eager}) {
        twin->card.Describe(description);
        twin->card.Command("AXLN", 0);
        twin->card.Command("AZLN", 0);
        twin->card.Command("AMML10000,,40000;GDID", 0);
        for (uint64_t now = 0; now <= 5000000; now += 100000) twin->card.Poll(now);
    }
    EXPECT_EQ(lazy.driver.flags, eager.driver.flags);
    EXPECT_EQ(lazy.driver.flags[KYN_SIM_LIMIT_FLAGS], 1u) << "only X met its limit";
    lazy.card.Refresh(5000000);
    eager.card.Refresh(5000000);
    EXPECT_EQ(lazy.driver.positions, eager.driver.positions);
    EXPECT_LT(lazy.driver.positions[2], 30000) << "Z stopped short of its limit";
}

}  // namespace
