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

void terminalRefresh(const TextScreen& screen) {
    if (terminalUp) displayDraw(screen, signalsTakeResize());
}

bool terminalServeStop(const TextScreen& screen) {
    if (signalsTakeStop()) {
        // The handler released the key; an edge keyed since is released here.
        hardwareEmergencyRelease();
        if (terminalUp) displaySuspend();
        signalsStopUntilForeground();
    }
    if (!signalsTakeContinued()) return false;
    if (terminalUp) {
        displayRetake();
        displayDraw(screen, true);
    }
    sidetoneAfterStop();
    return true;
}

namespace backend {

void waitForKey(uint64_t eventAt, const TextScreen& screen) {
    terminalRefresh(screen);
    inputWait(eventAt);
}

void takeInput(std::vector<Arrival>& into) {
    inputPump(into);
    listenPump(into);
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

bool endRequested() { return signalsShutdown() || inputClosed(); }

bool serveStop(const TextScreen& screen) { return terminalServeStop(screen); }

[[noreturn]] void exitProgram(int code, const TextScreen& screen) {
    hardwareStop();
    if (terminalUp) {
        inputStop();
        terminalRefresh(screen);
        displayStop();
        terminalUp = false;
        std::fputs(displayFinalText(screen).c_str(), stdout);
        std::fflush(stdout);
    }
    std::exit(code);
}

} // namespace backend
