/* The public headers as a C11 program sees them, driving a virtual card. */
#include <stdio.h>
#include <string.h>

#include "kynsim.h"
#include "kyntransport.h"
#include "kynvarlex.h"

/* Runs one fixed sequence of library calls from opening a card to closing it, counting every
   expectation in two shared counters that decide the summary and exit status. */
static int checks = 0;
static int failures = 0;

/* A failed condition is reported and counted but does not stop the run, so later steps still
   execute. */
static void Check(int condition, const char* what) {
    ++checks;
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    KynSimUseVirtualClock(1);
    KynHandle handle = GetKynHandle("simC");
    Check(handle != NULL, "a virtual card opens");
    Check(SendKynTextCommand(handle, "AXVL100;") == KynSuccess, "a text is accepted");
    /* Queued before the description is requested, under the name the handle was opened with, so
       the text is there to answer it. */
    KynSimQueueReplyText("simC", "card 1");
    char reply[KYN_REPLY_SIZE];
    Check(GetKynControllerDescription(handle, reply) == KynSuccess, "the description arrives");
    Check(strcmp(reply, "card 1") == 0, "the description is the card's reply");
    char version[40];
    Check(strcmp(GetKynDllVersion(version, (int32_t)sizeof version),
                 "Kynvarlex v1.2 Kynteleron, Inc.") == 0,
          "the identification string");
    Check(CloseKynHandle(handle) != 0, "the handle closes");
    /* Passes are derived: one failure among the six checks prints "5 passed, 1 failed" and exits
       with 1. */
    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
