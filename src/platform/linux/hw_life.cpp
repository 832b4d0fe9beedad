// The hardware's life: sidetone and real-time scheduling at start, the notices of what
// cannot work shown once the screen is up, and the key released on every way out.
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"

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

// The screen breaks each notice between words itself.
// Those of the sidetone come during the session, from its audio thread.
std::vector<std::string> takeNotices() {
    std::vector<std::string> all = std::exchange(pendingNotices, {});
    sidetoneTakeNotices(all);
    return all;
}

} // namespace backend

void hardwareStart() {
    // The audio threads start first, at ordinary priority: only the keying thread runs
    // in real time, so sound can never hold up a key edge. They take no signal from
    // outside: a request to end or stop must cut the keying thread's wait short.
    signalsWithheld(sidetoneStart);
    if (!requestRealtimeScheduling())
        queueHardwareNotice(
            "Keying runs without real-time priority (" + realtimeRefusal() +
            "): when other programs keep the cores busy, key edges can come a millisecond or "
            "more late. To mend it: sudo cp " VORN_EXAMPLES_DIR "/vorn-realtime.conf "
            "/etc/security/limits.d/ && sudo adduser $USER audio, then log in again.");
}

void hardwareStop() {
    serialReleaseAndClose();
    sidetoneStop();
}

void hardwareEmergencyRelease() {
    serialEmergencyRelease();
    sidetoneEmergencySilence();
}

