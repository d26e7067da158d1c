/* Opens device names as the card map routes them, for card_map_test.cpp:
 *   card_map_probe WORD...
 * First prints "map <state> <text>" (KynSimCardMapStatus), then per word:
 *   NAME    opens NAME: "NAME opened", or "NAME fails <errno>"
 *   ?NAME   "NAME home <X's home switch> clock <virtual|real>" for an existing card,
 *           else "NAME absent"
 *   -       deletes the file KYNVARLEX_CARDS names: "deleted"
 * Handles stay open to the end. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "kynsim.h"
#include "kynvarlex.h"

static void Describe(const char* name) {
    KynSimAxisDescription axis;
    if (!KynSimCardExists(name) || !KynSimGetAxisDescription(name, KYN_AXIS_X, &axis)) {
        printf("%s absent\n", name);
        return;
    }
    printf("%s home %ld clock %s\n", name, (long)axis.home,
           KynSimClockIsVirtual() ? "virtual" : "real");
}

int main(int argc, char** argv) {
    char text[2048];
    const int32_t state = KynSimCardMapStatus(text, sizeof text);
    printf("map %ld %s\n", (long)state, text);
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] == '?') {
            Describe(word + 1);
        } else if (word[0] == '-') {
            const char* map = getenv("KYNVARLEX_CARDS");
            printf(map != NULL && remove(map) == 0 ? "deleted\n" : "not deleted\n");
        } else {
            errno = 0;
            KynHandle card = GetKynHandle(word);
            if (card != NULL) {
                printf("%s opened\n", word);
            } else {
                printf("%s fails %d\n", word, errno);
            }
        }
    }
    return 0;
}
