/*
 * kynsim.h - the virtual card of the kynvarlex-sim library.
 *
 * kynvarlex-sim carries every export of kynvarlex plus this API. In it,
 * GetKynHandle opens a virtual card for every device name that begins with
 * "sim" (creating it with defaults on first open) and for every name the card
 * map names (KynSimCardMapStatus below); every other name goes to the
 * operating system as in kynvarlex. A card lives until it is destroyed or
 * the process ends, and like a real device it opens exclusively: a second open
 * fails until the first handle is closed.
 *
 * The card answers every driver request with its buffer layouts and never
 * writes more than the request's declared output length. It records a trace of
 * every request and every pause, stamped with the clock, in a ring of bounded
 * size. The clock is real by default; switched to virtual, a pause advances it
 * at once and returns, so tests never really sleep.
 *
 * Every card is a controller by default: it interprets the command texts and
 * queries that any export sends, moves its ten axes on the clock, sets the
 * done flags, runs the bulk buffer and answers the kill and the reset (see
 * docs/virtual-card.md and KynSimSetInterpreter below). Scripted replies,
 * faults, caps and hooks come before it.
 *
 * Calls that name a card return non-zero on success and 0 when no card of that
 * name exists (or an argument is out of range). Every function is thread-safe:
 * requests to one card are serialised, requests to different cards run in
 * parallel, and a hook runs under its card's lock, where it may call any
 * function of this API. (A hook that calls into another card takes that
 * card's lock too, so two hooks must not each wait on the other's card.)
 *
 * Handles of virtual cards are checked: a closed handle, one whose card was
 * destroyed, or a value never issued fails every request and closes with 0,
 * touching no other card, also after its place was reused by a later open.
 */
#ifndef KYNSIM_H
#define KYNSIM_H

#include <stddef.h>
#include <stdint.h>

#include "kynvarlex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Driver request codes, as the card's driver takes them. */
#define KYN_IOCTL_SEND_COMMAND 0x830020C0u
#define KYN_IOCTL_SEND_QUERY 0x830020C4u
#define KYN_IOCTL_GET_DRIVER_VERSION 0x830020DCu
#define KYN_IOCTL_READ_POSITIONS 0x83002198u
#define KYN_IOCTL_READ_REGISTERS 0x8300220Cu
#define KYN_IOCTL_WRITE_REGISTERS 0x83002210u
#define KYN_IOCTL_GET_COMMAND_SPACE 0x8300221Cu
#define KYN_IOCTL_GET_BULK_SPACE 0x8300224Cu
#define KYN_IOCTL_SEND_BULK_BLOCK 0x83002250u
#define KYN_IOCTL_GET_BUFFER_SELECTION 0x83002254u
#define KYN_IOCTL_GET_CONTROLLER_FLAGS 0x830022C0u
#define KYN_IOCTL_GET_DONE_FLAGS 0x830022C4u
#define KYN_IOCTL_GET_LIMIT_FLAGS 0x830022C8u
#define KYN_IOCTL_GET_SLIP_FLAGS 0x830022CCu
#define KYN_IOCTL_CLEAR_CONTROLLER_FLAGS 0x830022D0u
#define KYN_IOCTL_CLEAR_DONE_FLAGS 0x830022D4u
#define KYN_IOCTL_CLEAR_LIMIT_FLAGS 0x830022D8u
#define KYN_IOCTL_CLEAR_SLIP_FLAGS 0x830022DCu

/* Byte offsets of the card's shared memory. */
enum {
    KYN_REG_LIMIT_INPUTS = 64,
    KYN_REG_HOME_INPUTS = 68,
    KYN_REG_STATE = 72,
    KYN_REG_CONTROL = 76,
    KYN_REG_ABS_ENCODERS = 13600,
    KYN_SIM_MEMORY_SIZE = 16384 /* bytes of shared memory on a virtual card */
};

/* The four flag words the driver keeps. */
typedef enum KynSimFlagWord {
    KYN_SIM_CONTROLLER_FLAGS = 0,
    KYN_SIM_DONE_FLAGS = 1,
    KYN_SIM_LIMIT_FLAGS = 2,
    KYN_SIM_SLIP_FLAGS = 3
} KynSimFlagWord;

/* The single values the driver reports. */
typedef enum KynSimValue {
    KYN_SIM_COMMAND_SPACE = 0, /* IOCTL_GET_COMMAND_SPACE; default 1024 */
    KYN_SIM_BULK_SPACE = 1,    /* IOCTL_GET_BULK_SPACE; default 500000 */
    /* IOCTL_GET_BUFFER_SELECTION: which of the card's two command buffers
     * takes the command texts, in the driver's numbering, which is not the
     * callers' (KYN_GetCommandBufferSelection translates it):
     *   1      the bulk buffer, selected by ";#BB<size>;" or ";#BB;";
     *          KYN_GetCommandBufferSelection reports mode 0;
     *   0      the ordinary command queue, selected by ";#BN;" and the
     *          default; KYN_GetCommandBufferSelection reports mode 1;
     *   other  read as the ordinary queue too (mode 1).
     * While the card's controller is on it keeps this value current; with it
     * off the value stays as KynSimSetValue left it. */
    KYN_SIM_BUFFER_SELECTION = 2
} KynSimValue;

/* ---- cards ---------------------------------------------------------- */

/* Creates a card with defaults: all flags, positions and memory 0, the values
 * above, driver version "Kynvarlex virtual card driver 1.0". The name must
 * begin with "sim" and have at most 59 characters. 0 if it exists already. */
KYN_EXPORT int32_t KYN_CALL KynSimCreateCard(const char *name);
/* Destroys a card; a handle still open on it fails every later request. */
KYN_EXPORT int32_t KYN_CALL KynSimDestroyCard(const char *name);
/* Destroys every card, clears the trace, gives it its default capacity and
 * switches it on, and sets the virtual time back to 0; the clock keeps its
 * mode. */
KYN_EXPORT void KYN_CALL KynSimReset(void);
/* Non-zero when the card exists / exists and has a handle open. */
KYN_EXPORT int32_t KYN_CALL KynSimCardExists(const char *name);
KYN_EXPORT int32_t KYN_CALL KynSimCardIsOpen(const char *name);

/* ---- driver state --------------------------------------------------- */

KYN_EXPORT int32_t KYN_CALL KynSimSetFlagWord(const char *name, KynSimFlagWord which,
                                              uint32_t value);
KYN_EXPORT int32_t KYN_CALL KynSimGetFlagWord(const char *name, KynSimFlagWord which,
                                              uint32_t *value);
/* The 20-word position block: motor X to K, then encoder X to K. */
KYN_EXPORT int32_t KYN_CALL KynSimSetPositionBlock(const char *name, const int32_t *words);
KYN_EXPORT int32_t KYN_CALL KynSimGetPositionBlock(const char *name, int32_t *words);
/* Shared memory by byte offset, any length inside KYN_SIM_MEMORY_SIZE. */
KYN_EXPORT int32_t KYN_CALL KynSimWriteMemory(const char *name, uint32_t offset, const void *data,
                                              uint32_t length);
KYN_EXPORT int32_t KYN_CALL KynSimReadMemory(const char *name, uint32_t offset, void *data,
                                             uint32_t length);
/* One 32-bit little-endian word of shared memory. */
KYN_EXPORT int32_t KYN_CALL KynSimSetRegister(const char *name, uint32_t offset, uint32_t value);
KYN_EXPORT int32_t KYN_CALL KynSimGetRegister(const char *name, uint32_t offset, uint32_t *value);
KYN_EXPORT int32_t KYN_CALL KynSimSetValue(const char *name, KynSimValue which, int32_t value);
KYN_EXPORT int32_t KYN_CALL KynSimGetValue(const char *name, KynSimValue which, int32_t *value);
/* The 80-byte driver version area: text is copied and zero-padded. */
KYN_EXPORT int32_t KYN_CALL KynSimSetDriverVersion(const char *name, const char *text);
/* Copies the 80-byte driver version area into version. */
KYN_EXPORT int32_t KYN_CALL KynSimGetDriverVersion(const char *name, char *version);

/* ---- scripted replies ------------------------------------------------ */

/* Queues one reply of length bytes (at most 128), written as they are: with or
 * without a terminator. Queries take replies in order; with none queued the
 * reply is empty (byte 0 written as 0). */
KYN_EXPORT int32_t KYN_CALL KynSimQueueReply(const char *name, const void *bytes, uint32_t length);
/* Queues text with its terminator (at most 127 characters). */
KYN_EXPORT int32_t KYN_CALL KynSimQueueReplyText(const char *name, const char *text);
KYN_EXPORT int32_t KYN_CALL KynSimClearReplies(const char *name);
/* Replies still queued, or -1 for no such card. */
KYN_EXPORT int32_t KYN_CALL KynSimPendingReplies(const char *name);

/* ---- faults ---------------------------------------------------------- */

enum { KYN_SIM_ALWAYS = -1 };

/* The next count requests of code fail (success value 0, nothing written);
 * KYN_SIM_ALWAYS for all of them, 0 to stop failing. */
KYN_EXPORT int32_t KYN_CALL KynSimFailRequests(const char *name, uint32_t code, int32_t count);
/* Command texts: the accepted count is at most cap characters (before the one
 * byte truncation); -1 removes the cap. */
KYN_EXPORT int32_t KYN_CALL KynSimCapAcceptedCount(const char *name, int32_t cap);
/* Bulk blocks: at most cap bytes are accepted; -1 removes the cap. */
KYN_EXPORT int32_t KYN_CALL KynSimCapBulkAccepted(const char *name, int32_t cap);

/* ---- hooks ----------------------------------------------------------- */

typedef struct KynSimRequest {
    const char *card;     /* the card's name */
    uint32_t code;        /* driver request code */
    const uint8_t *input; /* request input as the library passed it */
    uint32_t input_length;
    uint32_t output_length; /* declared output length */
    uint32_t code_index;    /* requests of this code this card had before, from 0
                               (codes the driver does not know share one count) */
    uint32_t request_index; /* requests of any code this card had before, from 0 */
} KynSimRequest;

/* Called before the card answers each request; may change the card's state
 * (for example set a done flag at the third read). A request the system
 * refuses before the driver sees it (a null buffer with a non-zero length)
 * reaches no hook and is not counted. */
typedef void(KYN_CALL *KynSimHook)(void *context, const KynSimRequest *request);
/* Installs hook on a card (null removes it). */
KYN_EXPORT int32_t KYN_CALL KynSimSetHook(const char *name, KynSimHook hook, void *context);

/* ---- the controller --------------------------------------------------- */

/* Switches a card's controller on (the default for every card, opened by
 * name or created, unless the environment variable KYNSIM_CONTROLLER is "off"
 * or "0" when the process starts its first card) or off. Off, the card is a bare driver as tests
 * script it: texts are counted and not read, queries get only the queued replies, and nothing
 * moves. Switching on starts the controller afresh from the card's position block. */
KYN_EXPORT int32_t KYN_CALL KynSimSetInterpreter(const char *name, int32_t on);
/* Stores 1 in on when the card's controller is on, else 0. */
KYN_EXPORT int32_t KYN_CALL KynSimGetInterpreter(const char *name, int32_t *on);

/* Bits the controller sets in the controller flags word; ClrKynControllerFlags
 * clears them. */
enum {
    KYN_SIM_TEXT_REFUSED = 1,      /* a command text was refused whole */
    KYN_SIM_QUERY_REFUSED = 2,     /* a query was not understood and got no reply */
    KYN_SIM_BULK_OVERFLOW = 4,     /* a text or block did not fit the bulk buffer */
    KYN_SIM_PROGRAM_HALTED = 8,    /* a bad text stopped the bulk program */
    KYN_SIM_MOTION_CUT_SHORT = 16, /* a limit stopped a move or homing before its end */
    KYN_SIM_SPEED_LIMITED = 32,    /* motion asked for more than an axis's max_velocity */
    KYN_SIM_HOLD_ERROR = 64        /* position hold's following error passed its limit */
};

/* The controller's log: one line per refused text, query or block, with the
 * time, the text and why, the last 100 kept. Copied into out like
 * KynSimTraceDescribe (always terminated when size > 0); returns the length
 * of the whole log, 0 when it is empty or there is no such card. */
KYN_EXPORT size_t KYN_CALL KynSimReadLog(const char *name, char *out, size_t size);

/* ---- the driver entry ------------------------------------------------ */

/* Makes a request straight to the card behind handle, as the library's device
 * control does: returns the success value. For measuring the library's own
 * cost against the card's. As a real driver's system does, it refuses a null
 * input or output whose length is not 0 before the card sees it; the trace
 * records the refusal with the system's error code and the reason. */
KYN_EXPORT int32_t KYN_CALL KynSimRequestDirect(KynHandle handle, uint32_t code, const void *input,
                                                uint32_t input_length, void *output,
                                                uint32_t output_length);

/* ---- clock ----------------------------------------------------------- */

/* Non-zero switches to the virtual clock, 0 back to the real one. */
KYN_EXPORT void KYN_CALL KynSimUseVirtualClock(int32_t on);
/* The clock's time in microseconds (virtual: from 0 and pauses only). */
KYN_EXPORT uint64_t KYN_CALL KynSimClockMicros(void);
/* Non-zero while the virtual clock is in use. */
KYN_EXPORT int32_t KYN_CALL KynSimClockIsVirtual(void);
/* Makes the real clock run thousandths / 1000 times as fast as real time, 1 to 1000000 (1000 is
 * real time), and its pauses sleep that much shorter: motion, latency and waits all keep to the
 * scaled time. The time goes on from where it is, without a jump. 0 when out of range. */
KYN_EXPORT int32_t KYN_CALL KynSimScaleClock(uint32_t thousandths);

/* ---- trace ----------------------------------------------------------- */

typedef enum KynSimEventKind { KYN_SIM_EVENT_REQUEST = 1, KYN_SIM_EVENT_PAUSE = 2 } KynSimEventKind;

/* The trace is a ring of fixed size: it keeps at most a number of events and
 * a number of bytes of their inputs and outputs (by default the values
 * below). When either is full, the oldest events make room and are counted as
 * dropped; memory stays bounded however long the process runs. */
enum {
    KYN_SIM_TRACE_DEFAULT_EVENTS = 65536,
    KYN_SIM_TRACE_DEFAULT_BYTES = 8388608, /* 8 MiB */
    KYN_SIM_TRACE_MAX_EVENTS = 16777216,
    KYN_SIM_TRACE_MAX_BYTES = 1073741824 /* 1 GiB */
};

/* One event, copied out of the trace by KynSimTraceEvent: every field is the
 * caller's, so nothing points into the trace, whatever happens to it after.
 * Before the call the caller may point input and output at areas of its own
 * of input_capacity and output_capacity bytes (or leave them null and 0);
 * the call copies up to that many of the event's bytes into them. */
typedef struct KynSimEvent {
    int32_t kind;                       /* KynSimEventKind */
    uint64_t time_us;                   /* clock time when it began */
    char card[KYN_DEVICE_NAME_MAX + 1]; /* request: the card's name; pause: "" */
    uint32_t code;                      /* request code */
    uint32_t input_length;              /* the request's input length */
    uint32_t output_length;             /* declared output length */
    uint32_t bytes_written;             /* bytes the card wrote */
    int32_t success;                    /* the request's success value */
    uint32_t pause_ms;                  /* pause: its milliseconds */
    int32_t os_error;     /* refused before the card saw it: the system's error code, else 0 */
    const char *refusal;  /* refused: why, a static text; else "" */
    uint32_t input_held;  /* input bytes the trace kept: input_length, or 0 for a null input,
                             or fewer when they exceeded the trace's byte capacity */
    uint32_t output_held; /* output bytes kept: bytes_written, or fewer as above */
    /* The caller's storage, set before the call. */
    uint8_t *input;          /* receives min(input_held, input_capacity) bytes, or null */
    uint32_t input_capacity; /* bytes at input */
    uint8_t *output;         /* receives min(output_held, output_capacity) bytes, or null */
    uint32_t output_capacity;
} KynSimEvent;

/* Number of events the trace holds. */
KYN_EXPORT size_t KYN_CALL KynSimTraceLength(void);
/* Copies event index (0 the oldest kept) into event, and its bytes into the
 * areas that event names (see KynSimEvent). 0 if out of range or event is null. */
KYN_EXPORT int32_t KYN_CALL KynSimTraceEvent(size_t index, KynSimEvent *event);
KYN_EXPORT void KYN_CALL KynSimTraceClear(void);
/* Non-zero records (the default), 0 stops recording. */
KYN_EXPORT void KYN_CALL KynSimTraceEnable(int32_t on);
/* The trace decoded for people, one line per event, into out (always
 * terminated when size > 0). Returns the length of the whole text, so a call
 * with size 0 measures it. */
KYN_EXPORT size_t KYN_CALL KynSimTraceDescribe(char *out, size_t size);
/* The name of a request code ("IOCTL_SEND_COMMAND"), or "unknown request". */
KYN_EXPORT const char *KYN_CALL KynSimRequestName(uint32_t code);
/* Events dropped to make room since the trace was last cleared. */
KYN_EXPORT uint64_t KYN_CALL KynSimTraceDropped(void);
/* Empties the trace and sets how many events (1 to KYN_SIM_TRACE_MAX_EVENTS)
 * and bytes (1 to KYN_SIM_TRACE_MAX_BYTES) it keeps. 0 when out of range or
 * when the memory cannot be had; the trace is then left as it was. */
KYN_EXPORT int32_t KYN_CALL KynSimTraceSetCapacity(size_t events, size_t bytes);

/* KynSimRequestDirect that also stores how many output bytes the card wrote
 * (0 when it wrote none or there is no such card); bytes_written may be null.
 * For a program that passes a card's answers on, as the card server does. */
KYN_EXPORT int32_t KYN_CALL KynSimRequestDirectCounted(KynHandle handle, uint32_t code,
                                                       const void *input, uint32_t input_length,
                                                       void *output, uint32_t output_length,
                                                       uint32_t *bytes_written);

/* ---- replay ---------------------------------------------------------- */

/* A trace file replayed: the lines of KYNVARLEX_TRACE, of the card server's
 * --trace or of KynSimTraceDescribe, read back as the script of a card. From
 * the load on, the card answers each request with the output and success its
 * line recorded, after checking that it is the request of the next line, with
 * the same input as far as the line shows it (a text, a mask, offsets and
 * words; a bulk block by its length; the declared output length is not in the
 * lines). Pause lines are skipped, and so are an observer's requests that
 * the card server refused itself (":observe" devices failing with EPERM),
 * which never reached the card; the device a line names is not compared. At the first difference,
 * or a request after the last line, the replay stops: that request and every later one fail, and
 * the state names the trace line, what it expected and what came. */
typedef enum KynSimReplayState {
    KYN_SIM_REPLAY_OFF = 0,     /* none loaded, or the load failed */
    KYN_SIM_REPLAY_RUNNING = 1, /* requests so far as recorded, more to come */
    KYN_SIM_REPLAY_DONE = 2,    /* every recorded request came, as recorded */
    KYN_SIM_REPLAY_STOPPED = 3  /* stopped at a difference */
} KynSimReplayState;

/* Loads the trace file at path as card name's script. 0 when there is no such
 * card, or the file cannot be read, is cut short or holds a line that is no
 * trace line; KynSimReplayStatus then says which line and why. */
KYN_EXPORT int32_t KYN_CALL KynSimReplayLoad(const char *name, const char *path);
/* The replay's KynSimReplayState on card name (-1 for no such card), and a
 * sentence about it into text (always terminated when size > 0). */
KYN_EXPORT int32_t KYN_CALL KynSimReplayStatus(const char *name, char *text, size_t size);

/* ---- the card's world: switches, encoders, I/O wiring ----------------- */

/* What one axis is wired to. Positions are the machine's, in motor counts: no preset moves
 * them (docs/virtual-card.md). */
typedef struct KynSimAxisDescription {
    int32_t has_limits;       /* 1: limit switches at the two positions below; 0: none */
    int32_t reverse_limit;    /* the reverse limit switch is active at and below this */
    int32_t forward_limit;    /* the forward one at and above this; above reverse_limit */
    int32_t has_home;         /* 1: a home switch; 0: none */
    int32_t home;             /* the home switch's centre */
    int32_t home_width;       /* counts over which it is active, 1 to 1000000 */
    int32_t index_pitch;      /* encoder counts between index pulses, 0 (none) to 1000000 */
    int32_t index_offset;     /* encoder position of an index pulse, 0 to index_pitch - 1 */
    int32_t encoder_ratio[2]; /* the encoder ratio the card starts with, each 1 to 32000 */
    double slip;              /* share of the motor's motion the encoder misses, 0 to 0.5 */
    int32_t max_velocity;     /* fastest the axis runs, 1 to 4000000 counts/s */
    int32_t absolute_offset;  /* absolute encoder word = machine's encoder position + this */
    int32_t hold_error_limit; /* hold's following error (encoder counts) that raises the slip
                                 flag, 0 to 1000000 */
} KynSimAxisDescription;

/* How the sixteen I/O bits are wired. */
typedef struct KynSimIoDescription {
    uint32_t inputs_high; /* bit i: input i is held high, whatever drives it */
    uint32_t inputs_low;  /* bit i: input i is held low; no bit both high and low */
    int32_t loopback[16]; /* for input i, the output bit it sees (0 to 15), or -1 */
} KynSimIoDescription;

/* The description of one axis (axis: a single axis bit) or of the I/O, read or set whole.
 * A setting is checked first: 0 and nothing changed when it does not hold together (or the
 * card or axis does not exist). A new card starts with the defaults that
 * KynSimDefaultAxisDescription and KynSimDefaultIoDescription give. */
KYN_EXPORT int32_t KYN_CALL KynSimGetAxisDescription(const char *name, int32_t axis,
                                                     KynSimAxisDescription *description);
KYN_EXPORT int32_t KYN_CALL KynSimSetAxisDescription(const char *name, int32_t axis,
                                                     const KynSimAxisDescription *description);
KYN_EXPORT int32_t KYN_CALL KynSimGetIoDescription(const char *name,
                                                   KynSimIoDescription *description);
KYN_EXPORT int32_t KYN_CALL KynSimSetIoDescription(const char *name,
                                                   const KynSimIoDescription *description);
KYN_EXPORT void KYN_CALL KynSimDefaultAxisDescription(KynSimAxisDescription *description);
KYN_EXPORT void KYN_CALL KynSimDefaultIoDescription(KynSimIoDescription *description);

/* Card description files (TOML; docs/virtual-card.md lists the keys). KynSimLoadDescription
 * describes an existing card from the file; KynSimCreateCardFromFile creates a new card
 * described by it. Both read and check the whole file first: on any fault they return 0,
 * change and create nothing, and write one line naming the file, line and key into error
 * (size bytes, always terminated when size > 0; error may be null). */
KYN_EXPORT int32_t KYN_CALL KynSimLoadDescription(const char *name, const char *path, char *error,
                                                  size_t size);
KYN_EXPORT int32_t KYN_CALL KynSimCreateCardFromFile(const char *name, const char *path,
                                                     char *error, size_t size);

/* ---- the record of motion --------------------------------------------- */

/* One sample of a card: the clock's time and, per axis X to K, the motor and encoder
 * positions, the velocity (counts/s) and the done, limit and slip flags. */
typedef struct KynSimSample {
    uint64_t time_us;
    int32_t motor[10];
    int32_t encoder[10];
    int32_t velocity[10];
    uint32_t done; /* bit i: axis i, as the flag words */
    uint32_t limit;
    uint32_t slip;
} KynSimSample;

/* Starts recording a sample every interval_us microseconds of the clock (1 to 3600000000)
 * into a buffer of capacity samples (1 to 10000000; the oldest are dropped and counted when
 * it is full), of the axes in mask (1 to 1023) for the CSV. Starting again restarts the
 * record. Recording costs nothing while it is off. */
KYN_EXPORT int32_t KYN_CALL KynSimRecordStart(const char *name, uint64_t interval_us,
                                              uint32_t capacity, uint32_t mask);
/* Stops recording; the samples stay readable until the next start or clear. */
KYN_EXPORT int32_t KYN_CALL KynSimRecordStop(const char *name);
KYN_EXPORT int32_t KYN_CALL KynSimRecordClear(const char *name);
/* Samples held, samples dropped since the start, and sample index (0 the oldest held). */
KYN_EXPORT size_t KYN_CALL KynSimRecordLength(const char *name);
KYN_EXPORT uint64_t KYN_CALL KynSimRecordDropped(const char *name);
KYN_EXPORT int32_t KYN_CALL KynSimRecordSample(const char *name, size_t index,
                                               KynSimSample *sample);
/* Writes the samples as CSV to path: a header row, then a row per sample. Columns:
 * time_us, then for each axis of the record's mask, letter L: L_motor, L_encoder,
 * L_velocity, L_done, L_limit, L_slip (flags as 0 or 1). 0 when the file cannot be written
 * (nothing is left behind) or the card does not exist. */
KYN_EXPORT int32_t KYN_CALL KynSimRecordWriteCsv(const char *name, const char *path);
/* KynSimRecordWriteVcd (below) writes the same samples as a value change dump. */

/* ---- the card map ------------------------------------------------------ */

/* The card map names which device names are virtual cards, each with its
 * description file and its clock, so that an application that opens "Kyn0"
 * reaches a virtual card unchanged (docs/drop-in.md). It is the file that
 * KYNVARLEX_CARDS names, else kynvarlex-cards.toml beside the program, else
 * beside this library; read once, at the first open (or the first call of
 * this function). A mapped card is created at its first open, described by
 * its file; after that this API reaches it by its name like any card. */
typedef enum KynSimCardMapState {
    KYN_SIM_CARD_MAP_NONE = 0,   /* no map found: the usual names only */
    KYN_SIM_CARD_MAP_IN_USE = 1, /* read and in use */
    KYN_SIM_CARD_MAP_REFUSED = 2 /* refused whole: every open fails with EINVAL
                                    (Windows: ERROR_BAD_CONFIGURATION) */
} KynSimCardMapState;

/* The map's KynSimCardMapState, and into text (always terminated when
 * size > 0) the file read, or for a refused map why: "file:line:column: key:
 * reason", the line also written once to stderr when the map was read. */
KYN_EXPORT int32_t KYN_CALL KynSimCardMapStatus(char *text, size_t size);

/* ---- the record as a value change dump --------------------------------- */

/* Writes the record's samples to path as a value change dump (VCD), which
 * waveform viewers such as gtkwave open: per axis of the record's mask, in a
 * scope named by its letter, motor, encoder and velocity as 32-bit integers
 * and done, limit and slip as wires; time in microseconds of the card's clock;
 * each sample writes only what changed since the one before. 0 when the file
 * cannot be written (nothing is left behind) or the card does not exist. */
KYN_EXPORT int32_t KYN_CALL KynSimRecordWriteVcd(const char *name, const char *path);

/* ---- compare: a trace that drives a card ------------------------------ */

/* Sends the requests a trace file recorded (KYNVARLEX_TRACE of a real
 * machine, the card server's --trace, or KynSimTraceDescribe) to the existing
 * card name, in the trace's own timing on the virtual clock (the process's
 * clock is switched to virtual and advanced to each line's time), and compares
 * every reply with the recorded one: exactly, or within the tolerances below.
 * Only the lines of one device drive the card (and those of its ":observe"
 * observer that reached the card); pause lines only give the timing. A trace
 * with a bulk block cannot drive a card (it records the block's length, not
 * its bytes). docs/drop-in.md says what a field trace must hold. */
typedef struct KynSimCompareOptions {
    const char *device;         /* the trace's device whose lines drive the card;
                                   null or "": the card's own name */
    int32_t position_tolerance; /* counts: position block, absolute encoders (default 1) */
    int32_t velocity_tolerance; /* counts/s: the velocity readback "RV" (default 1) */
    int32_t flag_window_ms;     /* flags, switches and status letters that differ are within
                                   tolerance when the card gave the recorded answer to the
                                   same request no more than this far away in the trace's
                                   time (default 10: one poll of the Wait forms) */
} KynSimCompareOptions;

typedef struct KynSimCompareResult {
    uint64_t requests;              /* requests driven */
    uint64_t exact;                 /* replies as recorded, byte for byte */
    uint64_t within_tolerance;      /* replies that differ within the tolerances */
    uint64_t outside_tolerance;     /* replies outside them */
    uint64_t first_difference_line; /* trace line of the first reply not exact, or 0 */
    uint64_t first_divergence_line; /* trace line of the first reply outside, or 0 */
    uint64_t duration_us;           /* trace time from the first request driven to the last */
} KynSimCompareResult;

/* The defaults above. */
KYN_EXPORT void KYN_CALL KynSimDefaultCompareOptions(KynSimCompareOptions *options);
/* Drives card name from the trace at path (options null: the defaults) and
 * fills result (may be null). 1 when every reply is within tolerance, 0 when
 * some are not, -1 when the compare cannot run: no such card, an option out of
 * range (a negative tolerance), or a trace that cannot be read, is cut short,
 * holds a line that is no trace line, records no request of the device or
 * records a bulk block. KynSimCompareReport then says why. */
KYN_EXPORT int32_t KYN_CALL KynSimCompareTrace(const char *name, const char *path,
                                               const KynSimCompareOptions *options,
                                               KynSimCompareResult *result);
/* The last compare's report on card name, for people (json 0) or as one JSON
 * object (json 1), into out (always terminated when size > 0). Returns the
 * length of the whole report (a call with size 0 measures it); 0 when no
 * compare ran on that card. */
KYN_EXPORT size_t KYN_CALL KynSimCompareReport(const char *name, int32_t json, char *out,
                                               size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KYNSIM_H */
