/* The smallest application of an installed kynvarlex: it opens a virtual
 * card, presets and reads back a position, and says what it found. Linked
 * against kynvarlex instead of kynvarlex-sim, the same calls drive a card
 * (open "Kyn0" then). Exits non-zero when any call fails. */
#include <stdio.h>

#include "kynsim.h"
#include "kynvarlex.h"

int main(void) {
    char version[32];
    printf("%s\n", GetKynDllVersion(version, (int32_t)sizeof version));

    KynSimUseVirtualClock(1);
    KynHandle card = GetKynHandle("simhello");
    if (card == NULL) {
        fprintf(stderr, "the virtual card did not open\n");
        return 1;
    }
    int32_t position = 0;
    const KynResultCode set = SetKynAxisPosition(card, KYN_AXIS_Y, 1000);
    const KynResultCode read = GetKynAxisMotorPosition(card, KYN_AXIS_Y, &position);
    printf("SetKynAxisPosition: %s\nGetKynAxisMotorPosition: %s\n", KynResultText(set),
           KynResultText(read));
    CloseKynHandle(card);
    return set == KynSuccess && read == KynSuccess ? 0 : 1;
}
