// The card's world in the virtual card's C API: descriptions, description files and the
// record. Each call finds its card and works under the card's lock.
#include <exception>
#include <string>

#include "driver/simulator.h"
#include "kynsim.h"
#include "text_out.h"
#include "with_card.h"
#include "world/description.h"
#include "world/description_file.h"

namespace {

using kynsim::Card;
using kynsim::CopyTextOut;
using kynsim::Simulator;
using kynsim::api::WithCard;
using kynsim::api::WithCardNow;
namespace world = kynsim::world;

// The axis index of a single axis bit, or -1.
int IndexOfAxis(int32_t axis) noexcept {
    // Subtracting 1 and masking drops the lowest set bit, so the result is zero only for a single
    // bit: 4 & 3 is 0 and passes, while 6 & 5 is 4 and gives -1. Zero has to be refused as well,
    // because the loop below ends only when a set bit reaches the bottom.
    if (axis <= 0 || axis > KYN_ALL_AXES || (axis & (axis - 1)) != 0) return -1;
    // For axis 4 the shifts give 4, 2 and 1, so the index is 2.
    int index = 0;
    while ((axis >> index) != 1) ++index;
    return index;
}

// Reads the same clock that WithCardNow refreshes the card from, so both times share one origin.
uint64_t Now() noexcept { return Simulator::Instance().Clock().NowMicros(); }

}  // namespace

extern "C" {

KYN_EXPORT void KYN_CALL KynSimDefaultAxisDescription(KynSimAxisDescription* description) {
    // A null pointer is ignored, as the call has no result to report it with.
    if (description != nullptr) *description = world::DefaultAxis();
}

KYN_EXPORT void KYN_CALL KynSimDefaultIoDescription(KynSimIoDescription* description) {
    if (description != nullptr) *description = world::DefaultIo();
}

KYN_EXPORT int32_t KYN_CALL KynSimGetAxisDescription(const char* name, int32_t axis,
                                                     KynSimAxisDescription* description) {
    // The arguments are checked before the card is looked up. A bad argument and a missing card
    // both give 0, and neither touches the caller's structure.
    const int index = IndexOfAxis(axis);
    if (description == nullptr || index < 0) return 0;
    return WithCard(name, [&](Card& card) {
        *description = card.Description().axes[static_cast<size_t>(index)];
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimSetAxisDescription(const char* name, int32_t axis,
                                                     const KynSimAxisDescription* description) {
    const int index = IndexOfAxis(axis);
    // CheckAxis answers with a text that is empty when the description is acceptable, so one that
    // fails the check never reaches Describe.
    if (description == nullptr || index < 0 || !world::CheckAxis(*description).empty()) return 0;
    return WithCard(name, [&](Card& card) {
        // Describe takes the description of the whole card, so the current one is copied, one axis
        // is replaced and the rest goes back as it was. Copy and Describe share one hold of the
        // lock; otherwise a change made to another axis in between would be overwritten by the
        // older copy.
        world::CardDescription changed = card.Description();
        changed.axes[static_cast<size_t>(index)] = *description;
        card.Describe(changed);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetIoDescription(const char* name,
                                                   KynSimIoDescription* description) {
    if (description == nullptr) return 0;
    return WithCard(name, [&](Card& card) {
        *description = card.Description().io;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimSetIoDescription(const char* name,
                                                   const KynSimIoDescription* description) {
    if (description == nullptr || !world::CheckIo(*description).empty()) return 0;
    return WithCard(name, [&](Card& card) {
        // The same copy, change and Describe under one lock as for an axis; here the axes go back
        // unchanged.
        world::CardDescription changed = card.Description();
        changed.io = *description;
        card.Describe(changed);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimLoadDescription(const char* name, const char* path, char* error,
                                                  size_t size) {
    try {
        world::CardDescription description;
        // The file is read before the card is looked up, so a faulty file leaves the card as it
        // was and the card is not locked during the file access.
        if (std::string fault = world::LoadDescriptionFile(path, description); !fault.empty()) {
            CopyTextOut(fault, error, size);
            return 0;
        }
        const int32_t found = WithCard(name, [&](Card& card) {
            card.Describe(description);
            return true;
        });
        CopyTextOut(found != 0 ? "" : "no virtual card of that name", error, size);
        return found;
    } catch (const std::exception& fault) {
        // WithCard catches what is thrown inside it; this handler covers the loading and the
        // strings around it, since no exception may cross the C boundary.
        CopyTextOut(fault.what(), error, size);
        return 0;
    }
}

KYN_EXPORT int32_t KYN_CALL KynSimCreateCardFromFile(const char* name, const char* path,
                                                     char* error, size_t size) {
    try {
        world::CardDescription description;
        // Loading comes before Create, so a faulty file leaves no new card behind.
        if (std::string fault = world::LoadDescriptionFile(path, description); !fault.empty()) {
            CopyTextOut(fault, error, size);
            return 0;
        }
        if (!Simulator::Instance().Create(name)) {
            CopyTextOut(
                "a virtual card cannot be created under that name (taken, or not "
                "beginning with \"sim\")",
                error, size);
            return 0;
        }
        WithCard(name, [&](Card& card) {
            card.Describe(description);
            return true;
        });
        CopyTextOut("", error, size);
        return 1;
    } catch (const std::exception& fault) {
        CopyTextOut(fault.what(), error, size);
        return 0;
    }
}

KYN_EXPORT int32_t KYN_CALL KynSimRecordStart(const char* name, uint64_t interval_us,
                                              uint32_t capacity, uint32_t mask) {
    // The card is refreshed first and the clock is then read again for Start, so under the real
    // clock the start can lie slightly after the refresh.
    return WithCardNow(
        name, [&](Card& card) { return card.Record().Start(Now(), interval_us, capacity, mask); });
}

KYN_EXPORT int32_t KYN_CALL KynSimRecordStop(const char* name) {
    return WithCardNow(name, [&](Card& card) {  // the samples due until now are taken first
        card.Record().Stop();
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimRecordClear(const char* name) {
    return WithCard(name, [&](Card& card) {
        card.Record().Clear();
        return true;
    });
}

KYN_EXPORT size_t KYN_CALL KynSimRecordLength(const char* name) {
    // Stays 0 when there is no such card, which the caller cannot tell from an empty record.
    size_t length = 0;
    WithCardNow(name, [&](Card& card) {
        length = card.Record().Length();
        return true;
    });
    return length;
}

KYN_EXPORT uint64_t KYN_CALL KynSimRecordDropped(const char* name) {
    uint64_t dropped = 0;
    WithCardNow(name, [&](Card& card) {
        dropped = card.Record().Dropped();
        return true;
    });
    return dropped;
}

KYN_EXPORT int32_t KYN_CALL KynSimRecordSample(const char* name, size_t index,
                                               KynSimSample* sample) {
    if (sample == nullptr) return 0;
    return WithCardNow(name, [&](Card& card) { return card.Record().Sample(index, *sample); });
}

KYN_EXPORT int32_t KYN_CALL KynSimRecordWriteCsv(const char* name, const char* path) {
    if (path == nullptr) return 0;
    std::string csv;
    // The text is built under the card's lock but written to the file after its release, so a slow
    // disk does not hold up the card.
    const int32_t found = WithCardNow(name, [&](Card& card) {
        csv = card.Record().Csv();
        return true;
    });
    // Without a card the write is skipped, and a file already at that path keeps its content.
    return found != 0 && world::WriteFileWhole(path, csv) ? 1 : 0;
}

}  // extern "C"
