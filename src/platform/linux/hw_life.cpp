// The hardware's life: sidetone and real-time scheduling at start, the notices of what
// cannot work shown once the screen is up, and the key released on every way out.
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/pc.h"

namespace {

std::vector<std::string> pendingNotices;

} // namespace

void queueHardwareNotice(const std::string& text) {
    pendingNotices.push_back(text);
}

std::string takeHardwareNotices() {
    std::string all;
    for (const std::string& n : pendingNotices)
        all += n + "\n";
    pendingNotices.clear();
    return all;
}

bool keyingActive() {
    return serialKeyDown() || sidetoneSounding();
}

namespace backend {

void announce() {
    // The screen breaks each notice between words itself.
    for (const std::string& notice : pendingNotices) platformNotice(notice);
    pendingNotices.clear();
}

} // namespace backend

void hardwareStart() {
    // The audio threads start first, at ordinary priority: only the keying thread runs
    // in real time, so sound can never hold up a key edge. They take no signal from
    // outside: a request to end or stop must cut the keying thread's wait short.
    signalsWithheld(sidetoneStart);
    requestRealtimeScheduling();
}

void hardwareStop() {
    serialReleaseAndClose();
    sidetoneStop();
}

void hardwareEmergencyRelease() {
    serialEmergencyRelease();
    sidetoneEmergencySilence();
}

