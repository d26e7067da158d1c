/* A tour of the library on a virtual card: open it, send commands and queries,
 * and print the card's trace, which shows exactly what the library handed to
 * the driver. The virtual clock makes every pause instant. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kynsim.h"
#include "kynvarlex.h"

/* The virtual card has no motion of its own; this hook plays the card's part:
 * an axis whose done flag a move cleared reports done at the third read. */
static uint32_t moving = 0;
static int reads_since_move = 0;

static void KYN_CALL play_the_card(void *context, const KynSimRequest *request) {
    (void)context;
    if (request->code == KYN_IOCTL_CLEAR_DONE_FLAGS && request->input_length >= 4) {
        memcpy(&moving, request->input, sizeof moving);
        reads_since_move = 0;
    } else if (request->code == KYN_IOCTL_GET_DONE_FLAGS && moving != 0 &&
               ++reads_since_move == 3) {
        uint32_t done = 0;
        KynSimGetFlagWord(request->card, KYN_SIM_DONE_FLAGS, &done);
        KynSimSetFlagWord(request->card, KYN_SIM_DONE_FLAGS, done | moving);
        moving = 0;
    }
}

static void show(const char *call, KynResultCode result) {
    printf("  %-44s -> %d  %s\n", call, (int)result, KynResultText(result));
}

int main(void) {
    KynSimUseVirtualClock(1);
    KynHandle card = GetKynHandle("simdemo");
    if (card == NULL) {
        fprintf(stderr, "the virtual card did not open\n");
        return 1;
    }

    char text[KYN_REPLY_SIZE];
    printf("Library: %s\n", GetKynDllVersion(text, (int32_t)sizeof text));
    char version[KYN_DRIVER_VERSION_SIZE];
    if (GetKynDriverVersion(card, version)) printf("Driver:  %.80s\n", version);

    /* The virtual card answers queries from replies a test (or this demo) scripts. */
    KynSimQueueReplyText("simdemo", "Kynvarlex ten-axis controller (virtual)");
    KynSimQueueReplyText("simdemo", "25000");

    printf("\nCalls:\n");
    show("GetKynControllerDescription", GetKynControllerDescription(card, text));
    printf("  %-44s    \"%s\"\n", "", text);
    show("SendKynTextCommand(\"AYVL25000;\")", SendKynTextCommand(card, "AYVL25000;"));
    show("SendKynQueryCommand(\"AYRV\")", SendKynQueryCommand(card, "AYRV", text));
    printf("  %-44s    \"%s\"\n", "", text);
    show("SendKynQueryCommand(\"AYRC\") with no reply", SendKynQueryCommand(card, "AYRC", text));

    /* A driver that takes only part of a text makes the call fail. */
    KynSimCapAcceptedCount("simdemo", 2);
    show("SendKynTextCommand(\"AZST\"), 2 characters taken", SendKynTextCommand(card, "AZST"));
    KynSimCapAcceptedCount("simdemo", -1);

    printf("\nMotion and readback (Y reports done at the third read):\n");
    KynSimSetHook("simdemo", play_the_card, NULL);
    show("MoveKynAxisAbsWait(Y, 1000, 5000 ms)", MoveKynAxisAbsWait(card, KYN_AXIS_Y, 1000, 5000));
    const int32_t targets[KYN_AXIS_COUNT] = {100, 0, -300};
    show("MoveKynIndependentRel(X and Z, 100, -300)",
         MoveKynIndependentRel(card, KYN_AXIS_X | KYN_AXIS_Z, targets));
    KynSimQueueReplyText("simdemo", "25000,30000,1,2,3,4,5,6,7,8");
    int32_t velocities[KYN_AXIS_COUNT] = {0};
    show("GetSelectedKynVelocities(X and Y)",
         GetSelectedKynVelocities(card, KYN_AXIS_X | KYN_AXIS_Y, velocities));
    printf("  %-44s    X %d, Y %d\n", "", (int)velocities[0], (int)velocities[1]);
    show("MoveKynAxisAbs(axis 3: two bits)", MoveKynAxisAbs(card, 3, 1000));

    CloseKynHandle(card);

    size_t length = KynSimTraceDescribe(NULL, 0);
    char *trace = malloc(length + 1);
    if (trace == NULL) return 1;
    KynSimTraceDescribe(trace, length + 1);
    printf("\nWhat the driver was handed (virtual clock):\n%s", trace);
    free(trace);
    return 0;
}
