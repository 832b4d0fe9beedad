// The keying line (one UART bit: TXD break, RTS or DTR) and the sidetone (timer channel 2
// gated at port 61h). The speaker goes on before the key goes down and off after it is up.
#include <cmath>

#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

constexpr int kSpeakerGate = 0x61;
constexpr double kToneClock = 1190000.0;

void keyUp() { portOut(st.keyingPort, st.keyUpValue); }
void keyDown() { portOut(st.keyingPort, st.keyDownValue); }
void speakerOff() { portOut(kSpeakerGate, st.speakerIdle); }
void speakerOn() { portOut(kSpeakerGate, st.speakerIdle | 3); }

void pause(int16_t ms) {
    st.waitMs = ms;
    fineDelay(st.waitMs);
}

// A wait with the timer event held: a beacon transmission must not start while the key is
// down, nor before the key has been up for a gap, or its first mark would run into ours.
// A shutdown is not held: the key comes up at once rather than at the end of the element.
void hold(int16_t ms) {
    st.waitMs = ms;
    const uint32_t start = readFineClock();
    const int32_t limit = static_cast<int32_t>(ms) * 1193;
    while (static_cast<int32_t>(readFineClock() - start) < limit) {
        if (shutdownRequested()) hangUp();
        idleUntilCount(start + static_cast<uint32_t>(limit), false);
    }
}

}  // namespace

void initKeyingLine() {
    int v = portIn(st.keyingPort);
    st.keyUpValue = static_cast<int16_t>(v & (0xFF - st.keyingMask));
    keyUp();
    st.keyDownValue = static_cast<int16_t>(st.keyingMask | st.keyUpValue);
    st.speakerIdle = static_cast<int16_t>(portIn(kSpeakerGate) & 0xFC);
    speakerOff();
    st.soundOn = true;
    st.transmitOn = true;
}

void keyElement() {
    if (st.keyLocked) {
        keyUp();
        speakerOff();
        st.keyLocked = false;
        showTopStatus(TopField::LockedKeyErased);
    }
    if (st.soundOn) speakerOn();
    keyDown();
    hold(st.waitMs);
    keyUp();
    speakerOff();
}

// The pattern is taken as it stands when the character starts: a beacon transmission
// taken between two of its elements leaves the rest of this character as it was.
void playPattern() {
    if (!st.transmitOn) return;
    const std::string pattern = st.elementPattern;
    const ElementTimes& t = st.elementTimes;
    size_t n = pattern.size();
    for (size_t i = 0; i < n; ++i) {
        switch (pattern[i]) {
        case 'S':
            st.waitMs = t.ditMs;
            keyElement();
            break;
        case 'L':
            st.waitMs = t.dahMs;
            keyElement();
            break;
        case ' ': pause(t.wordGapMs); return;
        case '_':
            pause(t.dahMs);
            keyUp();
            break;
        default: break;
        }
        if (i + 1 < n) {
            hold(t.elementGapMs);
            pollEvents();
        }
    }
    hold(t.charGapMs);
}

void setToneFrequency() {
    // Pitches below 19 Hz have no 16-bit divisor; they sound as 19 Hz, the lowest that has.
    double hz = st.toneHz < 19 ? 19.0 : static_cast<double>(st.toneHz);
    long divisor = static_cast<long>(std::floor(kToneClock / hz));
    long high = divisor / 256;
    long low = divisor - 256 * high;
    portOut(0x43, 0xB6);
    portOut(0x42, static_cast<int>(low & 0xFF));
    portOut(0x42, static_cast<int>(high & 0xFF));
    showTopStatus(TopField::Freq);
}

void toggleLockedKey() {
    if (!st.keyLocked) {
        st.keyLocked = true;
        showTopStatus(TopField::LockedKey);
        if (st.soundOn) speakerOn();
        keyDown();
    } else {
        st.keyLocked = false;
        showTopStatus(TopField::LockedKeyErased);
        keyUp();
        speakerOff();
    }
}

void toggleSound() {
    if (!st.transmitOn) return;
    if (st.soundOn) {
        st.soundOn = false;
        speakerOff();
        showBottomStatus(BottomField::NoSound);
    } else {
        st.soundOn = true;
        if (st.keyLocked) speakerOn();
        showBottomStatus(BottomField::TxWithSound);
    }
    st.keyString.clear();
}

void switchRxTx() {
    if (st.transmitOn) {
        st.savedSoundOn = st.soundOn;
        st.transmitOn = false;
        st.soundOn = false;
        showBottomStatus(BottomField::Rx);
    } else {
        st.transmitOn = true;
        st.soundOn = st.savedSoundOn;
        showBottomStatus(st.soundOn ? BottomField::TxWithSound : BottomField::NoSound);
    }
}
