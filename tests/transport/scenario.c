/* One program run two ways: linked against the production library on a card
 * of the server, and against kynvarlex-sim on a virtual card in process. Each
 * line it prints is a call and its result (and the values it read), so the two
 * outputs must be the same line for line.
 *
 * Usage: scenario DEVICE */
#include <stdio.h>
#include <string.h>

#include "kynvarlex.h"

static void Show(const char* call, int32_t result) { printf("%s -> %d\n", call, (int)result); }

static void ShowValues(const char* what, const int32_t* values, int count) {
    printf("%s:", what);
    for (int i = 0; i < count; ++i) printf(" %d", (int)values[i]);
    printf("\n");
}

static void Moves(KynHandle card) {
    static const int32_t kTargets[10] = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0};
    Show("SetKynAxisVelocity X 5000", SetKynAxisVelocity(card, KYN_AXIS_X, 5000));
    Show("MoveKynAxisAbsWait Y 100", MoveKynAxisAbsWait(card, KYN_AXIS_Y, 100, 5000));
    Show("MoveKynLinearAbsWait XYZ", MoveKynLinearAbsWait(card, 7, kTargets, 5000));
    /* Every move is waited for, so what is read next does not hang on how
     * long a request takes through the server. */
    Show("MoveKynAxisRelWait X -5", MoveKynAxisRelWait(card, KYN_AXIS_X, -5, 5000));
    Show("StopKynAxis X", StopKynAxis(card, KYN_AXIS_X));
    Show("MoveKynAxisAbs with a bad axis", MoveKynAxisAbs(card, 3, 0));
}

static void Readbacks(KynHandle card) {
    int32_t values[20] = {0};
    uint32_t word = 0;
    char reply[128] = {0};
    Show("GetPositionData", GetPositionData(card, values));
    ShowValues("positions", values, 20);
    Show("GetAllKynDoneFlags", GetAllKynDoneFlags(card, &word));
    printf("done flags: 0x%08X\n", (unsigned)word);
    Show("GetAllKynLimitFlags", (int32_t)GetAllKynLimitFlags(card, &word));
    Show("GetKynControllerFlags", GetKynControllerFlags(card, &word));
    printf("controller flags: 0x%08X\n", (unsigned)word);
    Show("GetKynLimitSensors", GetKynLimitSensors(card, &word));
    printf("limit sensors: 0x%08X\n", (unsigned)word);
    Show("GetKynAxisVelocity X", GetKynAxisVelocity(card, KYN_AXIS_X, values));
    printf("velocity: %d\n", (int)values[0]);
    Show("GetKynControllerDescription", GetKynControllerDescription(card, reply));
    printf("description: %s\n", reply);
    Show("GetKynIOBit 3", GetKynIOBit(card, 3, values));
}

static void LimitsAndStops(KynHandle card) {
    Show("FindKynAxisFwdLimit Z", FindKynAxisFwdLimit(card, KYN_AXIS_Z, 1000, 400));
    Show("KillAllKynMotion", KillAllKynMotion(card));
    Show("ResetKynController", ResetKynController(card));
}

/* Texts at the edge of the one-byte count, and the largest bulk block. */
static void Sizes(KynHandle card) {
    static char text[300];
    static char block[500000];
    int32_t accepted = 0;
    memset(text, 0, sizeof text);
    memset(text, 'A', 255);
    Show("SendKynTextCommand of 255 characters", SendKynTextCommand(card, text));
    text[255] = 'A';
    Show("SendKynTextCommand of 256 characters", SendKynTextCommand(card, text));
    Show("SendKynTextCommand of none", SendKynTextCommand(card, ""));
    memset(block, ';', sizeof block);
    Show("KYN_BigBufferSendBlock of 500000 bytes",
         KYN_BigBufferSendBlock(card, block, (int32_t)sizeof block, &accepted));
    printf("accepted: %d\n", (int)accepted);
}

static void Bulk(KynHandle card) {
    int32_t accepted = 0;
    int32_t free_space = 0;
    static const char kBlock[] = "AXMR10;AYMR20;GO;";
    Show("KYN_SetCommandBuffer bulk", KYN_SetCommandBuffer(card, 0, 0));
    Show("KYN_BigBufferSendBlock",
         KYN_BigBufferSendBlock(card, kBlock, (int32_t)strlen(kBlock), &accepted));
    printf("accepted: %d\n", (int)accepted);
    Show("KYN_GetBigBufferFreeSpace", KYN_GetBigBufferFreeSpace(card, &free_space));
    printf("bulk free: %d\n", (int)free_space);
    Show("GetCmdBufferFree", GetCmdBufferFree(card));
    Show("KYN_FlushBigBuffer", KYN_FlushBigBuffer(card));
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
    Show("ResetKynController first", ResetKynController(card));
    char version[80] = {0};
    Show("GetKynDriverVersion", GetKynDriverVersion(card, version) != 0);
    printf("driver: %s\n", version);
    Moves(card);
    Readbacks(card);
    LimitsAndStops(card);
    Sizes(card);
    Bulk(card);
    Show("CloseKynHandle", CloseKynHandle(card) != 0);
    return 0;
}
