// The card map in the virtual card's C API.
#include <cstdio>
#include <exception>

#include "driver/card_map.h"
#include "kynsim.h"

KYN_EXPORT int32_t KYN_CALL KynSimCardMapStatus(char* text, size_t size) {
    try {
        const kynsim::CardMap& map = kynsim::CardMap::Instance();
        // The caller's text depends on the state: the error when the map was refused, the path
        // otherwise.
        const std::string& said =
            map.Status() == kynsim::CardMap::State::Refused ? map.Error() : map.Path();
        // A longer text is cut to size - 1 characters and still terminated.
        if (text != nullptr && size > 0) std::snprintf(text, size, "%s", said.c_str());
        switch (map.Status()) {
            case kynsim::CardMap::State::Absent: return KYN_SIM_CARD_MAP_NONE;
            case kynsim::CardMap::State::InUse: return KYN_SIM_CARD_MAP_IN_USE;
            case kynsim::CardMap::State::Refused: return KYN_SIM_CARD_MAP_REFUSED;
        }
    } catch (const std::exception&) {
        // After a failure the text is emptied and control falls through to the last return, so it
        // reads as no map.
        if (text != nullptr && size > 0) text[0] = '\0';
    }
    return KYN_SIM_CARD_MAP_NONE;
}
