/* A tour of the library on a virtual card, which is a controller of its own:
 * it interprets the texts the library sends, moves its ten axes on the clock
 * and sets the done flags when they arrive. Nothing here plays the card's
 * part. The virtual clock makes every pause instant; the times printed are
 * the card's. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kynsim.h"
#include "kynvarlex.h"

/* The one handle that Positions and Follow read. main sets it once the open has succeeded, so
   neither may run before that or after CloseKynHandle. */
static KynHandle card;

static double Seconds(void) { return (double)KynSimClockMicros() / 1e6; }

/* The card call is made while the arguments are evaluated, so it has finished before anything is
   printed; call is only its label. The 48-column field and the four characters of the arrow line
   up with the detail rows that main prints itself. */
static void Show(const char *call, KynResultCode result) {
    printf("  %-48s -> %d  %s\n", call, (int)result, KynResultText(result));
}

/* Prints the positions of the axes in mask. */
static void Positions(const char *label, uint32_t mask) {
    int32_t values[KYN_AXIS_COUNT] = {0};
    GetMotorPositions(card, values);
    printf("  %7.3f s  %-10s", Seconds(), label);
    /* Bit i of mask, element i of values and letter i all stand for the same axis: a mask of 0x5
       prints X and Z. */
    for (int i = 0; i < KYN_AXIS_COUNT; ++i)
        if (mask & (1u << i)) printf("  %c %8d", "XYZTUVRSWK"[i], (int)values[i]);
    printf("\n");
}

/* The system's directory for temporary files, without a trailing separator. */
static const char *TempDirectory(void) {
    const char *names[] = {"TMPDIR", "TEMP", "TMP"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        const char *value = getenv(names[i]);
        /* An empty variable counts as unset; otherwise the record's path would start at the root
           directory. The text returned belongs to the environment and must not be freed. */
        if (value != NULL && value[0] != '\0') return value;
    }
    return "/tmp";
}

/* Prints the positions of shown every step ms until the axes of mask report
 * done. */
static void Follow(uint32_t mask, uint32_t shown, uint32_t step) {
    uint32_t done = 0;
    /* All bits of mask must be set, so X and Z done do not end a wait for X, Z and T. There is no
       time limit: use this for moves that come to an end, not for a jog. */
    while ((done & mask) != mask) {
        /* On the virtual clock only a pause lets time pass, so without this wait the axes would
           never get any further and the loop would not end. */
        KynWait(step);
        GetAllKynDoneFlags(card, &done);
        Positions((done & mask) == mask ? "arrived" : "moving", shown);
    }
}

/* The sections share one card and build on each other: the velocity set for Y shows what the reset
   restores, and the switches are placed relative to where the earlier moves left X and U. */
int main(void) {
    /* Comes before the open, so that the times printed count from 0 and no pause really sleeps. */
    KynSimUseVirtualClock(1);
    card = GetKynHandle("simdemo");
    if (card == NULL) {
        fprintf(stderr, "the virtual card did not open\n");
        return 1;
    }

    char text[KYN_REPLY_SIZE];
    printf("Library:    %s\n", GetKynDllVersion(text, (int32_t)sizeof text));
    if (GetKynControllerDescription(card, text) == KynSuccess) printf("Controller: %s\n", text);

    printf("\nA blocking move of Y to 1000 (defaults: 25000 counts/s, 100000 counts/s^2):\n");
    Show("MoveKynAxisAbsWait(Y, 1000, 5000 ms)", MoveKynAxisAbsWait(card, KYN_AXIS_Y, 1000, 5000));
    Positions("done", KYN_AXIS_Y);

    printf("\nSlower, with an S-curve, relative -600, followed every 50 ms:\n");
    Show("SetKynAxisVelocity(Y, 2000)", SetKynAxisVelocity(card, KYN_AXIS_Y, 2000));
    Show("SelectKynSCurveRamp(Y, 10)", SelectKynSCurveRamp(card, KYN_AXIS_Y, 10));
    Show("MoveKynAxisRel(Y, -600)", MoveKynAxisRel(card, KYN_AXIS_Y, -600));
    /* The relative move returns at once, and Follow supplies the time it needs. At 2000 counts/s a
       row every 50 ms is at most 100 counts from the last. */
    Follow(KYN_AXIS_Y, KYN_AXIS_Y, 50);
    int32_t velocity = 0;
    Show("GetKynAxisVelocity(Y)", GetKynAxisVelocity(card, KYN_AXIS_Y, &velocity));
    printf("  %-48s    %d counts/s\n", "", (int)velocity);

    printf("\nA linear move of X, Z and T: one straight line, all arrive together:\n");
    /* Indexed by axis, not by position in the mask: the 0 in second place is Y's, which xzt leaves
       out, so Y stays put. */
    const int32_t targets[KYN_AXIS_COUNT] = {30000, 0, -15000, 6000};
    const uint32_t xzt = KYN_AXIS_X | KYN_AXIS_Z | KYN_AXIS_T;
    Show("MoveKynLinearAbs(X Z T: 30000, -15000, 6000)", MoveKynLinearAbs(card, xzt, targets));
    Follow(xzt, xzt, 250);

    printf("\nA jog of U at 8000 counts/s, stopped after a second:\n");
    Show("MoveKynAxisIndefinite(U, 8000)", MoveKynAxisIndefinite(card, KYN_AXIS_U, 8000));
    KynWait(1000);
    Positions("jogging", KYN_AXIS_U);
    Show("StopKynAxis(U)", StopKynAxis(card, KYN_AXIS_U));
    /* Leaves time to brake: at the 100000 counts/s^2 named above, 8000 counts/s takes 80 ms to
       lose. */
    KynWait(200);
    Positions("stopped", KYN_AXIS_U);

    printf("\nKill while X and V move, then reset:\n");
    Show("MoveKynAxisIndefinite(V, -20000)", MoveKynAxisIndefinite(card, KYN_AXIS_V, -20000));
    Show("MoveKynAxisAbs(X, 0)", MoveKynAxisAbs(card, KYN_AXIS_X, 0));
    KynWait(500);
    Show("KillAllKynMotion", KillAllKynMotion(card));
    Positions("killed", KYN_AXIS_X | KYN_AXIS_V);
    KynWait(1000);
    Positions("a s later", KYN_AXIS_X | KYN_AXIS_V);
    Show("ResetKynController", ResetKynController(card));
    Positions("reset", KYN_AXIS_X | KYN_AXIS_Y | KYN_AXIS_V);
    Show("GetKynAxisVelocity(Y)", GetKynAxisVelocity(card, KYN_AXIS_Y, &velocity));
    printf("  %-48s    %d counts/s again\n", "", (int)velocity);

    printf("\nA short bulk program: X out and back, then Y, each after the last:\n");
    static const char kProgram[] = "AXMA4000;GD\nAXMA0;GD\nAYMA-2000;GD\nAYMA0;GDID\n";
    int32_t accepted = 0;
    int32_t free_space = 0;
    Show("KYN_SetCommandBuffer(bulk, 4096)", KYN_SetCommandBuffer(card, 0, 4096));
    Show("KYN_BigBufferSendBlock(4 texts)",
         KYN_BigBufferSendBlock(card, kProgram, (int32_t)strlen(kProgram), &accepted));
    KYN_GetBigBufferFreeSpace(card, &free_space);
    printf("  %-48s    %d bytes free\n", "", (int)free_space);
    /* The Y texts come last in the program, so waiting for Y alone covers the X moves too, while
       both axes are shown. */
    Follow(KYN_AXIS_Y, KYN_AXIS_X | KYN_AXIS_Y, 100);
    KYN_GetBigBufferFreeSpace(card, &free_space);
    printf("  %-48s    %d bytes free\n", "", (int)free_space);
    /* Later command texts would otherwise still go to the bulk buffer. */
    Show("KYN_SetCommandBuffer(ordinary)", KYN_SetCommandBuffer(card, 1, 0));

    /* The switches are the machine's, and the reset left the axes where they were: the
     * absolute encoders (1:1, no offset) say where that is on the machine. */
    int32_t x_machine = 0;
    int32_t u_machine = 0;
    GetKynAxisAbsoluteEncoderPosition(card, KYN_AXIS_X, &x_machine);
    GetKynAxisAbsoluteEncoderPosition(card, KYN_AXIS_U, &u_machine);
    printf(
        "\nThe card's world: X's home switch 5000 counts ahead of X (400 counts wide), U's\n"
        "forward limit switch 20000 ahead of U, and output 0 wired to input 8:\n");
    KynSimAxisDescription axis;
    /* A description is set whole, so the current one is read first and only the fields that differ
       are changed. */
    KynSimGetAxisDescription("simdemo", KYN_AXIS_X, &axis);
    axis.home = x_machine + 5000;
    axis.home_width = 400;
    /* The setter returns non-zero on success; the negation makes success print as 0. */
    printf("  %-48s -> %d\n", "KynSimSetAxisDescription(X)",
           (int)!KynSimSetAxisDescription("simdemo", KYN_AXIS_X, &axis));
    KynSimGetAxisDescription("simdemo", KYN_AXIS_U, &axis);
    axis.forward_limit = u_machine + 20000;
    printf("  %-48s -> %d\n", "KynSimSetAxisDescription(U)",
           (int)!KynSimSetAxisDescription("simdemo", KYN_AXIS_U, &axis));
    KynSimIoDescription io;
    KynSimDefaultIoDescription(&io);
    /* The index is the input and the value the output it sees. */
    io.loopback[8] = 0;
    printf("  %-48s -> %d\n", "KynSimSetIoDescription(output 0 -> input 8)",
           (int)!KynSimSetIoDescription("simdemo", &io));
    /* A sample every 10 ms and room for 10000 of them hold the last 100 s of the card's clock. */
    KynSimRecordStart("simdemo", 10000, 10000, KYN_AXIS_X | KYN_AXIS_U);

    printf("\nHoming X forward on its switch, the position then set to 0:\n");
    Positions("before", KYN_AXIS_X);
    Show("HomeKynAxisFwdUseSwitchWait(X, 0, 10000 ms)",
         HomeKynAxisFwdUseSwitchWait(card, KYN_AXIS_X, 0, 10000));
    Positions("homed", KYN_AXIS_X);
    /* The record shows X on its way: it brakes past the edge and comes back to it, where
     * the preset applies. Its farthest sample: */
    int32_t farthest = 0;
    KynSimSample sample;
    /* The index runs until the call returns 0 past the newest sample. Element 0 is X. */
    for (size_t i = 0; KynSimRecordSample("simdemo", i, &sample); ++i)
        if (sample.motor[0] > farthest) farthest = sample.motor[0];
    printf("  %-48s    farthest sample: X %d (the switch closes at 4800)\n", "", (int)farthest);
    uint32_t sensors = 0;
    printf("\nA jog of U at 8000 counts/s into its forward limit, overtravel detection on:\n");
    Show("SetKynAxisOvertravelDetect(U, 1)", SetKynAxisOvertravelDetect(card, KYN_AXIS_U, 1));
    Show("MoveKynAxisIndefinite(U, 8000)", MoveKynAxisIndefinite(card, KYN_AXIS_U, 8000));
    /* Six waits make 3 s, enough for 24000 counts at full speed; the switch, 20000 ahead, is
       reached after about 2.5 s, so the last row shows U stopped. */
    for (int i = 0; i < 6; ++i) {
        KynWait(500);
        Positions("jogging", KYN_AXIS_U);
    }
    int32_t limit = 0;
    GetKynAxisLimitFlag(card, KYN_AXIS_U, &limit);
    GetKynLimitSensors(card, &sensors);
    printf("  %-48s    U limit flag %d, forward input %s\n", "", (int)limit,
           (sensors & KYN_AXIS_U) ? "active" : "clear");
    Show("ClrKynLimitFlags(U)", ClrKynLimitFlags(card, KYN_AXIS_U));
    Show("MoveKynAxisAbsWait(U, 0, 10000 ms)", MoveKynAxisAbsWait(card, KYN_AXIS_U, 0, 10000));
    Positions("back", KYN_AXIS_U);

    printf("\nAn I/O loopback: bits 0-7 outputs, output 0 seen on input 8:\n");
    /* A set bit makes an output, so 0x00FF leaves bits 8 to 15 as inputs, input 8 among them. */
    Show("ConfigureAllKynIOBits(0x00FF)", ConfigureAllKynIOBits(card, 0x00FF));
    for (int32_t level = 1; level >= 0; --level) {
        /* Neither level a bit can have, so a read that stores nothing shows up as -1. */
        int32_t seen = -1;
        char call[64];
        snprintf(call, sizeof call, "SetKynIOBit(0, %d)", (int)level);
        Show(call, SetKynIOBit(card, 0, level));
        Show("GetKynIOBit(8)", GetKynIOBit(card, 8, &seen));
        printf("  %-48s    input 8 reads %d\n", "", (int)seen);
    }

    /* Ends the sampling but keeps the samples, which the length and the CSV below still need. */
    KynSimRecordStop("simdemo");
    char csv[512];
    snprintf(csv, sizeof csv, "%s/kyn_demo_record.csv", TempDirectory());
    printf("\nThe record of X and U, every 10 ms of the card's clock: %u samples\n",
           (unsigned)KynSimRecordLength("simdemo"));
    if (KynSimRecordWriteCsv("simdemo", csv))
        printf("  written to %s\n", csv);
    else
        printf("  could not be written to %s\n", csv);

    printf("\nA text the card does not know is refused, visibly:\n");
    Show("SendKynTextCommand(\"AXQQ5;\")", SendKynTextCommand(card, "AXQQ5;"));
    uint32_t flags = 0;
    /* The refusal shows in two places: a bit in this flag word, KYN_SIM_TEXT_REFUSED, and a line
       in the card's log with the text and the reason. */
    GetKynControllerFlags(card, &flags);
    printf("  %-48s    controller flags 0x%X\n", "", (unsigned)flags);
    char log[512];
    KynSimReadLog("simdemo", log, sizeof log);
    printf("  card log: %s", log);

    CloseKynHandle(card);
    return 0;
}
