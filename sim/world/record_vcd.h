// The record of a card's motion as a value change dump (VCD), the format of
// waveform viewers such as gtkwave: per axis of the record's mask the motor
// and encoder positions and the velocity as 32-bit integer signals, the done,
// limit and slip flags as wires; time in microseconds of the card's clock.
// Each sample writes only what changed since the one before.
#pragma once

#include <string>

#include "record.h"

namespace kynsim::world {

std::string RecordVcd(const Recorder& recorder);

}  // namespace kynsim::world
