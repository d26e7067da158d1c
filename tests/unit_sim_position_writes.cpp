// A card counts the writes of its position block made from outside the controller, and its
// controller compares the block with what it wrote only after one. That must see every
// preset a controller that compares at every poll sees, and a controller that takes over a
// card must adopt the block the one before it left, though nobody counted a write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "controller/controller.h"

namespace {

using kynsim::ctrl::Controller;
using kynsim::ctrl::DriverStorage;
using kynsim::ctrl::DriverView;

// Storage whose writes from outside are counted, as a card's are.
struct CountedStorage {
    DriverStorage storage;
    uint64_t writes = 0;
    DriverView View() noexcept {
        DriverView view = storage.View();
        view.position_writes = &writes;
        return view;
    }
};

struct Step {
    uint64_t now_us;
    const char* text;  // a command text, or null for a preset
    size_t slot;       // the preset's word of the block
    int32_t value;
};

// Presets at rest, during moves and of encoders, with polls and reads between them.
constexpr Step kSteps[] = {
    {0, "AXMA20000;GDID", 0, 0},     {100000, nullptr, 0, 7000},       {150000, nullptr, 10, -300},
    {200000, "AYMR5000;GDID", 0, 0}, {300000, nullptr, 1, 42},         {2000000, nullptr, 0, -1},
    {2000000, nullptr, 0, 12345},    {2500000, "AXMR1000;GDID", 0, 0}, {2600000, nullptr, 11, 9},
    {6000000, nullptr, 2, 500},      {6000001, "AZMR-500;GDID", 0, 0},
};

TEST(PositionWrites, CountedPresetsAreTheOnesAComparingControllerSees) {
    CountedStorage counted;
    DriverStorage compared;
    Controller fast(counted.View());
    Controller reference(compared.View());
    for (const Step& step : kSteps) {
        const std::string what = "at " + std::to_string(step.now_us) + " us";
        if (step.text != nullptr) {
            ASSERT_EQ(fast.Command(step.text, step.now_us),
                      reference.Command(step.text, step.now_us))
                << what;
        } else {
            counted.storage.positions[step.slot] = compared.positions[step.slot] = step.value;
            ++counted.writes;
        }
        for (uint64_t later = step.now_us; later < step.now_us + 3000; later += 1000) {
            fast.Poll(later);
            reference.Poll(later);
            ASSERT_EQ(counted.storage.flags, compared.flags) << what;
        }
        fast.Refresh(step.now_us + 3000);
        reference.Refresh(step.now_us + 3000);
        ASSERT_EQ(counted.storage.positions, compared.positions) << what;
    }
    fast.Refresh(20000000);
    reference.Refresh(20000000);
    EXPECT_EQ(counted.storage.positions, compared.positions);
    EXPECT_EQ(counted.storage.positions[0], 12345 + 1000) << "X moved on from its last preset";
}

TEST(PositionWrites, AControllerTakingOverACardAdoptsTheBlockLeftInIt) {
    CountedStorage counted;
    {
        Controller first(counted.View());
        first.Command("AXMA5000;GDID", 0);
        first.Refresh(10000000);
    }
    ASSERT_EQ(counted.storage.positions[0], 5000);
    Controller second(counted.View());  // no write was counted meanwhile
    second.Command("AXMR1000;GDID", 10000000);
    second.Refresh(20000000);
    EXPECT_EQ(counted.storage.positions[0], 6000);
}

}  // namespace
