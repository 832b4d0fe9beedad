// The beacon: a text repeated at a fixed interval at its own speed, nested into whatever
// the program is doing when the timer event falls due.
#include <cmath>

#include "edition/edition.h"
#include "platform/platform.h"
#include "vorn.h"

namespace {

// The first n characters of the beacon text, n = wpm x seconds / 18, halves to even.
std::string transmissionText() {
    int32_t product = static_cast<int32_t>(st.currentWpm) * st.beaconSeconds;
    double n = std::nearbyint(product / 18.0);
    if (n <= 0) return "";
    if (n >= static_cast<double>(st.beaconText.size())) return st.beaconText;
    return st.beaconText.substr(0, static_cast<size_t>(n));
}

bool intervalAccepted() { return st.beaconSeconds >= 5 && st.beaconSeconds <= 3600; }

void askInterval() {
    while (!intervalAccepted()) {
        if (st.beaconText.empty()) return;
        st.messageId = 4;
        showPrompt();
        editLine();
        if (st.lineInput.empty()) {
            st.beaconText.clear();
            return;
        }
        double seconds = leadingNumber(st.lineInput);
        st.beaconSeconds = roundsIntoInt16(seconds) ? roundToInt16(seconds) : 0;
        locate(24, 64);
        print(edition->beaconStopHint);
    }
}

}  // namespace

void startBeacon() {
    setColour(st.accentColour);
    st.savedWpm = st.currentWpm;
    // Without a configured beacon speed the beacon keeps the speed in use.
    if (st.beaconWpm >= 1) st.currentWpm = st.beaconWpm;
    st.messageId = 10;
    showBottomStatus();
    CursorPlace typing = cursorPlace();
    int typingCol = cursorCol();
    st.messageId = 3;
    showPrompt();
    editLine();
    if (!st.lineInput.empty()) st.beaconText = st.lineInput;
    askInterval();
    returnTo(typing);
    print(std::string(80 - typingCol, ' '));
    returnTo(typing);
    if (st.beaconText.empty()) {
        stopBeacon();
        return;
    }
    std::string first = transmissionText();
    computeElementTimes();
    armTimerEvent(st.beaconSeconds, beaconTick);
    st.sendText = first;
    sendString();
    print(" ");
}

void beaconTick() {
    st.sendText = transmissionText();
    sendString();
    print(" ");
}

void stopBeacon() {
    disarmTimerEvent();
    st.beaconOn = false;
    st.beaconSeconds = 0;
    st.beaconText.clear();
    st.currentWpm = st.savedWpm;
    computeElementTimes();
    st.messageId = 10;
    showBottomStatus();
    st.messageId = 5;
    showBottomStatus();
    st.keyString.clear();
    st.messageId = 1;
    showBottomStatus();
    if (!st.soundOn) {
        st.messageId = 4;
        showBottomStatus();
    }
}
