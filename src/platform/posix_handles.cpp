#include "platform/posix_handles.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kyn::posix {

namespace {

// A handle is (generation << 14) | (slot << 4) | 1. The low four bits tell it
// from the virtual card's handles (which end in 2) and from a null or small
// number; the generation counts the slot's opens, so a handle of an earlier
// open of the same slot no longer matches. On 32-bit builds the handle keeps
// the low 18 bits of the generation.
constexpr uintptr_t kTag = 0x1;
constexpr uintptr_t kTagMask = 0xF;
constexpr unsigned kTagBits = 4;
constexpr unsigned kSlotBits = 10;
static_assert(kMaxHandles == 1u << kSlotBits);
constexpr unsigned kGenerationShift = kTagBits + kSlotBits;
constexpr uint64_t kGenerationMask = ~uint64_t{0} >>
                                     (64 - (8 * sizeof(uintptr_t) - kGenerationShift));

enum class Phase : uint8_t { Free, Open, Closing };

struct Slot {
    std::mutex turn;  // held by the request in flight, and by the close
    std::atomic<Phase> phase{Phase::Free};
    std::atomic<uint64_t> generation{0};  // of the handle issued last, masked
    Link link;                            // under turn, or while Free by the opener
};

// The table is made on first use and never destroyed, so a thread still in a
// request at exit finds it whole.
struct Table {
    std::mutex opening;  // guards the choice of free slots, and phase changes
    uint32_t next = 0;   // where the search for a free slot begins
    Slot slots[kMaxHandles];
};

Table& Handles() noexcept {
    static Table* const kTable = new Table;
    return *kTable;
}

uintptr_t HandleBits(uint32_t slot, uint64_t generation) noexcept {
    return static_cast<uintptr_t>(generation) << kGenerationShift |
           static_cast<uintptr_t>(slot) << kTagBits | kTag;
}

// The slot a handle names and the generation it carries; false when it cannot
// be one of ours.
bool Decode(DeviceHandle device, uint32_t& slot, uint64_t& generation) noexcept {
    const auto bits = reinterpret_cast<uintptr_t>(device);
    if ((bits & kTagMask) != kTag) return false;
    slot = static_cast<uint32_t>((bits >> kTagBits) & (kMaxHandles - 1));
    generation = static_cast<uint64_t>(bits >> kGenerationShift);
    return true;
}

bool Names(const Slot& slot, uint64_t generation) noexcept {
    return slot.phase.load(std::memory_order_acquire) == Phase::Open &&
           slot.generation.load(std::memory_order_acquire) == generation;
}

void NotOpen() noexcept { errno = EBADF; }

}  // namespace

DeviceHandle IssueHandle(const Link& link) noexcept {
    Table& table = Handles();
    std::lock_guard guard(table.opening);
    // Free slots are taken round the table, so a closed handle's slot is the
    // last to be reused.
    for (uint32_t step = 0; step < kMaxHandles; ++step) {
        const uint32_t index = (table.next + step) % kMaxHandles;
        Slot& slot = table.slots[index];
        if (slot.phase.load(std::memory_order_relaxed) != Phase::Free) continue;
        // Generation 0 is never issued: every handle has bits above its slot.
        uint64_t generation =
            (slot.generation.load(std::memory_order_relaxed) + 1) & kGenerationMask;
        if (generation == 0) generation = 1;
        slot.link = link;
        slot.generation.store(generation, std::memory_order_release);
        slot.phase.store(Phase::Open, std::memory_order_release);
        table.next = (index + 1) % kMaxHandles;
        // The handle is a number the caller hands back, never a pointer it follows.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        return reinterpret_cast<DeviceHandle>(HandleBits(index, generation));
    }
    errno = EMFILE;
    return nullptr;
}

int32_t RetireHandle(DeviceHandle device) noexcept {
    uint32_t index = 0;
    uint64_t generation = 0;
    if (!Decode(device, index, generation)) {
        NotOpen();
        return 0;
    }
    Table& table = Handles();
    Slot& slot = table.slots[index];
    {
        std::lock_guard guard(table.opening);
        if (!Names(slot, generation)) {
            NotOpen();
            return 0;
        }
        // From here no new request passes the check.
        slot.phase.store(Phase::Closing, std::memory_order_release);
    }
    // A request in flight on another thread is woken by the shutdown and ends
    // before the turn is ours; only then may the descriptor go.
    shutdown(slot.link.socket, SHUT_RDWR);
    int socket = -1;
    {
        std::lock_guard turn(slot.turn);
        socket = slot.link.socket;
        slot.link = Link{};
    }
    {
        std::lock_guard guard(table.opening);
        slot.phase.store(Phase::Free, std::memory_order_release);
    }
    return close(socket) == 0 ? 1 : 0;
}

HandleTurn::HandleTurn(DeviceHandle device) noexcept {
    uint32_t index = 0;
    uint64_t generation = 0;
    if (!Decode(device, index, generation)) {
        NotOpen();
        return;
    }
    Slot& slot = Handles().slots[index];
    if (!Names(slot, generation)) {  // a stale handle never waits for another's turn
        NotOpen();
        return;
    }
    slot.turn.lock();
    if (!Names(slot, generation)) {  // closed while this thread waited
        slot.turn.unlock();
        NotOpen();
        return;
    }
    turn_ = &slot.turn;
    link_ = &slot.link;
}

HandleTurn::~HandleTurn() {
    if (turn_ != nullptr) turn_->unlock();
}

}  // namespace kyn::posix
