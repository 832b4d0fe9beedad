#include "edition/edition.h"
#include "platform/linux/linux.h"
#include "platform/platform.h"

int linuxMain(int, char**, const Edition& chosen) {
    edition = &chosen;
    platformReset();
    hardwareStart();
    runVorn();
    return 0;
}
