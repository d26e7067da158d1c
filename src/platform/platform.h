// The operating-system seam. The library reaches the operating system through
// these four calls only; nothing above src/platform/ includes a system header
// for device input and output or for sleeping.
//
// The same four calls are declared twice, in two namespaces:
//   kyn::os        the operating system itself, one source file per system
//                  (os_posix.cpp, os_win32.cpp), chosen by CMake;
//   kyn::platform  what the library calls. In kynvarlex it forwards to kyn::os
//                  (platform_direct.cpp). In kynvarlex-sim the virtual card
//                  stands in front of it (sim/driver/sim_platform.cpp): it takes the
//                  devices whose names begin with "sim" and every pause, and
//                  hands everything else to kyn::os.
// Both sets keep the contract written below, so a caller of kyn::platform
// cannot tell which one answers. None of the calls throws, allocates for the
// library or keeps state of the library's; each may be called from any
// thread at any time, also on one device from several threads at once. The
// seam takes no lock of the library's; the virtual card locks its own state,
// and on POSIX systems requests on one socket take turns, so that threads
// sharing a handle never interleave their frames.
// Which system error a failure leaves behind is stated per call; the library
// itself never reads errno or the last error, it reports the results alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyn {

// An opened device as the system knows it; null never names a device.
using DeviceHandle = void*;

namespace os {

// Opens the existing device at path (for example "\\.\Kyn0") for reading and
// writing, shared with nobody; never creates anything.
// Blocks: as long as the system's open takes; it does not wait for a device
//         that is busy or not there.
// Fails:  returns null when the device does not exist, is open already or
//         cannot be reached; errno (POSIX) or the thread's last error
//         (Windows) then says why.
// POSIX:  the device is the card server's socket named by the path
//         (posix_device_path.h); opening connects and exchanges the hello,
//         within the time limit (3 s, or KYNVARLEX_TIMEOUT_MS), whatever the
//         server does; a signal does not end it. The handle is a checked
//         token (posix_handles.h). errno is the connect's own (ENOENT: no
//         server serves the name, ECONNREFUSED: a stale socket, EACCES),
//         EINVAL for a name that is no plain file name or a bad time limit,
//         ENAMETOOLONG, EACCES for a server of another user, EBUSY while
//         another program holds the card, EPROTONOSUPPORT or EPROTO for a
//         server that speaks otherwise, ECONNRESET for a server that closed
//         without a welcome, EMFILE, ETIMEDOUT.
DeviceHandle OpenDevice(const char* path) noexcept;

// Releases a handle that OpenDevice returned; the handle is invalid
// afterwards, whatever the result.
// Blocks: as long as the system's close takes.
// Fails:  returns 0 (and sets errno or the last error) when the handle does
//         not name an open device (POSIX: EBADF for a handle closed before,
//         or never issued); non-zero on success. The value is passed on to
//         the caller of CloseKynHandle as it is.
int32_t CloseDevice(DeviceHandle device) noexcept;

// Makes one synchronous device-control request: input_length bytes from
// input go to the driver, which may write up to output_length bytes into
// output (either pointer may be null with its length 0). The count of bytes
// the driver wrote is not reported: nothing relies on it.
// Blocks: until the driver has answered; there is no time-out of its own
//         (POSIX: at most the time limit, then ETIMEDOUT).
// Fails:  returns false when the request fails or device names no open
//         device, with errno or the last error set; output may then hold
//         anything the driver wrote before it failed.
// POSIX:  one request frame and its reply on the socket, allocating
//         nothing; the output holds only bytes of this request's own reply.
//         A handle that is not open fails with EBADF and sends nothing. A
//         signal does not fail the request: it resumes within its time. A
//         time-out, a vanished server (ECONNRESET, EPIPE) or a malformed reply
//         (EPROTO) fails the request and shuts the socket, so later requests
//         on it fail at once; the card's own refusal (EIO, EPERM for an
//         observer) leaves it open.
bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t input_length,
                   void* output, uint32_t output_length) noexcept;

// Pauses the calling thread for at least ms milliseconds (0 returns at once).
// Blocks: the whole time; a signal that interrupts the sleep does not cut it
//         short.
// Fails:  never; errno and the last error are left as they were.
void PauseMs(uint32_t ms) noexcept;

// Sets the calling thread's errno to EINVAL (POSIX) or its last error to
// ERROR_INVALID_PARAMETER (Windows): for the one export that reports a refused
// argument where the system reports failed opens.
// Blocks: never. Fails: never.
void ReportInvalidArgument() noexcept;

// DeviceControl that also says how many bytes the driver wrote into output
// (0 when it failed before writing): for the trace of real traffic, which
// shows what came back.
bool DeviceControlCounted(DeviceHandle device, uint32_t code, const void* input,
                          uint32_t input_length, void* output, uint32_t output_length,
                          uint32_t& bytes_written) noexcept;

// The calling thread's errno (POSIX) or last error (Windows), read and set
// again unchanged around the trace's own writes, and put in words.
// Blocks: never. Fails: never.
int32_t LastError() noexcept;
void RestoreLastError(int32_t error) noexcept;
// Writes the system's text for error into text (terminated, cut to size).
void DescribeError(int32_t error, char* text, size_t size) noexcept;

}  // namespace os

namespace platform {

// kyn::os::OpenDevice, or in kynvarlex-sim a virtual card for a path
// "\\.\sim...": null when no card of that name can be opened, for example
// while another handle has it open. A virtual card sets no system error.
DeviceHandle OpenDevice(const char* path) noexcept;

// kyn::os::CloseDevice, or in kynvarlex-sim the close of a virtual card's
// handle: non-zero on success, 0 for a handle that is not open, no system
// error set.
int32_t CloseDevice(DeviceHandle device) noexcept;

// kyn::os::DeviceControl, or in kynvarlex-sim the virtual card's answer: it
// writes no more than output_length bytes, records the request in its trace
// and returns its success value; a failure sets no system error.
bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t input_length,
                   void* output, uint32_t output_length) noexcept;

// kyn::os::PauseMs, or in kynvarlex-sim a pause on the virtual card's clock,
// which returns at once when the clock is virtual; either way the trace
// records it while recording is on. Every pause of every family goes through here.
void PauseMs(uint32_t ms) noexcept;

// kyn::os::ReportInvalidArgument in both libraries: the virtual card has no
// part in the system's error values.
using os::ReportInvalidArgument;

}  // namespace platform

}  // namespace kyn
