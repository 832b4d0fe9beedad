// The PTT line: a second control line of the keying port (VORN_PTT=RTS or DTR), raised a
// lead time before the key first goes down and dropped a tail after it last came up, so
// that a transmitter switched by it is on the air before the first element and stays on
// between characters.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/pc/pc.h"

namespace {

struct Ptt {
    bool configured = false;
    int bit = 0;  // the modem-control bit, 0 when there is no PTT line
    int leadMs = kPttDefaultLeadMs;
    int configuredLeadMs = kPttDefaultLeadMs;
    int tailMs = kPttDefaultTailMs;
    bool on = false;
    bool onRequest = false;
    bool keyDown = false;
    uint64_t raisedAt = 0;
    uint64_t dropAt = 0;
} ptt;

uint64_t countsOfMs(int ms) { return static_cast<uint64_t>(ms) * pc::kFineCountsPerMs; }

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A whole number of milliseconds within 0..high; otherwise the default, with a notice.
int msSetting(const char* name, int fallback, int high) {
    std::string text = backend::environment(name);
    if (text.empty()) return fallback;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end && *end == '\0' && v >= 0 && v <= high) return static_cast<int>(v);
    platformNotice(std::string(name) + "=" + text + " is not a time of 0.." + std::to_string(high) +
                   " ms: " + std::to_string(fallback) + " ms is used.");
    return fallback;
}

void raise() {
    ptt.on = true;
    ptt.raisedAt = fineCounts();
    drivePttLine(ptt.bit, true);
}

void drop() {
    ptt.on = false;
    ptt.dropAt = 0;
    drivePttLine(ptt.bit, false);
}

}  // namespace

void resetPtt() { ptt = Ptt{}; }

void pttConfigure(int keyingRegister, int keyingMask) {
    if (ptt.configured || connectedSerialPort() == 0) return;
    ptt.configured = true;
    std::string choice = upper(backend::environment("VORN_PTT"));
    if (choice.empty() || choice == "OFF") return;
    int bit = choice == "RTS" ? pc::kModemControlRts : choice == "DTR" ? pc::kModemControlDtr : 0;
    if (bit == 0) {
        platformNotice("No PTT line: VORN_PTT=" + choice + " is neither RTS nor DTR.");
        return;
    }
    int modemControl = pc::kUartBase[connectedSerialPort() - 1] + pc::kUartModemControl;
    if (keyingRegister == modemControl && (keyingMask & bit)) {
        platformNotice("No PTT line: " + choice + " is the keying line; choose the other one.");
        return;
    }
    ptt.bit = bit;
    ptt.configuredLeadMs = ptt.leadMs = msSetting("VORN_PTT_LEAD", kPttDefaultLeadMs, kPttMaxLeadMs);
    ptt.tailMs = msSetting("VORN_PTT_TAIL", kPttDefaultTailMs, kPttMaxTailMs);
}

bool pttConfigured() { return ptt.bit != 0; }

void pttBeforeKeyDown() {
    if (!ptt.bit) return;
    ptt.dropAt = 0;
    ptt.keyDown = true;
    if (!ptt.on) raise();
    const uint64_t ready = ptt.raisedAt + countsOfMs(ptt.leadMs);
    while (fineCounts() < ready && !shutdownRequested())
        idleUntilCount(static_cast<uint32_t>(ready), false);
}

void pttAfterKeyUp() {
    ptt.keyDown = false;
    if (ptt.on && !ptt.onRequest) ptt.dropAt = fineCounts() + countsOfMs(ptt.tailMs);
}

void pttOnRequest(bool on) {
    if (!ptt.bit) return;
    ptt.onRequest = on;
    if (on) {
        ptt.dropAt = 0;
        if (!ptt.on) raise();
    } else if (ptt.on && !ptt.keyDown) {
        drop();
    }
}

void pttSetLeadMs(int ms) { ptt.leadMs = std::clamp(ms, 0, kPttMaxLeadMs); }
void pttResetLead() { ptt.leadMs = ptt.configuredLeadMs; }

uint64_t pttDueAt() { return ptt.on ? ptt.dropAt : 0; }

void pttServe() {
    if (ptt.on && ptt.dropAt && fineCounts() >= ptt.dropAt) drop();
}

void pttRelease() {
    ptt.onRequest = false;
    ptt.keyDown = false;
    if (ptt.on) drop();
}
