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

std::string sidetoneInWords(const SidetoneReport& r) {
    switch (r.outcome) {
    case SidetoneOutcome::Chosen: return r.output;
    case SidetoneOutcome::OffByChoice: return "off (VORN_SIDETONE=off)";
    case SidetoneOutcome::SpeakerForLackOfCard: return r.output + "; no sound card, as " + r.why;
    case SidetoneOutcome::None: return "none, as " + r.why;
    }
    return "";
}

namespace {

// Only what needs the operator's attention: a sidetone he chose, or the sound card that
// auto found, leaves the start-up screen as it always was.
void noticeSidetone(const SidetoneReport& r) {
    switch (r.outcome) {
    case SidetoneOutcome::Chosen:
    case SidetoneOutcome::OffByChoice: break;
    case SidetoneOutcome::SpeakerForLackOfCard:
        queueHardwareNotice("Sidetone: " + sidetoneInWords(r) + ".");
        break;
    case SidetoneOutcome::None:
        queueHardwareNotice("No sidetone: " + r.why + ". Keying works without it.");
        break;
    }
}

// The fix names the limits file where it is now: beside the program, or in the source.
std::string realtimeNotice() {
    const std::string limits = "vorn-realtime.conf";
    const std::string folder = examplesFolder(limits);
    const std::string fix =
        folder.empty() ? "copy examples/" + limits + " of VORN's source to "
                         "/etc/security/limits.d/, then sudo adduser $USER audio and log in again."
                       : "sudo cp " + folder + "/" + limits +
                             " /etc/security/limits.d/ && sudo adduser $USER audio, then log in "
                             "again.";
    return "Keying runs without real-time priority (" + realtimeRefusal() +
           "): when other programs keep the cores busy, key edges can come a millisecond or "
           "more late. To mend it: " + fix;
}

} // namespace

void hardwareStart() {
    // The audio threads start first, at ordinary priority: only the keying thread runs
    // in real time, so sound can never hold up a key edge. They take no signal from
    // outside: a request to end or stop must cut the keying thread's wait short.
    signalsWithheld(sidetoneStart);
    noticeSidetone(sidetoneReport());
    if (!requestRealtimeScheduling()) queueHardwareNotice(realtimeNotice());
}

void hardwareStop() {
    serialReleaseAndClose();
    sidetoneStop();
}

void hardwareEmergencyRelease() {
    serialEmergencyRelease();
    sidetoneEmergencySilence();
}

