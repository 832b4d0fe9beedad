// The beacon: a text repeated at a fixed interval at its own speed, nested into whatever
// the program is doing when the timer event falls due.
#include <cmath>

#include "edition/edition.h"
#include "platform/pc/pc.h"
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

constexpr size_t kMaxTextLength = 40;

bool intervalAccepted() {
    return st.beaconSeconds >= 5 && st.beaconSeconds <= 3600;
}

// The prompt promises 1 to 40 characters, so a longer answer is refused and the text asked
// again; a much longer one would also have spilled onto the row the interval prompt covers.
void askText() {
    for (;;) {
        showPrompt(Prompt::BeaconText);
        editLine();
        if (st.lineInput.size() <= kMaxTextLength) break;
        showBottomStatus(BottomField::ClearPrompts);
    }
    if (!st.lineInput.empty()) st.beaconText = st.lineInput;
}

void askInterval() {
    while (!intervalAccepted()) {
        if (st.beaconText.empty()) return;
        showPrompt(Prompt::BeaconInterval);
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

} // namespace

void startBeacon() {
    setColour(st.accentColour);
    st.savedWpm = st.currentWpm;
    // Without a configured beacon speed the beacon keeps the speed in use.
    if (st.beaconWpm >= 1) st.currentWpm = st.beaconWpm;
    showBottomStatus(BottomField::Speed);
    CursorPlace typing = cursorPlace();
    int typingCol = cursorCol();
    askText();
    askInterval();
    returnTo(typing);
    print(std::string(80 - typingCol, ' '));
    returnTo(typing);
    if (st.beaconText.empty()) {
        stopBeacon();
        return;
    }
    computeElementTimes();
    // The first transmission is an occurrence of the event like every later one, so an
    // occurrence that falls due while it runs is held and remembered the same way.
    armTimerEvent(st.beaconSeconds, beaconTick);
    fireTimerEventNow();
}

void beaconTick() {
    sendString(transmissionText());
    print(" ");
}

void stopBeacon() {
    disarmTimerEvent();
    st.beaconOn = false;
    st.beaconSeconds = 0;
    st.beaconText.clear();
    st.currentWpm = st.savedWpm;
    computeElementTimes();
    redrawBottomRow();
}
