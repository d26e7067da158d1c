// The C++ layer compiles under the library's own strictest warnings, pedantic, with every
// member instantiated through a call, so that a warning in any of them fails the build.
#include "kynvarlex.hpp"
#include "kynvarlex_sim.hpp"

// A function-try-block, so that a throwing member ends the check with a failure.
int main() try {
    kyn::Card card;
    std::error_code ec;
    (void)card.motor_positions(kyn::Axes::all(), ec);
    (void)card.velocities(kyn::Axis::X | kyn::Axis::K, ec);
    (void)card.positions(ec);
    card.move(kyn::Axes::all(), {}, std::chrono::milliseconds(1), kyn::Path::Linear,
              kyn::Reference::Relative, kyn::Prefix::AM, ec);
    card.home(kyn::Axis::Z, kyn::HomeSource::Encoder, kyn::Direction::Reverse, 0,
              std::chrono::milliseconds(1), ec);
    card.stream_program("AXMR1;GD\n", {}, ec);
    for (const kyn::sim::Event& event : kyn::sim::trace()) (void)event.text();
    (void)kyn::sim::trace().describe();
    return ec ? 0 : 1;
} catch (...) {
    return 1;
}
