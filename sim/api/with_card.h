// How the virtual card's C API reaches a card: by name, under the card's own
// lock, with nothing thrown inside reaching the caller (a failure to allocate
// reads as a failed call).
#pragma once

#include <cstdint>
#include <exception>

#include "driver/simulator.h"

namespace kynsim::api {

// fn() as the API's result: 1 when it succeeds, 0 when it fails or throws.
template <typename Fn>
int32_t OneIfItSucceeds(Fn&& fn) noexcept {
    try {
        return fn() ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Runs fn(card) on the named card under its lock: 1, or 0 when there is no
// such card, or fn refuses (returns false) or throws.
template <typename Fn>
int32_t WithCard(const char* name, Fn&& fn) noexcept {
    return OneIfItSucceeds([&] { return Simulator::Instance().WithCard(name, fn); });
}

// The same with the card first brought up to the clock's now, so that fn sees
// the motion and the record's samples due by then.
template <typename Fn>
int32_t WithCardNow(const char* name, Fn&& fn) noexcept {
    return WithCard(name, [&](Card& card) {
        card.Refresh(Simulator::Instance().Clock().NowMicros());
        return fn(card);
    });
}

}  // namespace kynsim::api
