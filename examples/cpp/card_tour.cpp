// A tour of the C++ interface on a virtual card: open, home, move, read positions, handle
// errors both ways, and stream a bulk program. Built against kynvarlex-sim; with the
// production library the same code drives a real card by its device name.
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "kynsim.h"
#include "kynvarlex.hpp"

using namespace std::chrono_literals;
using kyn::Axis;

namespace {

void PrintPositions(kyn::Card &card, kyn::Axes axes) {
    const kyn::Masked<int32_t> positions = card.motor_positions(axes);
    for (Axis axis : axes) std::printf("  %c %d", kyn::letter_of(axis), *positions[axis]);
    std::printf("\n");
}

}  // namespace

int main() try {
    KynSimUseVirtualClock(1);  // pauses cost nothing here
    kyn::Card card("simtour");
    std::printf("%s on \"%s\"\n", kyn::Card::library_version().c_str(), card.description().c_str());

    // Exceptions: any result other than success throws kyn::Error, naming the call.
    card.set_velocity(Axis::X, 20000);
    card.set_acceleration(Axis::X, 200000);
    std::error_code homed;
    card.home(Axis::X, kyn::HomeSource::Switch, kyn::Direction::Reverse, 0, 5s, homed);
    std::printf("homing X: %s\n", homed ? homed.message().c_str() : "done");
    card.move_to(Axis::X, 1000, 20s);
    card.move(Axis::Y | Axis::Z, kyn::PerAxis<int32_t>({0, 300, -300}), 20s, kyn::Path::Linear);
    std::printf("after the moves:");
    PrintPositions(card, Axis::X | Axis::Y | Axis::Z);

    // Error codes: the same calls without exceptions, as a control loop would make them (the
    // homing above is one).
    std::error_code ec;
    card.set_velocity(Axis::Y, 0, ec);  // 0 is out of range
    std::printf("velocity 0 refused: %s (%s)\n", ec ? "yes" : "no", ec.message().c_str());
    if (ec == std::errc::invalid_argument) std::printf("  ... and it is an invalid argument\n");

    try {
        card.move_to(Axis::Z, 2000000, 1ms);  // cannot arrive in a millisecond
    } catch (const kyn::Error &error) {
        std::printf("caught: %s\n", error.what());
        card.stop(Axis::Z);
    }

    // A bulk program, streamed in blocks the driver can confirm.
    std::string program;
    for (int i = 1; i <= 40; ++i) program += "AXMR" + std::to_string(i) + ";GD\n";
    card.select_bulk_buffer();
    card.stream_program(program, [](std::size_t sent, std::size_t total) {
        std::printf("  bulk %lu of %lu bytes\n", static_cast<unsigned long>(sent),
                    static_cast<unsigned long>(total));
    });
    card.select_command_buffer();
    return 0;
} catch (const std::system_error &error) {
    std::fprintf(stderr, "card_tour: %s\n", error.what());
    return 1;
}
