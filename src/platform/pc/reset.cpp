/*
 * Puts the platform's modules back to their starting state, hands stop requests to the backend and
 * ends the program. The result of the latest serveStop stays readable until the next one or a
 * reset; ending releases PTT and closes files before the exit.
 */
#include "platform/backend.h"
#include "platform/pc/pc.h"
#include "platform/pc/video.h"

namespace {

bool continued = false;

}  // namespace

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
    continued = false;
}

void servePlatformRequests() { continued = backend::serveStop(textScreen()); }

bool shutdownRequested() { return backend::endRequested(); }

bool continuedAfterStop() { return continued; }

[[noreturn]] void endProgram() {
    pttRelease();
    closeAll();
    backend::exitProgram(0, textScreen());
}
