/*
 * kynvarlex.h - client library of the Kynvarlex ten-axis motion controller card.
 *
 * The library turns each call into ASCII command texts of the card's command
 * language, or into requests of the card's driver, and hands them to the driver
 * through the handle returned by GetKynHandle. It keeps no state of its own:
 * every setting, flag and position lives in the driver and on the card.
 *
 * Results
 *   Almost every export returns a KynResultCode (signed 32-bit):
 *     0 KynSuccess          arguments passed and every confirmation succeeded
 *     1 KynCommandFailed    the driver did not take a whole text, a position or
 *                           bulk request failed, or the card did not confirm a
 *                           stop or reset
 *     2 KynNoReply          a query came back empty (or its request failed)
 *     3 KynInvalidAxis      an axis bit, axis mask or clear mask was refused
 *     4 KynTimeout          a blocking call ran out of time
 *     5 KynInvalidParameter a value, switch, level or size was out of range
 *     6 KynInvalidBit       an I/O bit index was outside 0 to 15
 *   Arguments are tested in a fixed order per export and the first failing
 *   test decides the result; a refused call sends nothing and never pauses.
 *   KynResultText turns a code into a sentence. Nothing is logged unless the
 *   KYNVARLEX_TRACE variable asks for the trace of real traffic (docs/transport.md),
 *   and there is no per-thread error state. The library never checks the handle; on POSIX
 *   systems the transport does (see Transport).
 *
 *   Every pointer argument must be given. A null one is refused with 5
 *   (KynInvalidParameter) once the call's other arguments have passed their
 *   tests, so those keep their own results (a bad axis and a null output still
 *   give 3); a refused call sends nothing and writes nothing. GetAllKynLimitFlags
 *   returns 5 too, which as a word reads as limits hit, never as none. Three
 *   exports answer in their own terms: GetKynHandle(NULL) returns null and sets
 *   errno to EINVAL (on Windows the last error to ERROR_INVALID_PARAMETER);
 *   GetKynDriverVersion returns 0, its failure; GetKynDllVersion(NULL, size)
 *   writes nothing and returns NULL. A pointer that is given must point to
 *   storage of the documented size: that the library cannot check.
 *
 * Blocking
 *   Every call is synchronous and runs on the caller's thread. Beyond the
 *   driver requests themselves, calls pause for fixed times only:
 *     - 5 ms before every query (calls documented as "queries");
 *     - 10 ms steps while a Wait form polls the done flags;
 *     - 105 ms cycles while a limit search polls the axis status;
 *     - up to about 5 s while KillAllKynMotion or ResetKynController wait for
 *       the card to confirm.
 *   All other calls make one to three driver requests and return.
 *
 * Threads
 *   The library creates no threads and owns no timers. On Windows it takes no
 *   locks: each call goes straight to the driver. On POSIX systems the
 *   transport keeps the table of open handles and takes two kinds of lock: a
 *   short one while a handle is opened or closed, and one per handle that lets
 *   one request at a time use its socket, so that threads sharing a handle
 *   never mix their frames; a pause takes one more, only while a handle is
 *   open on a card server that keeps a clock of its own (kynvarlex-card
 *   --clock). With KYNVARLEX_TRACE set, each trace line is
 *   written under the trace's one lock, on either system. In kynvarlex-sim the
 *   virtual card locks its own state. Any thread may call any export. Calls
 *   made on one handle from several threads reach the driver unordered; the
 *   limit search's unprefixed "QA" and "ST" address whatever axis the card
 *   addressed last, so keep one axis' search to one thread at a time.
 *
 * Data
 *   An axis is one bit: X 1, Y 2, Z 4, T 8, U 16, V 32, R 64, S 128, W 256,
 *   K 512 (the order is not alphabetical). An axis mask (uint32_t) selects
 *   several; KYN_ALL_AXES is all ten. Axis values are ten int32_t in that order;
 *   a call taking a mask reads or writes only the entries of the masked axes.
 *   Reply areas passed to queries are 128 bytes and owned by the caller.
 *
 * Transport
 *   On Windows the handle is the driver's own. On Linux and other POSIX
 *   systems a card is served over a Unix-domain socket by kynvarlex-card
 *   (docs/transport.md), and the handle is a checked token, not a descriptor:
 *   a handle that was closed, closed twice or never issued fails every call
 *   with errno EBADF (CloseKynHandle returns 0) and never reaches another
 *   handle's card. An open and each driver request take at most 3 s, then fail
 *   with ETIMEDOUT (KYNVARLEX_TIMEOUT_MS, 1 to 3600000, sets another limit); a
 *   signal does not end them.
 *
 * This header compiles as C11 and as C++.
 */
#ifndef KYNVARLEX_H
#define KYNVARLEX_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KYN_CALL __stdcall
#else
#define KYN_CALL
#endif

/* Windows exports come from the generated module definition file, which fixes
 * the ordinals; elsewhere the symbols are hidden unless marked. */
#if defined(_WIN32)
#define KYN_EXPORT
#elif defined(KYN_BUILDING_LIBRARY)
#define KYN_EXPORT __attribute__((visibility("default")))
#else
#define KYN_EXPORT
#endif

/* The library's version. CMakeLists.txt states it; the build checks that these
 * numbers are the same. */
#define KYNVARLEX_VERSION_MAJOR 1
#define KYNVARLEX_VERSION_MINOR 2
#define KYNVARLEX_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* The operating system's handle of an opened controller; null when none. */
typedef void *KynHandle;

typedef int32_t KynResultCode;
enum {
    KynSuccess = 0,
    KynCommandFailed = 1,
    KynNoReply = 2,
    KynInvalidAxis = 3,
    KynTimeout = 4,
    KynInvalidParameter = 5,
    KynInvalidBit = 6
};

enum {
    KYN_AXIS_X = 1,
    KYN_AXIS_Y = 2,
    KYN_AXIS_Z = 4,
    KYN_AXIS_T = 8,
    KYN_AXIS_U = 16,
    KYN_AXIS_V = 32,
    KYN_AXIS_R = 64,
    KYN_AXIS_S = 128,
    KYN_AXIS_W = 256,
    KYN_AXIS_K = 512,
    KYN_ALL_AXES = 1023
};

enum {
    KYN_AXIS_COUNT = 10,
    KYN_REPLY_SIZE = 128,         /* bytes of every query reply area */
    KYN_DRIVER_VERSION_SIZE = 80, /* bytes written by GetKynDriverVersion */
    KYN_DEVICE_NAME_MAX = 59      /* longest name GetKynHandle accepts */
};

/*
 * Export ordinals: the one list of every export. Each entry is
 *   KYN_ONE(ordinal, Name)                      one export name, or
 *   KYN_TWO(ordinal, Name, ordinal2, Name2)     Name2 is a second name of Name.
 * Ordinals lie in blocks; the numbers between blocks stay unassigned. The
 * Windows module definition file and the export-table checks derive from it.
 */
#define KYN_EXPORT_ORDINALS(KYN_ONE, KYN_TWO)                \
    KYN_ONE(1, GetKynHandle)                                 \
    KYN_ONE(2, CloseKynHandle)                               \
    KYN_ONE(3, ResetKynController)                           \
    KYN_TWO(4, SendKynQueryCommand, 5, SendAndGetString)     \
    KYN_TWO(6, SendKynTextCommand, 7, SendString)            \
    KYN_ONE(8, GetCmdBufferFree)                             \
    KYN_ONE(9, GetKynControllerDescription)                  \
    KYN_ONE(10, GetKynDriverVersion)                         \
    KYN_ONE(11, GetKynDllVersion)                            \
    KYN_ONE(20, MoveKynAxisAbs)                              \
    KYN_ONE(21, MoveKynAxisAbsWait)                          \
    KYN_ONE(22, MoveKynAxisRel)                              \
    KYN_ONE(23, MoveKynAxisRelWait)                          \
    KYN_ONE(24, MoveKynAxisIndefinite)                       \
    KYN_ONE(25, MoveKynAxisFractional)                       \
    KYN_ONE(26, MoveKynAxisOneStep)                          \
    KYN_ONE(30, MoveKynIndependentAbs)                       \
    KYN_ONE(31, MoveKynIndependentAbsWait)                   \
    KYN_ONE(32, MoveKynIndependentRel)                       \
    KYN_ONE(33, MoveKynIndependentRelWait)                   \
    KYN_ONE(34, MoveKynLinearAbs)                            \
    KYN_ONE(35, MoveKynLinearAbsWait)                        \
    KYN_ONE(36, MoveKynLinearRel)                            \
    KYN_ONE(37, MoveKynLinearRelWait)                        \
    KYN_ONE(38, MoveKynIndependentAbsMt)                     \
    KYN_ONE(39, MoveKynIndependentAbsMtWait)                 \
    KYN_ONE(40, MoveKynIndependentRelMt)                     \
    KYN_ONE(41, MoveKynIndependentRelMtWait)                 \
    KYN_ONE(42, MoveKynLinearAbsMt)                          \
    KYN_ONE(43, MoveKynLinearAbsMtWait)                      \
    KYN_ONE(44, MoveKynLinearRelMt)                          \
    KYN_ONE(45, MoveKynLinearRelMtWait)                      \
    KYN_ONE(50, StopKynAxis)                                 \
    KYN_ONE(51, StopAllKynAxes)                              \
    KYN_ONE(52, KillAllKynMotion)                            \
    KYN_ONE(60, GetKynAxisMotorPosition)                     \
    KYN_ONE(61, GetKynAxisEncoderPosition)                   \
    KYN_ONE(62, GetSelectedKynMotorPositions)                \
    KYN_ONE(63, GetSelectedKynEncoderPositions)              \
    KYN_ONE(64, GetMotorPositions)                           \
    KYN_ONE(65, GetEncoderPositions)                         \
    KYN_ONE(66, GetPositionData)                             \
    KYN_ONE(67, GetKynAxisAbsoluteEncoderPosition)           \
    KYN_ONE(68, GetAbsoluteEncoderPositions)                 \
    KYN_ONE(70, DefineKynHomeAsSwitchClosed)                 \
    KYN_ONE(71, DefineKynHomeAsSwitchOpen)                   \
    KYN_ONE(72, FindKynAxisFwdLimit)                         \
    KYN_ONE(73, FindKynAxisRevLimit)                         \
    KYN_ONE(74, HomeKynAxisFwdUseEncoder)                    \
    KYN_ONE(75, HomeKynAxisFwdUseEncoderWait)                \
    KYN_ONE(76, HomeKynAxisFwdUseSwitch)                     \
    KYN_ONE(77, HomeKynAxisFwdUseSwitchWait)                 \
    KYN_ONE(78, HomeKynAxisRevUseEncoder)                    \
    KYN_ONE(79, HomeKynAxisRevUseEncoderWait)                \
    KYN_ONE(80, HomeKynAxisRevUseSwitch)                     \
    KYN_ONE(81, HomeKynAxisRevUseSwitchWait)                 \
    KYN_ONE(82, SetKynAxisPosition)                          \
    KYN_ONE(90, GetKynAxisVelocity)                          \
    KYN_ONE(91, GetSelectedKynVelocities)                    \
    KYN_ONE(92, SetKynAxisBaseVelocity)                      \
    KYN_ONE(93, SetKynAxisVelocity)                          \
    KYN_ONE(100, SetKynAxisAcceleration)                     \
    KYN_ONE(101, GetKynAxisAcceleration)                     \
    KYN_ONE(102, GetSelectedKynAccelerations)                \
    KYN_ONE(103, SelectKynCosineRamp)                        \
    KYN_ONE(104, SelectKynLinearRamp)                        \
    KYN_ONE(105, SelectKynParabolicRamp)                     \
    KYN_ONE(106, SelectKynSCurveRamp)                        \
    KYN_ONE(110, GetKynAxisDoneFlag)                         \
    KYN_TWO(112, GetAllKynDoneFlags, 111, GetDoneFlags)      \
    KYN_TWO(114, ClrKynDoneFlags, 113, ClrDoneFlags)         \
    KYN_TWO(116, GetAllKynLimitFlags, 115, GetLimitFlags)    \
    KYN_ONE(117, GetKynAxisLimitFlag)                        \
    KYN_TWO(119, ClrKynLimitFlags, 118, ClrLimitFlags)       \
    KYN_TWO(121, GetKynControllerFlags, 120, GetStatusFlags) \
    KYN_TWO(123, ClrKynControllerFlags, 122, ClrStatusFlags) \
    KYN_ONE(124, GetKynAxisFlags)                            \
    KYN_ONE(125, GetKynLimitSensors)                         \
    KYN_ONE(126, GetKynHomeSensors)                          \
    KYN_ONE(130, EnableKynSlipDetection)                     \
    KYN_ONE(131, GetKynAxisSlipFlag)                         \
    KYN_TWO(133, GetAllKynSlipFlags, 132, GetSlipFlags)      \
    KYN_TWO(135, ClrKynSlipFlags, 134, ClrSlipFlags)         \
    KYN_ONE(136, GetKynEncoderFlags)                         \
    KYN_ONE(137, SetKynAxisPidEnable)                        \
    KYN_ONE(138, SetKynEncoderHoldMode)                      \
    KYN_ONE(139, SetKynEncoderRatio)                         \
    KYN_ONE(140, SetKynHoldDeadBand)                         \
    KYN_ONE(141, SetKynEncoderSlipTolerance)                 \
    KYN_ONE(142, SetKynHoldGain)                             \
    KYN_ONE(143, SetKynHoldVelocity)                         \
    KYN_ONE(150, SetKynAxisOvertravelDetect)                 \
    KYN_ONE(151, ConfigureKynAxisLimitInput)                 \
    KYN_ONE(152, SetKynSoftLimitsMode)                       \
    KYN_ONE(160, GetKynIOBitConfig)                          \
    KYN_ONE(161, ConfigureAllKynIOBits)                      \
    KYN_ONE(162, GetAllKynIOBits)                            \
    KYN_ONE(163, SetAllKynIOBits)                            \
    KYN_ONE(164, GetKynIOBit)                                \
    KYN_ONE(165, SetKynIOBit)                                \
    KYN_ONE(170, EnableKynAxisAuxOutAutoMode)                \
    KYN_ONE(171, SetKynAxisAuxOutSettleTime)                 \
    KYN_ONE(172, SetKynAxisAuxOutBit)                        \
    KYN_ONE(173, SetSelectedKynAuxOutBits)                   \
    KYN_ONE(180, KynWait)                                    \
    KYN_ONE(190, KYN_GetCommandBufferSelection)              \
    KYN_ONE(191, KYN_SetCommandBuffer)                       \
    KYN_ONE(192, KYN_BigBufferSendBlock)                     \
    KYN_ONE(193, KYN_GetBigBufferFreeSpace)                  \
    KYN_ONE(194, KYN_FlushBigBuffer)                         \
    KYN_ONE(200, KynResultText)

/* ======================================================================
 * Handle, transport and identification
 * ====================================================================== */

/* Opens the device "\\.\" + name for exclusive read and write; the device
 * must exist. Returns the handle, or null when the device does not open or the
 * name is longer than KYN_DEVICE_NAME_MAX characters. A null name returns null
 * with errno EINVAL (Windows: last error ERROR_INVALID_PARAMETER). Does not
 * wait for a device that is busy or not there; on POSIX systems it blocks at
 * most the transport's time limit (see Transport). */
KYN_EXPORT KynHandle KYN_CALL GetKynHandle(const char *name);

/* Releases the handle. Returns the operating system's close result: non-zero
 * on success, 0 on failure. */
KYN_EXPORT int32_t KYN_CALL CloseKynHandle(KynHandle handle);

/* Sends one command text with its terminator and compares the driver's one-byte
 * count of accepted characters with the text's length: 0 when they are equal,
 * else 1. A text of 256 characters or more therefore always returns 1. No pause.
 * SendString is the same function under its second name. */
KYN_EXPORT KynResultCode KYN_CALL SendKynTextCommand(KynHandle handle, const char *text);
KYN_EXPORT KynResultCode KYN_CALL SendString(KynHandle handle, const char *text);

/* Queries: pauses 5 ms, clears reply[0], sends the query text with its
 * terminator and lets the driver write up to 128 bytes into reply, which is
 * left exactly as the driver wrote it. Returns 2 when reply[0] is still 0,
 * else 0. SendAndGetString is the same function under its second name. */
KYN_EXPORT KynResultCode KYN_CALL SendKynQueryCommand(KynHandle handle, const char *query,
                                                      char *reply);
KYN_EXPORT KynResultCode KYN_CALL SendAndGetString(KynHandle handle, const char *query,
                                                   char *reply);

/* Queries "WY": the card's free-text description into the 128-byte reply area.
 * Pauses 5 ms. Returns 0, or 2 for an empty reply. */
KYN_EXPORT KynResultCode KYN_CALL GetKynControllerDescription(KynHandle handle, char *reply);

/* Asks the driver for its 80-byte version area and hands it over unread; the
 * area is not cleared first. Returns the request's own success value: non-zero
 * on success, 0 on failure (the area then stays as it was) and for a null
 * area, which sends nothing. No pause. */
KYN_EXPORT int32_t KYN_CALL GetKynDriverVersion(KynHandle handle, char *version);

/* Zero-fills size bytes of out and copies as much of "Kynvarlex v1.2
 * Kynteleron, Inc." (31 characters) as fits; 32 bytes hold it with its
 * terminator, fewer hold a prefix without one. A size of 0 or less, or a null
 * out, writes nothing. Returns out. */
KYN_EXPORT char *KYN_CALL GetKynDllVersion(char *out, int32_t size);

/* A static English sentence for a result code, and one for unknown codes. */
KYN_EXPORT const char *KYN_CALL KynResultText(int32_t code);

/* ======================================================================
 * Motion: waiting
 * ====================================================================== */

/* Pauses the calling thread for ms milliseconds (0 allowed) and returns 0.
 * More than 3600000 ms (one hour) returns 5 at once without pausing. */
KYN_EXPORT KynResultCode KYN_CALL KynWait(uint32_t ms);

/* ======================================================================
 * Motion: single axis
 *
 * Absolute and relative moves test the axis (3), then the position
 * (-2147483646 to 2147483646, else 5), clear the axis' done flag and send
 * "AXMA<pos>;GDID" or "AXMR<dist>;GDID" with the axis letter for X. The Wait
 * forms then poll the done flags every 10 ms for up to timeout_ms and return
 * 0 or 4 (4 at once after one read when timeout_ms <= 0); a time-out sends no
 * stop. All return 1 when the driver does not take the whole text, and the
 * Wait forms then do not wait.
 * ====================================================================== */

/* Moves the axis to position (Abs) or by distance (Rel), as above; the Wait
 * forms then wait up to timeout_ms for its done flag. Returns 0, 1, 3 or 5,
 * and the Wait forms 4 on a time-out. */
KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisAbs(KynHandle handle, int32_t axis, int32_t position);
KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisAbsWait(KynHandle handle, int32_t axis,
                                                     int32_t position, int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisRel(KynHandle handle, int32_t axis, int32_t distance);
KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisRelWait(KynHandle handle, int32_t axis,
                                                     int32_t distance, int32_t timeout_ms);

/* Jogs at velocity (-4000000 to 4000000, else 5; then the axis, else 3):
 * "AXJG<v>;". Does not touch the done flags. Returns 0 or 1. */
KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisIndefinite(KynHandle handle, int32_t axis,
                                                        int32_t velocity);

/* Jogs at a fractional velocity (-2000.0 to 2000.0, not NaN, else 5; then the
 * axis, else 3): "AXJF<v>;" with six decimals, e.g. "AYJF12.500000;", exactly
 * as printf("%.6f") writes the same double in the default rounding mode: the
 * exact binary value rounded to six decimals, halves to even. The library
 * rounds so whatever mode the caller has set with fesetround (printf follows
 * it: rounding upward it writes 0.1 as "0.100001", the library "0.100000").
 * Like printf, -0.0 and negative values that round to zero keep their minus
 * ("AXJF-0.000000;"), so the card gets the bytes a C program would send. */
KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisFractional(KynHandle handle, int32_t axis,
                                                        double velocity);

/* One step, direction 0 plus ("AXMPMO;") or 1 minus ("AXMMMO;"), else 5; then
 * the axis, else 3. Returns 0 or 1. */
KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisOneStep(KynHandle handle, int32_t axis,
                                                     int32_t direction);

/* Stops one axis: "AXST". Returns 0, 1 or 3. */
KYN_EXPORT KynResultCode KYN_CALL StopKynAxis(KynHandle handle, int32_t axis);

/* Stops all axes: "SA". Returns 0 or 1. */
KYN_EXPORT KynResultCode KYN_CALL StopAllKynAxes(KynHandle handle);

/* ======================================================================
 * Motion: several axes
 *
 * mask selects 1 to 1023 (else 3). The done flags of the whole mask are
 * cleared, then each selected value is checked in axis order against the
 * position range (else 5; the flags stay cleared) and the text
 * "<prefix><v0>,<v1>,...;GDID" is sent with one field per axis up to the
 * highest selected one, unselected fields empty: mask 5 with X 100 and Z 300
 * gives "AAMA100,,300;GDID". Only the selected entries of values are read.
 * Prefixes: Independent Abs "AAMA", Rel "AAMR"; Linear Abs "AAMT", Rel "AAML";
 * the Mt forms use "AM" in place of "AA". Wait forms poll until every axis of
 * the mask is done (0) or timeout_ms runs out (4, no stop). 1 when the driver
 * does not take the whole text.
 * ====================================================================== */

/* The sixteen moves of the axes in mask to their values (Abs) or by them (Rel),
 * independently or on a line, with the "AA" prefix or the "AM" one (Mt); the
 * Wait forms then wait up to timeout_ms for the done flags of the whole mask.
 * Returns 0, 1, 3 or 5, and the Wait forms 4 on a time-out. */
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentAbs(KynHandle handle, uint32_t mask,
                                                        const int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentAbsWait(KynHandle handle, uint32_t mask,
                                                            const int32_t *values,
                                                            int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentRel(KynHandle handle, uint32_t mask,
                                                        const int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentRelWait(KynHandle handle, uint32_t mask,
                                                            const int32_t *values,
                                                            int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearAbs(KynHandle handle, uint32_t mask,
                                                   const int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearAbsWait(KynHandle handle, uint32_t mask,
                                                       const int32_t *values, int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearRel(KynHandle handle, uint32_t mask,
                                                   const int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearRelWait(KynHandle handle, uint32_t mask,
                                                       const int32_t *values, int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentAbsMt(KynHandle handle, uint32_t mask,
                                                          const int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentAbsMtWait(KynHandle handle, uint32_t mask,
                                                              const int32_t *values,
                                                              int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentRelMt(KynHandle handle, uint32_t mask,
                                                          const int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentRelMtWait(KynHandle handle, uint32_t mask,
                                                              const int32_t *values,
                                                              int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearAbsMt(KynHandle handle, uint32_t mask,
                                                     const int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearAbsMtWait(KynHandle handle, uint32_t mask,
                                                         const int32_t *values, int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearRelMt(KynHandle handle, uint32_t mask,
                                                     const int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearRelMtWait(KynHandle handle, uint32_t mask,
                                                         const int32_t *values, int32_t timeout_ms);

/* ======================================================================
 * Motion: homing and limit search
 * ====================================================================== */

/* Limit search: tests the axis (3) and velocity (1 to 4000000, else 5), sends
 * "AXLNJG<v>;" (forward) or "AXLNJG-<v>;" (reverse), then every 105 ms (a
 * 100 ms pause and the 5 ms query pause) queries "QA" until the reply shows
 * "P" (forward) or "M" (reverse) first and "L" third: 0. Each cycle spends
 * 100 ms of timeout_ms; when it is spent (at once if <= 0, after one cycle)
 * sends "ST" and returns 4. 1 when the first text is not wholly taken. */
KYN_EXPORT KynResultCode KYN_CALL FindKynAxisFwdLimit(KynHandle handle, int32_t axis,
                                                      int32_t velocity, int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL FindKynAxisRevLimit(KynHandle handle, int32_t axis,
                                                      int32_t velocity, int32_t timeout_ms);

/* Homing: tests the axis (3) and position (else 5), clears the axis' done flag
 * and sends "AXHEHM<pos>;ID" (forward on encoder), "AXHSHM<pos>;ID" (forward
 * on switch), "AXHEHR<pos>;ID" or "AXHSHR<pos>;ID" (reverse). Returns 0 or 1.
 * The Wait forms then poll the done flag for up to timeout_ms: 0, or on a
 * time-out send "ST" and return 4. */
KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisFwdUseEncoder(KynHandle handle, int32_t axis,
                                                           int32_t position);
KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisFwdUseEncoderWait(KynHandle handle, int32_t axis,
                                                               int32_t position,
                                                               int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisFwdUseSwitch(KynHandle handle, int32_t axis,
                                                          int32_t position);
KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisFwdUseSwitchWait(KynHandle handle, int32_t axis,
                                                              int32_t position, int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisRevUseEncoder(KynHandle handle, int32_t axis,
                                                           int32_t position);
KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisRevUseEncoderWait(KynHandle handle, int32_t axis,
                                                               int32_t position,
                                                               int32_t timeout_ms);
KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisRevUseSwitch(KynHandle handle, int32_t axis,
                                                          int32_t position);
KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisRevUseSwitchWait(KynHandle handle, int32_t axis,
                                                              int32_t position, int32_t timeout_ms);

/* ======================================================================
 * Motion: emergency stop and reset
 *
 * Both write one word to the card's control register (2 to stop, 4 to reset),
 * pause 10 ms, then read the confirming word up to 501 times with a 10 ms pause
 * after each of the first 500 misses (about 5 s at most). Stop is confirmed
 * when the control word equals 0x20000; reset when the state word AND 7 is 4.
 * Return 0 when confirmed, else 1. When the driver refuses the write itself
 * both return 1 at once, with no pause and no read: the card may still show
 * the confirmation of an earlier stop or reset, which would otherwise be
 * taken for this one's.
 * ====================================================================== */

/* Writes 2, polls the control word for 0x20000. 1 at once on a refused write. */
KYN_EXPORT KynResultCode KYN_CALL KillAllKynMotion(KynHandle handle);
/* Writes 4, polls the state word for AND 7 equal to 4. 1 at once on a refused
 * write. */
KYN_EXPORT KynResultCode KYN_CALL ResetKynController(KynHandle handle);

/* ======================================================================
 * Readback: positions
 *
 * One driver request each and no pause. The position-block readers return 1
 * when the request fails and then write nothing at all. The absolute-encoder
 * readers do not look at their request's outcome and return 0; their read
 * area is cleared before the request, so a failed request reads as 0.
 * ====================================================================== */

/* Motor or encoder position of one axis (3 for anything but one axis bit). */
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisMotorPosition(KynHandle handle, int32_t axis,
                                                          int32_t *position);
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisEncoderPosition(KynHandle handle, int32_t axis,
                                                            int32_t *position);

/* Motor or encoder positions of the axes in mask (1 to 1023, else 3) into
 * their slots of values; other slots stay as they were. */
KYN_EXPORT KynResultCode KYN_CALL GetSelectedKynMotorPositions(KynHandle handle, uint32_t mask,
                                                               int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL GetSelectedKynEncoderPositions(KynHandle handle, uint32_t mask,
                                                                 int32_t *values);

/* All ten motor or encoder positions. */
KYN_EXPORT KynResultCode KYN_CALL GetMotorPositions(KynHandle handle, int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL GetEncoderPositions(KynHandle handle, int32_t *values);

/* Twenty values from one reading: X motor, X encoder, Y motor, ... K encoder. */
KYN_EXPORT KynResultCode KYN_CALL GetPositionData(KynHandle handle, int32_t *pairs);

/* Absolute-encoder position of one axis (3 for a bad axis), or of all ten. */
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisAbsoluteEncoderPosition(KynHandle handle, int32_t axis,
                                                                    int32_t *position);
KYN_EXPORT KynResultCode KYN_CALL GetAbsoluteEncoderPositions(KynHandle handle, int32_t *values);

/* ======================================================================
 * Readback: flags and sensors
 *
 * One driver request each and no pause, except the two composite words. The
 * outcome of flag and register requests is not looked at; the word read is
 * cleared before the request, so a failed request reads as 0.
 * ====================================================================== */

/* Whole flag words; return 0. GetAllKynLimitFlags instead returns the limit
 * word it stores (5 for a null flags, sending nothing). Each carries a second,
 * shorter name. */
KYN_EXPORT KynResultCode KYN_CALL GetAllKynDoneFlags(KynHandle handle, uint32_t *flags);
KYN_EXPORT KynResultCode KYN_CALL GetDoneFlags(KynHandle handle, uint32_t *flags);
KYN_EXPORT uint32_t KYN_CALL GetAllKynLimitFlags(KynHandle handle, uint32_t *flags);
KYN_EXPORT uint32_t KYN_CALL GetLimitFlags(KynHandle handle, uint32_t *flags);
KYN_EXPORT KynResultCode KYN_CALL GetAllKynSlipFlags(KynHandle handle, uint32_t *flags);
KYN_EXPORT KynResultCode KYN_CALL GetSlipFlags(KynHandle handle, uint32_t *flags);
KYN_EXPORT KynResultCode KYN_CALL GetKynControllerFlags(KynHandle handle, uint32_t *flags);
KYN_EXPORT KynResultCode KYN_CALL GetStatusFlags(KynHandle handle, uint32_t *flags);

/* Clear the flags of mask. Done, limit and slip refuse a mask of 0 or with any
 * of bits 10 to 15 set (3); bits 16 to 31 reach the driver unchanged. The
 * controller-flags clear passes any mask. Return 0 otherwise. */
KYN_EXPORT KynResultCode KYN_CALL ClrKynDoneFlags(KynHandle handle, uint32_t mask);
KYN_EXPORT KynResultCode KYN_CALL ClrDoneFlags(KynHandle handle, uint32_t mask);
KYN_EXPORT KynResultCode KYN_CALL ClrKynLimitFlags(KynHandle handle, uint32_t mask);
KYN_EXPORT KynResultCode KYN_CALL ClrLimitFlags(KynHandle handle, uint32_t mask);
KYN_EXPORT KynResultCode KYN_CALL ClrKynSlipFlags(KynHandle handle, uint32_t mask);
KYN_EXPORT KynResultCode KYN_CALL ClrSlipFlags(KynHandle handle, uint32_t mask);
KYN_EXPORT KynResultCode KYN_CALL ClrKynControllerFlags(KynHandle handle, uint32_t mask);
KYN_EXPORT KynResultCode KYN_CALL ClrStatusFlags(KynHandle handle, uint32_t mask);

/* One axis' flag as 1 or 0 (3 for a bad axis). */
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisDoneFlag(KynHandle handle, int32_t axis, int32_t *flag);
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisLimitFlag(KynHandle handle, int32_t axis,
                                                      int32_t *flag);
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisSlipFlag(KynHandle handle, int32_t axis, int32_t *flag);

/* Axis status word: reads the done and limit words, then queries "AXQA"
 * (5 ms pause). Bit 0: reply[0] is 'M'; bit 1: done; bit 2: limit; bit 3:
 * reply[3] is 'H'. Returns 0, 2 (empty reply, word not written) or 3. */
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisFlags(KynHandle handle, int32_t axis, uint32_t *word);

/* Encoder status word: reads the slip word, then queries "AXEA" (5 ms pause).
 * Bit 0: reply[0] 'E'; bit 1: reply[1] 'E'; bit 2: slip; bit 3: reply[3] 'P';
 * bit 4: reply[4] 'H'. Positions past the end of a short reply never match.
 * Returns 0, 2 or 3. */
KYN_EXPORT KynResultCode KYN_CALL GetKynEncoderFlags(KynHandle handle, int32_t axis,
                                                     uint32_t *word);

/* Limit inputs regrouped in axis order: bits 0-9 the first input of X to K,
 * bits 10-19 the second. Returns 0. */
KYN_EXPORT KynResultCode KYN_CALL GetKynLimitSensors(KynHandle handle, uint32_t *sensors);

/* Home inputs, inverted: bit i set when axis i's home input bit is clear.
 * Returns 0. A failed register read reads as 0 and so reports 0x3FF. */
KYN_EXPORT KynResultCode KYN_CALL GetKynHomeSensors(KynHandle handle, uint32_t *sensors);

/* ======================================================================
 * Readback: velocity and acceleration (queries, 5 ms pause each)
 * ====================================================================== */

/* Queries "AXRV" / "AXRC" and reads one decimal number; a reply without a
 * number leaves *value as it was. A number beyond 32 bits reads as the nearest
 * of INT32_MIN and INT32_MAX, here and in the ten-value readers below.
 * Returns 0, 2 (empty reply) or 3. */
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisVelocity(KynHandle handle, int32_t axis,
                                                     int32_t *value);
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisAcceleration(KynHandle handle, int32_t axis,
                                                         int32_t *value);

/* Queries "AMRV" / "AMRC" and reads ten decimal numbers, each of the first nine
 * followed by one separator character of any kind; numbers missing from the
 * reply read as 0. Writes only the slots of mask (1 to 1023, else 3).
 * Returns 0, 2 or 3. */
KYN_EXPORT KynResultCode KYN_CALL GetSelectedKynVelocities(KynHandle handle, uint32_t mask,
                                                           int32_t *values);
KYN_EXPORT KynResultCode KYN_CALL GetSelectedKynAccelerations(KynHandle handle, uint32_t mask,
                                                              int32_t *values);

/* ======================================================================
 * Configuration: motion profile
 *
 * The value is tested before the axis in all of these, so a bad value and a
 * bad axis give 5. Each sends one text and returns 0 or 1 from the send.
 * ====================================================================== */

/* Presets the position counter: position range, "AXLP<p>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynAxisPosition(KynHandle handle, int32_t axis,
                                                     int32_t position);
/* Base velocity 0 to 4000000: "AXVB<v>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynAxisBaseVelocity(KynHandle handle, int32_t axis,
                                                         int32_t velocity);
/* Velocity 1 to 4000000: "AXVL<v>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynAxisVelocity(KynHandle handle, int32_t axis,
                                                     int32_t velocity);
/* Acceleration 1 to 8000000: "AXAC<a>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynAxisAcceleration(KynHandle handle, int32_t axis,
                                                         int32_t acceleration);
/* Cosine ramp: axis KYN_ALL_AXES sends "CN", one axis "AXSC". */
KYN_EXPORT KynResultCode KYN_CALL SelectKynCosineRamp(KynHandle handle, int32_t axis);
/* Linear ramp: axis KYN_ALL_AXES sends "PF", one axis "AXLA". */
KYN_EXPORT KynResultCode KYN_CALL SelectKynLinearRamp(KynHandle handle, int32_t axis);
/* Parabolic ramp, factor 0 or 3 to 10 (else 5): KYN_ALL_AXES sends "PN" for 0
 * and "PN<f>;" otherwise; one axis "AXPR<f>;". */
KYN_EXPORT KynResultCode KYN_CALL SelectKynParabolicRamp(KynHandle handle, int32_t axis,
                                                         int32_t factor);
/* S-curve ramp, factor 1 to 10 (else 5), one axis only: "AXSS<f>;". */
KYN_EXPORT KynResultCode KYN_CALL SelectKynSCurveRamp(KynHandle handle, int32_t axis,
                                                      int32_t factor);

/* ======================================================================
 * Configuration: encoder and closed loop
 *
 * Axis first (3), then values (5), except SetKynHoldVelocity. Each sends one
 * text and returns 0 or 1 from the send.
 * ====================================================================== */

/* Switches slip detection on: "AXIS". */
KYN_EXPORT KynResultCode KYN_CALL EnableKynSlipDetection(KynHandle handle, int32_t axis);
/* Position hold on (1, "AXHN") or off (0, "AXHF"); the two exports are the same. */
KYN_EXPORT KynResultCode KYN_CALL SetKynAxisPidEnable(KynHandle handle, int32_t axis, int32_t on);
KYN_EXPORT KynResultCode KYN_CALL SetKynEncoderHoldMode(KynHandle handle, int32_t axis, int32_t on);
/* Encoder ratio, both terms 1 to 32000: "AXER<a>,<b>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynEncoderRatio(KynHandle handle, int32_t axis, int32_t first,
                                                     int32_t second);
/* Hold dead band 0 to 32000: "AXHD<d>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynHoldDeadBand(KynHandle handle, int32_t axis,
                                                     int32_t dead_band);
/* Slip tolerance 0 to 32000: "AXES<t>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynEncoderSlipTolerance(KynHandle handle, int32_t axis,
                                                             int32_t tolerance);
/* Hold gain 1 to 32000: "AXHG<g>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynHoldGain(KynHandle handle, int32_t axis, int32_t gain);
/* Hold velocity 1 to 4000000, tested before the axis: "AXHV<v>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynHoldVelocity(KynHandle handle, int32_t axis,
                                                     int32_t velocity);

/* ======================================================================
 * Configuration: limit and home inputs (axis first, then the switch)
 * ====================================================================== */

/* Home is the closed switch: "AXHL". */
KYN_EXPORT KynResultCode KYN_CALL DefineKynHomeAsSwitchClosed(KynHandle handle, int32_t axis);
/* Home is the open switch: "AXHH". */
KYN_EXPORT KynResultCode KYN_CALL DefineKynHomeAsSwitchOpen(KynHandle handle, int32_t axis);
/* Overtravel detection on (1, "AXLN") or off (0, "AXLF"). */
KYN_EXPORT KynResultCode KYN_CALL SetKynAxisOvertravelDetect(KynHandle handle, int32_t axis,
                                                             int32_t on);
/* Limit input polarity high (1, "AXLH") or low (0, "AXLL"). */
KYN_EXPORT KynResultCode KYN_CALL ConfigureKynAxisLimitInput(KynHandle handle, int32_t axis,
                                                             int32_t polarity);
/* Soft limits on (1, "AXSL") or off (0, "AXSF"). */
KYN_EXPORT KynResultCode KYN_CALL SetKynSoftLimitsMode(KynHandle handle, int32_t axis, int32_t on);

/* ======================================================================
 * Configuration: general-purpose I/O bits and auxiliary outputs
 *
 * The readers query (5 ms pause) and return 0, or 2 for an empty reply with
 * the output untouched; a reply without a hexadecimal number where it is
 * read stores 0, and a number wider than 32 bits keeps its low 32 bits
 * ("123456789" is 0x23456789). The writers return 0 or 1 from the send.
 * ====================================================================== */

/* Queries "AXRB" and stores the hexadecimal number from the reply's second
 * character on, all 32 bits. */
KYN_EXPORT KynResultCode KYN_CALL GetKynIOBitConfig(KynHandle handle, uint32_t *config);
/* Configuration word 0 to 65535 (else 5): "BD<hex>;". */
KYN_EXPORT KynResultCode KYN_CALL ConfigureAllKynIOBits(KynHandle handle, int32_t config);
/* Queries "BX" and stores the low 16 bits of the hexadecimal reply. */
KYN_EXPORT KynResultCode KYN_CALL GetAllKynIOBits(KynHandle handle, uint32_t *bits);
/* I/O word 0 to 65535 (else 5): "BS<hex>;". */
KYN_EXPORT KynResultCode KYN_CALL SetAllKynIOBits(KynHandle handle, int32_t bits);
/* Bit index 0 to 15 (else 6), then queries "BX" and stores that bit as 1 or 0. */
KYN_EXPORT KynResultCode KYN_CALL GetKynIOBit(KynHandle handle, int32_t index, int32_t *level);
/* Bit index 0 to 15 (else 6), level 1 or 0 (else 5): "BH<i>;" or "BL<i>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynIOBit(KynHandle handle, int32_t index, int32_t level);
/* Automatic mode of the auxiliary output: on (1) sends "AXPA0;", off (0) "AXPA1;". */
KYN_EXPORT KynResultCode KYN_CALL EnableKynAxisAuxOutAutoMode(KynHandle handle, int32_t axis,
                                                              int32_t on);
/* Settle time 0 to 1000, tested before the axis: "AXSE<t>;". */
KYN_EXPORT KynResultCode KYN_CALL SetKynAxisAuxOutSettleTime(KynHandle handle, int32_t axis,
                                                             int32_t settle_time);
/* Auxiliary output of one axis on (1, "AXAN") or off (0, "AXAF"). */
KYN_EXPORT KynResultCode KYN_CALL SetKynAxisAuxOutBit(KynHandle handle, int32_t axis,
                                                      int32_t level);
/* Auxiliary outputs of the axes in mask (1 to 1023, else 3), level 1 or 0
 * (else 5): "AMAN" or "AMAF", a "1" field per masked axis, ";" - mask 5 at
 * level 1 gives "AMAN1,,1;". */
KYN_EXPORT KynResultCode KYN_CALL SetSelectedKynAuxOutBits(KynHandle handle, uint32_t mask,
                                                           int32_t level);

/* ======================================================================
 * Bulk command streaming
 * ====================================================================== */

/* Free space of the ordinary command queue as the driver reports it; 0 when
 * the request fails. Not a result code. */
KYN_EXPORT int32_t KYN_CALL GetCmdBufferFree(KynHandle handle);

/* Which buffer takes commands: stores 0 for the bulk buffer, 1 for the ordinary
 * one. Returns 0, or 1 when the request fails (mode untouched). */
KYN_EXPORT KynResultCode KYN_CALL KYN_GetCommandBufferSelection(KynHandle handle, int32_t *mode);

/* Mode 1 selects the ordinary buffer (";#BN;", size ignored). Mode 0 selects
 * the bulk buffer with size 1024 to 500000 (";#BB<size>;") or 0 (";#BB;").
 * Other modes or sizes return 5. Otherwise 0 or 1 from the send. */
KYN_EXPORT KynResultCode KYN_CALL KYN_SetCommandBuffer(KynHandle handle, int32_t mode,
                                                       int32_t size);

/* Sends size bytes (1 to 500000, else 5 with *accepted untouched) of command
 * text to the bulk buffer. *accepted is zeroed, then written by the driver,
 * whose request declares it one byte wide; returns 0 when it reaches size,
 * else 1. A driver that writes only that byte cannot confirm 256 bytes or more. */
KYN_EXPORT KynResultCode KYN_CALL KYN_BigBufferSendBlock(KynHandle handle, const void *block,
                                                         int32_t size, int32_t *accepted);

/* Free space of the bulk buffer; *free_space is zeroed first. Returns 0, or 1
 * when the request fails. */
KYN_EXPORT KynResultCode KYN_CALL KYN_GetBigBufferFreeSpace(KynHandle handle, int32_t *free_space);

/* Flushes the bulk buffer: ";#BF". Returns 0 or 1. */
KYN_EXPORT KynResultCode KYN_CALL KYN_FlushBigBuffer(KynHandle handle);

#ifdef __cplusplus
}
#endif

#endif /* KYNVARLEX_H */
