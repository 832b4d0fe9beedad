// The terminal's part of the Linux backend: the screen shown before every wait, keys read
// and decoded, signals turned into the shutdown, stop and continue the program serves at
// its next poll.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/video.h"

namespace {

bool terminalUp = false;
bool continuedSinceAsked = false;

} // namespace

bool terminalStart() {
    signalsInstall();
    terminalUp = displayStart();
    if (terminalUp) signalsRememberTerminal(displayOriginalModes(), displayLeaveSequence());
    if (terminalUp && !inputStart()) {
        displayStop();
        terminalUp = false;
        std::fputs("VORN cannot start reading the keyboard.\n", stderr);
    }
    return terminalUp;
}

void terminalRefresh() {
    if (terminalUp) displayDraw(textScreen(), signalsTakeResize());
}

bool terminalServeStop() {
    if (signalsTakeStop()) {
        // The handler released the key; an edge keyed since is released here.
        hardwareEmergencyRelease();
        if (terminalUp) displaySuspend();
        signalsStopUntilForeground();
    }
    if (!signalsTakeContinued()) return false;
    if (terminalUp) {
        displayRetake();
        displayDraw(textScreen(), true);
    }
    sidetoneAfterStop();
    return true;
}

namespace backend {

void waitForKey(uint64_t eventAt) {
    terminalRefresh();
    inputWait(eventAt);
}

void pumpKeys() {
    sidetonePump();
    inputPump();
    listenPump();
}

void localTime(std::tm& out) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &out);
}

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void bell() {
    displayBell();
}

bool shutdownRequested() {
    if (terminalServeStop()) continuedSinceAsked = true;
    return signalsShutdown() || inputClosed();
}

bool continuedAfterStop() {
    if (terminalServeStop()) continuedSinceAsked = true;
    bool continued = continuedSinceAsked;
    continuedSinceAsked = false;
    return continued;
}

[[noreturn]] void exitProgram(int code) {
    hardwareStop();
    if (terminalUp) {
        inputStop();
        terminalRefresh();
        displayStop();
        terminalUp = false;
        std::fputs(displayFinalText(textScreen()).c_str(), stdout);
        std::fflush(stdout);
    }
    std::exit(code);
}

} // namespace backend
