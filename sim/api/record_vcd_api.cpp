// The record written as a value change dump, in the virtual card's C API.
#include <exception>
#include <string>

#include "kynsim.h"
#include "with_card.h"
#include "world/record_vcd.h"

KYN_EXPORT int32_t KYN_CALL KynSimRecordWriteVcd(const char* name, const char* path) {
    if (path == nullptr) return 0;
    try {
        std::string text;
        const int32_t found = kynsim::api::WithCardNow(name, [&](kynsim::Card& card) {
            text = kynsim::world::RecordVcd(card.Record());
            return true;
        });
        return found != 0 && kynsim::world::WriteFileWhole(path, text) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
