/* A tour of the library on a virtual card: open it, send commands and queries,
 * and print the card's trace, which shows exactly what the library handed to
 * the driver. The virtual clock makes every pause instant. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kynsim.h"
#include "kynvarlex.h"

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

    CloseKynHandle(card);

    size_t length = KynSimTraceDescribe(NULL, 0);
    char *trace = malloc(length + 1);
    if (trace == NULL) return 1;
    KynSimTraceDescribe(trace, length + 1);
    printf("\nWhat the driver was handed (virtual clock):\n%s", trace);
    free(trace);
    return 0;
}
