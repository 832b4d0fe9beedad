// The keying line (one UART bit: TXD break, RTS or DTR) and the sidetone (timer channel 2
// gated at port 61h). The speaker goes on before the key goes down and off after it is up.
#include <algorithm>
#include <cmath>

#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

// The timer's input frequency as this program has always assumed it when it works out the
// sidetone's divisor: 1 190 000 Hz, not the 1 193 182 Hz the timer really runs at. It is
// kept on purpose: the tone sounds about 0.27 % above the set pitch (800 Hz as 802 Hz),
// and the divisors, and so the notes operators have tuned to by ear, stay what they were.
constexpr double kToneClock = 1190000.0;

// The line changes of one transmission keep one timeline: each is due the specified time
// after the one before, however long the work between them took or how late the one before
// came, so nothing of it adds to an element and nothing adds up over a text. A hold-up
// longer than this starts the timeline again from the current time; shortening the
// elements that follow to catch up would put a wrong signal on the air.
constexpr int32_t kStallCounts = 2 * pc::kFineCountsPerMs;
// The work between a gap's wait and the key-down that follows it (taking the next key,
// echo and log after a character; the speaker and PTT inside one) is learnt, and the wait
// ends that much early, the key-down waiting out the rest. What takes longer than this was
// a wait for the key, not work.
constexpr uint32_t kLeadCeilingCounts = 200 * pc::kFineCountsPerMs / 1000;
// Taking the next key, its echo and its log run through memory untouched since the
// character before: an interrupt in that work (a timer tick costs some 15 us on a virtual
// machine, the work after it as much again) would put the key-down late. When a key
// already waits, a character's gap ends this much earlier still; the rest is waited after
// the work, before the PTT and the speaker, which therefore come as close to the key-down
// as inside a character.
constexpr uint32_t kWorkSpareCounts = 40 * pc::kFineCountsPerMs / 1000;
// The last stretch before a line change is timed in sixteenths of a count: a count is
// 0.84 us, and an edge placed to whole counts would be off by a fraction of one that
// differs from one kind of wait to the next, a marks-long, gaps-short bias of up to a
// microsecond.
constexpr uint32_t kSixteenths = 16;
// The path from a wait's end to the line call (the port write, the backend, the call's own
// entry) is learnt from how late the middle of the call came against the middle of its due
// time (from the deadline less the call's estimate to the deadline), as a running mean in
// 256ths of a count. The line moves inside the call, and after a long sleep both ways
// through the kernel are slower: a lead that took the whole of a slow call would put the
// line early, one that took none of it late. A call later than the ceiling came after a
// late wake, not the path, and is not learnt from; one that a preemption put off a little
// says little of the path, and moves the mean by no more than the bound. Until it has seen
// as many changes as its weight, the mean is the plain mean of those it has: a kind of wait
// that comes a few dozen times a text (the word gap) would otherwise be keyed off for most
// of the text.
constexpr int32_t kCallLeadCeilingCounts = 30 * pc::kFineCountsPerMs / 1000;
constexpr int32_t kCallLeadBoundSixteenths = 3 * kSixteenths;
constexpr int32_t kCallLeadWeight = 16;
constexpr int32_t kCallLeadScale = 16;
// The kinds of wait before a line change, each with its own call lead.
enum WaitKind : int8_t { kAfterDit, kAfterDah, kAfterElementGap, kAfterCharGap, kAfterWordGap };
// Keys and datagrams are taken inside a held wait only where this much of it is left, so
// that reading them never runs into the last stretch before a line change.
constexpr uint32_t kInputRoomCounts = 2 * pc::kFineCountsPerMs;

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

// The learnt path from a wait's end to the line call after a wait of this kind, in
// sixteenths of a count.
uint32_t callLead(int kind) { return st.keyingCallLead[kind] / kCallLeadScale; }

uint32_t sixteenths(uint32_t counts) { return counts * kSixteenths; }

bool reachedSixteenth(uint32_t target) {
    return static_cast<int32_t>(readFineSixteenths() - target) >= 0;
}

// When a line call returned, on both clocks: the counts, which wrap only after an hour,
// tell a stall; the sixteenths, beside when the call itself began and ended, tell what held
// the program after the call.
struct Returned {
    uint32_t counts = readFineClock();
    uint32_t sixteenths = readFineSixteenths();
    KeyingCall call = lastKeyingCall();
};

// Lets `ms` pass on the timeline, and `postpone` more for this one change without moving
// the timeline. When a line change follows, the wait ends `early` sixteenths of a count
// before (the line's own delay, and the work learnt to come before the call), so that the
// line itself moves on the deadline. A held wait keeps the timer event out: a beacon
// transmission must not start while the key is down, nor before the key has been up for a
// gap, or its first mark would run into ours; it takes the keys and datagrams that came,
// while there is room, so that none is read between the wait's end and the line call. A
// shutdown is never held: the key comes up at once rather than at the end of the element.
void waitOnTimeline(int16_t ms, uint32_t early, bool held, uint32_t postpone = 0) {
    const uint32_t base = st.keyingDeadline;
    const uint32_t due = base + static_cast<uint32_t>(ms > 0 ? ms * pc::kFineCountsPerMs : 0);
    const uint32_t untilSixteenth = sixteenths(due + postpone) - early;
    // The count in which the line call is due: a wait for it ends, by its margin, before the
    // sixteenth is reached, and a clock that only moves when waited on reaches it.
    const uint32_t until = due + postpone - early / kSixteenths;
    if (held) {
        bool taken = false;
        while (!reachedSixteenth(untilSixteenth)) {
            if (shutdownRequested()) hangUp();
            if (!taken && static_cast<int32_t>(until - readFineClock()) > static_cast<int32_t>(kInputRoomCounts)) {
                takeWaitingInput();
                taken = true;
            }
            idleUntilCount(until, false);
        }
    } else {
        for (;;) {
            pollEvents();
            if (reachedSixteenth(untilSixteenth)) break;
            idleUntilCount(until);
        }
    }
    // A beacon transmission that ran inside the wait left its own deadline; the later of
    // the two is where this transmission goes on.
    if (st.keyingDeadline == base || static_cast<int32_t>(st.keyingDeadline - due) < 0)
        st.keyingDeadline = due;
}

// After a line change: how late the line moved against its deadline. Lateness never moves
// the timeline; only a stall (the program held up, or a call far longer than the port's
// calls take) starts it again from where the line moved, and so does a late first key-down
// of a transmission (`starts`), whose deadline was only the best guess of how long the work
// before it would take. Returns how much later than its deadline the next change must come
// so that the mark after a late key-down is no shorter than the port's own spread allows:
// what the lateness cost beyond that comes out of the gap after it. `postponed` is how much
// after its deadline it was asked for.
uint32_t lineMoved(bool down, WaitKind after, const Returned& now, const LineDelay& d,
                   uint32_t postponed = 0, bool starts = false) {
    // What held the program once the call had ended came after the line had moved. The
    // last call is this change's own when it began at most a stall before it was due: the
    // one before it lies a whole element back.
    const uint32_t due = sixteenths(st.keyingDeadline + postponed);
    const int32_t start = static_cast<int32_t>(now.call.began + sixteenths(d.median) - due);
    const int32_t back = static_cast<int32_t>(now.sixteenths - now.call.ended);
    const bool heldBack = start > -static_cast<int32_t>(sixteenths(kStallCounts)) && back > 0;
    const uint32_t moved = now.counts - (heldBack ? static_cast<uint32_t>(back) / kSixteenths : 0);
    const int32_t late = static_cast<int32_t>(moved - st.keyingDeadline - postponed);
    const int32_t spread = static_cast<int32_t>(d.high - d.median);
    if (late > kStallCounts + spread || (starts && late > spread)) {
        st.keyingDeadline = moved;
        return 0;
    }
    uint32_t& lead = st.keyingCallLead[after];
    const int32_t learnt = static_cast<int32_t>(callLead(after));
    const int32_t end = static_cast<int32_t>(now.call.ended - due);
    const int32_t path = (start + end) / 2 + learnt;
    if (path < static_cast<int32_t>(sixteenths(kCallLeadCeilingCounts))) {
        const int32_t seen = std::clamp(path, learnt - kCallLeadBoundSixteenths,
                                        learnt + kCallLeadBoundSixteenths);
        uint8_t& count = st.keyingCallLeadSeen[after];
        if (count < kCallLeadWeight) ++count;
        const int32_t scaled = static_cast<int32_t>(lead);
        const int32_t next = scaled + (seen * kCallLeadScale - scaled) / count;
        lead = static_cast<uint32_t>(std::max(next, 0));
    }
    return down && late > spread ? static_cast<uint32_t>(late - spread) : 0;
}

// What the work after a gap's wait took of late: the most of the recent ones, forgotten
// slowly.
void learnLead(uint32_t& lead) {
    const uint32_t taken = readFineClock() - st.keyingWaitEnded;
    if (taken < kLeadCeilingCounts) lead = std::max(taken, lead - lead / 16);
}

// A character that follows the last one without a pause goes on on its timeline (the line
// may still be due to move a little ahead); after a pause the timeline starts now, its
// first key-down due as soon as the work before it (`lead`), the path to the call and the
// call itself allow. True when it starts again: that key-down then fixes it.
bool startTimeline(const LineDelay& down, uint32_t lead) {
    const uint32_t now = readFineClock();
    const int32_t since = static_cast<int32_t>(now - st.keyingDeadline);
    if (since <= kStallCounts && since >= -static_cast<int32_t>(down.median) - kStallCounts)
        return false;
    st.keyingDeadline = now + down.median + lead +
                        (callLead(st.keyingAfterGap) + kSixteenths - 1) / kSixteenths;
    return true;
}

// What the work before a character's first key-down has taken of late: after a word's gap
// the screen was drawn in it, after a character's only the next key was taken.
uint32_t& characterLead() {
    return st.keyingAfterGap == kAfterWordGap ? st.keyingWordLead : st.keyingLead;
}

// One key-down of `ms` and its key-up. The speaker and the PTT line are set before the
// last wait, so that nothing but the line call follows it; `lead` learns how long what
// came after the gap's wait took: inside a character that is they, after a character's
// gap the work of the next key, whose rest of the gap is waited before them. `starts`: the
// key-down starts the transmission's timeline.
void keyMark(int16_t ms, WaitKind mark, const LineDelay& down, uint32_t& lead,
             bool starts = false) {
    if (st.keyLocked) {
        keyUp();
        speakerOff();
        st.keyLocked = false;
        showTopStatus(TopField::LockedKeyErased);
    }
    const WaitKind gap = static_cast<WaitKind>(st.keyingAfterGap);
    if (gap != kAfterElementGap) {
        learnLead(lead);
        waitOnTimeline(0, sixteenths(down.median + st.keyingElementLead) + callLead(gap), true);
        st.keyingWaitEnded = readFineClock();
    }
    // The PTT lead comes before the tone, so that the tone starts with the key.
    pttBeforeKeyDown();
    if (st.soundOn) speakerOn();
    learnLead(gap == kAfterElementGap ? lead : st.keyingElementLead);
    waitOnTimeline(0, sixteenths(down.median) + callLead(gap), true);
    lineDown();
    const Returned downAt;
    const LineDelay up = lineDelay(false);
    const uint32_t postpone = lineMoved(true, gap, downAt, down, 0, starts);
    waitOnTimeline(ms, sixteenths(up.median) + callLead(mark), true, postpone);
    portOut(st.keyingPort, st.keyUpValue);
    lineMoved(false, mark, Returned{}, up, postpone);
    pttAfterKeyUp();
    speakerOff();
}

// Waits out a gap after which a key-down may come; `lead` is what the work after it has
// taken of late.
void waitBeforeKeyDown(int16_t ms, WaitKind gap, const LineDelay& down, uint32_t lead, bool held) {
    st.keyingAfterGap = gap;
    const uint32_t spare = gap != kAfterElementGap && keyWaiting() ? kWorkSpareCounts : 0;
    waitOnTimeline(ms, sixteenths(down.median + lead + spare) + callLead(gap), held);
    st.keyingWaitEnded = readFineClock();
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
    uint32_t noLead = 0;  // no gap of a pattern came before it
    keyMark(ms, ms == st.elementTimes.ditMs ? kAfterDit : kAfterDah, lineDelay(true), noLead);
}

// The pattern is the caller's copy: a beacon transmission taken between two of its
// elements leaves the rest of this character as it was. The key-down's line delay is
// fetched once for each key-down and serves its gap, its wait and its timeline.
void playPattern(std::string pattern) {
    if (!st.transmitOn) return;
    const ElementTimes& t = st.elementTimes;
    LineDelay down = lineDelay(true);
    const bool starts = startTimeline(down, characterLead());
    size_t n = pattern.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t& lead = i > 0 ? st.keyingElementLead : characterLead();
        switch (pattern[i]) {
        case 'S': keyMark(t.ditMs, kAfterDit, down, lead, starts && i == 0); break;
        case 'L': keyMark(t.dahMs, kAfterDah, down, lead, starts && i == 0); break;
        case ' ':
            waitBeforeKeyDown(t.wordGapMs, kAfterWordGap, lineDelay(true), st.keyingWordLead, false);
            return;
        case '_':
            waitOnTimeline(t.dahMs, 0, false);
            keyUp();
            break;
        default: break;
        }
        if (i + 1 < n) {
            down = lineDelay(true);
            waitBeforeKeyDown(t.elementGapMs, kAfterElementGap, down, st.keyingElementLead, true);
            // A beacon transmission that fell due during the element goes between two of
            // our elements, never into the gap's last stretch.
            if (timerEventDue()) pollEvents();
        }
    }
    waitBeforeKeyDown(t.charGapMs, kAfterCharGap, lineDelay(true), st.keyingLead, true);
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
