/* A known program for the trace of real traffic: a few calls of each kind on
 * an owner's handle and one refused call on an observer's, printing nothing.
 * Usage: traced DEVICE [TEXT]      TEXT replaces the one command text "AXST".
 *        traced DEVICE --repeat N  sends only "AXMA<i>" for i from 0 to N - 1
 *                                  (with N 0, for ever), then ends with _exit:
 *                                  the lines on disk are what the trace wrote
 *                                  as each request ended. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kynvarlex.h"

static int Repeat(const char* device, long count) {
    KynHandle card = GetKynHandle(device);
    if (card == NULL) return 1;
    for (long i = 0; count == 0 || i < count; ++i) {
        char text[32];
        snprintf(text, sizeof text, "AXMA%ld", i % 2000000000L);
        if (SendKynTextCommand(card, text) != KynSuccess) _exit(3);
    }
    CloseKynHandle(card);
    _exit(0);
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[2], "--repeat") == 0) return Repeat(argv[1], atol(argv[3]));
    if (argc != 2 && argc != 3) return 2;
    const char* text = argc == 3 ? argv[2] : "AXST";
    char observer_name[80];
    snprintf(observer_name, sizeof observer_name, "%s:observe", argv[1]);
    KynHandle card = GetKynHandle(argv[1]);
    KynHandle observer = GetKynHandle(observer_name);
    if (card == NULL || observer == NULL) return 1;
    char version[80] = {0};
    uint32_t flags = 0;
    int32_t positions[10];
    int32_t accepted = 0;
    /* Nothing here moves an axis or asks the controller, so every answer is
     * the card's default, whatever its controller does. */
    GetKynDriverVersion(card, version);
    SendKynTextCommand(card, text);
    ClrKynDoneFlags(card, KYN_AXIS_X | KYN_AXIS_Z);
    GetKynControllerFlags(observer, &flags);
    GetMotorPositions(card, positions);
    KYN_BigBufferSendBlock(card, "AXMR1;GO;", 9, &accepted);
    KynWait(2);
    SendKynTextCommand(observer, "AYST");
    CloseKynHandle(observer);
    CloseKynHandle(card);
    return 0;
}
