/* The C side of the .NET benchmark: the same calls in a C loop, timed in the
 * same process on the same card, so the .NET/C ratio comes from one run. */
#include <stdint.h>
#include <time.h>

#include "kynsim.h"

static double NowNs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e9 + (double)now.tv_nsec;
}

/* An export that does nothing: the cost of the runtime's call into C alone. */
int32_t KynBenchNothing(KynHandle handle, int32_t axis, int32_t* value) {
    (void)handle;
    (void)axis;
    *value = 0;
    return 0;
}

/* Nanoseconds per call of one of the benchmark's calls, n times. */
double KynBenchC(KynHandle handle, int32_t which, int32_t n) {
    int32_t value = 0;
    int32_t values[KYN_AXIS_COUNT] = {0};
    uint32_t word = 0;
    const double start = NowNs();
    for (int32_t i = 0; i < n; ++i) {
        switch (which) {
            case 0: GetKynAxisMotorPosition(handle, KYN_AXIS_Y, &value); break;
            case 1: GetMotorPositions(handle, values); break;
            case 2: MoveKynAxisAbs(handle, KYN_AXIS_Y, 1000); break;
            case 3: SendKynTextCommand(handle, "AYST"); break;
            case 4: KynSimRequestDirect(handle, KYN_IOCTL_GET_DONE_FLAGS, 0, 0, &word, 4); break;
            default: GetAllKynDoneFlags(handle, &word); break;
        }
    }
    return (NowNs() - start) / n;
}
