// The error trap seam: a failing platform operation reports its DOS error number here and
// the handler runs at once; the operation then returns to its caller.
#include "platform/pc/pc.h"

namespace {
void (*trapHandler)() = nullptr;
int lastError = 0;
}  // namespace

void resetErrors() {
    trapHandler = nullptr;
    lastError = 0;
}

void installErrorTrap(void (*handler)()) { trapHandler = handler; }

int lastErrorNumber() { return lastError; }

void raiseError(int errorNumber) {
    lastError = errorNumber;
    if (trapHandler) trapHandler();
}
