/*
 * Answers the requests sent to one simulated card from its DriverState. A responder reads or
 * changes that state and copies out as much as the caller's output holds; a table ordered by
 * RequestEffect supplies the default responder for a request. Reset builds fresh state, after
 * which SetInterpreter may put a controller's responders in place of some defaults, with the link
 * as their context. Request handling relies on the card's lock being held.
 */
#include "card.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "card_link.h"

namespace kynsim {

namespace {

using kyn::RequestEffect;
using kyn::RequestId;

constexpr char kDefaultDriverVersion[] = "Kynvarlex virtual card driver 1.0";
constexpr int32_t kDefaultCommandSpace = 1024;
constexpr int32_t kDefaultBulkSpace = 500000;

// The public header spells the list's codes, offsets and indices for C users;
// here they are held to the list.
#define KYN_CHECK_PUBLIC_CODE(Name, NAME, code, input, output, effect, which) \
    static_assert(KYN_IOCTL_##NAME == (code), "KYN_IOCTL_" #NAME " differs from the driver list");
KYN_DRIVER_REQUESTS(KYN_CHECK_PUBLIC_CODE)
#undef KYN_CHECK_PUBLIC_CODE
#define KYN_CHECK_PUBLIC_OFFSET(Name, NAME, offset) \
    static_assert(KYN_REG_##NAME == (offset), "KYN_REG_" #NAME " differs from the offset list");
KYN_SHARED_MEMORY_OFFSETS(KYN_CHECK_PUBLIC_OFFSET)
#undef KYN_CHECK_PUBLIC_OFFSET

constexpr uint32_t WhichOf(RequestId id) { return kyn::kRequests[kyn::IndexOf(id)].which; }
// The which number indexes DriverState's flags and values directly, so the list and the public
// enums must agree, or a request would reach a neighbour's word.
static_assert(WhichOf(RequestId::GetControllerFlags) == KYN_SIM_CONTROLLER_FLAGS);
static_assert(WhichOf(RequestId::GetDoneFlags) == KYN_SIM_DONE_FLAGS);
static_assert(WhichOf(RequestId::GetLimitFlags) == KYN_SIM_LIMIT_FLAGS);
static_assert(WhichOf(RequestId::GetSlipFlags) == KYN_SIM_SLIP_FLAGS);
static_assert(WhichOf(RequestId::GetCommandSpace) == KYN_SIM_COMMAND_SPACE);
static_assert(WhichOf(RequestId::GetBulkSpace) == KYN_SIM_BULK_SPACE);
static_assert(WhichOf(RequestId::GetBufferSelection) == KYN_SIM_BUFFER_SELECTION);

// A word the input does not wholly hold reads as 0: with 6 bytes of input, word 0 is read and word
// 1 is 0.
uint32_t InputWord(const RequestView& request, uint32_t index) {
    uint32_t word = 0;
    if (request.input != nullptr && request.input_length >= (index + 1) * 4)
        std::memcpy(&word, request.input + size_t{index} * 4, 4);
    return word;
}

// Writes as much of bytes as the declared output holds.
Answer WriteOut(const void* bytes, size_t length, const RequestView& request) {
    if (length == 0) return {true, 0};
    if (request.output != nullptr && request.output_length >= length) {
        std::memcpy(request.output, bytes, length);  // the whole: a fixed size, where inlined
        return {true, static_cast<uint32_t>(length)};
    }
    // The output is too small or missing. A cut answer still counts as a success: 80 bytes into a
    // 10-byte output writes 10 and reports 10.
    const auto count = static_cast<uint32_t>(std::min<size_t>(length, request.output_length));
    if (request.output == nullptr || count == 0) return {true, 0};
    std::memcpy(request.output, bytes, count);
    return {true, count};
}

Answer WriteWord(uint32_t word, const RequestView& request) {
    return WriteOut(&word, sizeof word, request);
}

uint32_t Which(const RequestView& request) { return kyn::kRequests[request.index].which; }

// The register requests name a byte offset and a count of words; both must lie
// inside the shared memory.
bool RegisterSpan(const RequestView& request, uint32_t& offset, uint32_t& bytes) {
    if (request.input_length < 8) return false;
    offset = InputWord(request, 0);
    // Done in 64 bits, since a count of 0x40000001 times 4 would wrap to 4 in 32 bits and pass the
    // check.
    const uint64_t wide = uint64_t{InputWord(request, 1)} * 4;
    if (uint64_t{offset} + wide > KYN_SIM_MEMORY_SIZE) return false;
    bytes = static_cast<uint32_t>(wide);
    return true;
}

// The count is the characters before the terminator, cut to one byte.
Answer AcceptText(void* /*context*/, DriverState& state, const RequestView& request) {
    const char* text = reinterpret_cast<const char*>(request.input);
    size_t length = text == nullptr ? 0 : strnlen(text, request.input_length);
    // A cap of -1 means none. The count reported below wraps: 300 accepted characters give 300 &
    // 0xFF = 44.
    if (state.accepted_cap >= 0) length = std::min(length, static_cast<size_t>(state.accepted_cap));
    const auto count = static_cast<uint8_t>(length & 0xFF);
    return WriteOut(&count, 1, request);
}

Answer AnswerQuery(void* /*context*/, DriverState& state, const RequestView& request) {
    if (state.replies.empty()) {
        const uint8_t empty = 0;
        return WriteOut(&empty, 1, request);
    }
    // Moved out first, as pop_front destroys the element. A reply is used up even when the output
    // cuts it; the rest is not kept for the next query.
    const std::vector<uint8_t> reply = std::move(state.replies.front());
    state.replies.pop_front();
    return WriteOut(reply.data(), reply.size(), request);
}

Answer ReadVersion(void* /*context*/, DriverState& state, const RequestView& request) {
    return WriteOut(state.driver_version.data(), state.driver_version.size(), request);
}

Answer ReadPositions(void* /*context*/, DriverState& state, const RequestView& request) {
    return WriteOut(state.positions.data(), sizeof state.positions, request);
}

Answer ReadMemory(void* /*context*/, DriverState& state, const RequestView& request) {
    uint32_t offset = 0;
    uint32_t bytes = 0;
    if (!RegisterSpan(request, offset, bytes)) return {false, 0};
    return WriteOut(state.memory.data() + offset, bytes, request);
}

Answer WriteMemory(void* /*context*/, DriverState& state, const RequestView& request) {
    uint32_t offset = 0;
    uint32_t bytes = 0;
    // RegisterSpan runs first and refuses input under 8 bytes, so the subtraction cannot go below
    // zero. The data behind the two header words must cover the whole span: 3 words need 8 + 12 =
    // 20 bytes.
    if (!RegisterSpan(request, offset, bytes) || request.input_length - 8 < bytes)
        return {false, 0};
    std::memcpy(state.memory.data() + offset, request.input + 8, bytes);
    return {true, 0};
}

Answer ReadValue(void* /*context*/, DriverState& state, const RequestView& request) {
    return WriteWord(static_cast<uint32_t>(state.values[Which(request)]), request);
}

// The count goes out in as many bytes as the request declares.
Answer AcceptBulk(void* /*context*/, DriverState& state, const RequestView& request) {
    uint32_t accepted = request.input_length;
    if (state.bulk_cap >= 0) accepted = std::min(accepted, static_cast<uint32_t>(state.bulk_cap));
    return WriteWord(accepted, request);
}

Answer ReadFlags(void* /*context*/, DriverState& state, const RequestView& request) {
    return WriteWord(state.flags[Which(request)], request);
}

Answer ClearFlags(void* /*context*/, DriverState& state, const RequestView& request) {
    if (request.input_length < 4) return {false, 0};
    // Bits set in the input are cleared and the others stay: flags 0110 with input 0010 leave
    // 0100.
    state.flags[Which(request)] &= ~InputWord(request, 0);
    return {true, 0};
}

Answer Unknown(void* /*context*/, DriverState& /*state*/, const RequestView& /*request*/) {
    return {false, 0};
}

// By RequestEffect.
constexpr Responder kEffectResponders[] = {
    AcceptText,  AnswerQuery, ReadVersion, ReadPositions, ReadMemory,
    WriteMemory, ReadValue,   AcceptBulk,  ReadFlags,     ClearFlags,
};
// Catches a missing or surplus entry but not two in the wrong order: the table must follow the
// enum.
static_assert(std::size(kEffectResponders) == static_cast<size_t>(RequestEffect::ClearFlags) + 1);

}  // namespace

// An index past the list gets Unknown, which refuses the request, so the look-up stays inside
// kRequests.
ResponderEntry DefaultResponder(size_t index) noexcept {
    if (index >= kyn::kRequestCount) return {Unknown, nullptr};
    return {kEffectResponders[static_cast<size_t>(kyn::kRequests[index].effect)], nullptr};
}

Card::Card() { Reset(""); }

void Card::Reset(const char* name) {
    static std::atomic<uint64_t> names_given{0};
    // The fill leaves a terminator behind the at most size - 1 characters that strncpy copies, so
    // a long name is cut but still ends.
    name_.fill('\0');
    std::strncpy(name_.data(), name, name_.size() - 1);
    // Ids start at 1, and a Reset to the same name takes a new one. Only uniqueness matters, so
    // relaxed order is enough.
    name_id_ = names_given.fetch_add(1, std::memory_order_relaxed) + 1;
    state_ = DriverState{};
    state_.values = {kDefaultCommandSpace, kDefaultBulkSpace, 0};
    std::memcpy(state_.driver_version.data(), kDefaultDriverVersion, sizeof kDefaultDriverVersion);
    for (size_t i = 0; i < responders_.size(); ++i) responders_[i] = DefaultResponder(i);
    code_counts_.fill(0);
    failures_.fill(0);
    request_count_ = 0;
    hook_ = nullptr;
    hook_context_ = nullptr;
    controller_ = nullptr;
    link_.reset();
    description_ = world::DefaultCard();
    prompt_ = description_.faults.Prompt();
    recorder_ = world::Recorder{};
    // Comes last because a new link is given description_ and recorder_, which must be fresh by
    // then. With link_ null here, a default of off returns at once.
    SetInterpreter(ctrl::ControllerOnByDefault());
}

void Card::Describe(const world::CardDescription& description) {
    description_ = description;
    // Must follow description_, since Handle skips the freeze check while prompt_ is set.
    prompt_ = description_.faults.Prompt();
    if (link_) link_->Interpreter().Describe(description_);
}

void Card::SetInterpreter(bool on) {
    // Asking for the present setting changes nothing, so a running controller keeps its state.
    if (on == (link_ != nullptr)) return;
    // Taken entries hold the link as context, so they go back to the defaults before the link is
    // released. A responder that someone else installed for one of these requests is dropped too.
    for (const ctrl::CardLink::Taken& taken : ctrl::CardLink::TakenRequests())
        SetResponder(kyn::IndexOf(taken.id), nullptr, nullptr);
    controller_ = nullptr;
    link_.reset();
    if (!on) return;
    link_ = std::make_shared<ctrl::CardLink>(state_);
    controller_ = &link_->Interpreter();
    link_->Interpreter().Describe(description_);
    link_->Interpreter().RecordInto(&recorder_);
    for (const ctrl::CardLink::Taken& taken : ctrl::CardLink::TakenRequests())
        SetResponder(kyn::IndexOf(taken.id), taken.respond, link_.get());
}

void Card::Refresh(uint64_t now_us) {
    if (link_) link_->RefreshAll(now_us);
}

void Card::SetResponder(size_t index, Responder respond, void* context) noexcept {
    if (index >= responders_.size()) return;
    responders_[index] =
        respond != nullptr ? ResponderEntry{respond, context} : DefaultResponder(index);
}

bool Card::ConsumeFailure(size_t index) noexcept {
    int32_t& left = failures_[index];
    if (left == 0) return false;
    // A count of 2 fails two requests and ends at 0; a negative one is never lowered, so the
    // failures go on.
    if (left > 0) --left;
    return true;
}

// The hook may call the API on this card, which takes the card's lock again.
void Card::RunHook(const RequestView& request) {
    // Handle raises the counters only after the hook, so the first request after a Reset shows 0
    // in both.
    const KynSimRequest seen{Name(),
                             request.code,
                             request.input,
                             request.input_length,
                             request.output_length,
                             code_counts_[request.index],
                             request_count_};
    const CardLock::HookScope scope(lock_);
    hook_(hook_context_, &seen);
}

}  // namespace kynsim
