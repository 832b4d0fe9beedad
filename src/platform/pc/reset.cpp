#include "net/net.h"
#include "platform/backend.h"
#include "platform/pc/pc.h"

void resetTextScreen();
void resetKeyboard();
void resetClock();
void resetPorts();
void resetErrors();
void resetFiles();
void resetPtt();

void platformReset() {
    resetFiles();
    resetTextScreen();
    resetKeyboard();
    resetClock();
    resetPorts();
    resetErrors();
    resetPtt();
    resetNetwork();
}

bool shutdownRequested() { return backend::shutdownRequested(); }

bool continuedAfterStop() { return backend::continuedAfterStop(); }

[[noreturn]] void endProgram() {
    pttRelease();
    closeAll();
    backend::exitProgram(0);
}
