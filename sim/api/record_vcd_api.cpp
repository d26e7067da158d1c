// The record written as a value change dump, in the virtual card's C API.
#include <exception>
#include <string>

#include "driver/simulator.h"
#include "kynsim.h"
#include "world/record_vcd.h"

KYN_EXPORT int32_t KYN_CALL KynSimRecordWriteVcd(const char* name, const char* path) {
    if (path == nullptr) return 0;
    try {
        std::string text;
        kynsim::Simulator& simulator = kynsim::Simulator::Instance();
        const bool found = simulator.WithCard(name, [&](kynsim::Card& card) {
            card.Refresh(simulator.Clock().NowMicros());  // the samples due up to now
            text = kynsim::world::RecordVcd(card.Record());
            return true;
        });
        return found && kynsim::world::WriteFileWhole(path, text) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
