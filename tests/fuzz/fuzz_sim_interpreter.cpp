// The virtual card's controller on any sequence of texts, queries, bulk
// blocks, register writes and clock steps. Each record of the input is an
// operation byte, a length byte and that many bytes. Whatever it is fed, the
// controller must never accept more than a text holds, never reply beyond
// its area, keep the bulk space inside the buffer, and come to rest in time
// (no loop that does not end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "controller/controller.h"
#include "kynsim.h"

namespace {

using kynsim::ctrl::Controller;
using kynsim::ctrl::DriverStorage;

void Check(bool good) {
    if (!good) std::abort();
}

void WriteControl(DriverStorage& driver, Controller& card, uint32_t code, uint64_t now) {
    std::memcpy(driver.memory.data() + KYN_REG_CONTROL, &code, 4);
    card.RegisterWritten(KYN_REG_CONTROL, 4, now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DriverStorage driver;
    Controller card(driver.View());
    uint64_t now = 0;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t op = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const std::string_view bytes(reinterpret_cast<const char*>(data + at + 2), length);
        at += 2 + length;
        switch (op % 6) {
            case 0: Check(card.Command(bytes, now) <= bytes.size()); break;
            case 1: Check(card.Query(bytes, now).size() < kynsim::ctrl::kReplyCapacity); break;
            case 2: {
                const size_t taken = card.BulkBlock(bytes, now);
                Check(taken == 0 || taken == bytes.size());
                break;
            }
            case 3: now += uint64_t{length} * 10000; break;
            case 4: WriteControl(driver, card, length % 2 == 0 ? 2u : 4u, now); break;
            case 5:
                if (length >= 5) {
                    int32_t word = 0;
                    std::memcpy(&word, bytes.data() + 1, 4);
                    driver.positions[static_cast<size_t>(bytes[0]) % driver.positions.size()] =
                        word;
                }
                break;
        }
        card.Refresh(now);
        const int32_t free_space = driver.values[KYN_SIM_BULK_SPACE];
        Check(free_space >= 0 && free_space <= 500000);
    }
    // A day later everything but a jog has come to rest, and a kill stops that.
    card.Refresh(now + 86400ull * 1000000);
    WriteControl(driver, card, 2, now + 86400ull * 1000000);
    card.Refresh(now + 86401ull * 1000000);
    return 0;
}
