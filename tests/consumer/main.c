/* An application built against the installed kynvarlex. Linked with
 * kynvarlex-sim (KYN_CONSUMER_SIM) it opens a virtual card, sends a text and
 * sees it arrive; linked with kynvarlex it checks what needs no card. Prints
 * "N passed, N failed" and exits non-zero when anything failed. */
#include <stdio.h>
#include <string.h>

#include "kynvarlex.h"
#ifdef KYN_CONSUMER_SIM
#include "kynsim.h"
#endif

static const char kIdentification[] = "Kynvarlex v1.2 Kynteleron, Inc.";

static int passed = 0;
static int failed = 0;

static void check(int condition, const char* what) {
    if (condition) {
        ++passed;
    } else {
        ++failed;
        fprintf(stderr, "failed: %s\n", what);
    }
}

static void check_identification(void) {
    char version[64];
    memset(version, 'x', sizeof version);
    const char* returned = GetKynDllVersion(version, (int32_t)sizeof version);
    check(returned == version, "GetKynDllVersion returns the caller's area");
    check(strcmp(version, kIdentification) == 0, "GetKynDllVersion gives the identification");
}

#ifdef KYN_CONSUMER_SIM
/* The last request the card recorded was this text, terminator included. */
static int card_received(const char* text) {
    const size_t length = KynSimTraceLength();
    uint8_t input[64];
    KynSimEvent event = {0};
    event.input = input;
    event.input_capacity = (uint32_t)sizeof input;
    if (length == 0 || !KynSimTraceEvent(length - 1, &event)) return 0;
    return event.kind == KYN_SIM_EVENT_REQUEST && event.code == KYN_IOCTL_SEND_COMMAND &&
           event.input_length == strlen(text) + 1 &&
           memcmp(event.input, text, strlen(text) + 1) == 0;
}

static void check_virtual_card(void) {
    static const char kText[] = "AXVL100;AXMA1000;GDID";
    KynSimUseVirtualClock(1);
    KynHandle handle = GetKynHandle("simconsumer");
    check(handle != NULL, "the virtual card simconsumer opens");
    if (handle == NULL) return;
    KynSimTraceClear();
    check(SendKynTextCommand(handle, kText) == KynSuccess, "the card accepts the whole text");
    check(card_received(kText), "the card's trace shows the text as sent");
    check(CloseKynHandle(handle) != 0, "the handle closes");
}
#else
static void check_without_card(void) {
    check(GetKynHandle("kynconsumer-no-such-device") == NULL, "a missing device does not open");
    check(strcmp(KynResultText(KynSuccess), KynResultText(KynCommandFailed)) != 0,
          "result codes have their own texts");
}
#endif

int main(void) {
#ifdef KYN_CONSUMER_SIM
    check_virtual_card();
#else
    check_without_card();
#endif
    check_identification();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
