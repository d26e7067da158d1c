/* An existing application, as one in the field is: it includes the production
 * header, links the production library and knows nothing of the virtual card.
 * It opens its card by name, homes X and Y on their switches, moves both and
 * reads them back. The drop-in tests run it unchanged against the virtual
 * card (tests/dropin/). Exits 0 when every call succeeds and the positions
 * read back are the targets. */
#include <stdio.h>

#include "kynvarlex.h"

#define TIMEOUT_MS 60000

static int Check(const char* what, KynResultCode result) {
    if (result == KynSuccess) return 1;
    fprintf(stderr, "%s: %s\n", what, KynResultText(result));
    return 0;
}

static int Run(KynHandle card) {
    const uint32_t both = KYN_AXIS_X | KYN_AXIS_Y;
    int32_t away[10] = {0};
    int32_t targets[10] = {0};
    int32_t motor[10] = {0};
    away[0] = 20000;
    away[1] = 15000;
    targets[0] = 3000;
    targets[1] = -2000;
    if (!Check("move away", MoveKynIndependentAbsWait(card, both, away, TIMEOUT_MS)) ||
        !Check("home X", HomeKynAxisRevUseSwitchWait(card, KYN_AXIS_X, 0, TIMEOUT_MS)) ||
        !Check("home Y", HomeKynAxisRevUseSwitchWait(card, KYN_AXIS_Y, 0, TIMEOUT_MS)) ||
        !Check("move", MoveKynIndependentAbsWait(card, both, targets, TIMEOUT_MS)) ||
        !Check("read back", GetMotorPositions(card, motor))) {
        return 0;
    }
    printf("X %ld Y %ld\n", (long)motor[0], (long)motor[1]);
    return motor[0] == targets[0] && motor[1] == targets[1];
}

int main(int argc, char** argv) {
    const char* device = argc > 1 ? argv[1] : "Kyn0";
    KynHandle card = GetKynHandle(device);
    if (card == NULL) {
        fprintf(stderr, "%s does not open\n", device);
        return 1;
    }
    const int ok = Run(card);
    CloseKynHandle(card);
    return ok ? 0 : 1;
}
