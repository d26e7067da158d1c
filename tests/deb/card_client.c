/* A program on the production library, as a user builds it against the
 * installed libkynvarlex-dev: cc card_client.c $(pkg-config --cflags --libs
 * kynvarlex). It opens the card named on its command line (on Linux a card the
 * card server serves), moves Y to 500 and back by 200, and checks the
 * positions and the done flag the card reports. Exits 0 when all is as
 * expected. */
#include <stdio.h>
#include <stdlib.h>

#include "kynvarlex.h"

static int expect(KynResultCode result, const char* call) {
    if (result == KynSuccess) return 1;
    fprintf(stderr, "%s: %s\n", call, KynResultText(result));
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
        return 2;
    }
    KynHandle card = GetKynHandle(argv[1]);
    if (card == NULL) {
        perror(argv[1]);
        return 1;
    }
    int32_t position = 0;
    uint32_t done = 0;
    const int ok =
        expect(MoveKynAxisAbsWait(card, KYN_AXIS_Y, 500, 5000), "MoveKynAxisAbsWait") &&
        expect(MoveKynAxisRelWait(card, KYN_AXIS_Y, -200, 5000), "MoveKynAxisRelWait") &&
        expect(GetKynAxisMotorPosition(card, KYN_AXIS_Y, &position), "GetKynAxisMotorPosition") &&
        expect(GetAllKynDoneFlags(card, &done), "GetAllKynDoneFlags");
    CloseKynHandle(card);
    if (!ok) return 1;
    printf("Y at %d, done flags 0x%03X\n", (int)position, (unsigned)done);
    return position == 300 && (done & KYN_AXIS_Y) != 0 ? 0 : 1;
}
