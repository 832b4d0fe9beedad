// The keying line (one UART bit: TXD break, RTS or DTR) and the sidetone (timer channel 2
// gated at port 61h). The speaker goes on before the key goes down and off after it is up.
#include <cmath>

#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

constexpr int kSpeakerGate = 0x61;
constexpr double kToneClock = 1190000.0;

void keyUp() {
    portOut(st.keyingPort, st.keyUpValue);
    pttAfterKeyUp();
}
void keyDown() {
    pttBeforeKeyDown();
    portOut(st.keyingPort, st.keyDownValue);
}
void speakerOff() { portOut(kSpeakerGate, st.speakerIdle); }
void speakerOn() { portOut(kSpeakerGate, st.speakerIdle | 3); }

void drawTopField(int id) {
    CursorPlace here = cursorPlace();
    st.messageId = static_cast<int16_t>(id);
    showTopStatus();
    returnTo(here);
}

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
    pttConfigure(st.keyingPort, st.keyingMask);
}

void keyElement() {
    if (st.keyLocked) {
        keyUp();
        speakerOff();
        st.keyLocked = false;
        drawTopField(3);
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
    drawTopField(1);
}

void toggleLockedKey() {
    CursorPlace here = cursorPlace();
    if (!st.keyLocked) {
        st.keyLocked = true;
        st.messageId = 2;
        showTopStatus();
        if (st.soundOn) speakerOn();
        keyDown();
    } else {
        st.keyLocked = false;
        st.messageId = 3;
        showTopStatus();
        keyUp();
        speakerOff();
    }
    returnTo(here);
}

void toggleSound() {
    if (!st.transmitOn) return;
    if (st.soundOn) {
        st.soundOn = false;
        speakerOff();
        st.messageId = 4;
        showBottomStatus();
    } else {
        st.soundOn = true;
        if (st.keyLocked) speakerOn();
        st.messageId = 2;
        showBottomStatus();
    }
    st.keyString.clear();
}

void switchRxTx() {
    if (st.transmitOn) {
        st.savedSoundOn = st.soundOn;
        st.transmitOn = false;
        st.soundOn = false;
        st.messageId = 3;
        showBottomStatus();
    } else {
        st.transmitOn = true;
        st.soundOn = st.savedSoundOn;
        st.messageId = st.soundOn ? 2 : 4;
        showBottomStatus();
    }
}
