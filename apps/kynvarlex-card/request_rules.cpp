/*
 * Looks up a driver request's size limits and observer access by its code in one constant table,
 * while its log name comes from KynSimRequestName instead.
 */
#include "request_rules.h"

#include "kynsim.h"
#include "kyntransport.h"

namespace kyncard {

namespace {

constexpr uint32_t kMemory = KYN_SIM_MEMORY_SIZE;

// A code without a row here gets null from RuleOf. SEND_QUERY may return up to 128 yet is closed
// to observers, so having output does not by itself make a request open to them.
constexpr RequestRule kRules[] = {
    {KYN_IOCTL_SEND_COMMAND, KYN_WIRE_MAX_INPUT, 4, false},
    {KYN_IOCTL_SEND_QUERY, KYN_WIRE_MAX_INPUT, 128, false},
    {KYN_IOCTL_GET_DRIVER_VERSION, 0, 80, true},
    {KYN_IOCTL_READ_POSITIONS, 0, 80, true},
    {KYN_IOCTL_READ_REGISTERS, 8, kMemory, true},
    {KYN_IOCTL_WRITE_REGISTERS, 8 + kMemory, 0, false},
    {KYN_IOCTL_GET_COMMAND_SPACE, 0, 4, true},
    {KYN_IOCTL_GET_BULK_SPACE, 0, 4, true},
    {KYN_IOCTL_SEND_BULK_BLOCK, KYN_WIRE_MAX_INPUT, 4, false},
    {KYN_IOCTL_GET_BUFFER_SELECTION, 0, 4, true},
    {KYN_IOCTL_GET_CONTROLLER_FLAGS, 0, 4, true},
    {KYN_IOCTL_GET_DONE_FLAGS, 0, 4, true},
    {KYN_IOCTL_GET_LIMIT_FLAGS, 0, 4, true},
    {KYN_IOCTL_GET_SLIP_FLAGS, 0, 4, true},
    {KYN_IOCTL_CLEAR_CONTROLLER_FLAGS, 4, 0, false},
    {KYN_IOCTL_CLEAR_DONE_FLAGS, 4, 0, false},
    {KYN_IOCTL_CLEAR_LIMIT_FLAGS, 4, 0, false},
    {KYN_IOCTL_CLEAR_SLIP_FLAGS, 4, 0, false},
};

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and is not the
// caller's to free.
const RequestRule* RuleOf(uint32_t code) noexcept {
    for (const RequestRule& rule : kRules) {
        if (rule.code == code) return &rule;
    }
    return nullptr;
}

const char* RequestNameOf(uint32_t code) noexcept { return KynSimRequestName(code); }

}  // namespace kyncard
