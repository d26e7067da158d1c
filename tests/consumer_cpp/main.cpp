// Moves the virtual card's Y through the C++ layer and reads it back.
#include <kynvarlex.hpp>

#include <chrono>
#include <cstdio>
#include <exception>

int main() {
    try {
        kyn::Card card("sim-consumer-cpp");
        card.move_to(kyn::Axis::Y, 1000, std::chrono::seconds(5));
        const auto positions = card.motor_positions(kyn::Axis::Y);
        std::printf("Y at %d\n", static_cast<int>(*positions[kyn::Axis::Y]));
        return *positions[kyn::Axis::Y] == 1000 ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
