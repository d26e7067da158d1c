/* A tour of the library on a virtual card, which is a controller of its own:
 * it interprets the texts the library sends, moves its ten axes on the clock
 * and sets the done flags when they arrive. Nothing here plays the card's
 * part. The virtual clock makes every pause instant; the times printed are
 * the card's. */
#include <stdio.h>
#include <string.h>

#include "kynsim.h"
#include "kynvarlex.h"

static KynHandle card;

static double seconds(void) { return (double)KynSimClockMicros() / 1e6; }

static void show(const char *call, KynResultCode result) {
    printf("  %-48s -> %d  %s\n", call, (int)result, KynResultText(result));
}

/* Prints the positions of the axes in mask. */
static void positions(const char *label, uint32_t mask) {
    int32_t values[KYN_AXIS_COUNT] = {0};
    GetMotorPositions(card, values);
    printf("  %7.3f s  %-10s", seconds(), label);
    for (int i = 0; i < KYN_AXIS_COUNT; ++i)
        if (mask & (1u << i)) printf("  %c %8d", "XYZTUVRSWK"[i], (int)values[i]);
    printf("\n");
}

/* Prints the positions of shown every step ms until the axes of mask report
 * done. */
static void follow(uint32_t mask, uint32_t shown, uint32_t step) {
    uint32_t done = 0;
    while ((done & mask) != mask) {
        KynWait(step);
        GetAllKynDoneFlags(card, &done);
        positions((done & mask) == mask ? "arrived" : "moving", shown);
    }
}

int main(void) {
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
    show("MoveKynAxisAbsWait(Y, 1000, 5000 ms)", MoveKynAxisAbsWait(card, KYN_AXIS_Y, 1000, 5000));
    positions("done", KYN_AXIS_Y);

    printf("\nSlower, with an S-curve, relative -600, followed every 50 ms:\n");
    show("SetKynAxisVelocity(Y, 2000)", SetKynAxisVelocity(card, KYN_AXIS_Y, 2000));
    show("SelectKynSCurveRamp(Y, 10)", SelectKynSCurveRamp(card, KYN_AXIS_Y, 10));
    show("MoveKynAxisRel(Y, -600)", MoveKynAxisRel(card, KYN_AXIS_Y, -600));
    follow(KYN_AXIS_Y, KYN_AXIS_Y, 50);
    int32_t velocity = 0;
    show("GetKynAxisVelocity(Y)", GetKynAxisVelocity(card, KYN_AXIS_Y, &velocity));
    printf("  %-48s    %d counts/s\n", "", (int)velocity);

    printf("\nA linear move of X, Z and T: one straight line, all arrive together:\n");
    const int32_t targets[KYN_AXIS_COUNT] = {30000, 0, -15000, 6000};
    const uint32_t xzt = KYN_AXIS_X | KYN_AXIS_Z | KYN_AXIS_T;
    show("MoveKynLinearAbs(X Z T: 30000, -15000, 6000)", MoveKynLinearAbs(card, xzt, targets));
    follow(xzt, xzt, 250);

    printf("\nA jog of U at 8000 counts/s, stopped after a second:\n");
    show("MoveKynAxisIndefinite(U, 8000)", MoveKynAxisIndefinite(card, KYN_AXIS_U, 8000));
    KynWait(1000);
    positions("jogging", KYN_AXIS_U);
    show("StopKynAxis(U)", StopKynAxis(card, KYN_AXIS_U));
    KynWait(200);
    positions("stopped", KYN_AXIS_U);

    printf("\nKill while X and V move, then reset:\n");
    show("MoveKynAxisIndefinite(V, -20000)", MoveKynAxisIndefinite(card, KYN_AXIS_V, -20000));
    show("MoveKynAxisAbs(X, 0)", MoveKynAxisAbs(card, KYN_AXIS_X, 0));
    KynWait(500);
    show("KillAllKynMotion", KillAllKynMotion(card));
    positions("killed", KYN_AXIS_X | KYN_AXIS_V);
    KynWait(1000);
    positions("a s later", KYN_AXIS_X | KYN_AXIS_V);
    show("ResetKynController", ResetKynController(card));
    positions("reset", KYN_AXIS_X | KYN_AXIS_Y | KYN_AXIS_V);
    show("GetKynAxisVelocity(Y)", GetKynAxisVelocity(card, KYN_AXIS_Y, &velocity));
    printf("  %-48s    %d counts/s again\n", "", (int)velocity);

    printf("\nA short bulk program: X out and back, then Y, each after the last:\n");
    static const char program[] = "AXMA4000;GD\nAXMA0;GD\nAYMA-2000;GD\nAYMA0;GDID\n";
    int32_t accepted = 0, free_space = 0;
    show("KYN_SetCommandBuffer(bulk, 4096)", KYN_SetCommandBuffer(card, 0, 4096));
    show("KYN_BigBufferSendBlock(4 texts)",
         KYN_BigBufferSendBlock(card, program, (int32_t)strlen(program), &accepted));
    KYN_GetBigBufferFreeSpace(card, &free_space);
    printf("  %-48s    %d bytes free\n", "", (int)free_space);
    follow(KYN_AXIS_Y, KYN_AXIS_X | KYN_AXIS_Y, 100);
    KYN_GetBigBufferFreeSpace(card, &free_space);
    printf("  %-48s    %d bytes free\n", "", (int)free_space);
    show("KYN_SetCommandBuffer(ordinary)", KYN_SetCommandBuffer(card, 1, 0));

    printf("\nA text the card does not know is refused, visibly:\n");
    show("SendKynTextCommand(\"AXQQ5;\")", SendKynTextCommand(card, "AXQQ5;"));
    uint32_t flags = 0;
    GetKynControllerFlags(card, &flags);
    printf("  %-48s    controller flags 0x%X\n", "", (unsigned)flags);
    char log[512];
    KynSimReadLog("simdemo", log, sizeof log);
    printf("  card log: %s", log);

    CloseKynHandle(card);
    return 0;
}
