/*
 * Connects the card's request table to the controller. Card::SetInterpreter installs the
 * responders listed in kTaken with the CardLink as their context, and they reach the controller
 * through it. Texts and bulk blocks are answered by the controller itself; for positions and
 * registers the card's own responder still copies the bytes, after the controller has refreshed
 * the state for a read, or before it is told of a write.
 */
#include "card_link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kynsim::ctrl {

namespace {

using kyn::RequestId;

CardLink& LinkOf(void* context) { return *static_cast<CardLink*>(context); }

Answer WriteOut(const void* bytes, size_t length, const RequestView& request) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(length, request.output_length));
    if (request.output == nullptr || count == 0) return {true, 0};
    std::memcpy(request.output, bytes, count);
    return {true, count};
}

// The view ends at the first zero byte or at input_length. It points into the request's own
// buffer, so it must not outlive the request.
std::string_view TextOf(const RequestView& request) {
    if (request.input == nullptr) return {};
    const char* text = reinterpret_cast<const char*>(request.input);
    return {text, strnlen(text, request.input_length)};
}

Answer CallCardOwn(RequestId id, DriverState& state, const RequestView& request) {
    // Asking DefaultResponder rather than the card's table keeps this from calling the link's own
    // responder again without end.
    const ResponderEntry own = DefaultResponder(kyn::IndexOf(id));
    return own.respond(own.context, state, request);
}

// A cap that cuts the text leaves it unread: the driver took only part of it.
Answer AcceptText(void* context, DriverState& state, const RequestView& request) {
    const std::string_view text = TextOf(request);
    size_t count = 0;
    // With a cap of 4, a 10-character text reports 4 and Command is not called; a cap of 10 lets
    // it through.
    if (state.accepted_cap >= 0 && static_cast<size_t>(state.accepted_cap) < text.size())
        count = static_cast<size_t>(state.accepted_cap);
    else
        count = LinkOf(context).Interpreter().Command(text, request.now_us);
    const auto byte = static_cast<uint8_t>(count & 0xFF);
    return WriteOut(&byte, 1, request);
}

// Scripted replies come first; with none queued the controller answers.
Answer AnswerQuery(void* context, DriverState& state, const RequestView& request) {
    if (!state.replies.empty()) return CallCardOwn(RequestId::SendQuery, state, request);
    const std::string_view reply =
        LinkOf(context).Interpreter().Query(TextOf(request), request.now_us);
    char text[kReplyCapacity] = {};
    if (!reply.empty()) std::memcpy(text, reply.data(), std::min(reply.size(), sizeof text - 1));
    // The zeroed buffer supplies the terminator, which is sent too: a 5-character reply goes out
    // as 6 bytes, an empty one as a single zero.
    return WriteOut(text, std::min(reply.size() + 1, sizeof text), request);
}

// The card polled the controller for this request already.
Answer ReadPositions(void* context, DriverState& state, const RequestView& request) {
    LinkOf(context).Interpreter().RefreshPolled(request.now_us);
    return CallCardOwn(RequestId::ReadPositions, state, request);
}

// The input registers and absolute encoders are written only for a request that reads them.
Answer ReadMemory(void* context, DriverState& state, const RequestView& request) {
    LinkOf(context).Interpreter().ReadRegisters(request.now_us);
    return CallCardOwn(RequestId::ReadRegisters, state, request);
}

Answer WriteMemory(void* context, DriverState& state, const RequestView& request) {
    // The words are stored before the controller is told of them. An accepted span lies inside the
    // memory, so the count times 4 cannot wrap below: offset 16 and count 3 are passed on as 16
    // and 12.
    const Answer answer = CallCardOwn(RequestId::WriteRegisters, state, request);
    if (answer.success) {
        uint32_t span[2] = {};
        std::memcpy(span, request.input, sizeof span);
        LinkOf(context).Interpreter().RegisterWritten(span[0], span[1] * 4, request.now_us);
    }
    return answer;
}

// A cap that cuts the block leaves it unread, as for texts.
Answer AcceptBulk(void* context, DriverState& state, const RequestView& request) {
    const std::string_view block(reinterpret_cast<const char*>(request.input),
                                 request.input == nullptr ? 0 : request.input_length);
    uint32_t accepted = 0;
    if (state.bulk_cap >= 0 && static_cast<uint32_t>(state.bulk_cap) < request.input_length)
        accepted = static_cast<uint32_t>(state.bulk_cap);
    else
        accepted =
            static_cast<uint32_t>(LinkOf(context).Interpreter().BulkBlock(block, request.now_us));
    return WriteOut(&accepted, sizeof accepted, request);
}

constexpr CardLink::Taken kTaken[] = {
    {RequestId::SendCommand, AcceptText},      {RequestId::SendQuery, AnswerQuery},
    {RequestId::ReadPositions, ReadPositions}, {RequestId::ReadRegisters, ReadMemory},
    {RequestId::WriteRegisters, WriteMemory},  {RequestId::SendBulkBlock, AcceptBulk},
};

}  // namespace

bool ControllerOnByDefault() noexcept {
    // Evaluated once per process, so a later change of the variable has no effect. The comparison
    // is exact: off turns the controller off, OFF does not.
    static const bool kOn = [] {
        const char* setting = std::getenv("KYNSIM_CONTROLLER");
        return setting == nullptr ||
               (std::string_view(setting) != "off" && std::string_view(setting) != "0");
    }();
    return kOn;
}

// The controller works on the card's state in place, which is why the responders above can copy
// from it afterwards; the state must outlive the link.
CardLink::CardLink(DriverState& state)
    : controller_(
          {state.flags, state.positions, state.memory, state.values, &state.position_writes}) {}

std::span<const CardLink::Taken> CardLink::TakenRequests() noexcept { return kTaken; }

std::string CardLink::LogText() const {
    std::string text;
    for (const std::string& line : controller_.Log()) text += line + '\n';
    return text;
}

}  // namespace kynsim::ctrl
