// The card's clock as a card server announces it in its welcome, and the library's pauses
// on it. A server on the virtual clock moves its cards' time only as its clients wait, so a
// pause of a program that owns a card there is a message to the server instead of a sleep;
// a server on a scaled clock runs its cards' time faster or slower than real time, so a pause
// sleeps the real time that makes the card's time it asks for. With no such server open, a
// pause sleeps as it always did.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/posix_transport.h"

namespace kyn::posix {

// Notes the clock that the server behind the newly opened device announced (link.clock_rate,
// thousandths of real time, 0 virtual), opened in role (kyntransport.h). A real-time server is
// not noted.
void NoteServerClock(DeviceHandle device, const Link& link, uint32_t role) noexcept;
// The device is closing: its clock no longer counts.
void ForgetServerClock(DeviceHandle device) noexcept;

// Pauses ms milliseconds of card time on the noted clocks: sends the pause once to every
// server on the virtual clock that the process owns a card of, or else sleeps the scaled
// time of the first scaled server noted. False when no clock is noted (or every message
// failed): the caller then sleeps for real.
bool PauseOnServedClocks(uint32_t ms) noexcept;

}  // namespace kyn::posix
