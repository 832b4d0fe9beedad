// The keying line (one UART bit: TXD break, RTS or DTR) and the sidetone (timer channel 2
// gated at port 61h). The speaker goes on before the key goes down and off after it is up.
#include <algorithm>
#include <cmath>

#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

constexpr double kToneClock = 1190000.0;

// The line changes of one transmission keep one timeline: each is due the specified time
// after the one before, however long the work between them took, so nothing of it adds to
// an element. A hold-up longer than this starts the timeline again from the current time;
// shortening the elements that follow to catch up would put a wrong signal on the air.
constexpr int32_t kStallCounts = 2 * pc::kFineCountsPerMs;
// How much of a late key-down is taken out of the mark that follows it, where the port's
// own spread is smaller: about what taking the next key costs between two characters.
constexpr int32_t kMarkSlackCounts = 20 * pc::kFineCountsPerMs / 1000;
// Taking the next key (echo, log, events) comes between a character's gap and its first
// key-down: the gap's wait ends that much early and the key-down waits out the rest. What
// takes longer than this was a wait for the key, not work.
constexpr uint32_t kLeadCeilingCounts = 200 * pc::kFineCountsPerMs / 1000;

// The PTT line is told of every key change: it leads the first key-down and runs its
// tail from the last key-up.
void keyUp() {
    portOut(st.keyingPort, st.keyUpValue);
    pttAfterKeyUp();
}
void lineDown() { portOut(st.keyingPort, st.keyDownValue); }
void keyDown() {
    pttBeforeKeyDown();
    lineDown();
}
void speakerOff() { portOut(pc::kSpeakerGate, st.speakerIdle); }
void speakerOn() { portOut(pc::kSpeakerGate, st.speakerIdle | pc::kSpeakerGateBits); }

LineDelay lineDelay(bool down) { return keyingLineDelay(st.keyingPort, st.keyingMask, down); }

bool reached(uint32_t target) { return static_cast<int32_t>(readFineClock() - target) >= 0; }

// Lets `ms` pass on the timeline. When a line change follows, the wait ends the line's own
// delay early, so that the line itself moves on the deadline. A held wait keeps the timer
// event out: a beacon transmission must not start while the key is down, nor before the key
// has been up for a gap, or its first mark would run into ours. A shutdown is never held:
// the key comes up at once rather than at the end of the element.
void waitOnTimeline(int16_t ms, uint32_t lineDelay, bool held) {
    const uint32_t base = st.keyingDeadline;
    const uint32_t due = base + static_cast<uint32_t>(ms > 0 ? ms * pc::kFineCountsPerMs : 0);
    const uint32_t until = due - lineDelay;
    if (held) {
        while (!reached(until)) {
            if (shutdownRequested()) hangUp();
            idleUntilCount(until, false);
        }
    } else {
        for (;;) {
            pollEvents();
            if (reached(until)) break;
            idleUntilCount(until);
        }
    }
    // A beacon transmission that ran inside the wait left its own deadline; the later of
    // the two is where this transmission goes on.
    if (st.keyingDeadline == base || static_cast<int32_t>(st.keyingDeadline - due) < 0)
        st.keyingDeadline = due;
}

// After a line change asked for at `asked`: how late the line moved against its deadline
// decides how the timeline goes on. A stall (the program held up, or a call far longer
// than the port's calls take) starts it again from now. A late key-down shortens the mark
// after it by no more than the port's own spread; the rest is taken as a later start.
void lineMoved(bool down, uint32_t asked) {
    const uint32_t now = readFineClock();
    const int32_t late = static_cast<int32_t>(now - st.keyingDeadline);
    const LineDelay d = lineDelay(down);
    const int32_t spread = static_cast<int32_t>(d.high - d.median);
    const uint32_t longCall = 2 * d.high + kStallCounts / 4;
    if (late > kStallCounts + spread || (late > spread && now - asked > longCall)) {
        st.keyingDeadline = now;
        return;
    }
    const int32_t slack = spread > kMarkSlackCounts ? spread : kMarkSlackCounts;
    if (down && late > slack) st.keyingDeadline += static_cast<uint32_t>(late - slack);
}

// Waits out a gap after which the next character's first key-down may come.
void waitBeforeCharacter(int16_t ms) {
    waitOnTimeline(ms, lineDelay(true).median + st.keyingLead, true);
    st.keyingWaitEnded = readFineClock();
}

// A character that follows the last one without a pause goes on on its timeline (the line
// may still be due to move a little ahead); after a pause the timeline starts now, the
// first key-down's call being made at once. How long taking this character took is what
// the next gaps leave for it.
void startTimeline() {
    const uint32_t now = readFineClock();
    const uint32_t taken = now - st.keyingWaitEnded;
    if (taken < kLeadCeilingCounts) st.keyingLead = std::max(taken, st.keyingLead - st.keyingLead / 16);
    const uint32_t firstCall = lineDelay(true).median;
    const int32_t since = static_cast<int32_t>(now - st.keyingDeadline);
    if (since > kStallCounts || since < -static_cast<int32_t>(firstCall) - kStallCounts)
        st.keyingDeadline = readFineClock() + firstCall;
}

}  // namespace

void initKeyingLine() {
    int v = portIn(st.keyingPort);
    st.keyUpValue = static_cast<int16_t>(v & (0xFF - st.keyingMask));
    keyUp();
    st.keyDownValue = static_cast<int16_t>(st.keyingMask | st.keyUpValue);
    st.speakerIdle = static_cast<int16_t>(portIn(pc::kSpeakerGate) & (0xFF - pc::kSpeakerGateBits));
    speakerOff();
    st.soundOn = true;
    st.transmitOn = true;
    pttConfigure(st.keyingPort, st.keyingMask);
}

void keyElement(int16_t ms) {
    if (st.keyLocked) {
        keyUp();
        speakerOff();
        st.keyLocked = false;
        showTopStatus(TopField::LockedKeyErased);
    }
    waitOnTimeline(0, lineDelay(true).median, true);
    // The PTT lead comes before the tone, so that the tone starts with the key.
    pttBeforeKeyDown();
    if (st.soundOn) speakerOn();
    const uint32_t downAsked = readFineClock();
    lineDown();
    lineMoved(true, downAsked);
    waitOnTimeline(ms, lineDelay(false).median, true);
    const uint32_t upAsked = readFineClock();
    keyUp();
    lineMoved(false, upAsked);
    speakerOff();
}

// The pattern is the caller's copy: a beacon transmission taken between two of its
// elements leaves the rest of this character as it was.
void playPattern(std::string pattern) {
    if (!st.transmitOn) return;
    const ElementTimes& t = st.elementTimes;
    startTimeline();
    size_t n = pattern.size();
    for (size_t i = 0; i < n; ++i) {
        switch (pattern[i]) {
        case 'S': keyElement(t.ditMs); break;
        case 'L': keyElement(t.dahMs); break;
        case ' ':
            waitOnTimeline(t.wordGapMs, lineDelay(true).median + st.keyingLead, false);
            st.keyingWaitEnded = readFineClock();
            return;
        case '_':
            waitOnTimeline(t.dahMs, 0, false);
            keyUp();
            break;
        default: break;
        }
        if (i + 1 < n) {
            waitOnTimeline(t.elementGapMs, lineDelay(true).median, true);
            pollEvents();
        }
    }
    waitBeforeCharacter(t.charGapMs);
}

void setToneFrequency() {
    // Pitches below 19 Hz have no 16-bit divisor; they sound as 19 Hz, the lowest that has.
    double hz = st.toneHz < 19 ? 19.0 : static_cast<double>(st.toneHz);
    long divisor = static_cast<long>(std::floor(kToneClock / hz));
    long high = divisor / 256;
    long low = divisor - 256 * high;
    portOut(pc::kTimerMode, pc::kTimerChannel2SquareWave);
    portOut(pc::kTimerChannel2, static_cast<int>(low & 0xFF));
    portOut(pc::kTimerChannel2, static_cast<int>(high & 0xFF));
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
