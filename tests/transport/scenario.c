/* One program run two ways: linked against the production library on a card
 * of the server, and against kynvarlex-sim on a virtual card in process. Each
 * line it prints is a call and its result (and the values it read), so the two
 * outputs must be the same line for line.
 *
 * Usage: scenario DEVICE */
#include <stdio.h>
#include <string.h>

#include "kynvarlex.h"

static void show(const char* call, int32_t result) { printf("%s -> %d\n", call, (int)result); }

static void show_values(const char* what, const int32_t* values, int count) {
    printf("%s:", what);
    for (int i = 0; i < count; ++i) printf(" %d", (int)values[i]);
    printf("\n");
}

static void moves(KynHandle card) {
    static const int32_t targets[10] = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0};
    show("SetKynAxisVelocity X 5000", SetKynAxisVelocity(card, KYN_AXIS_X, 5000));
    show("MoveKynAxisAbsWait Y 100", MoveKynAxisAbsWait(card, KYN_AXIS_Y, 100, 5000));
    show("MoveKynLinearAbsWait XYZ", MoveKynLinearAbsWait(card, 7, targets, 5000));
    /* Every move is waited for, so what is read next does not hang on how
     * long a request takes through the server. */
    show("MoveKynAxisRelWait X -5", MoveKynAxisRelWait(card, KYN_AXIS_X, -5, 5000));
    show("StopKynAxis X", StopKynAxis(card, KYN_AXIS_X));
    show("MoveKynAxisAbs with a bad axis", MoveKynAxisAbs(card, 3, 0));
}

static void readbacks(KynHandle card) {
    int32_t values[20] = {0};
    uint32_t word = 0;
    char reply[128] = {0};
    show("GetPositionData", GetPositionData(card, values));
    show_values("positions", values, 20);
    show("GetAllKynDoneFlags", GetAllKynDoneFlags(card, &word));
    printf("done flags: 0x%08X\n", (unsigned)word);
    show("GetAllKynLimitFlags", (int32_t)GetAllKynLimitFlags(card, &word));
    show("GetKynControllerFlags", GetKynControllerFlags(card, &word));
    printf("controller flags: 0x%08X\n", (unsigned)word);
    show("GetKynLimitSensors", GetKynLimitSensors(card, &word));
    printf("limit sensors: 0x%08X\n", (unsigned)word);
    show("GetKynAxisVelocity X", GetKynAxisVelocity(card, KYN_AXIS_X, values));
    printf("velocity: %d\n", (int)values[0]);
    show("GetKynControllerDescription", GetKynControllerDescription(card, reply));
    printf("description: %s\n", reply);
    show("GetKynIOBit 3", GetKynIOBit(card, 3, values));
}

static void limits_and_stops(KynHandle card) {
    show("FindKynAxisFwdLimit Z", FindKynAxisFwdLimit(card, KYN_AXIS_Z, 1000, 400));
    show("KillAllKynMotion", KillAllKynMotion(card));
    show("ResetKynController", ResetKynController(card));
}

/* Texts at the edge of the one-byte count, and the largest bulk block. */
static void sizes(KynHandle card) {
    static char text[300];
    static char block[500000];
    int32_t accepted = 0;
    memset(text, 0, sizeof text);
    memset(text, 'A', 255);
    show("SendKynTextCommand of 255 characters", SendKynTextCommand(card, text));
    text[255] = 'A';
    show("SendKynTextCommand of 256 characters", SendKynTextCommand(card, text));
    show("SendKynTextCommand of none", SendKynTextCommand(card, ""));
    memset(block, ';', sizeof block);
    show("KYN_BigBufferSendBlock of 500000 bytes",
         KYN_BigBufferSendBlock(card, block, (int32_t)sizeof block, &accepted));
    printf("accepted: %d\n", (int)accepted);
}

static void bulk(KynHandle card) {
    int32_t accepted = 0, free_space = 0;
    static const char block[] = "AXMR10;AYMR20;GO;";
    show("KYN_SetCommandBuffer bulk", KYN_SetCommandBuffer(card, 0, 0));
    show("KYN_BigBufferSendBlock",
         KYN_BigBufferSendBlock(card, block, (int32_t)strlen(block), &accepted));
    printf("accepted: %d\n", (int)accepted);
    show("KYN_GetBigBufferFreeSpace", KYN_GetBigBufferFreeSpace(card, &free_space));
    printf("bulk free: %d\n", (int)free_space);
    show("GetCmdBufferFree", GetCmdBufferFree(card));
    show("KYN_FlushBigBuffer", KYN_FlushBigBuffer(card));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: scenario DEVICE\n");
        return 2;
    }
    KynHandle card = GetKynHandle(argv[1]);
    if (card == NULL) {
        perror(argv[1]);
        return 1;
    }
    /* A card the server has hosted before starts from the same state too. */
    show("ResetKynController first", ResetKynController(card));
    char version[80] = {0};
    show("GetKynDriverVersion", GetKynDriverVersion(card, version) != 0);
    printf("driver: %s\n", version);
    moves(card);
    readbacks(card);
    limits_and_stops(card);
    sizes(card);
    bulk(card);
    show("CloseKynHandle", CloseKynHandle(card) != 0);
    return 0;
}
